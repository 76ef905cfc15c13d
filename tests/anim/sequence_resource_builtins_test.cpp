// The sequence resource builtins called by id: the values and errors of each,
// the classes the three constructors make per type, slot reuse, and the
// collector keeping what they make while a sequence reaches it.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "anim/anim_curve.h"
#include "anim/anim_curve_builtins.h"
#include "anim/sequence_resource_builtins.h"
#include "anim_fixture.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/exception.h"
#include "core/method.h"
#include "core/variable.h"
#include "support/builtin_call.h"
#include "support/values.h"
#include "support/builtin_routine.h"

namespace
{

// Calls the sequence and animation curve builtins by name and checks their answers, their messages
// and the objects they leave behind. Tests use Call for the raw value, or Made and Number, which
// take out the object or the number and release the value. The effect is then checked from the
// other side, on the object's members or through CSequenceManager. A refused call answers -1, but
// so does a destroy that worked, so the message or a later exists call has to tell them apart. The
// slot test counts indexes from 0 and needs an empty sequence table at its start.
class SequenceResourceBuiltinsTest : public AnimObjectsTest
{
  protected:
    void SetUp() override
    {
        AnimObjectsTest::SetUp();
        testsupport::RegisterOnce("sequence_create", &SequenceResourceBuiltins_Register);
        // With suppression on, a bad call goes on instead of reporting its message, so the error
        // texts could not be compared.
        g_bSuppressErrors = false;
    }
    // Calls the builtin; `error` receives the reported message ("" for none).
    RValue Call(const char* name, std::vector<RValue> args, std::string* error = nullptr)
    {
        return testsupport::CallBuiltin(name, std::move(args), error);
    }
    // The object a call answers (null when it answered something else).
    VVObjectBase* Made(const char* name, std::vector<RValue> args)
    {
        RValue r = Call(name, std::move(args));
        // The pointer is read before the value is released and holds no reference itself. An
        // answer of another kind gives null, so comparing Made with an expected object also checks
        // the kind of the answer.
        VVObjectBase* o = RValue_Kind(&r) == RV_OBJECT ? r.obj : nullptr;
        RValue_FreeIfRef(&r);
        return o;
    }
    double Number(const char* name, std::vector<RValue> args, std::string* error = nullptr)
    {
        RValue r = Call(name, std::move(args), error);
        // Error paths come through here too, since a refused call still answers the number -1. The
        // check is not fatal, so the value is released even when its kind is wrong.
        EXPECT_EQ(RValue_Kind(&r), RV_NUMBER) << name;
        const double d = RValue_AsReal(&r);
        RValue_FreeIfRef(&r);
        return d;
    }
    static RValue Real(double d) { return testsupport::Num(d); }
    static RValue Text(const char* s) { return testsupport::Text(s); }
    static RValue Obj(VVObjectBase* o)
    {
        RValue v{};
        RValue_InitObject(&v, o);
        return v;
    }
    static RValue Undefined()
    {
        RValue v{};
        RValue_InitUndefined(&v);
        return v;
    }
};

// Each row runs all three constructors for one type number. Track and key support differ: 8 to 11
// and 19 have a track but no key data, 15 and 16 have key data but no track, and 0, 12, 20 and -1
// have neither. sequence_keyframe_new accepts the same types as sequence_keyframedata_new.
TEST_F(SequenceResourceBuiltinsTest, ConstructorsMakeTheClassOfEachTypeAndRefuseTheRest)
{
    struct Case {
        int32_t type;
        const char* track;   // what sequence_track_new makes, null: unsupported
        bool trackHasStore;
        const char* key;     // class name of sequence_keyframedata_new, null: unsupported
        int32_t keyType;     // of the key and of sequence_keyframe_new's keyframe
    };
    const Case cases[] = {
        {0, nullptr, false, nullptr, 0},
        {1, "GraphicTrack", true, "SequenceGraphicKeyframeData", 1},
        {2, "AudioTrack", false, "SequenceAudioKeyframeData", 2},
        {3, "RealTrack", true, "SequenceRealKeyframeData", 3},
        {4, "ColourTrack", true, "SequenceColourKeyframeData", 4},
        {5, "BoolTrack", true, "SequenceBoolKeyframeData", 5},
        {6, "StringTrack", true, "SequenceStringKeyframeData", 6},
        {7, "SequenceTrack", true, "SequenceSequenceKeyframeData", 7},
        {8, "ClipMaskTrack", false, nullptr, 0},
        {9, "ClipMask_Mask", false, nullptr, 0},
        {10, "ClipMask_Subject", false, nullptr, 0},
        {11, "GroupTrack", false, nullptr, 0},
        {12, nullptr, false, nullptr, 0},
        {13, "SpriteFramesTrack", true, "SequenceSpriteFramesKeyframeData", 13},
        {14, "InstanceTrack", true, "SequenceInstanceKeyframeData", 14},
        {15, nullptr, false, "SequenceMessageEventKeyframeData", KEY_MESSAGE_EVENT},
        {16, nullptr, false, "SequenceKeyframeData", KEY_MOMENT_EVENT},
        {17, "TextTrack", true, "SequenceTextKeyframeData", 17},
        {18, "ParticleTrack", true, "SequenceParticleKeyframeData", 18},
        {19, "AudioEffectTrack", false, nullptr, 0},
        {20, nullptr, false, nullptr, 0},
        {-1, nullptr, false, nullptr, 0},
    };
    std::string error;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        RValue r = Call("sequence_track_new", {Real(c.type)}, &error);
        if (!c.track) {
            EXPECT_EQ(error, "Unsupported track type");
            EXPECT_EQ(RValue_AsReal(&r), -1);
        } else {
            ASSERT_EQ(RValue_Kind(&r), RV_OBJECT);
            auto* t = static_cast<CSequenceBaseTrack*>(r.obj);
            EXPECT_EQ(t->OBJECT_KIND, OBJKIND_SEQUENCE_TRACK);
            EXPECT_EQ(t->type, c.type);
            // Type 2 is the case to watch: its track has no store although its key data can be
            // made. The key count can therefore be read only behind the null test.
            EXPECT_EQ(t->store != nullptr, c.trackHasStore);
            if (t->store) {
                EXPECT_EQ(t->store->GetKeyCount(), 0);
            }
            // A new track has to be findable by its id at once, before it belongs to a sequence.
            EXPECT_EQ(SequenceTrack_Find(t->id), t);
        }
        RValue_FreeIfRef(&r);

        r = Call("sequence_keyframedata_new", {Real(c.type)}, &error);
        if (!c.key) {
            EXPECT_EQ(error, "Unsupported keyframe type");
            EXPECT_EQ(RValue_AsReal(&r), -1);
        } else {
            ASSERT_EQ(RValue_Kind(&r), RV_OBJECT);
            auto* k = static_cast<CTrackKeyBase*>(r.obj);
            EXPECT_EQ(k->OBJECT_KIND, OBJKIND_SEQUENCE_KEYFRAME_DATA);
            EXPECT_STREQ(k->ClassName(), c.key);
            EXPECT_EQ(k->keyType, c.keyType);
        }
        RValue_FreeIfRef(&r);

        r = Call("sequence_keyframe_new", {Real(c.type)}, &error);
        if (!c.key) {
            EXPECT_EQ(error, "Unsupported keyframe type");
            EXPECT_EQ(RValue_AsReal(&r), -1);
        } else {
            ASSERT_EQ(RValue_Kind(&r), RV_OBJECT);
            auto* f = static_cast<Keyframe*>(r.obj);
            EXPECT_EQ(f->OBJECT_KIND, OBJKIND_SEQUENCE_KEYFRAME);
            EXPECT_STREQ(f->ClassName(), "SequenceKeyframe");
            EXPECT_EQ(f->keyType, c.keyType);
            // A new keyframe starts at frame 0 with length 0 and no keys, so a script has to fill
            // in its place, length and channels.
            EXPECT_EQ(f->frame, 0.0f);
            EXPECT_EQ(f->length, 0.0f);
            EXPECT_FALSE(f->stretch);
            EXPECT_FALSE(f->disabled);
            EXPECT_EQ(f->GetFirstKey(), nullptr);
        }
        RValue_FreeIfRef(&r);
    }
}

TEST_F(SequenceResourceBuiltinsTest, ArgumentCountsAndBadSequencesReport)
{
    CSequence* loaded = CSequenceManager::CreateSequence();
    loaded->name = Sequence_CopyText("seq_Intro");
    // This flag marks the sequence as loaded, which is what sequence_destroy refuses with the
    // message about the IDE.
    loaded->fromDataFile = true;
    RValue plain{};
    RValue_NewStruct(&plain);
    auto* curve = CAnimCurveManager::CreateCurve();
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* error; // the whole message, or a part of it for the reference reader's
    };
    std::vector<Case> cases;
    cases.push_back({"sequence_destroy", {}, "sequence_destroy() - requires a sequence ID or object"});
    // A number is read as a sequence reference, and one outside the table fails in the reference
    // reader with its own message, while an unknown name or an object of another kind gets the
    // builtin's message.
    cases.push_back({"sequence_destroy", {Real(5)}, "invalid reference to (sequence)"});
    cases.push_back({"sequence_destroy", {Text("nothing")}, "sequence_destroy() - specified sequence not valid"});
    cases.push_back({"sequence_destroy", {Obj(curve)}, "sequence_destroy() - specified sequence not valid"});
    cases.push_back(
        {"sequence_destroy", {Text("seq_Intro")}, "sequence_destroy() - can't delete a sequence created in the IDE"});
    cases.push_back({"sequence_get", {Real(1), Real(2)}, "sequence_get() - requires a sequence ID"});
    // Names are matched with their case: SEQ_INTRO does not find seq_Intro.
    cases.push_back({"sequence_get", {Text("SEQ_INTRO")}, "sequence_get() - specified sequence not valid"});
    cases.push_back({"sequence_get", {Real(-1)}, "invalid reference to (sequence)"});
    cases.push_back({"sequence_exists", {}, "sequence_exists() - requires a sequence ID or struct"});
    cases.push_back({"sequence_get_objects", {}, "sequence_get_objects() - wrong number of arguments"});
    cases.push_back({"sequence_track_new", {}, "sequencetrack_new() - requires a type parameter"});
    cases.push_back({"sequence_keyframe_new", {}, "sequencekeyframe_new() - requires a type parameter"});
    cases.push_back({"sequence_keyframedata_new", {}, "sequencekeyframedata_new() - requires a type parameter"});
    std::string error;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The arguments are moved out, so a case can run only once.
        EXPECT_EQ(Number(c.name, std::move(c.args), &error), -1);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    EXPECT_TRUE(CSequenceManager::ContainsSequence(loaded)) << "a loaded sequence survives destroy";
    EXPECT_EQ(Made("sequence_get", {Text("seq_Intro")}), loaded);
    EXPECT_EQ(Made("sequence_get", {Real(loaded->index)}), loaded);
    EXPECT_EQ(Made("sequence_get", {Obj(loaded)}), loaded);

    // A suppressed count report goes on with argument 0.
    g_bSuppressErrors = true;
    EXPECT_EQ(Made("sequence_get", {Obj(loaded), Real(9)}), loaded);
    EXPECT_EQ(Number("sequence_track_new", {}), -1);
    g_bSuppressErrors = false;
    g_bErrorPending = false;

    struct ExistsCase {
        RValue arg;
        double want;
    };
    // sequence_exists answers 0 for what the other builtins refuse: another kind of object,
    // undefined, a number past the table and a negative one.
    ExistsCase exists[] = {
        {Obj(loaded), 1}, {Real(loaded->index), 1}, {Obj(plain.obj), 0}, {Obj(curve), 0},
        {Undefined(), 0}, {Real(7), 0},         {Real(-3), 0},
    };
    for (ExistsCase& c : exists)
        EXPECT_EQ(Number("sequence_exists", {c.arg}), c.want);
    RValue_FreeIfRef(&plain);
}

// A destroyed sequence's index goes to the next one made. The test keeps the old struct in hand
// meanwhile and shows that number 2 then names the new owner only.
TEST_F(SequenceResourceBuiltinsTest, CreateAndDestroyReuseTheSlot)
{
    std::vector<CSequence*> made;
    for (int i = 0; i < 4; ++i) {
        made.push_back(static_cast<CSequence*>(Made("sequence_create", {})));
        ASSERT_NE(made.back(), nullptr);
        EXPECT_EQ(made.back()->index, i);
        EXPECT_EQ(made.back()->OBJECT_KIND, OBJKIND_SEQUENCE);
    }
    // Destroy answers -1 on success as well, so the two exists calls that follow are the proof.
    EXPECT_EQ(Number("sequence_destroy", {Obj(made[2])}), -1);
    EXPECT_EQ(Number("sequence_exists", {Obj(made[2])}), 0) << "a destroyed sequence's struct";
    EXPECT_EQ(Number("sequence_exists", {Real(2)}), 0);
    auto* next = static_cast<CSequence*>(Made("sequence_create", {}));
    ASSERT_NE(next, nullptr);
    // The freed slot is taken before the table grows: 2, not 4.
    EXPECT_EQ(next->index, 2);
    // The old struct still names a sequence object: destroying it again
    // leaves the slot's new owner alone.
    EXPECT_EQ(Number("sequence_destroy", {Obj(made[2])}), -1);
    EXPECT_EQ(Made("sequence_get", {Real(2)}), next);
    // Still 4, not 5: the fifth sequence went into the freed slot, and the second destroy of the
    // old struct took nothing away.
    EXPECT_EQ(CSequenceManager::SequenceCount(), 4);
}

TEST_F(SequenceResourceBuiltinsTest, GetObjectsListsEachObjectOnceAndEndsOnSelfNesting)
{
    CSequence* seq = CSequenceManager::CreateSequence();
    auto* instances = new CSequenceBaseTrack(TRACK_INSTANCE);
    seq->PushTrack(instances);
    float frame = 0;
    // The keys lie at frames 0 to 3, one frame each. The -1 names no object and 5 comes twice, so
    // 5, -1, 7, 5 has to come out as 5, 7.
    for (int32_t object : {5, -1, 7, 5}) {
        KeyChannelMap map(1);
        auto* key = new CInstanceTrackKey();
        key->objectIndex = object;
        map.Insert(0, key);
        ASSERT_TRUE(instances->store->AddKeyframe(frame++, 1, false, false, map));
    }
    auto* nested = new CSequenceBaseTrack(TRACK_SEQUENCE);
    seq->PushTrack(nested);
    auto* self = new CSequenceTrackKey();
    // A walk that follows nested sequences meets its starting point again here, and without a
    // record of where it has been it would not end.
    self->sequenceIndex = seq->index;
    KeyChannelMap map(1);
    map.Insert(0, self);
    ASSERT_TRUE(nested->store->AddKeyframe(0, 1, false, false, map));

    RValue r = Call("sequence_get_objects", {Obj(seq)});
    ASSERT_EQ(RValue_Kind(&r), RV_ARRAY);
    std::vector<int32_t> got;
    for (int32_t i = 0; i < r.arr->Length(); ++i) {
        const RValue* e = Array_ElementOrNull(&r, i);
        EXPECT_EQ(RValue_RefTag(e), REFKIND_OBJECT);
        got.push_back(RValue_RefIndex(e));
    }
    RValue_FreeIfRef(&r);
    EXPECT_EQ(got, (std::vector<int32_t>{5, 7}));
    // Unlike sequence_get, an unknown name is answered with -1 and no message.
    std::string error;
    EXPECT_EQ(Number("sequence_get_objects", {Text("none")}, &error), -1);
    EXPECT_EQ(error, "");
}

// Links a sequence, track, keyframe and key, then collects twice: once with the sequence alive,
// when all of them must stay, and once after its destroy, when the other three must be gone.
TEST_F(SequenceResourceBuiltinsTest, TheCollectorKeepsWhatAScriptBuiltSequenceReaches)
{
    auto* seq = static_cast<CSequence*>(Made("sequence_create", {}));
    auto* track = static_cast<CSequenceBaseTrack*>(Made("sequence_track_new", {Real(TRACK_REAL)}));
    auto* keyframe = static_cast<Keyframe*>(Made("sequence_keyframe_new", {Real(TRACK_REAL)}));
    auto* key = static_cast<CTrackKeyBase*>(Made("sequence_keyframedata_new", {Real(TRACK_REAL)}));
    ASSERT_TRUE(seq && track && keyframe && key);
    keyframe->channels.Insert(0, key);
    // The key went straight into the channel map instead of through a script write, so the
    // collector is told of the new link by hand.
    GC_WriteBarrier(keyframe, key);
    RValue list{};
    RValue_NewArray(&list, 1);
    RValue element = Obj(keyframe);
    Array_SetElementInPlace(&list, &element, nullptr, 0);
    Variable_SetOnObject(track, Code_Variable_FindAlloc("keyframes"), ARRAY_INDEX_NONE, &list);
    RValue_FreeIfRef(&list);
    RValue_NewArray(&list, 1);
    element = Obj(track);
    Array_SetElementInPlace(&list, &element, nullptr, 0);
    Variable_SetOnObject(seq, Code_Variable_FindAlloc("tracks"), ARRAY_INDEX_NONE, &list);
    RValue_FreeIfRef(&list);
    // Both member writes must have reached the sequence's own structure, or the collection below
    // would test nothing.
    ASSERT_EQ(seq->firstTrack, track);
    ASSERT_EQ(track->store->GetKeyCount(), 1);

    std::vector<CWeakRef*> weak;
    for (VVObjectBase* o : std::initializer_list<VVObjectBase*>{track, keyframe, key}) {
        // A weak reference shows whether its target is alive without keeping it alive. The
        // reference itself has to survive the collections, so it is put in the container and taken
        // out at the end.
        weak.push_back(WeakRef_Create(o));
        GCObjectContainer_Keep(weak.back());
    }
    GC_SetCheckMode(true);
    GC_CollectAll();
    GC_SetCheckMode(false);
    EXPECT_EQ(GC_CheckFaults(), 0);
    for (CWeakRef* w : weak)
        EXPECT_NE(w->target, nullptr) << "reached through the sequence";

    // Destroy takes away what kept the sequence reachable, and with it the track, keyframe and
    // key.
    EXPECT_EQ(Number("sequence_destroy", {Obj(seq)}), -1);
    GC_CollectAll();
    for (CWeakRef* w : weak) {
        EXPECT_EQ(w->target, nullptr) << "freed once nothing reaches it";
        GCObjectContainer_Remove(w);
    }
}

} // namespace

namespace
{

// Curves made, found, evaluated and destroyed by the curve builtins.
TEST_F(SequenceResourceBuiltinsTest, CurvesAreMadeFoundEvaluatedAndDestroyed)
{
    // Builds a curve with one channel named rise whose points are (0, 0) and (1, 10), looks both
    // up, and then goes through the refusals and the destroy.
    auto* curve = static_cast<CAnimCurve*>(Made("animcurve_create", {}));
    ASSERT_NE(curve, nullptr);
    auto* channel = static_cast<CAnimCurveChannel*>(Made("animcurve_channel_new", {}));
    ASSERT_NE(channel, nullptr);
    channel->name = Sequence_CopyText("rise");
    for (float x : {0.0f, 1.0f}) {
        auto* point = static_cast<CCurvePoint*>(Made("animcurve_point_new", {}));
        ASSERT_NE(point, nullptr);
        point->posx = x;
        point->value = x * 10;
        channel->AddPoint(point);
    }
    curve->AddChannel(channel);
    const double index = curve->index;

    EXPECT_EQ(Made("animcurve_get", {Real(index)}), curve);
    EXPECT_EQ(Number("animcurve_exists", {Real(index)}), 1);
    EXPECT_EQ(Number("animcurve_exists", {Obj(curve)}), 1);
    EXPECT_EQ(Number("animcurve_exists", {Real(index + 5)}), 0);
    EXPECT_EQ(Made("animcurve_get_channel", {Obj(curve), Text("rise")}), channel);
    EXPECT_EQ(Made("animcurve_get_channel", {Real(index), Real(0)}), channel);
    EXPECT_EQ(Number("animcurve_get_channel", {Obj(curve), Text("fall")}), -1);
    EXPECT_EQ(Number("animcurve_get_channel_index", {Obj(curve), Text("rise")}), 0);
    // A quarter of the way from 0 to 10 gives 2.5.
    EXPECT_EQ(Number("animcurve_channel_evaluate", {Obj(channel), Real(0.25)}), 2.5);

    std::string error;
    Number("animcurve_get_channel", {Obj(curve), Real(3)}, &error);
    EXPECT_EQ(error, "animcurve_get_channel() - specified channel index out of range");
    // A channel where a curve belongs, and below it a curve where a channel belongs: both are
    // objects, so the kind has to be tested, not only the presence of an object.
    Number("animcurve_get_channel", {Obj(channel), Real(0)}, &error);
    EXPECT_EQ(error, "animcurve_get_channel() - invalid object specified as curve object (either null or wrong type)");
    Number("animcurve_channel_evaluate", {Obj(curve), Real(0)}, &error);
    EXPECT_EQ(error, "animcurvechannel_evaluate() - first parameter is not valid animation curve channel");
    // This builtin takes a name only; a channel index, valid for animcurve_get_channel, is
    // refused.
    Number("animcurve_get_channel_index", {Obj(curve), Real(0)}, &error);
    EXPECT_EQ(error, "animcurve_get_channel() - second parameter must be channel name");

    // The flag decides the outcome: the same curve is refused while it is set and destroyed once
    // it is cleared.
    curve->fromDataFile = true;
    Number("animcurve_destroy", {Real(index)}, &error);
    EXPECT_EQ(error, "animcurve_destroy() - can't delete a curve created in the IDE");
    curve->fromDataFile = false;
    EXPECT_EQ(Number("animcurve_destroy", {Real(index)}), -1);
    EXPECT_EQ(Number("animcurve_exists", {Real(index)}), 0);
    // The index still lies within the slot table but its slot is now empty, so the builtin refuses
    // it with its own message.
    Number("animcurve_get", {Real(index)}, &error);
    EXPECT_EQ(error, "animcurve_get() - specified curve not valid");
    // Past the slot table the reference itself is refused.
    Number("animcurve_get", {Real(1000000)}, &error);
    EXPECT_NE(error.find("invalid reference to (animcurve) - requested"), std::string::npos) << error;
}

} // namespace

// The sequence chunks: ACRV curves and SEQN sequences with tracks of every
// kind, their keys and curves, the frame snap, event functions and moments
// prepared by name; damaged and hostile files fail with the chunk's name;
// random mutations never crash.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "anim/anim_curve.h"
#include "anim/sequence_load.h"
#include "anim/sequence_manager.h"
#include "core/builtin.h"
#include "core/compiled.h"
#include "core/gc.h"
#include "datafile/code.h"
#include "datafile/damage.h"
#include "datafile/header.h"
#include "datafile/sequences.h"
#include "runner/area_chunks.h"
#include "runner/loader_fixture.h"
#include "runner/runner_test_support.h"
#include "world/sequence_service.h"

using namespace DataFile;

namespace
{

// A keyframe with a single key on channel 0. The fields are written in the order given, so a
// caller must list them as the track's kind stores them; the curve is for keys that carry their
// own.
KeyframeDesc Key(float frame, std::vector<KeyField> fields, std::optional<CurveDesc> curve = std::nullopt)
{
    KeyframeDesc k;
    k.frame = frame;
    // The length is the same for every keyframe, and the graphic track's readback checks for this
    // 4.
    k.length = 4;
    k.keys.push_back(KeyDesc{0, std::move(fields), std::move(curve)});
    return k;
}

// The file names a track's kind by text. The prefix is added here, so "RealTrack" is written as
// "HVRealTrack", and the error test for an unknown kind looks for the prefixed name.
TrackDesc Track(const char* type, const char* name, std::vector<KeyframeDesc> keyframes = {})
{
    TrackDesc t;
    t.typeName = std::string("HV") + type;
    t.name = name;
    t.keyframes = std::move(keyframes);
    return t;
}

// A straight line on one channel from 0 at position 0 to the given value at position 1. With 10
// the middle evaluates to 5. Curves held by a key or track pass no name.
CurveDesc Ramp(OptText name, float to)
{
    CurveDesc c;
    c.name = name;
    c.channels.push_back({"x", 0, 16, {{0, 0}, {1, to}}});
    return c;
}

// The labels mark places in the written chunks. They are turned into addresses only against the
// built image, which is how the damage tests find the count or offset they change.
struct SequenceGame {
    Writer w;
    AcrvLabels acrv;
    SeqnLabels seqn;
};

// Curves: a ramp, an empty entry and a Bezier curve. Sequences: one with
// tracks of every kind, an empty entry, and one that nests itself.
void BuildSequences(SequenceGame& g)
{
    AddGen8(g.w, Gen8Desc{});
    CurveDesc bezier;
    bezier.name = "curve_bezier";
    // Each point lists its position, value, incoming handle and outgoing handle. The handles
    // differ from each other so that a swapped pair shows in the readback.
    bezier.channels.push_back({"y", 2, 8, {{0, 0, 0, 0, 0.1f, 1}, {1, 1, -0.1f, -1}}});
    // The place in the list becomes the curve's index: the ramp is 0, the empty entry 1, the
    // Bezier curve 2. Keys below refer to these numbers.
    g.acrv = AddAcrv(g.w, {Ramp("curve_ramp", 10), std::nullopt, bezier});

    SequenceDesc main;
    main.name = "seq_main";
    main.loopmode = 1;
    main.playbackSpeed = 60;
    main.playbackSpeedType = 1;
    main.length = 30;
    main.xorigin = -5;
    main.yorigin = 7;
    main.volume = 0.5f;
    // The later frame is written first, so the loader has to sort. 29.9999 lies just below the
    // length of 30 and is meant to snap to it. Channel 0 appears twice, and channel 2 has a
    // message without text.
    main.messages.push_back(
        {29.9999f, 5, 1, 0, {{0, {"hello", "world"}}, {0, {"second"}}, {2, {std::nullopt}}}});
    main.messages.push_back({10, 0, 0, 1, {{1, {"ten"}}}});

    // Tags 1 and 2 with the value 0 turn the track invisible and disabled. Tag 7 stands between
    // them to show that an unused tag doesn't disturb the reading of the next.
    TrackDesc group = Track("GroupTrack", "group");
    group.tags = {{1, 0}, {7, 0}, {2, 0}};
    // Only the resource named as an animation curve makes a curve. The entry without a type and
    // the one of another type must be passed over.
    group.resources = {
        {"HVAnimCurve", Ramp(std::nullopt, 3)}, {std::nullopt, std::nullopt}, {"HVOther", std::nullopt}};
    // One child for each remaining kind, with odd values where reading could go wrong: two graphic
    // keyframes at frame 10, bools whose set bits lie above the lowest byte, texts that are
    // missing, and a real key followed by another after its embedded curve.
    group.children = {
        Track("GraphicTrack", "graphic", {Key(0, {KInt(3)}), Key(10, {KInt(4)}), Key(10, {KInt(9)})}),
        Track("AudioTrack", "audio", {Key(1, {KInt(5), KInt(6), KInt(1)})}),
        Track("RealTrack", "real",
              {Key(2, {KFloat(1.5f), KInt(1), KInt(-1)}, Ramp(std::nullopt, 2)),
               Key(3, {KFloat(2.5f), KInt(0), KInt(0)})}),
        Track("ColourTrack", "colour", {Key(4, {KInt(static_cast<int32_t>(0xFF112233u)), KInt(0), KInt(2)})}),
        Track("BoolTrack", "bool", {Key(5, {KInt(256)}), Key(6, {KInt(0x101)})}),
        Track("StringTrack", "string", {Key(7, {KText("words")}), Key(8, {KText(std::nullopt)})}),
        Track("SequenceTrack", "nested", {Key(9, {KInt(2)})}),
        Track("ClipMaskTrack", "clip"),
        Track("ClipMask_Mask", "mask"),
        Track("ClipMask_Subject", "subject"),
        Track("SpriteFramesTrack", "frames", {Key(11, {KInt(12)})}),
        Track("InstanceTrack", "instance", {Key(12, {KInt(40)})}),
        Track("TextTrack", "text",
              {Key(13, {KText("caption"), KInt(2), KInt(0x0201), KInt(8)}),
               Key(14, {KText("x"), KInt(1), KInt(0), KInt(-1)})}),
        Track("ParticleTrack", "particle", {Key(15, {KInt(3)})}),
        Track("AudioEffectTrack", "effect", {Key(16, {KFloat(0.25f), KInt(0), KInt(1)})}),
    };
    // Index 2 is the "real" track, so this line depends on the order of the list above.
    group.children[2].interpolation = 0;
    main.tracks = {Track("InstanceTrack", "first", {Key(0, {KInt(40)})}), group};
    // The entries are a real function, an unknown one, one with a negative event number and one
    // with an empty name. The three with a name count, but only the first two are kept for
    // binding.
    main.functions = {{0, "show_debug_message"}, {3, "no_such_function"}, {-1, "ignored"}, {2, ""}};
    // The moments repeat the snap at the end and add two keyframes at frame 5, where the first one
    // read wins, so the unknown name is the one that stays. The one at 7 has a key without a name.
    main.moments.push_back({29.9999f, 3, 0, 0, {{0, {"show_debug_message"}}}});
    main.moments.push_back({5, 0, 0, 0, {{0, {"no_such_moment"}}}});
    main.moments.push_back({5, 0, 0, 0, {{0, {"show_debug_message"}}}});
    main.moments.push_back({7, 0, 0, 0, {{0, {}}}});

    SequenceDesc nest;
    nest.name = "seq_nest";
    // Index 2 is this sequence itself and index 0 is seq_main, which nests index 2 in turn. The
    // cycles are there to make a walk that doesn't remember where it has been run for ever. The -1
    // object names none.
    nest.tracks = {
        Track("SequenceTrack", "self", {Key(0, {KInt(2)}), Key(5, {KInt(0)})}),
        Track("InstanceTrack", "objects", {Key(0, {KInt(41)}), Key(1, {KInt(-1)}), Key(2, {KInt(40)})})};
    // The order fixes the indices: seq_main 0, the empty entry 1, seq_nest 2.
    g.seqn = AddSeqn(g.w, {main, std::nullopt, nest});
}

class SequenceLoadTest : public LoaderTest
{
  protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        StartCompiledRuntime();
    }
    void TearDown() override { StopCompiledRuntime(); }
    // LoadGame_LastError gives null when there is no error, and a string can't be made from null.
    static std::string Error() { return LoadGame_LastError() ? LoadGame_LastError() : ""; }

    // Looks among the direct children only and skips tracks without a name, since strcmp needs
    // both texts.
    static CSequenceBaseTrack* Child(const CSequenceBaseTrack* parent, const char* name)
    {
        for (CSequenceBaseTrack* t = parent->firstChild; t; t = t->next)
            if (t->name && std::strcmp(t->name, name) == 0) return t;
        return nullptr;
    }
    // The cast isn't checked, so K must be the key class of the track's kind. The index counts
    // keyframes as stored, sorted by frame, not as they were written. The track must have a store,
    // which a group doesn't.
    template <typename K> static K* KeyOf(const CSequenceBaseTrack* track, int32_t keyframe)
    {
        return static_cast<K*>(track->store->keys[keyframe]->GetFirstKey());
    }
};

TEST_F(SequenceLoadTest, CurvesLoadIntoTheirSlots)
{
    SequenceGame g;
    BuildSequences(g);
    ASSERT_TRUE(Load(g.w.Build())) << Error();
    CAnimCurve* ramp = CAnimCurveManager::GetCurve(0);
    ASSERT_NE(ramp, nullptr);
    EXPECT_STREQ(ramp->name, "curve_ramp");
    EXPECT_TRUE(ramp->fromDataFile);
    ASSERT_EQ(ramp->channels.size(), 1u);
    EXPECT_STREQ(ramp->channels[0]->name, "x");
    // Halfway along the ramp from 0 to 10 gives 5, which shows that both points arrived with
    // position and value in the right places.
    EXPECT_EQ(ramp->channels[0]->Evaluate(0.5f), 5.0f);
    CAnimCurve* empty = CAnimCurveManager::GetCurve(1);
    ASSERT_NE(empty, nullptr) << "an empty entry still takes its slot";
    EXPECT_EQ(empty->name, nullptr);
    CAnimCurve* bezier = CAnimCurveManager::GetCurve(2);
    ASSERT_NE(bezier, nullptr);
    EXPECT_EQ(bezier->channels[0]->type, CURVE_BEZIER);
    EXPECT_EQ(bezier->channels[0]->points[0]->outHandleY, 1.0f);
    EXPECT_EQ(bezier->channels[0]->points[1]->inHandleX, -0.1f);
    // The samples are looked at only after an evaluation, which leaves them filled. The channel
    // was written with 8 iterations, and the table holds 2 * 8 + 1 = 17 entries.
    bezier->channels[0]->Evaluate(0);
    EXPECT_EQ(bezier->channels[0]->samples.size(), 17u);
    EXPECT_EQ(CAnimCurveManager::FindCurveByName("curve_bezier"), 2);
}

TEST_F(SequenceLoadTest, SequencesTracksKeysAndCurvesReadBack)
{
    SequenceGame g;
    BuildSequences(g);
    ASSERT_TRUE(Load(g.w.Build())) << Error();
    // The empty entry counts too, so there are three sequences for two descriptions.
    ASSERT_EQ(CSequenceManager::SequenceCount(), 3);
    CSequence* s = CSequenceManager::GetSequence(0);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->name, "seq_main");
    EXPECT_TRUE(s->fromDataFile);
    EXPECT_EQ(s->loopmode, 1);
    EXPECT_EQ(s->playbackSpeed, 60.0f);
    EXPECT_EQ(s->playbackSpeedType, 1);
    EXPECT_EQ(s->length, 30.0f);
    EXPECT_EQ(s->xorigin, -5.0f);
    EXPECT_EQ(s->yorigin, 7.0f);
    EXPECT_EQ(s->volume, 0.5f);

    // Message keyframes: the frame just below the end snaps to it, lengths are 0.
    CKeyFrameStore* messages = s->messageEventKeyframes;
    // The keyframe written second is now first, because the store is ordered by frame. The flags
    // moved with it: disabled belongs to frame 10, stretch to frame 30.
    ASSERT_EQ(messages->keyCount, 2);
    EXPECT_EQ(messages->keys[0]->frame, 10.0f);
    EXPECT_TRUE(messages->keys[0]->disabled);
    EXPECT_EQ(messages->keys[1]->frame, 30.0f);
    // The record gave a length of 5, and message keyframes drop it. Ordinary track keyframes keep
    // theirs, as the graphic track shows further down.
    EXPECT_EQ(messages->keys[1]->length, 0.0f);
    EXPECT_TRUE(messages->keys[1]->stretch);
    EXPECT_EQ(messages->keys[1]->channels.Used(), 2) << "a second key of one channel replaces the first";
    auto* second = static_cast<CMessageEventKey*>(*messages->keys[1]->channels.Find(0));
    ASSERT_EQ(second->eventCount, 1);
    EXPECT_STREQ(second->events[0], "second");
    // The channel without text still has its key and one event, whose text is null.
    auto* none = static_cast<CMessageEventKey*>(*messages->keys[1]->channels.Find(2));
    EXPECT_EQ(none->events[0], nullptr);

    // Top-level tracks in reverse record order.
    ASSERT_NE(s->firstTrack, nullptr);
    EXPECT_STREQ(s->firstTrack->name, "group");
    EXPECT_STREQ(s->lastTrack->name, "first");
    // Both directions are checked, since the reversed order comes from how the tracks are linked.
    EXPECT_EQ(s->firstTrack->next, s->lastTrack);
    EXPECT_EQ(s->lastTrack->prev, s->firstTrack);

    CSequenceBaseTrack* group = s->firstTrack;
    EXPECT_EQ(group->type, TRACK_GROUP);
    EXPECT_EQ(group->store, nullptr);
    EXPECT_FALSE(group->IsVisible());
    EXPECT_FALSE(group->IsEnabled());
    ASSERT_EQ(group->curves.size(), 1u) << "one HVAnimCurve among the resources";
    EXPECT_TRUE(CAnimCurveManager::Contains(group->curves[0]));
    // The curves of the ACRV chunk hold 0 to 2, so a curve that belongs to a track takes the next
    // slot, 3. Unlike a key's embedded curve, it joins the list.
    EXPECT_EQ(group->curves[0]->index, 3);
    EXPECT_STREQ(group->firstChild->name, "effect") << "children in reverse record order";
    EXPECT_STREQ(group->lastChild->name, "graphic");

    struct Kind {
        const char* name;
        int32_t type;
        int32_t keyframes;
    };
    // Each row gives the name, the type number and the count of keyframes. The graphic track was
    // written with three but keeps two, because two of them fall on the same frame.
    const Kind kinds[] = {{"graphic", 1, 2}, {"audio", 2, 1},     {"real", 3, 2},    {"colour", 4, 1},
                          {"bool", 5, 2},    {"string", 6, 2},    {"nested", 7, 1},  {"clip", 8, 0},
                          {"mask", 9, 0},    {"subject", 10, 0},  {"frames", 13, 1}, {"instance", 14, 1},
                          {"text", 17, 2},   {"particle", 18, 1}, {"effect", 19, 1}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        CSequenceBaseTrack* t = Child(group, k.name);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->type, k.type);
        EXPECT_EQ(t->parent, group);
        EXPECT_EQ(t->GetKeyframeCount(), k.keyframes);
        // A track read from a file must be registered under its id, or links between tracks
        // couldn't be resolved.
        EXPECT_EQ(SequenceTrack_Find(t->id), t);
    }
    CSequenceBaseTrack* graphic = Child(group, "graphic");
    EXPECT_EQ(KeyOf<CGraphicTrackKey>(graphic, 1)->spriteIndex, 4)
        << "of two keyframes at 10 the first stays";
    EXPECT_EQ(graphic->store->keys[0]->length, 4.0f);
    auto* audio = KeyOf<CAudioTrackKey>(Child(group, "audio"), 0);
    EXPECT_EQ((std::vector<int32_t>{audio->soundIndex, audio->emitterIndex, audio->playbackMode}),
              (std::vector<int32_t>{5, 6, 1}));
    CSequenceBaseTrack* realTrack = Child(group, "real");
    EXPECT_EQ(realTrack->interpolation, 0);
    auto* real = KeyOf<CRealTrackKey>(realTrack, 0);
    EXPECT_EQ(real->value, 1.5f);
    // The key gives its curve in one of two ways: by an index into the curve list or embedded in
    // the record. With an embedded curve the index stays -1.
    EXPECT_EQ(real->curveIndex, -1);
    ASSERT_TRUE(real->hasEmbeddedCurve);
    ASSERT_NE(real->embeddedCurve, nullptr);
    EXPECT_EQ(real->embeddedCurve->index, -1) << "a key's curve is not in the curve list";
    EXPECT_EQ(real->embeddedCurve->channels[0]->Evaluate(1.0f), 2.0f);
    auto* next = KeyOf<CRealTrackKey>(realTrack, 1);
    // The embedded curve makes the first record longer. A right value here shows that the reader
    // stopped exactly at the curve's end.
    EXPECT_EQ(next->value, 2.5f) << "the record after an embedded curve";
    EXPECT_FALSE(next->hasEmbeddedCurve);
    auto* colour = KeyOf<CColorTrackKey>(Child(group, "colour"), 0);
    // The value has its top bit set and was written as a signed number, so all 32 bits must come
    // back unchanged.
    EXPECT_EQ(colour->colour, 0xFF112233u);
    EXPECT_EQ(colour->curveIndex, 2);
    CSequenceBaseTrack* boolTrack = Child(group, "bool");
    // 256 is 0x100, whose lowest byte is 0, so it reads as false. 0x101 has a lowest byte of 1 and
    // reads as true.
    EXPECT_FALSE(KeyOf<CBoolTrackKey>(boolTrack, 0)->value) << "only the lowest byte counts";
    EXPECT_TRUE(KeyOf<CBoolTrackKey>(boolTrack, 1)->value);
    CSequenceBaseTrack* stringTrack = Child(group, "string");
    EXPECT_STREQ(KeyOf<CStringTrackKey>(stringTrack, 0)->value, "words");
    EXPECT_EQ(KeyOf<CStringTrackKey>(stringTrack, 1)->value, nullptr);
    EXPECT_EQ(KeyOf<CSequenceTrackKey>(Child(group, "nested"), 0)->sequenceIndex, 2);
    EXPECT_EQ(KeyOf<CSpriteFramesTrackKey>(Child(group, "frames"), 0)->imageIndex, 12);
    EXPECT_EQ(KeyOf<CInstanceTrackKey>(Child(group, "instance"), 0)->objectIndex, 40);
    CSequenceBaseTrack* textTrack = Child(group, "text");
    auto* text = KeyOf<CTextTrackKey>(textTrack, 0);
    EXPECT_STREQ(text->text, "caption");
    // The record holds 2, which a test for "not zero" would take as true.
    EXPECT_FALSE(text->wrap) << "wrap is 1 exactly";
    EXPECT_EQ(text->alignment, 0x0201);
    EXPECT_EQ(text->fontIndex, 8);
    EXPECT_TRUE(KeyOf<CTextTrackKey>(textTrack, 1)->wrap);
    EXPECT_EQ(KeyOf<CParticleTrackKey>(Child(group, "particle"), 0)->particleSystemIndex, 3);
    auto* effect = KeyOf<CAudioEffectTrackKey>(Child(group, "effect"), 0);
    EXPECT_EQ(effect->value, 0.25f);
    EXPECT_EQ(effect->curveIndex, 1);

    // Function entries: counted when named, bound at preparation.
    EXPECT_EQ(s->eventScriptCount, 3);
    ASSERT_EQ(s->eventFunctionNames.size(), 2u);
    // Moments: the snap, one keyframe per frame (the first read), a key without a name.
    CKeyFrameStore* moments = s->momentKeyframes;
    // Four records make three keyframes at 5, 7 and 30. At frame 5 the record with the unknown
    // name came first and stays.
    ASSERT_EQ(moments->keyCount, 3);
    EXPECT_EQ(moments->keys[2]->frame, 30.0f);
    EXPECT_EQ(moments->keys[2]->length, 0.0f);
    EXPECT_STREQ(static_cast<CMomentEventKey*>(moments->keys[0]->GetFirstKey())->scriptName,
                 "no_such_moment");
    EXPECT_EQ(static_cast<CMomentEventKey*>(moments->keys[1]->GetFirstKey())->scriptName, nullptr);

    // The empty entry keeps the defaults under its id.
    CSequence* empty = CSequenceManager::GetSequence(1);
    // The index must stay taken even for an empty entry. Otherwise the sequences after it would
    // move down and the numbers stored in keys would point at the wrong ones.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->name, nullptr);
    EXPECT_EQ(empty->playbackSpeed, 30.0f);
    EXPECT_EQ(empty->volume, 1.0f);
    EXPECT_TRUE(empty->fromDataFile);
}

TEST_F(SequenceLoadTest, LookupsAndObjectsOfNestedSequences)
{
    SequenceGame g;
    BuildSequences(g);
    ASSERT_TRUE(Load(g.w.Build())) << Error();
    EXPECT_EQ(Sequence_FindByName("seq_nest"), 2);
    // Names are compared with their case.
    EXPECT_EQ(Sequence_FindByName("SEQ_NEST"), -1);
    EXPECT_EQ(Sequence_FindByName("missing"), -1);
    EXPECT_STREQ(Sequence_GetName(0), "seq_main");
    // Null means either a sequence without a name or none at all, so only Sequence_Exists tells
    // the two apart: it is true for 1 and false for 3.
    EXPECT_EQ(Sequence_GetName(1), nullptr);
    EXPECT_EQ(Sequence_GetName(9), nullptr);
    EXPECT_TRUE(Sequence_Exists(1));
    EXPECT_FALSE(Sequence_Exists(3));
    EXPECT_FALSE(Sequence_Exists(-1));
    EXPECT_TRUE(SequenceService_Get().exists(2)) << "the installed service answers";
    std::vector<int32_t> ids;
    Sequence_GetAllIds(ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 2}));

    // seq_nest nests itself and seq_main, which nests seq_nest again: each
    // object once, in order of first appearance, and the walk ends.
    EXPECT_EQ(CSequenceManager::GetSequence(2)->GetObjects(), (std::vector<int32_t>{41, 40}));
    // The group comes first here. Its instance track gives 40, its nested track leads to seq_nest
    // and adds 41, and the track named "first" repeats 40.
    EXPECT_EQ(CSequenceManager::GetSequence(0)->GetObjects(), (std::vector<int32_t>{40, 41}));
}

TEST_F(SequenceLoadTest, PreparationBindsFunctionsByNameAndPassesOverTheMissingOnes)
{
    SequenceGame g;
    BuildSequences(g);
    ASSERT_TRUE(Load(g.w.Build())) << Error();
    int debugMessage = -1;
    // The id is looked up by name and not written as a number, so the test doesn't depend on the
    // order of the function table.
    ASSERT_TRUE(Code_FunctionIdByName("show_debug_message", &debugMessage));
    runner_test::ConsoleCapture console;
    // Unknown names don't count as a failure, so the result is true although this sequence has two
    // of them.
    EXPECT_TRUE(Sequence_Prepare());
    CSequence* s = CSequenceManager::GetSequence(0);
    // Binding leaves two results: a method in the sequence's member for scripts, and the
    // function's id in eventScripts. Event 0 goes to event_create and event 3 to event_step.
    RValue* create = s->FindMemberByName("event_create");
    ASSERT_NE(create, nullptr);
    ASSERT_EQ(RValue_Kind(create), RV_OBJECT);
    EXPECT_EQ(create->obj->OBJECT_KIND, OBJKIND_METHOD);
    EXPECT_EQ(RValue_Kind(s->FindMemberByName("event_step")), RV_NUMBER) << "an unknown name leaves -1";
    EXPECT_EQ(s->FindMemberByName("event_step")->val, -1.0);
    EXPECT_EQ(*s->eventScripts.Find(0), debugMessage);
    // An unknown name must leave no entry at all, so that nothing is there to be called for the
    // event.
    EXPECT_FALSE(s->eventScripts.Contains(3));

    CKeyFrameStore* moments = s->momentKeyframes;
    // Keyframe 2 is the moment at frame 30 with a known function; keyframe 0 is the one at frame 5
    // with an unknown name. Both lose the name, and only the first gets a method.
    auto* bound = static_cast<CMomentEventKey*>(moments->keys[2]->GetFirstKey());
    RValue* event = bound->FindMemberByName("event");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(RValue_Kind(event), RV_OBJECT);
    EXPECT_EQ(bound->scriptName, nullptr) << "the name is freed once bound";
    auto* missing = static_cast<CMomentEventKey*>(moments->keys[0]->GetFirstKey());
    EXPECT_EQ(missing->FindMemberByName("event")->val, -1.0);
    EXPECT_EQ(missing->scriptName, nullptr);
    // Names that name no function are passed over without a word, and the
    // game's preparation runs the step without a line of its own.
    EXPECT_TRUE(Game_RunPrepareSteps());
    EXPECT_FALSE(console.Has("no_such_moment")) << console.Text();
    EXPECT_FALSE(console.Has("no_such_function")) << console.Text();
    EXPECT_FALSE(console.Has("Sequence_Prepare")) << console.Text();

    // The method is reachable only through the sequence's member here, so a missed mark in the
    // collector would leave the member pointing at a freed object.
    GC_CollectAll();
    EXPECT_EQ(RValue_Kind(s->FindMemberByName("event_create")), RV_OBJECT)
        << "bound methods survive a collection";
}

// A sequence a sprite holds gets its event scripts at the prepare step as
// the table's do, and at once when it comes after that step.
TEST_F(SequenceLoadTest, SpriteSequencesGetTheirEventScriptsToo)
{
    SequenceGame g;
    BuildSequences(g);
    ASSERT_TRUE(Load(g.w.Build())) << Error();
    int debugMessage = -1;
    ASSERT_TRUE(Code_FunctionIdByName("show_debug_message", &debugMessage));
    // No table owns a sprite's sequence, so it is kept alive by hand. The name is added before the
    // sequence is handed over, because after the prepare step the binding happens inside that
    // call.
    auto spriteSequence = [] {
        auto* s = new CSequence();
        GCObjectContainer_Keep(s);
        s->eventFunctionNames.push_back({0, "show_debug_message"});
        Sequence_AddSpriteSequence(s);
        return s;
    };
    CSequence* before = spriteSequence();
    EXPECT_FALSE(before->eventScripts.Contains(0)) << "the code is not known yet";
    ASSERT_TRUE(Sequence_Prepare());
    ASSERT_TRUE(before->eventScripts.Contains(0));
    EXPECT_EQ(*before->eventScripts.Find(0), debugMessage);
    EXPECT_EQ(RValue_Kind(before->FindMemberByName("event_create")), RV_OBJECT);
    // Preparation won't run again for this one, so the scripts must be there when the call
    // returns.
    CSequence* after = spriteSequence();
    ASSERT_TRUE(after->eventScripts.Contains(0));
    EXPECT_EQ(*after->eventScripts.Find(0), debugMessage);
    // The sequence is forgotten while it is still kept alive, so the list never holds an object
    // the collector may free.
    for (CSequence* s : {before, after}) {
        Sequence_ForgetSpriteSequence(s);
        GCObjectContainer_Remove(s);
    }
    Sequence_Shutdown();
}

TEST_F(SequenceLoadTest, FunctionsNameAScriptByItsOwnName)
{
    Writer w;
    AddGen8(w, Gen8Desc{});
    // A script of a script file, which the script table lists under its
    // compiled name (bound to the first compiled function: only the name
    // matters here, and no new compiled script joins this executable's games).
    ASSERT_GT(hvl::Descriptor()->functionCount, 0);
    AddScpt(w, {ScriptDesc{"hvl_Script_sl_moment", 0, false}});
    SequenceDesc s;
    s.name = "seq_script_names";
    // The file gives the short name, and the script table has it only with its prefix. The lookup
    // must try both, for the event function as well as for the moment.
    s.functions = {{0, "sl_moment"}};
    s.moments.push_back({1, 0, 0, 0, {{0, {"sl_moment"}}}});
    AddSeqn(w, {s});
    ASSERT_TRUE(Load(w.Build())) << Error();
    runner_test::ConsoleCapture console;
    EXPECT_TRUE(Sequence_Prepare());
    CSequence* sequence = CSequenceManager::GetSequence(0);
    ASSERT_NE(sequence, nullptr);
    EXPECT_EQ(RValue_Kind(sequence->FindMemberByName("event_create")), RV_OBJECT);
    auto* key = static_cast<CMomentEventKey*>(sequence->momentKeyframes->keys[0]->GetFirstKey());
    ASSERT_NE(key->FindMemberByName("event"), nullptr);
    EXPECT_EQ(RValue_Kind(key->FindMemberByName("event")), RV_OBJECT);
    EXPECT_FALSE(console.Has("not found")) << console.Text();
}

TEST_F(SequenceLoadTest, HostileFilesFailWithTheChunkName)
{
    struct Row {
        const char* name;
        const char* chunk;
        // Each row changes the built image through the labels, so the writer needs no way to
        // produce bad files. The lambdas capture nothing, which lets them be plain function
        // pointers.
        void (*damage)(SequenceGame&, Image&);
    };
    // The rows cover every level of both chunks: the list's count at 4, the first record's offset
    // at 8, and then counts and names inside the records. Counts are tried both far too large and
    // negative.
    const Row rows[] = {
        {"curve count", "ACRV",
         [](SequenceGame& g, Image& i) { Damage::OffsetPastEnd(i, g.acrv.body.Plus(4)); }},
        {"curve record offset", "ACRV",
         [](SequenceGame& g, Image& i) { Damage::OffsetPastEnd(i, g.acrv.body.Plus(8)); }},
        {"channel count", "ACRV",
         [](SequenceGame& g, Image& i) { Damage::OffsetPastEnd(i, g.acrv.records[0].Plus(8)); }},
        {"negative point count", "ACRV",
         [](SequenceGame& g, Image& i) {
             const int32_t v = -1;
             std::memcpy(&i.bytes[i.AddressOf(g.acrv.records[0].Plus(24))], &v, 4);
         }},
        {"curve name", "ACRV",
         [](SequenceGame& g, Image& i) { Damage::UnterminatedString(i, g.acrv.records[0], "cu"); }},
        {"sequence count", "SEQN",
         [](SequenceGame& g, Image& i) { Damage::OffsetPastEnd(i, g.seqn.body.Plus(4)); }},
        {"sequence record offset", "SEQN",
         [](SequenceGame& g, Image& i) { Damage::OffsetPastEnd(i, g.seqn.body.Plus(8)); }},
        {"message keyframe count", "SEQN",
         [](SequenceGame& g, Image& i) { Damage::OffsetPastEnd(i, g.seqn.records[0].record.Plus(32)); }},
        {"track count", "SEQN",
         [](SequenceGame& g, Image& i) { Damage::OffsetPastEnd(i, g.seqn.records[0].trackCount); }},
        {"negative track count", "SEQN",
         [](SequenceGame& g, Image& i) {
             // A negative number of tracks is an error, while a negative number of keyframes is
             // read as none, which has its own test below.
             const int32_t v = -2;
             std::memcpy(&i.bytes[i.AddressOf(g.seqn.records[0].trackCount)], &v, 4);
         }},
        {"child count", "SEQN",
         [](SequenceGame& g, Image& i) { Damage::OffsetPastEnd(i, g.seqn.records[0].tracks[1].childCount); }},
        {"keyframe count", "SEQN",
         [](SequenceGame& g, Image& i) {
             Damage::OffsetPastEnd(i, g.seqn.records[0].tracks[0].keyframeCount);
         }},
        {"track name", "SEQN",
         [](SequenceGame& g, Image& i) {
             Damage::UnterminatedString(i, g.seqn.records[0].tracks[0].record.Plus(4), "tr");
         }},
    };
    // Everything is built anew for each row, so one damage is tested at a time and a row can't
    // fail because of an earlier one.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SequenceGame g;
        BuildSequences(g);
        Image image = g.w.Build();
        r.damage(g, image);
        EXPECT_FALSE(Load(image));
        EXPECT_NE(Error().find(r.chunk), std::string::npos) << Error();
        // Freeing must also work after a load that stopped halfway, with some sequences already
        // made, and must leave the manager empty for the next row.
        RunnerFreeGame();
        EXPECT_EQ(CSequenceManager::SequenceCount(), 0) << "a freed game keeps no sequences";
    }
}

TEST_F(SequenceLoadTest, ANegativeKeyframeCountIsAnEmptyList)
{
    Writer w;
    AddGen8(w, Gen8Desc{});
    SequenceDesc s;
    // The track has no keyframes, so no records follow the count. Changing the count to -1 then
    // leaves the rest of the chunk where the reader expects it.
    s.tracks = {Track("RealTrack", "empty")};
    const SeqnLabels labels = AddSeqn(w, {s});
    Image image = w.Build();
    const int32_t v = -1;
    std::memcpy(&image.bytes[image.AddressOf(labels.records[0].tracks[0].keyframeCount)], &v, 4);
    ASSERT_TRUE(Load(image)) << Error();
    CSequence* sequence = CSequenceManager::GetSequence(0);
    ASSERT_NE(sequence, nullptr);
    ASSERT_NE(sequence->firstTrack, nullptr);
    EXPECT_EQ(sequence->firstTrack->GetKeyframeCount(), 0);
}

// A linked track's keyframes are read into the store of the track its link
// names, when that store holds keys of its class; otherwise into its own.
TEST_F(SequenceLoadTest, ALinkedTrackReadsItsKeysIntoTheStoreItLinksTo)
{
    // Tracks take ids in the order they are made: the first read takes the next.
    const int32_t first = (new CSequenceBaseTrack(TRACK_GROUP))->id + 1;
    Writer w;
    AddGen8(w, Gen8Desc{});
    SequenceDesc s;
    TrackDesc linked = Track("RealTrack", "linked", {Key(5, {KFloat(2.0f), KInt(0), KInt(-1)})});
    // Tag 0 carries the id of the track to link to.
    linked.tags = {{0, first}};
    // This one links to the same real track but holds colour keys, whose class doesn't fit that
    // store.
    TrackDesc other = Track("ColourTrack", "other", {Key(6, {KInt(-1), KInt(0), KInt(-1)})});
    other.tags = {{0, first}};
    // The target must come first in the list: it then takes the foreseen id, and its store exists
    // by the time the linked tracks are read.
    s.tracks = {Track("RealTrack", "target", {Key(0, {KFloat(1.0f), KInt(0), KInt(-1)})}), linked, other};
    AddSeqn(w, {s});
    ASSERT_TRUE(Load(w.Build())) << Error();
    CSequence* sequence = CSequenceManager::GetSequence(0);
    ASSERT_NE(sequence, nullptr);
    // The chain is the reverse of the record order, so 0 is the colour track, 1 the linked one and
    // 2 the target.
    std::vector<CSequenceBaseTrack*> read;
    for (CSequenceBaseTrack* t = sequence->firstTrack; t; t = t->next)
        read.push_back(t);
    ASSERT_EQ(read.size(), 3u);
    CSequenceBaseTrack* target = read[2];
    ASSERT_STREQ(target->name, "target");
    // If the loader made any track before this one, the links would name something else, and the
    // checks below would mean nothing.
    ASSERT_EQ(target->id, first);
    EXPECT_EQ(target->store->keyCount, 2) << "its own key and the linked track's";
    EXPECT_EQ(target->store->keys[1]->frame, 5.0f);
    EXPECT_EQ(read[1]->store->keyCount, 0) << "the linked track keeps no keys of its own";
    // The count goes through the link and gives the target's two keys, while the track's own store
    // on the line above is empty.
    EXPECT_EQ(read[1]->GetKeyframeCount(), 2);
    EXPECT_EQ(read[0]->store->keyCount, 1) << "colour keys stay out of a real track's store";
    // The target's own key at 0 stays in front of the added one at 5.
    EXPECT_EQ(target->store->keys[0]->frame, 0.0f);
}

TEST_F(SequenceLoadTest, AnUnknownTrackTypeFailsWithItsName)
{
    Writer w;
    AddGen8(w, Gen8Desc{});
    SequenceDesc s;
    TrackDesc group = Track("GroupTrack", "group");
    // The unknown kind is a child and not a top-level track, so the error has to come up through
    // the reading of its parent.
    group.children = {Track("WobbleTrack", "odd")};
    s.tracks = {group};
    AddSeqn(w, {s});
    EXPECT_FALSE(Load(w.Build()));
    EXPECT_NE(Error().find("SEQN"), std::string::npos) << Error();
    EXPECT_NE(Error().find("HVWobbleTrack"), std::string::npos) << Error();
}

TEST_F(SequenceLoadTest, TrackTreesNestedTooDeepFail)
{
    Writer w;
    AddGen8(w, Gen8Desc{});
    TrackDesc deepest = Track("GroupTrack", "leaf");
    // The tree grows from the inside out, each round wrapping what is there in one more group. The
    // leaf ends up below kMaxTrackDepth + 1 parents, which is past the limit.
    for (int i = 0; i < kMaxTrackDepth + 1; ++i) {
        TrackDesc parent = Track("GroupTrack", "level");
        parent.children.push_back(std::move(deepest));
        // Moving hands the subtree over without copying it, so the cost of a round doesn't grow
        // with the depth.
        deepest = std::move(parent);
    }
    SequenceDesc s;
    s.tracks = {deepest};
    AddSeqn(w, {s});
    EXPECT_FALSE(Load(w.Build()));
    EXPECT_NE(Error().find("nest deeper"), std::string::npos) << Error();
}

TEST_F(SequenceLoadTest, ManyEntriesNamingOneRecordCannotMultiplyTheFile)
{
    Writer w;
    AddGen8(w, Gen8Desc{});
    SequenceDesc big;
    big.name = "big";
    TrackDesc t = Track("GraphicTrack", "many");
    for (int i = 0; i < 2000; ++i)
        t.keyframes.push_back(Key(static_cast<float>(i), {KInt(i)}));
    big.tracks = {t};
    std::vector<std::optional<SequenceDesc>> list{big};
    // The other 399 entries start out empty. They are there only to give the list room for offsets
    // that are changed afterwards.
    list.resize(400, std::nullopt);
    SeqnLabels labels = AddSeqn(w, list);
    Image image = w.Build();
    const uint32_t first = image.AddressOf(labels.records[0].record);
    // The offsets start at 8 in the chunk's body, 4 bytes each. All of them now name the one big
    // record, so 2000 keyframes in the file would become 400 * 2000 = 800,000 in memory, though
    // every single offset is valid.
    for (uint32_t i = 1; i < 400; ++i)
        std::memcpy(&image.bytes[image.AddressOf(labels.body.Plus(8 + 4 * i))], &first, 4);
    EXPECT_FALSE(Load(image));
    EXPECT_NE(Error().find("four times the file"), std::string::npos) << Error();
}

TEST_F(SequenceLoadTest, RandomMutationsNeverCrash)
{
    SequenceGame g;
    BuildSequences(g);
    const Image valid = g.w.Build();
    // A fixed seed gives the same edits on every run, so a failing round can be repeated.
    std::mt19937 random(1357);
    int loaded = 0;
    for (const char* tag : {"ACRV", "SEQN"}) {
        const ChunkPlace* place = valid.FindChunk(tag);
        ASSERT_NE(place, nullptr);
        for (int round = 0; round < 1500; ++round) {
            // Each round starts from the valid image, so damage doesn't pile up until nothing
            // loads any more.
            Image image = valid;
            const int edits = 1 + static_cast<int>(random() % 4);
            for (int e = 0; e < edits; ++e)
                Damage::RandomEdit(image, random, place->header + 8, place->length);
            loaded += Load(image) ? 1 : 0;
            // Loading without a crash isn't enough: what was loaded is used as well. Slots may be
            // empty, so the loop goes by capacity and checks each one. Damaged track links and
            // nesting are followed by GetObjects.
            for (int32_t i = 0; i < CSequenceManager::SequenceCapacity(); ++i)
                if (CSequence* s = CSequenceManager::GetSequence(i)) s->GetObjects();
            // Indices 0 to 2 come from the curve chunk and 3 from the group track. Evaluating them
            // uses the points and handles, which may be damaged.
            for (int32_t i = 0; i < 4; ++i)
                if (CAnimCurve* c = CAnimCurveManager::GetCurve(i))
                    for (CAnimCurveChannel* ch : c->channels)
                        ch->Evaluate(0.5f);
        }
    }
    // If every changed file were refused, the two loops above would never see loaded data. At
    // least one of the 3000 rounds must get through.
    EXPECT_GT(loaded, 0);
}

} // namespace

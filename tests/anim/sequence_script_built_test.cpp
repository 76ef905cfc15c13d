// Sequences that scripts build and change in a running game: a sequence made
// with the resource builtins and property writes plays frame for frame like
// the same sequence read from the data file; sequence_instance_override_object
// replaces the objects of instance keys, before and after the first update.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "anim/sequence_eval.h"
#include "anim/sequence_map.h"
#include "anim/sequence_manager.h"
#include "audio/al_records.h"
#include "audio/output_device.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/compiled.h"
#include "core/error.h"
#include "core/event_context.h"
#include "core/exception.h"
#include "core/gc.h"
#include "core/method.h"
#include "core/variable.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "datafile/rooms.h"
#include "datafile/sequences.h"
#include "platform/console.h"
#include "runner/event.h"
#include "runner/harness.h"
#include "runner/object_table.h"
#include "support/temp_folder.h"
#include "support/builtin_call.h"
#include "support/values.h"
#include "world/instance.h"

using namespace DataFile;

// Named: the tests of the area share unity units.
namespace sequence_script_built
{

// Plays the same road sequence twice, once read from a game file that BuildGame writes and once
// built by script calls, and compares the two frame by frame; then tests replacing the objects of
// its instance keys. Event code and the moment function write what happened into globals, which
// the tests read back as text. These outlive a test, so SetUp clears them. Start has to come first
// in a test: it saves the file, registers the moment and starts the harness, after which Place
// puts a sequence on the layer and InstanceOf and ActorOf find what plays there.
std::vector<std::string> g_events;
// Keyed by sequence instance, so that two sequences playing at once keep separate lists. FrameLine
// empties an instance's list as it reads it.
std::map<const VVObjectBase*, std::vector<std::string>> g_moments;
// Per Destroy event: whether the instance was still its sequence's.
std::vector<bool> g_destroyedHeld;

// Both events of both objects run this one function; the text it adds, such as obj 1 ev 0, tells
// them apart by object index and event type.
HVL_FUNCTION(sb_event)
{
    HVL_FRAME("sb_event", 0);
    g_events.push_back("obj " + std::to_string(self->objectIndex) + " ev " +
                       std::to_string(g_CurrentEventType));
    // Noted while the Destroy event runs, because the override test has to know that the instance
    // still belonged to its sequence at that moment and cannot ask once it is gone.
    if (g_CurrentEventType == EVENT_DESTROY)
        g_destroyedHeld.push_back((self->instanceFlags & INSTANCE_FLAG_IN_SEQUENCE) != 0 &&
                                  self->sequence_instance != nullptr);
    return result;
}
// BuildGame finds the code index by this exact name, so the two strings have to change together.
HVL_REGISTER(sb_event, "hvl_Object_sb_event");

// A moment runs with its sequence instance as self.
void Moment(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    RValue_InitUndefined(&result);
    const auto* inst = reinterpret_cast<const CSequenceInstance*>(self);
    // The head's place at the time of the call is stored, not the keyframe's: the moment at frame
    // 5 runs after the head has moved on to 6.
    g_moments[inst].push_back("moment at " + std::to_string(inst->headPosition));
}

constexpr int32_t OBJ_ACTOR = 0, OBJ_OTHER = 1;
constexpr int32_t kPlacedOther = 100001;

KeyframeDesc Key(float frame, float length, int32_t stretch, std::vector<KeyDesc> keys)
{
    KeyframeDesc k;
    k.frame = frame;
    k.length = length;
    k.stretch = stretch;
    k.keys = std::move(keys);
    return k;
}
KeyDesc Real(int32_t channel, float value)
{
    return KeyDesc{channel, {KFloat(value), KInt(0), KInt(-1)}, std::nullopt};
}

// An actor moved by a linear position track from (5, 7) at 0 to (30, 40) at 6, and a moment at 5; an empty
// asset layer to place sequences on and an instance of the other object.
Image BuildGame()
{
    Writer w;
    Gen8Desc header;
    header.roomOrder = {0};
    AddGen8(w, header);
    const int32_t code = hvl::CodeIndexOf("hvl_Object_sb_event");
    ObjectDesc actor;
    actor.name = "sb_actor";
    actor.events = {{EVENT_CREATE, 0, code}, {EVENT_DESTROY, 0, code}};
    ObjectDesc other = actor;
    other.name = "sb_other";
    AddObjt(w, {actor, other});

    SequenceDesc road;
    road.name = "seq_road";
    road.playbackSpeed = 1;
    road.playbackSpeedType = 1;
    road.length = 10;
    EventKeyframeDesc moment;
    moment.frame = 5;
    moment.channels.push_back({0, {"sb_moment"}});
    road.moments = {moment};
    TrackDesc actorTrack;
    actorTrack.typeName = "HVInstanceTrack";
    actorTrack.name = "actor";
    actorTrack.keyframes = {Key(0, 10, 0, {KeyDesc{0, {KInt(OBJ_ACTOR)}, std::nullopt}})};
    TrackDesc position;
    position.typeName = "HVRealTrack";
    position.name = "position";
    position.subType = 14;
    position.interpolation = 1;
    // The first key ends at 1 and the second begins at 6. The frames between them lie on the line
    // from frame 0 to frame 6, which rises by 25 / 6 per frame in x and 33 / 6 in y.
    position.keyframes = {Key(0, 1, 0, {Real(0, 5), Real(1, 7)}), Key(6, 4, 0, {Real(0, 30), Real(1, 40)})};
    actorTrack.children = {position};
    road.tracks = {actorTrack};
    AddSeqn(w, {road});

    RoomLayerDesc assets;
    assets.name = "Assets";
    assets.id = 1;
    assets.type = 3;
    RoomInstanceDesc placed{};
    placed.object = OBJ_OTHER;
    placed.id = kPlacedOther;
    RoomLayerDesc instances;
    instances.name = "Instances";
    instances.id = 2;
    instances.type = 2;
    // The layer lists the instance by id, so this id has to match the one in the room's instance
    // list.
    instances.instances = {kPlacedOther};
    RoomDesc room;
    room.name = "rm_road";
    room.recordVersion = 2;
    room.instances = {placed};
    room.layers = {assets, instances};
    AddRoom(w, {room});
    return w.Build();
}

class SequenceScriptBuiltTest : public ::testing::Test
{
  protected:
    testsupport::TempFolder folder;
    bool started = false;

    void SetUp() override
    {
        // The output device is chosen before a test starts the harness, and TearDown sets it back
        // only after the harness has stopped.
        OutputDevice_Choose(OutputDeviceKind::Manual, AL_FORMAT_STEREO_FLOAT32, 48000);
        g_ConsoleSettings.stdoutOff = true;
        g_events.clear();
        g_moments.clear();
        g_destroyedHeld.clear();
    }
    void TearDown() override
    {
        if (started) Harness_Stop();
        OutputDevice_Choose(OutputDeviceKind::System);
        g_ConsoleSettings.stdoutOff = false;
    }
    bool Start()
    {
        const std::string file = folder.Path() + "game.win";
        if (!BuildGame().Save(file)) return false;
        // Registered before the harness loads the file, whose moment asks for this name.
        Code_Function_Add("sb_moment", Moment, 0);
        started = Harness_Start(file.c_str());
        return started;
    }

    // A builtin's answer; `error` receives the message of a script error.
    static RValue Call(const char* name, std::vector<RValue> args, std::string* error = nullptr)
    {
        return testsupport::CallBuiltin(name, std::move(args), error);
    }
    static VVObjectBase* Made(const char* name, double type)
    {
        RValue r = Call(name, {testsupport::Num(type)});
        return RValue_Kind(&r) == RV_OBJECT ? r.obj : nullptr;
    }
    static RValue Obj(VVObjectBase* o)
    {
        RValue v{};
        RValue_InitObject(&v, o);
        return v;
    }
    static RValue List(const std::vector<VVObjectBase*>& objects)
    {
        RValue a{};
        RValue_NewArray(&a, static_cast<int32_t>(objects.size()));
        for (size_t i = 0; i < objects.size(); ++i) {
            RValue v = Obj(objects[i]);
            Array_SetElementInPlace(&a, &v, nullptr, static_cast<int32_t>(i));
        }
        return a;
    }
    // object.member = value, as a script writes it.
    static void Set(VVObjectBase* object, const char* member, RValue value)
    {
        Variable_SetOnObject(object, Code_Variable_FindAlloc(member), ARRAY_INDEX_NONE, &value);
        // Set releases the value it is given, so lists and texts can be built right in the call; a
        // caller must not use the value afterwards.
        RValue_FreeIfRef(&value);
    }
    static void Set(VVObjectBase* object, const char* member, double value)
    {
        Set(object, member, testsupport::Num(value));
    }
    // A keyframe of the type over [frame, frame + length) with its keys.
    static VVObjectBase* KeyframeOf(int32_t type, double frame, double length, bool stretch,
                                    const std::vector<VVObjectBase*>& keys)
    {
        VVObjectBase* k = Made("sequence_keyframe_new", type);
        Set(k, "frame", frame);
        Set(k, "length", length);
        Set(k, "stretch", stretch ? 1 : 0);
        // Each key carries its own channel number, so the order of this list does not decide the
        // channels; one position keyframe below lists channel 1 before channel 0.
        Set(k, "channels", List(keys));
        return k;
    }
    static VVObjectBase* KeyOf(int32_t type, double channel, const char* member, double value)
    {
        VVObjectBase* key = Made("sequence_keyframedata_new", type);
        Set(key, "channel", channel);
        Set(key, member, value);
        return key;
    }
    // seq_road built the way a script builds it.
    static CSequence* BuildRoadByScript()
    {
        auto* s = static_cast<CSequence*>(Made("sequence_create", 0));
        Set(s, "name", testsupport::Text("road by script"));
        Set(s, "length", 10);
        Set(s, "playbackSpeed", 1);
        Set(s, "playbackSpeedType", 1);
        VVObjectBase* momentKey = Made("sequence_keyframedata_new", 16);
        Set(momentKey, "channel", 0);
        RValue method{};
        // The file names the moment's function, while a script stores a method; both end in
        // Moment, so both sequences write the same text.
        VM_MakeNativeMethod(&method, Moment, "sb_moment");
        Set(momentKey, "event", method);
        VVObjectBase* moment = Made("sequence_keyframe_new", 16);
        Set(moment, "frame", 5);
        Set(moment, "channels", List({momentKey}));
        Set(s, "momentKeyframes", List({moment}));

        // The track's subType is not written here, yet the comparison later expects 14 for it as
        // in the file, so it has to follow from the rest of what is written.
        VVObjectBase* position = Made("sequence_track_new", TRACK_REAL);
        Set(position, "name", testsupport::Text("position"));
        Set(position, "interpolation", 1);
        // Written out of order: the store sorts them.
        Set(position, "keyframes",
            List({KeyframeOf(TRACK_REAL, 6, 4, false,
                             {KeyOf(TRACK_REAL, 1, "value", 40), KeyOf(TRACK_REAL, 0, "value", 30)}),
                  KeyframeOf(TRACK_REAL, 0, 1, false,
                             {KeyOf(TRACK_REAL, 0, "value", 5), KeyOf(TRACK_REAL, 1, "value", 7)})}));
        VVObjectBase* actor = Made("sequence_track_new", TRACK_INSTANCE);
        Set(actor, "name", testsupport::Text("actor"));
        Set(actor, "keyframes",
            List({KeyframeOf(TRACK_INSTANCE, 0, 10, false,
                             {KeyOf(TRACK_INSTANCE, 0, "objectIndex", OBJ_ACTOR)})}));
        Set(actor, "tracks", List({position}));
        Set(s, "tracks", List({actor}));
        return s;
    }

    static CSequenceInstance* InstanceOf(int32_t sequence)
    {
        // Searches slots 0 to 15 and takes the first match, which is enough because a test here
        // has at most two sequences placed at a time.
        for (int32_t i = 0; i < 16; ++i)
            if (CSequenceInstance* inst = CSequenceManager::GetInstance(i))
                if (inst->sequenceIndex == sequence) return inst;
        return nullptr;
    }
    static CInstance* ActorOf(const CSequenceInstance* inst)
    {
        for (TrackEvalNode* n = inst ? inst->firstNode : nullptr; n; n = n->next)
            if (n->track && n->track->type == TRACK_INSTANCE) return Instance_FindById(n->instanceID);
        return nullptr;
    }
    static double Place(int32_t sequence)
    {
        RValue r = Call("layer_sequence_create", {testsupport::Text("Assets"), testsupport::Num(20),
                                                  testsupport::Num(30), testsupport::Num(sequence)});
        return RValue_AsReal(&r);
    }
};

// A member as text: a number, a string, or for arrays their elements' descriptions.
std::string Member(VVObjectBase* object, const char* member);

// Describe and Member call each other: a sequence's tracks lead to keyframes and those to keys, so
// one text holds the whole tree and two sequences can be compared as strings.
std::string Describe(VVObjectBase* object, const std::vector<const char*>& members)
{
    std::string out = "{";
    for (const char* m : members)
        out += std::string(m) + "=" + Member(object, m) + " ";
    return out + "}";
}

std::string Member(VVObjectBase* object, const char* member)
{
    RValue v{};
    RValue_InitUndefined(&v);
    Variable_GetFromObject(object, Code_Variable_FindAlloc(member), ARRAY_INDEX_NONE, &v, false, false);
    std::string out;
    if (RValue_Kind(&v) == RV_STRING) {
        out = RValue_GetText(&v);
    } else if (RValue_Kind(&v) == RV_ARRAY) {
        out = "[";
        for (int32_t i = 0; i < v.arr->length; ++i) {
            // Array items are taken as objects without a look at their kind, so only members that
            // list tracks, keyframes or keys may be asked for.
            VVObjectBase* o = v.arr->ItemAt(i)->obj;
            if (o->OBJECT_KIND == OBJKIND_SEQUENCE_TRACK)
                out += Describe(o, {"type", "name", "subType", "traits", "visible", "enabled", "linked", "keyframes",
                                    "tracks"});
            else if (o->OBJECT_KIND == OBJKIND_SEQUENCE_KEYFRAME)
                out += Describe(o, {"frame", "length", "stretch", "disabled", "channels"});
            else
                out += Describe(o, {"channel", static_cast<CTrackKeyBase*>(o)->keyType == TRACK_REAL ? "value"
                                                                                                      : "objectIndex"});
        }
        out += "]";
    } else {
        out = std::to_string(RValue_AsReal(&v));
    }
    RValue_FreeIfRef(&v);
    return out;
}

// One frame of a placed sequence: its head, its actor's place, its moments.
std::string FrameLine(const CSequenceInstance* inst, CInstance* actor)
{
    std::string line = "head " + std::to_string(inst->headPosition);
    if (actor) line += " actor " + std::to_string(actor->x) + "," + std::to_string(actor->y);
    for (const std::string& m : g_moments[inst])
        line += " " + m;
    // Emptied so that a moment appears in the line of the frame it ran in and not in later ones.
    g_moments[inst].clear();
    return line;
}

TEST_F(SequenceScriptBuiltTest, AScriptBuiltSequencePlaysLikeTheDataFilesOne)
{
    ASSERT_TRUE(Start());
    CSequence* byScript = BuildRoadByScript();
    ASSERT_NE(byScript, nullptr);
    // As scripts read them, the two are the same.
    const std::vector<const char*> members{"length", "playbackSpeed", "playbackSpeedType", "loopmode", "tracks"};
    // The list leaves out name, which differs between the two, and momentKeyframes, since Member
    // asks a key only for value or objectIndex.
    const std::string described = Describe(byScript, members);
    EXPECT_EQ(described, Describe(CSequenceManager::GetSequence(0), members));
    EXPECT_NE(described.find("name=position subType=14.000000"), std::string::npos) << described;
    ASSERT_GE(Place(0), 0);
    ASSERT_GE(Place(byScript->index), 0);
    std::vector<std::string> fromFile, fromScript;
    // Twelve frames go past the length of 10, so the behaviour at the end is compared too.
    for (int frame = 0; frame < 12; ++frame) {
        Harness_RunFrames(1);
        const CSequenceInstance* a = InstanceOf(0);
        const CSequenceInstance* b = InstanceOf(byScript->index);
        ASSERT_TRUE(a && b);
        fromFile.push_back(FrameLine(a, ActorOf(a)));
        fromScript.push_back(FrameLine(b, ActorOf(b)));
        // Collecting in the middle of play leaves nine more frames to show that nothing needed was
        // lost.
        if (frame == 2) {
            // A checking collection finds everything the script-built one reaches.
            GC_SetCheckMode(true);
            GC_CollectAll();
            GC_SetCheckMode(false);
            EXPECT_EQ(GC_CheckFaults(), 0);
        }
    }
    // After the third frame the head is at 3, half way to the key at 6: x is 20 + 5 + 12.5 = 37.5
    // and y is 30 + 7 + 16.5 = 53.5. At head 6 the actor has reached 20 + 30 and 30 + 40.
    EXPECT_EQ(fromScript, fromFile);
    // The trace is the road's: the actor moves between the keys and the moment runs once.
    EXPECT_EQ(fromFile[2], "head 3.000000 actor 37.500000,53.500000");
    EXPECT_EQ(fromFile[5], "head 6.000000 actor 50.000000,70.000000 moment at 6.000000");
    EXPECT_EQ(g_events, (std::vector<std::string>{"obj 1 ev 0", "obj 0 ev 0", "obj 0 ev 0"}))
        << "the placed instance, then one actor each";
}

TEST_F(SequenceScriptBuiltTest, OverridesReplaceTheObjectsOfInstanceKeys)
{
    ASSERT_TRUE(Start());
    ASSERT_GE(Place(0), 0);
    CSequenceInstance* inst = InstanceOf(0);
    ASSERT_NE(inst, nullptr);
    // The answer is -1 whether the override worked or not, so the lambda hands back the message,
    // empty on success.
    auto override = [&](std::vector<RValue> args) {
        std::string error;
        RValue r = Call("sequence_instance_override_object", std::move(args), &error);
        EXPECT_EQ(RValue_AsReal(&r), -1.0);
        return error;
    };
    using testsupport::Num;
    // Before the first update: the other object is made in the actor's place.
    EXPECT_EQ(override({Obj(inst), Num(OBJ_ACTOR), Num(OBJ_OTHER)}), "");
    Harness_RunFrames(1);
    CInstance* made = ActorOf(inst);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->objectIndex, OBJ_OTHER);
    EXPECT_EQ(g_events, (std::vector<std::string>{"obj 1 ev 0", "obj 1 ev 0"})) << "placed, then made";
    // After it: the actor's keys take the placed instance; the made one goes.
    const int32_t madeId = made->id;
    g_events.clear();
    // The third argument is an instance id this time, not an object index. The second is still
    // OBJ_ACTOR, the object written in the key, although the first override had already replaced
    // it.
    EXPECT_EQ(override({Obj(inst), Num(OBJ_ACTOR), Num(kPlacedOther)}), "");
    // The destroy comes during the call, before another frame runs, and no Create follows because
    // the placed instance already exists.
    EXPECT_EQ(g_events, (std::vector<std::string>{"obj 1 ev 1"}));
    EXPECT_EQ(g_destroyedHeld, std::vector<bool>{true}) << "still the sequence's while it goes";
    EXPECT_EQ(Instance_FindById(madeId), nullptr);
    Harness_RunFrames(1);
    CInstance* placed = ActorOf(inst);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->id, kPlacedOther);
    // Two frames have run, so the head is at 2 and 20 + 5 + 25 * 2 / 6 is about 33.33.
    EXPECT_FLOAT_EQ(placed->x, 20 + 5 + 25.0f * 2 / 6) << "moved by the track";
    // Released with its sequence, the placed instance stays.
    RValue destroyed = Call("layer_sequence_destroy", {Num(inst->elementID)});
    RValue_FreeIfRef(&destroyed);
    EXPECT_NE(Instance_FindById(kPlacedOther), nullptr);

    struct Refused {
        std::vector<RValue> args;
        std::string error;
    };
    // Place has to run before the search; with the first sequence destroyed, the search finds the
    // new one.
    CSequenceInstance* second = (Place(0), InstanceOf(0));
    ASSERT_NE(second, nullptr);
    // The maximum in the last two messages is read from Object_Count instead of being written out,
    // so that it follows the object table.
    Refused refused[] = {
        {{Obj(second), Num(0)}, "sequence_instance_override_object() - wrong number of arguments"},
        {{Num(0), Num(0), Num(1)},
         "sequence_instance_override_object() - specified sequence instance is not valid"},
        {{Obj(CSequenceManager::GetSequence(0)), Num(0), Num(1)},
         "sequence_instance_override_object() - specified sequence instance is not valid"},
        {{Obj(second), Num(7), Num(1)},
         "sequence_instance_override_object argument 2 invalid reference to (object) - requested 7 max is " +
             std::to_string(Object_Count())},
        {{Obj(second), Num(-3), Num(1)},
         "sequence_instance_override_object argument 2 invalid reference to (object) - requested -3 max is " +
             std::to_string(Object_Count())},
    };
    for (Refused& r : refused)
        EXPECT_EQ(override(std::move(r.args)), r.error);
    // The same arguments with object 7 were refused above; now they pass without a message, so the
    // missing sequence is noticed before the object is checked.
    second->sequenceIndex = 5;
    EXPECT_EQ(override({Obj(second), Num(7), Num(1)}), "") << "a sequence that is gone: nothing happens";
}

TEST_F(SequenceScriptBuiltTest, AKeysObjectThatDoesNotExistIsReportedAtEveryUpdateUntilItDoes)
{
    ASSERT_TRUE(Start());
    ASSERT_GE(Place(0), 0);
    CSequenceInstance* inst = InstanceOf(0);
    ASSERT_NE(inst, nullptr);
    // Recorded before the first update: object 7 is made in the actor's place.
    std::string error;
    // As the replacement, 7 is accepted without a message, while as the object to be replaced it
    // was refused in the test above; the error waits until the instance is to be made.
    RValue r = Call("sequence_instance_override_object",
                    {Obj(inst), testsupport::Num(OBJ_ACTOR), testsupport::Num(7)}, &error);
    RValue_FreeIfRef(&r);
    ASSERT_EQ(error, "");
    const bool suppressed = g_bSuppressErrors;
    g_bSuppressErrors = false;
    // Two attempts, because the second must fail exactly like the first: a failed walk leaves the
    // instance not started and the stack empty, so it can be run again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string raised;
        try {
            // Called directly instead of through Harness_RunFrames, so that the script error
            // arrives in this catch.
            CSequenceManager::Update();
        } catch (const VVHVLException& e) {
            raised = e.Message();
        }
        EXPECT_EQ(raised, "Creating instance for non-existing object: 7") << attempt;
        EXPECT_FALSE(inst->started) << "walked again at the next update";
        EXPECT_EQ(SequenceStack_Depth(), 0) << "the walk popped what it pushed";
    }
    g_bSuppressErrors = true;
    CSequenceManager::Update();
    g_bSuppressErrors = suppressed;
    g_bErrorPending = false;
    EXPECT_TRUE(inst->started) << "with errors suppressed the walk goes on without that instance";
    EXPECT_EQ(ActorOf(inst), nullptr);
}

} // namespace sequence_script_built

// Placed sequences in a running game: the intro road of a test-built data
// file, frame by frame. Moments call their functions in the step the head
// passes them (forward and backward, at 0 and at the length) and the last one
// changes room; message keys broadcast Other 76 with async_load; an audio key
// starts its sound at its offset and stops when its key ends; an instance
// track makes, moves and releases its instance once; a particle track makes,
// moves, steps and ends its system through the particle service; audio-effect
// tracks drive their audio track's bus.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "anim/particle_draw.h"
#include "anim/particle_system.h"
#include "anim/sequence_drive.h"
#include "anim/sequence_eval.h"
#include "anim/sequence_map.h"
#include "anim/sequence_manager.h"
#include "anim/sequence_playback.h"
#include "anim/sequence_update.h"
#include "audio/al_records.h"
#include "audio/output_device.h"
#include "audio/voices.h"
#include "audio/vval.h"
#include "builtins/ds_map.h"
#include "builtins/ds_registry.h"
#include "core/builtin.h"
#include "core/compiled.h"
#include "core/event_context.h"
#include "core/gc.h"
#include "core/error.h"
#include "core/variable.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "datafile/particles.h"
#include "datafile/rooms.h"
#include "datafile/sequences.h"
#include "datafile/sounds.h"
#include "datafile/wave.h"
#include "platform/console.h"
#include "platform/frame_pacer.h"
#include "runner/event.h"
#include "runner/game_state.h"
#include "runner/harness.h"
#include "runner/room_commands.h"
#include "sound/audio_front.h"
#include "sound/audio_structs.h"
#include "world/instance.h"
#include "world/layer.h"
#include "world/layer_placement.h"
#include "world/layer_realise.h"
#include "world/particle_service.h"
#include "world/room.h"
#include "world/room_list.h"

using namespace DataFile;

// Named: the tests of the area share unity units.
namespace sequence_playback
{

std::vector<std::string> g_trace;
std::string runner_console;

void Trace(const std::string& line)
{
    g_trace.push_back(line);
}

std::string Number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// Every object event: its numbers; a broadcast adds what async_load holds.
HVL_FUNCTION(sp_event)
{
    HVL_FRAME("sp_event", 0);
    std::string line = "obj " + std::to_string(self->objectIndex) + " ev " + std::to_string(g_CurrentEventType) +
                       "," + std::to_string(g_CurrentEventSubtype);
    if (g_CurrentEventType == EVENT_OTHER && g_CurrentEventSubtype == EVENT_OTHER_BROADCAST_MESSAGE) {
        DsLock lock;
        if (const CDS_Map* map = DS_GetMap(Game_State().asyncLoad))
            map->ForEach([&](const DSMapNode* node) {
                line += " " + std::string(RValue_GetText(&node->key)) + "=" +
                        (RValue_Kind(&node->value) == RV_STRING ? std::string(RValue_GetText(&node->value))
                                                                 : Number(RValue_AsReal(&node->value)));
            });
    }
    Trace(line);
    return result;
}
HVL_REGISTER(sp_event, "hvl_Object_sp_event");

// A moment's self is the sequence instance.
const CSequenceInstance* MomentSelf(CInstance* self)
{
    auto* object = reinterpret_cast<VVObjectBase*>(self);
    return object && object->OBJECT_KIND == OBJKIND_SEQUENCE_INSTANCE ? static_cast<CSequenceInstance*>(object)
                                                                       : nullptr;
}

void Moment(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    RValue_InitUndefined(&result);
    const CSequenceInstance* inst = MomentSelf(self);
    Trace(inst ? "moment seq " + std::to_string(inst->sequenceIndex) + " head " + Number(inst->headPosition)
               : "moment without its instance");
}

template <int Kind> void Member(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    RValue_InitUndefined(&result);
    static const char* const names[] = {"create", "step_begin", "step", "step_end", "broadcast", "clean_up"};
    Trace(std::string("member ") + names[Kind] + (MomentSelf(self) ? "" : " without its instance"));
}

void NextRoom(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    Moment(result, self, other, argc, args);
    Trace("next room");
    Command_GotoNextRoom();
}

// The particle service's track entries, traced.
std::vector<std::string> g_particles;
int32_t TestCreateSystem(int32_t asset, int32_t layerId, CParticleSystemElement*)
{
    g_particles.push_back("system " + std::to_string(asset) + " layer " + std::to_string(layerId));
    return 7;
}
void TestStepSystem(int32_t system, const float* world, bool restart)
{
    g_particles.push_back("step " + std::to_string(system) + " at " + Number(world[12]) + "," + Number(world[13]) +
                          (restart ? " restart" : ""));
}
void TestDrawSystem(int32_t system, uint32_t colour, float alpha)
{
    g_particles.push_back("draw " + std::to_string(system) + " " + std::to_string(colour) + " " + Number(alpha));
}
void TestDestroySystem(int32_t system)
{
    g_particles.push_back("destroy " + std::to_string(system));
}

std::vector<uint8_t> Wave(uint32_t frames)
{
    WaveDesc d;
    d.samples.assign(size_t(frames) * 2, 0x10);
    return WaveImage(d);
}

KeyframeDesc Key(float frame, float length, int32_t stretch, std::vector<KeyField> fields)
{
    KeyframeDesc k;
    k.frame = frame;
    k.length = length;
    k.stretch = stretch;
    k.keys.push_back(KeyDesc{0, std::move(fields), std::nullopt});
    return k;
}

EventKeyframeDesc Event(float frame, std::vector<OptText> texts)
{
    EventKeyframeDesc k;
    k.frame = frame;
    k.channels.push_back({0, std::move(texts)});
    return k;
}

TrackDesc Track(const char* type, const char* name, std::vector<KeyframeDesc> keyframes)
{
    TrackDesc t;
    t.typeName = std::string("HV") + type;
    t.name = name;
    t.keyframes = std::move(keyframes);
    return t;
}

constexpr int32_t OBJ_LISTENER = 0, OBJ_ACTOR = 1;
constexpr int32_t SEQ_INTRO = 0, SEQ_BACK = 1, SEQ_SHORT = 2, SEQ_MEMBERS = 3, SEQ_PINGPONG = 4, SEQ_EFFECTS = 5,
                  SEQ_SPARKS = 6;
constexpr int32_t kBurst = 5;
constexpr int32_t kEffectTracks = 9;

// An audio-effect track's keyframe over [0, 6): channel 0 (bypass) off,
// channel 1 the value.
TrackDesc EffectTrack(const char* name, int32_t subType, float value)
{
    TrackDesc t;
    t.typeName = "HVAudioEffectTrack";
    t.name = name;
    t.subType = subType;
    KeyframeDesc k;
    k.frame = 0;
    k.length = 6;
    k.keys = {KeyDesc{0, {KFloat(0), KInt(0), KInt(-1)}, std::nullopt},
              KeyDesc{1, {KFloat(value), KInt(0), KInt(-1)}, std::nullopt}};
    t.keyframes = {k};
    return t;
}

// Room 0 places the intro (forward, at (100, 200)) and a sequence played
// backward from its end; room 1 is empty. The intro: moments at 0, 5 and
// its length 10 (the last goes to the next room), a message key at 3 with two
// texts, a sound key over [1.5, 5.5), an instance track whose position
// changes at 6, and a particle key.
Image BuildIntro()
{
    Writer w;
    Gen8Desc header;
    header.roomOrder = {0, 1};
    AddGen8(w, header);
    const int32_t code = hvl::CodeIndexOf("hvl_Object_sp_event");
    ObjectDesc listener;
    listener.name = "sp_listener";
    listener.events = {{EVENT_OTHER, EVENT_OTHER_BROADCAST_MESSAGE, code}};
    ObjectDesc actor;
    actor.name = "sp_actor";
    actor.events = {{EVENT_CREATE, 0, code}, {EVENT_DESTROY, 0, code}, {EVENT_CLEANUP, 0, code}};
    AddObjt(w, {listener, actor});
    SoundDesc sound{.name = "snd_intro", .kind = 101, .group = 0, .indexInGroup = 0, .duration = 1.0f};
    AddSond(w, {sound});
    AddAgrp(w, {OptText("audiogroup_default")});
    AddAudo(w, {Wave(48000)});

    SequenceDesc intro;
    intro.name = "seq_intro";
    intro.playbackSpeed = 1;
    intro.playbackSpeedType = 1;
    intro.length = 10;
    intro.moments = {Event(0, {"sp_moment"}), Event(5, {"sp_moment"}), Event(10, {"sp_next_room"})};
    intro.messages = {Event(3, {"hello", "world"})};
    TrackDesc actorTrack = Track("InstanceTrack", "actor", {Key(0, 10, 0, {KInt(OBJ_ACTOR)})});
    actorTrack.children = {Track("RealTrack", "position",
                                 {Key(0, 1, 1, {KFloat(5), KInt(0), KInt(-1)}), Key(6, 4, 0, {KFloat(30), KInt(0), KInt(-1)})})};
    actorTrack.children[0].keyframes[0].keys.push_back(KeyDesc{1, {KFloat(7), KInt(0), KInt(-1)}, std::nullopt});
    actorTrack.children[0].keyframes[1].keys.push_back(KeyDesc{1, {KFloat(40), KInt(0), KInt(-1)}, std::nullopt});
    actorTrack.children[0].interpolation = 0;
    actorTrack.children[0].subType = 14; // the loader takes the parameter as stored
    intro.tracks = {Track("AudioTrack", "sound", {Key(1.5f, 4, 0, {KInt(0), KInt(-1), KInt(0)})}), actorTrack,
                    Track("ParticleTrack", "sparks", {Key(0, 10, 0, {KInt(3)})})};
    SequenceDesc back;
    back.name = "seq_back";
    back.playbackSpeed = 1;
    back.playbackSpeedType = 1;
    back.length = 4;
    back.moments = {Event(0, {"sp_moment"}), Event(4, {"sp_moment"})};
    // Not placed: made by the tests. A short play-once sequence whose sound
    // key lasts past its end, and one whose event members trace.
    SequenceDesc shortOne;
    shortOne.name = "seq_short";
    shortOne.playbackSpeed = 1;
    shortOne.playbackSpeedType = 1;
    shortOne.length = 3;
    shortOne.tracks = {Track("AudioTrack", "long sound", {Key(0, 20, 0, {KInt(0), KInt(-1), KInt(0)})})};
    SequenceDesc members;
    members.name = "seq_members";
    members.length = 100;
    // (No function entry binds "event_broadcast_message": the test binds it.)
    members.functions = {{0, "sp_member_create"}, {4, "sp_member_step_begin"}, {3, "sp_member_step"},
                         {5, "sp_member_step_end"}, {2, "sp_member_clean_up"}};
    SequenceDesc pingPong = shortOne;
    pingPong.name = "seq_pingpong";
    pingPong.loopmode = 2;
    pingPong.length = 4;
    pingPong.tracks = {Track("AudioTrack", "turning sound", {Key(0, 4, 0, {KInt(0), KInt(-1), KInt(0)})})};
    // An audio track with a bus track (gain 0.5) and nine gain effects
    // (gains 0.1 to 0.9); the list runs in the reverse of the file's order.
    SequenceDesc effects = shortOne;
    effects.name = "seq_effects";
    effects.length = 6; // ends before the intro leaves the room
    TrackDesc routed = Track("AudioTrack", "routed sound", {Key(0, 6, 0, {KInt(0), KInt(-1), KInt(0)})});
    routed.children.push_back(EffectTrack("audioEffect_bus", 34, 0.5f));
    for (int32_t i = 1; i <= kEffectTracks; ++i)
        routed.children.push_back(EffectTrack("audioEffect_gain", 38, 0.1f * static_cast<float>(i)));
    effects.tracks = {routed};
    // A looping sequence of 4 frames whose particle key starts particle
    // system asset 0: one burst emitter of 5 long-lived particles.
    SequenceDesc sparks = shortOne;
    sparks.name = "seq_sparks";
    sparks.loopmode = 1;
    sparks.length = 4;
    sparks.tracks = {Track("ParticleTrack", "sparks", {Key(0, 4, 0, {KInt(0)})})};
    AddSeqn(w, {intro, back, shortOne, members, pingPong, effects, sparks});
    PsemDesc burst;
    burst.name = "pe_burst";
    burst.mode = 1;
    burst.number = kBurst;
    burst.lifeMin = burst.lifeMax = 1000;
    AddPsem(w, {burst});
    PsysDesc system;
    system.name = "ps_sparks";
    system.emitters = {0};
    AddPsys(w, {system});

    RoomLayerDesc layer;
    layer.name = "Assets";
    layer.id = 1;
    layer.type = 3;
    RoomSequenceDesc placed;
    placed.sequence = SEQ_INTRO;
    placed.x = 100;
    placed.y = 200;
    RoomSequenceDesc backward;
    backward.sequence = SEQ_BACK;
    backward.head = 4;
    backward.speed = -1;
    layer.sequences = {placed, backward};
    RoomInstanceDesc listenerInstance{};
    listenerInstance.object = OBJ_LISTENER;
    listenerInstance.id = 100001;
    RoomLayerDesc instances;
    instances.name = "Instances";
    instances.id = 2;
    instances.type = 2;
    instances.instances = {100001};
    RoomDesc first;
    first.name = "rm_intro";
    first.recordVersion = 2;
    first.instances = {listenerInstance};
    first.layers = {layer, instances};
    RoomDesc second;
    second.name = "rm_title";
    second.recordVersion = 3;
    second.sequences = {SEQ_SHORT, 9}; // 9 names no sequence: skipped
    AddRoom(w, {first, second});
    return w.Build();
}

class SequencePlaybackTest : public ::testing::Test
{
  protected:
    std::string folder, savedDirectory;
    bool started = false;
    ParticleService realParticles{};

    void SetUp() override
    {
        char pattern[] = "/tmp/hv_sequence_test_XXXXXX";
        folder = mkdtemp(pattern);
        savedDirectory = std::filesystem::current_path().string();
        std::filesystem::current_path(folder);
        OutputDevice_Choose(OutputDeviceKind::Manual, AL_FORMAT_STEREO_FLOAT32, 48000);
        VVAL_SetDecoderThreads(false);
        realParticles = ParticleService_Get();
        ParticleService particles = realParticles;
        particles.createSystem = TestCreateSystem;
        particles.stepTrackSystem = TestStepSystem;
        particles.drawSystem = TestDrawSystem;
        particles.destroySystem = TestDestroySystem;
        ParticleService_ReplaceForTest(particles);
        g_trace.clear();
        g_particles.clear();
        g_ConsoleSettings.stdoutOff = true;
        g_ConsoleSettings.outputCallback = [](const char* text) { runner_console += text; };
    }
    void TearDown() override
    {
        if (started) Harness_Stop();
        OutputDevice_Choose(OutputDeviceKind::System);
        VVAL_SetDecoderThreads(true);
        ParticleService_ReplaceForTest(realParticles);
        g_ConsoleSettings.stdoutOff = false;
        g_ConsoleSettings.outputCallback = nullptr;
        std::error_code ec;
        std::filesystem::current_path(savedDirectory, ec);
        std::filesystem::remove_all(folder, ec);
    }
    bool Start()
    {
        if (!BuildIntro().Save(folder + "/game.win")) return false;
        Code_Function_Add("sp_moment", Moment, 0);
        Code_Function_Add("sp_next_room", NextRoom, 0);
        Code_Function_Add("sp_member_create", Member<0>, 0);
        Code_Function_Add("sp_member_step_begin", Member<1>, 0);
        Code_Function_Add("sp_member_step", Member<2>, 0);
        Code_Function_Add("sp_member_step_end", Member<3>, 0);
        Code_Function_Add("sp_member_broadcast", Member<4>, 0);
        Code_Function_Add("sp_member_clean_up", Member<5>, 0);
        started = Harness_Start((folder + "/game.win").c_str());
        return started;
    }
    static CSequenceInstance* InstanceOf(int32_t sequence)
    {
        for (int32_t i = 0; i < 8; ++i)
            if (CSequenceInstance* inst = CSequenceManager::GetInstance(i))
                if (inst->sequenceIndex == sequence) return inst;
        return nullptr;
    }
    // The node of the intro's top-level track of a type.
    static TrackEvalNode* NodeOf(int32_t type, int32_t sequence = SEQ_INTRO)
    {
        CSequenceInstance* inst = InstanceOf(sequence);
        for (TrackEvalNode* n = inst ? inst->firstNode : nullptr; n; n = n->next)
            if (n->track && n->track->type == type) return n;
        return nullptr;
    }
    std::vector<std::string> Frame()
    {
        g_trace.clear();
        Harness_RunFrames(1);
        std::vector<std::string> out;
        out.swap(g_trace);
        return out;
    }
};

using Lines = std::vector<std::string>;

TEST_F(SequencePlaybackTest, IntroRoadFrameByFrame)
{
    ASSERT_TRUE(Start());
    const std::string listener76 = "obj 0 ev 7,76 event_type=sequence event message=";
    // Frame 1: set-up makes the actor; moments at 0 of both (the backward one
    // stands on 4 and passes its key at 4).
    EXPECT_EQ(Frame(), (Lines{"obj 1 ev 0,0", "moment seq 0 head 1", "moment seq 1 head 3"}));
    CSequenceInstance* intro = InstanceOf(SEQ_INTRO);
    ASSERT_NE(intro, nullptr);
    TrackEvalNode* actorNode = NodeOf(TRACK_INSTANCE);
    ASSERT_NE(actorNode, nullptr);
    CInstance* actor = Instance_FindById(actorNode->instanceID);
    ASSERT_NE(actor, nullptr);
    EXPECT_FLOAT_EQ(actor->x, 105);
    EXPECT_FLOAT_EQ(actor->y, 207);
    EXPECT_TRUE(actor->instanceFlags & INSTANCE_FLAG_IN_SEQUENCE);
    EXPECT_EQ(actor->sequence_instance, intro);
    // The particle key's system is made by drawing: undrawn, there is none to step.
    EXPECT_EQ(g_particles, Lines{});
    g_particles.clear();

    // Frame 2: the sound key is active at 2, half a frame in.
    EXPECT_EQ(Frame(), Lines{});
    TrackEvalNode* soundNode = NodeOf(TRACK_AUDIO);
    ASSERT_NE(soundNode, nullptr);
    const int32_t sound = soundNode->soundIndex;
    ASSERT_GE(sound, 0);
    EXPECT_TRUE(Audio_SoundIsPlaying(sound));
    float seconds = -1;
    ASSERT_EQ(VVAL_AudioGetPlaybackPosition(sound, &seconds), 0);
    EXPECT_NEAR(seconds, 0.5 / FramePacer::GetFPS(), 1e-4);

    EXPECT_EQ(Frame(), Lines{}); // 3
    // Frame 4: the message key at 3, each text its own broadcast, then the
    // moments: the backward sequence reaches 0 and passes its key there
    // (once: a head that stands still passes nothing).
    const std::string element = " element_id=" + Number(intro->elementID);
    EXPECT_EQ(Frame(), (Lines{listener76 + "hello" + element, listener76 + "world" + element, "moment seq 1 head 0"}));
    // A checking collection between frames finds every object the
    // evaluated sequences reach alive.
    GC_SetCheckMode(true);
    GC_CollectAll();
    GC_SetCheckMode(false);
    EXPECT_EQ(GC_CheckFaults(), 0);
    EXPECT_EQ(Frame(), Lines{}); // 5
    EXPECT_EQ(Frame(), (Lines{"moment seq 0 head 6"}));
    EXPECT_FALSE(Audio_SoundIsPlaying(sound)) << "the key ended at 5.5";
    EXPECT_FLOAT_EQ(actor->x, 130);
    EXPECT_FLOAT_EQ(actor->y, 240);
    for (int frame = 7; frame < 10; ++frame)
        EXPECT_EQ(Frame(), Lines{}) << frame;
    // Frame 10: the head reaches the length: the last moment runs in that
    // step and goes to the next room. The finished sequence let go of the
    // actor, the room's end cleans it up, and the element's teardown after
    // that finds it gone: it is released once.
    EXPECT_EQ(Frame(), (Lines{"moment seq 0 head 10", "next room", "obj 1 ev 12,0"}));
    EXPECT_EQ(Frame(), Lines{});
    EXPECT_EQ(InstanceOf(SEQ_INTRO), nullptr);
    // The title room's listed sequences stand on its "Sequence" layer.
    EXPECT_NE(InstanceOf(SEQ_SHORT), nullptr);
    EXPECT_NE(CLayerManager::GetLayerFromName(Room_Current(), "Sequence"), nullptr);
    EXPECT_EQ(Room_Current()->sequenceElements.size(), 1u);
    // Never drawn: no system was made, stepped or ended.
    EXPECT_EQ(g_particles, Lines{});
}

// One call of the table: a builtin, its arguments (numbers, texts, or
// undefined), and the number it answers (a bool as 0 or 1), or the error it raises.
struct Arg {
    enum Kind { Num, Text, Undef } kind;
    double n;
    const char* s;
};
Arg N(double v)
{
    return {Arg::Num, v, nullptr};
}
Arg S(const char* v)
{
    return {Arg::Text, 0, v};
}
Arg U()
{
    return {Arg::Undef, 0, nullptr};
}
struct Call {
    const char* name;
    std::vector<Arg> args;
    double want;
    const char* error = nullptr;
};

double CallBuiltin(const Call& c, std::string& error)
{
    int id = -1;
    EXPECT_TRUE(Code_FunctionIdByName(c.name, &id)) << c.name;
    std::vector<RValue> values(c.args.size());
    std::vector<RValue*> pointers;
    for (size_t i = 0; i < c.args.size(); ++i) {
        values[i].flags = 0;
        if (c.args[i].kind == Arg::Num) RValue_InitReal(&values[i], c.args[i].n);
        else if (c.args[i].kind == Arg::Text) RValue_SetString(&values[i], c.args[i].s);
        else RValue_InitUndefined(&values[i]);
        pointers.push_back(&values[i]);
    }
    RValue result;
    result.flags = 0;
    RValue_InitUndefined(&result);
    error.clear();
    try {
        VM_CallBuiltin(nullptr, nullptr, result, static_cast<int>(values.size()), id, pointers.data());
    } catch (const VVHVLException& e) {
        error = e.Message();
    }
    for (RValue& v : values)
        RValue_FreeIfRef(&v);
    const double answer = RValue_Kind(&result) == RV_BOOL ? (result.val != 0 ? 1 : 0) : RValue_AsReal(&result);
    RValue_FreeIfRef(&result);
    return answer;
}

TEST_F(SequencePlaybackTest, ASequenceBroadcastLeavesAsyncLoadUnset)
{
    ASSERT_TRUE(Start());
    CSequenceInstance* intro = InstanceOf(SEQ_INTRO);
    CSequence* sequence = CSequenceManager::GetSequence(SEQ_INTRO);
    ASSERT_NE(intro, nullptr);
    ASSERT_NE(sequence, nullptr);
    // The head passes the message key at 3.
    intro->lastHeadPosition = 2.5f;
    intro->headPosition = 3.5f;
    intro->headDirection = 1.0f;
    intro->headWrapped = false;
    Sequence_ClearPending();
    intro->QueueMessageEvents(sequence, 42, FramePacer::GetFPS());
    ASSERT_EQ(Sequence_PendingMessageCount(), 1);
    Game_State().asyncLoad = 1000000; // names no map
    g_trace.clear();
    Sequence_BroadcastMessages();
    const std::string listener76 = "obj 0 ev 7,76 event_type=sequence event message=";
    EXPECT_EQ(g_trace, (Lines{listener76 + "hello element_id=42", listener76 + "world element_id=42"}));
    EXPECT_EQ(Game_State().asyncLoad, -1);
    Sequence_ClearPending();
}

TEST_F(SequencePlaybackTest, ElementBuiltinsTable)
{
    ASSERT_TRUE(Start());
    CSequenceInstance* intro = InstanceOf(SEQ_INTRO);
    ASSERT_NE(intro, nullptr);
    const double el = intro->elementID;
    const double none = 99999;
    const Call calls[] = {
        {"layer_sequence_get_headpos", {N(el)}, 0},
        {"layer_sequence_headpos", {N(el), N(-5)}, -1},
        {"layer_sequence_get_headpos", {N(el)}, 0},
        {"layer_sequence_headpos", {N(el), N(1000)}, -1},
        {"layer_sequence_get_headpos", {N(el)}, 10},
        {"layer_sequence_headpos", {N(el), N(4)}, -1},
        {"layer_sequence_headdir", {N(el), N(0.5)}, -1},
        {"layer_sequence_get_headdir", {N(el)}, 1},
        {"layer_sequence_headdir", {N(el), N(-3)}, -1},
        {"layer_sequence_headdir", {N(el), N(0)}, -1},
        {"layer_sequence_get_headdir", {N(el)}, -1},
        {"layer_sequence_get_headdir", {N(none)}, 1},
        {"layer_sequence_get_headpos", {N(none)}, -1},
        {"layer_sequence_speedscale", {N(el), N(2)}, -1},
        {"layer_sequence_get_speedscale", {N(el)}, 2},
        {"layer_sequence_get_length", {N(el)}, 10},
        {"layer_sequence_x", {N(el), N(3)}, -1},
        {"layer_sequence_get_x", {N(el)}, 3},
        {"layer_sequence_yscale", {N(el), N(0.5)}, -1},
        {"layer_sequence_get_yscale", {N(el)}, 0.5},
        {"layer_sequence_get_angle", {N(none)}, -1},
        {"layer_sequence_is_paused", {N(el)}, 0},
        {"layer_sequence_pause", {N(el)}, -1},
        {"layer_sequence_is_paused", {N(el)}, 1},
        {"layer_sequence_play", {N(el)}, -1},
        {"layer_sequence_is_paused", {N(el)}, 0},
        {"layer_sequence_is_finished", {N(el)}, 0},
        {"layer_sequence_exists", {S("Assets"), N(el)}, 1},
        {"layer_sequence_exists", {S("Assets"), U()}, 0},
        {"layer_sequence_exists", {S("Instances"), N(el)}, 0},
        {"sequence_instance_exists", {N(SEQ_INTRO)}, 1},
        {"sequence_instance_exists", {N(5)}, 0},
        {"layer_sequence_create", {S("Assets"), N(1), N(2), N(99)}, -1,
         "layer_sequence_create argument 4 invalid reference to (sequence) - requested 99 max is"},
        {"layer_sequence_create", {S("Assets"), N(1), N(2), S("no_such_sequence")}, -1,
         "layer_sequence_create() - couldn't find specified sequence"},
        {"layer_sequence_create", {S("Nowhere"), N(1), N(2), N(0)}, -1,
         "layer_sequence_create() - could not find specified layer in current room"},
        {"layer_sequence_x", {N(el)}, -1, "layer_sequence_x() - wrong number of arguments"},
    };
    std::string error;
    runner_console.clear();
    for (const Call& c : calls) {
        EXPECT_EQ(CallBuiltin(c, error), c.want) << c.name;
        if (c.error) EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        else EXPECT_EQ(error, "") << c.name;
    }
    EXPECT_EQ(intro->headPosition, 4);
    EXPECT_EQ(intro->lastHeadPosition, 4);
    auto* element = static_cast<CSequenceElement*>(CLayerManager::GetElementFromID(Room_Current(), intro->elementID));
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->changeMask, 0x4000u | 0x8000u | (uint64_t{1} << 48));

    // A setter on no sequence element prints one line and changes nothing.
    CallBuiltin({"layer_sequence_x", {N(none), N(3)}, -1}, error);
    EXPECT_NE(runner_console.find("layer_sequence_x() - invalid sequence element specified"), std::string::npos)
        << runner_console;

    // A finished instance played backward restarts one frame before its end.
    intro->finished = true;
    CallBuiltin({"layer_sequence_play", {N(el)}, -1}, error);
    EXPECT_EQ(intro->headPosition, 9);
    EXPECT_FALSE(intro->finished);
    // Forward, it restarts at 0.
    CallBuiltin({"layer_sequence_headdir", {N(el), N(1)}, -1}, error);
    intro->finished = true;
    CallBuiltin({"layer_sequence_play", {N(el)}, -1}, error);
    EXPECT_EQ(intro->headPosition, 0);
    EXPECT_EQ(intro->lastHeadPosition, 0);
    EXPECT_FALSE(intro->finished);
    // The destroyer removes an element of any kind.
    const double sprite = CallBuiltin({"layer_sprite_create", {S("Assets"), N(0), N(0), N(0)}, 0}, error);
    ASSERT_GE(sprite, 0);
    runner_console.clear();
    CallBuiltin({"layer_sequence_x", {N(sprite), N(3)}, -1}, error);
    EXPECT_NE(runner_console.find("layer_sequence_x() - invalid sequence element specified"), std::string::npos)
        << "a sprite element is no sequence element";
    CallBuiltin({"layer_sequence_destroy", {N(sprite)}, -1}, error);
    EXPECT_EQ(CLayerManager::GetElementFromID(Room_Current(), static_cast<int32_t>(sprite)), nullptr);

    // Made on a layer of the current room: realised at once, with its instance.
    const double made = CallBuiltin({"layer_sequence_create", {S("Assets"), N(1), N(2), S("seq_back")}, 0}, error);
    EXPECT_GE(made, 0);
    EXPECT_EQ(CallBuiltin({"layer_sequence_get_length", {N(made)}, 0}, error), 4);
    CallBuiltin({"layer_sequence_destroy", {N(made)}, -1}, error);
    EXPECT_EQ(CallBuiltin({"layer_sequence_exists", {S("Assets"), N(made)}, 0}, error), 0);
}

// An element whose sequence is gone is realised once with an idle instance
// (its speed left at 1), silently; realising it again makes no second one.
TEST_F(SequencePlaybackTest, AnElementWithoutItsSequenceIsRealisedWithAnIdleInstance)
{
    ASSERT_TRUE(Start());
    CRoom* room = Room_Current();
    CLayer* layer = CLayerManager::GetLayerFromName(room, "Assets");
    ASSERT_NE(layer, nullptr);
    auto* e = LayerElement_TakeAs<CSequenceElement>(LAYER_ELEMENT_SEQUENCE);
    ASSERT_NE(e, nullptr);
    e->sequence = 99;
    e->speed = 2;
    e->headPosition = 3;
    e->id = LayerElement_NewId();
    CLayerManager::InsertElement(room, layer, e, false);
    runner_console.clear();
    CLayerManager::RealiseElement(room, layer, e);
    EXPECT_TRUE(e->realised);
    CSequenceInstance* inst = CSequenceManager::GetInstance(e->instanceId);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->sequenceIndex, 99);
    EXPECT_EQ(inst->headPosition, 3);
    EXPECT_EQ(inst->speedScale, 1.0f);
    const int32_t first = e->instanceId;
    CLayerManager::RealiseElement(room, layer, e);
    EXPECT_EQ(e->instanceId, first);
    EXPECT_EQ(runner_console, "");
    Frame(); // an idle instance plays nothing
    CLayerManager::UnrealiseElement(room, e);
    EXPECT_FALSE(e->realised);
    EXPECT_EQ(CSequenceManager::GetInstance(first), nullptr);
}

TEST_F(SequencePlaybackTest, PauseHoldsSoundsAndLetsInstancesGo)
{
    ASSERT_TRUE(Start());
    Frame();
    Frame();
    CSequenceInstance* intro = InstanceOf(SEQ_INTRO);
    ASSERT_NE(intro, nullptr);
    const double el = intro->elementID;
    const int32_t sound = NodeOf(TRACK_AUDIO)->soundIndex;
    CInstance* actor = Instance_FindById(NodeOf(TRACK_INSTANCE)->instanceID);
    ASSERT_GE(sound, 0);
    ASSERT_NE(actor, nullptr);
    std::string error;
    CallBuiltin({"layer_sequence_pause", {N(el)}, -1}, error);
    EXPECT_TRUE(Audio_SoundIsPaused(sound));
    EXPECT_FALSE(actor->instanceFlags & INSTANCE_FLAG_IN_SEQUENCE);
    EXPECT_TRUE(actor->instanceFlags & 0x800000) << "the creator's mark stays: the layer still leaves it to the sequence";
    EXPECT_EQ(actor->sequence_instance, nullptr);
    EXPECT_EQ(Frame(), Lines{});
    EXPECT_EQ(intro->headPosition, 2) << "a paused head stands still";
    CallBuiltin({"layer_sequence_play", {N(el)}, -1}, error);
    EXPECT_FALSE(Audio_SoundIsPaused(sound));
    Frame();
    EXPECT_EQ(intro->headPosition, 3);
    EXPECT_TRUE(actor->instanceFlags & INSTANCE_FLAG_IN_SEQUENCE) << "taken back by the next evaluation";
}

TEST_F(SequencePlaybackTest, OwnedInstancesAreReleasedOnceAndOnesAScriptDestroyedAreForgotten)
{
    ASSERT_TRUE(Start());
    Frame();
    CSequenceInstance* intro = InstanceOf(SEQ_INTRO);
    ASSERT_NE(intro, nullptr);
    const double el = intro->elementID;
    CInstance* actor = Instance_FindById(NodeOf(TRACK_INSTANCE)->instanceID);
    ASSERT_NE(actor, nullptr);
    std::string error;
    // The element goes: its owned actor is destroyed with it, once.
    g_trace.clear();
    CallBuiltin({"layer_sequence_destroy", {N(el)}, -1}, error);
    EXPECT_EQ(g_trace, (Lines{"obj 1 ev 1,0", "obj 1 ev 12,0"}));
    EXPECT_EQ(InstanceOf(SEQ_INTRO), nullptr);
    EXPECT_EQ(Frame(), Lines{});

    // A new element's actor destroyed by a script: the track forgets it.
    const double made = CallBuiltin({"layer_sequence_create", {S("Assets"), N(0), N(0), N(SEQ_INTRO)}, 0}, error);
    ASSERT_GE(made, 0);
    EXPECT_EQ(Frame(), (Lines{"obj 1 ev 0,0", "moment seq 0 head 1"}));
    CInstance* second = Instance_FindById(NodeOf(TRACK_INSTANCE)->instanceID);
    ASSERT_NE(second, nullptr);
    g_trace.clear();
    second->Destroy();
    EXPECT_EQ(g_trace, (Lines{"obj 1 ev 1,0", "obj 1 ev 12,0"}));
    EXPECT_EQ(Frame(), (Lines{"moment seq 1 head 0"})); // frame 4: the backward sequence reaches 0
    EXPECT_EQ(NodeOf(TRACK_INSTANCE)->instanceID, -4);
    CallBuiltin({"layer_sequence_destroy", {N(made)}, -1}, error);
    EXPECT_EQ(Frame(), Lines{});
}

TEST_F(SequencePlaybackTest, APlayOnceEndStopsItsSounds)
{
    ASSERT_TRUE(Start());
    std::string error;
    const double made = CallBuiltin({"layer_sequence_create", {S("Assets"), N(0), N(0), N(SEQ_SHORT)}, 0}, error);
    ASSERT_GE(made, 0);
    Frame();
    ASSERT_NE(NodeOf(TRACK_AUDIO, SEQ_SHORT), nullptr);
    const int32_t sound = NodeOf(TRACK_AUDIO, SEQ_SHORT)->soundIndex;
    ASSERT_GE(sound, 0);
    EXPECT_TRUE(Audio_SoundIsPlaying(sound));
    Frame();
    EXPECT_TRUE(Audio_SoundIsPlaying(sound));
    Frame(); // the head reaches 3, the length
    EXPECT_FALSE(Audio_SoundIsPlaying(sound));
    EXPECT_EQ(CallBuiltin({"layer_sequence_is_finished", {N(made)}, 0}, error), 1);
    Frame();
    EXPECT_FALSE(Audio_SoundIsPlaying(sound)) << "a finished instance is not updated again";
}

// `elementID` answers the element of the current room that shows the
// instance: the remembered one while it still does, else the first found in
// layer order (remembered from then on), else -1.
TEST_F(SequencePlaybackTest, ElementIdIsTheElementShowingTheInstance)
{
    ASSERT_TRUE(Start());
    std::string error;
    const double made = CallBuiltin({"layer_sequence_create", {S("Assets"), N(0), N(0), N(SEQ_SHORT)}, 0}, error);
    ASSERT_GE(made, 0);
    auto* element = static_cast<CSequenceElement*>(CLayerManager::GetElementFromID(Room_Current(), static_cast<int32_t>(made)));
    ASSERT_NE(element, nullptr);
    CSequenceInstance* inst = CSequenceManager::GetInstance(element->instanceId);
    ASSERT_NE(inst, nullptr);
    const double sprite = CallBuiltin({"layer_sprite_create", {S("Assets"), N(0), N(0), N(0)}, 0}, error);
    ASSERT_GE(sprite, 0);
    const auto elementId = [&] {
        RValue out{};
        out.kind = RV_UNDEFINED;
        EXPECT_TRUE(Variable_GetFromObject(inst, Code_Variable_FindAlloc("elementID"), ARRAY_INDEX_NONE, &out,
                                           false, false));
        return RValue_AsReal(&out);
    };
    struct Case {
        const char* what;
        int32_t remembered;
    };
    const Case cases[] = {
        {"the remembered element", static_cast<int32_t>(made)},
        {"nothing remembered", -1},
        {"a remembered element of another kind", static_cast<int32_t>(sprite)},
        {"a remembered id of no element", 99999},
    };
    for (const Case& c : cases) {
        inst->elementID = c.remembered;
        EXPECT_EQ(elementId(), made) << c.what;
        EXPECT_EQ(inst->elementID, static_cast<int32_t>(made)) << c.what;
    }
    // The element goes on to show another instance: none shows this one.
    const int32_t shown = element->instanceId;
    element->instanceId = shown + 1000;
    EXPECT_EQ(elementId(), -1) << "no element shows it";
    EXPECT_EQ(inst->elementID, -1);
    element->instanceId = shown;
}

TEST_F(SequencePlaybackTest, AClipMaskGivesItsMasksSoundsEmittersBeforeItsSubjects)
{
    ASSERT_TRUE(Start());
    // A clip mask whose subject comes first in its list, each with one audio key.
    CSequence* s = CSequenceManager::CreateSequence();
    auto* clip = new CSequenceBaseTrack(TRACK_CLIPMASK);
    s->PushTrack(clip);
    CSequenceBaseTrack* parts[2] = {new CSequenceBaseTrack(TRACK_CLIPMASK_MASK),
                                    new CSequenceBaseTrack(TRACK_CLIPMASK_SUBJECT)};
    CTrackKeyBase* keys[2] = {};
    for (int k = 0; k < 2; ++k) {
        clip->ReplaceChildOfType(parts[k], parts[k]->type);
        auto* audio = new CSequenceBaseTrack(TRACK_AUDIO);
        parts[k]->PushChild(audio);
        auto* key = new CAudioTrackKey();
        key->soundIndex = 0;
        keys[k] = key;
        KeyChannelMap map(1);
        map.Insert(0, key);
        audio->store->AddKeyframe(0, 1, false, false, map);
    }
    ASSERT_EQ(clip->firstChild, parts[1]);
    CSequenceInstance* inst = CSequenceManager::CreateInstance();
    {
        SequenceStackScope entry(s);
        inst->CreateAudioEmitters(s->firstTrack);
    }
    // The emitter of each key under its path: sequence, clip, part, audio track, keyframe, key.
    const auto emitterOf = [&](int k) {
        CSequenceBaseTrack* audio = parts[k]->firstChild;
        VVObjectBase* path[] = {s, clip, parts[k], audio, audio->store->keys[0], keys[k]};
        for (VVObjectBase* o : path) SequenceStack_Push(o);
        const SequenceSoundEntry* e = inst->soundMap.Find(SequenceStack_View());
        for (size_t n = 0; n < std::size(path); ++n) SequenceStack_Pop();
        return e ? e->emitterId : -1;
    };
    const int32_t mask = emitterOf(0), subject = emitterOf(1);
    ASSERT_GE(mask, 0);
    ASSERT_GE(subject, 0);
    EXPECT_LT(mask, subject);
}

TEST_F(SequencePlaybackTest, OneAudioKeyReachedThroughTwoNestedKeysGetsTwoEmitters)
{
    ASSERT_TRUE(Start());
    // The inner sequence's one audio key, named by two keyframes of the outer one.
    CSequence* inner = CSequenceManager::CreateSequence();
    auto* audio = new CSequenceBaseTrack(TRACK_AUDIO);
    inner->PushTrack(audio);
    auto* sound = new CAudioTrackKey();
    sound->soundIndex = 0;
    KeyChannelMap soundMap(1);
    soundMap.Insert(0, sound);
    audio->store->AddKeyframe(0, 1, false, false, soundMap);
    CSequence* outer = CSequenceManager::CreateSequence();
    auto* nest = new CSequenceBaseTrack(TRACK_SEQUENCE);
    outer->PushTrack(nest);
    for (float frame : {0.0f, 5.0f}) {
        auto* key = new CSequenceTrackKey();
        key->sequenceIndex = inner->index;
        KeyChannelMap map(1);
        map.Insert(0, key);
        nest->store->AddKeyframe(frame, 1, false, false, map);
    }
    CSequenceInstance* inst = CSequenceManager::CreateInstance();
    {
        SequenceStackScope entry(outer);
        inst->CreateAudioEmitters(outer->firstTrack);
        inst->CreateAudioEmitters(outer->firstTrack); // a second walk finds them made
    }
    std::vector<int32_t> emitters;
    inst->soundMap.ForEach([&](const EvalPath& path, SequenceSoundEntry& e) {
        EXPECT_EQ(path.count, 8) << "outer, track, keyframe, key, inner, track, keyframe, key";
        EXPECT_EQ(path.entries[path.count - 1], sound);
        emitters.push_back(e.emitterId);
    });
    ASSERT_EQ(emitters.size(), 2u);
    EXPECT_NE(emitters[0], emitters[1]);
}

TEST_F(SequencePlaybackTest, ShutDownReleasesTheParticleShapeTextures)
{
    ASSERT_TRUE(Start());
    ASSERT_NE(Particle_ShapeTexture(0), nullptr) << "made at start-up";
    Harness_Stop();
    started = false;
    for (int32_t shape = 0; shape < 14; ++shape) EXPECT_EQ(Particle_ShapeTexture(shape), nullptr) << shape;
    EXPECT_EQ(ParticleSystem_Count(), 0);
    EXPECT_EQ(ParticleType_Count(), 0);
}

TEST_F(SequencePlaybackTest, AnInstanceCollectedWithoutItsTeardownStopsItsSounds)
{
    ASSERT_TRUE(Start());
    std::string error;
    ASSERT_GE(CallBuiltin({"layer_sequence_create", {S("Assets"), N(0), N(0), N(SEQ_SHORT)}, 0}, error), 0);
    Frame();
    const TrackEvalNode* node = NodeOf(TRACK_AUDIO, SEQ_SHORT);
    ASSERT_NE(node, nullptr);
    const int32_t sound = node->soundIndex, emitter = node->emitterIndex;
    ASSERT_TRUE(Audio_SoundIsPlaying(sound));
    ASSERT_TRUE(Audio_EmitterExists(emitter));
    CSequenceManager::RemoveInstance(InstanceOf(SEQ_SHORT)); // out of the table, nothing else holds it
    GC_CollectAll();
    EXPECT_FALSE(Audio_SoundIsPlaying(sound));
    EXPECT_FALSE(Audio_EmitterExists(emitter));
    EXPECT_EQ(Frame(), Lines{});
}

TEST_F(SequencePlaybackTest, EventMembersRunInTheirPhases)
{
    ASSERT_TRUE(Start());
    std::string error;
    auto members = [](const Lines& lines) {
        Lines out;
        for (const std::string& l : lines)
            if (l.rfind("member", 0) == 0 || l.rfind("obj 0", 0) == 0) out.push_back(l);
        return out;
    };
    // A script binds the broadcast member: a method of the function, unbound.
    int function = -1, methodBuiltin = -1;
    ASSERT_TRUE(Code_FunctionIdByName("sp_member_broadcast", &function));
    ASSERT_TRUE(Code_FunctionIdByName("method", &methodBuiltin));
    RValue args[2], method;
    args[0].flags = args[1].flags = method.flags = 0;
    RValue_InitUndefined(&args[0]);
    RValue_InitReal(&args[1], function);
    RValue_InitUndefined(&method);
    RValue* argv[2] = {&args[0], &args[1]};
    VM_CallBuiltin(nullptr, nullptr, method, 2, methodBuiltin, argv);
    CSequence* sequence = CSequenceManager::GetSequence(SEQ_MEMBERS);
    ASSERT_NE(sequence, nullptr);
    Struct_StoreMember(sequence, sequence->FindOrCreateMemberByName("event_broadcast_message"), &method);
    RValue_FreeIfRef(&method);
    g_trace.clear();
    const double made = CallBuiltin({"layer_sequence_create", {S("Assets"), N(0), N(0), N(SEQ_MEMBERS)}, 0}, error);
    ASSERT_GE(made, 0);
    EXPECT_EQ(members(g_trace), (Lines{"member create"}));
    EXPECT_EQ(members(Frame()), (Lines{"member step_begin", "member step", "member step_end"}));
    EXPECT_EQ(members(Frame()), (Lines{"member step_begin", "member step", "member step_end"}));
    EXPECT_EQ(members(Frame()), (Lines{"member step_begin", "member step", "member step_end"}));
    // Frame 4: each broadcast reaches the sequence's member before the instances.
    const std::string heard = "obj 0 ev 7,76 event_type=sequence event message=";
    const std::string element = " element_id=" + Number(InstanceOf(SEQ_INTRO)->elementID);
    EXPECT_EQ(members(Frame()), (Lines{"member step_begin", "member broadcast", heard + "hello" + element,
                                       "member broadcast", heard + "world" + element, "member step",
                                       "member step_end"}));
    // A paused instance runs no member; its element's going runs Clean Up.
    CallBuiltin({"layer_sequence_pause", {N(made)}, -1}, error);
    EXPECT_EQ(members(Frame()), Lines{});
    g_trace.clear();
    CallBuiltin({"layer_sequence_destroy", {N(made)}, -1}, error);
    EXPECT_EQ(members(g_trace), (Lines{"member clean_up"}));
}

TEST_F(SequencePlaybackTest, AHeadThatTurnsRoundRestartsItsSoundBackward)
{
    ASSERT_TRUE(Start());
    std::string error;
    ASSERT_GE(CallBuiltin({"layer_sequence_create", {S("Assets"), N(0), N(0), N(SEQ_PINGPONG)}, 0}, error), 0);
    Frame();
    const int32_t forward = NodeOf(TRACK_AUDIO, SEQ_PINGPONG)->soundIndex;
    ASSERT_GE(forward, 0);
    Frame();
    Frame();
    EXPECT_EQ(NodeOf(TRACK_AUDIO, SEQ_PINGPONG)->soundIndex, forward) << "the same sound while the head goes on";
    Frame(); // the head turns at 4
    Frame();
    const int32_t backward = NodeOf(TRACK_AUDIO, SEQ_PINGPONG)->soundIndex;
    EXPECT_EQ(InstanceOf(SEQ_PINGPONG)->headDirection, -1);
    ASSERT_GE(backward, 0);
    EXPECT_NE(backward, forward);
    EXPECT_FALSE(Audio_SoundIsPlaying(forward));
    EXPECT_TRUE(Audio_SoundIsPlaying(backward));
    // Measured back from the key's end: 4 - 1 - head, at most 0 here.
    float seconds = -1;
    ASSERT_EQ(VVAL_AudioGetPlaybackPosition(backward, &seconds), 0);
    EXPECT_NEAR(seconds, 0, 1e-4);
}

TEST_F(SequencePlaybackTest, EffectTracksTakeTheBusSlotsAndANinthIsReported)
{
    ASSERT_TRUE(Start());
    std::string error;
    const double made = CallBuiltin({"layer_sequence_create", {S("Assets"), N(0), N(0), N(SEQ_EFFECTS)}, 0}, error);
    ASSERT_GE(made, 0);
    auto* element = static_cast<CSequenceElement*>(
        CLayerManager::GetElementFromID(Room_Current(), static_cast<int32_t>(made)));
    ASSERT_NE(element, nullptr);
    CSequence* sequence = CSequenceManager::GetSequence(SEQ_EFFECTS);
    ASSERT_NE(sequence, nullptr);
    CSequenceBaseTrack* audio = sequence->firstTrack;
    std::vector<CSequenceBaseTrack*> effects; // in list order
    CSequenceBaseTrack* busTrack = nullptr;
    for (CSequenceBaseTrack* c = audio->firstChild; c; c = c->next) {
        if (c->subType == 34) busTrack = c;
        else effects.push_back(c);
    }
    ASSERT_EQ(effects.size(), size_t(kEffectTracks));
    ASSERT_NE(busTrack, nullptr);

    // The first update: the bus and the effects are made, eight effects take
    // slots 7 to 0, the ninth is reported as a script error that leaves the
    // walk with the sequence stack empty.
    std::vector<std::string> reports;
    auto update = [&] {
        try {
            CSequenceManager::UpdateElement(element, false);
        } catch (const VVHVLException& e) {
            reports.push_back(e.Message());
        }
    };
    update();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("Failed to push effect to bus. Audio tracks cannot hold more than 8 audio effect "
                              "tracks"),
              std::string::npos)
        << reports[0];
    EXPECT_EQ(SequenceStack_Depth(), 0);
    AudioBusStruct* bus = audio->bus;
    ASSERT_NE(bus, nullptr);
    for (int32_t i = 0; i < kEffectTracks; ++i) {
        ASSERT_NE(effects[size_t(i)]->effect, nullptr) << i;
        EXPECT_EQ(effects[size_t(i)]->effect->Kind(), 2) << "gain effects";
        // Listed in the reverse of the file's order: the gains run 0.9 down.
        if (i < 8) {
            EXPECT_FLOAT_EQ(static_cast<float>(effects[size_t(i)]->effect->GetParamValues()[1]),
                            0.1f * static_cast<float>(kEffectTracks - i))
                << i;
            EXPECT_EQ(bus->GetEffect(7 - i), effects[size_t(i)]->effect) << i;
        }
    }
    EXPECT_EQ(busTrack->effect, nullptr) << "the bus track drives the bus";

    // Once the sound plays, the audio track orders the slots every step: the
    // ninth finds none and is reported as not assigned, each step, and the
    // slots are kept.
    update(); // the sound starts
    update();
    ASSERT_EQ(reports.size(), 3u);
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_NE(reports[i].find("Failed to assign effect to bus. Audio tracks cannot hold more than 8 audio "
                                  "effect tracks"),
                  std::string::npos)
            << reports[i];
    EXPECT_DOUBLE_EQ(bus->GetParamValues()[1], 0.5);
    EXPECT_FLOAT_EQ(static_cast<float>(effects[8]->effect->GetParamValues()[1]), 0.1f);
    for (int32_t slot = 0; slot < 8; ++slot)
        EXPECT_EQ(bus->GetEffect(slot), effects[size_t(7 - slot)]->effect) << slot;

    // Two effect tracks removed from the list: the rest move up, the freed
    // slots are emptied, nothing more is reported and the sound's emitter
    // feeds the bus.
    audio->UnlinkChild(effects[0]);
    audio->UnlinkChild(effects[1]);
    Frame();
    EXPECT_EQ(reports.size(), 3u);
    for (int32_t i = 2; i < kEffectTracks; ++i)
        EXPECT_EQ(bus->GetEffect(9 - i), effects[size_t(i)]->effect) << i;
    EXPECT_EQ(bus->GetEffect(0), nullptr);
    const TrackEvalNode* node = NodeOf(TRACK_AUDIO, SEQ_EFFECTS);
    ASSERT_NE(node, nullptr);
    ASSERT_GE(node->soundIndex, 0);
    const int32_t emitter = node->emitterIndex;
    EXPECT_EQ(Audio_EmitterGetBus(emitter), bus);

    // The play-once end stops the sound and the bus lets go of the emitter.
    for (int frame = 0; frame < 40 && CallBuiltin({"layer_sequence_is_finished", {N(made)}, 0}, error) == 0; ++frame)
        Frame();
    EXPECT_FALSE(Audio_SoundIsPlaying(node->soundIndex));
    EXPECT_NE(Audio_EmitterGetBus(emitter), bus);
    // A checking collection finds the buses and effects the tracks hold.
    GC_SetCheckMode(true);
    GC_CollectAll();
    GC_SetCheckMode(false);
    EXPECT_EQ(GC_CheckFaults(), 0);
    EXPECT_EQ(audio->bus, bus);
}

TEST_F(SequencePlaybackTest, AParticleTrackMovesStepsAndRestartsItsSystem)
{
    ParticleService_ReplaceForTest(realParticles);
    ASSERT_TRUE(Start());
    std::string error;
    const double made = CallBuiltin({"layer_sequence_create", {S("Assets"), N(40), N(50), N(SEQ_SPARKS)}, 0}, error);
    ASSERT_GE(made, 0);
    CSequenceInstance* inst = InstanceOf(SEQ_SPARKS);
    ASSERT_NE(inst, nullptr);
    const int32_t trackId = CSequenceManager::GetSequence(SEQ_SPARKS)->firstTrack->id;
    auto systemOf = [&] {
        const int32_t* id = inst->particleMap.Find(trackId);
        return id ? *id : -1;
    };
    auto ages = [&](int32_t system) {
        std::vector<int32_t> out;
        const CParticleEmitter* e = ParticleSystem_Get(system)->Emitter(0);
        for (int32_t i = 0; i < e->particles.count; ++i)
            out.push_back(e->particles.slots[size_t(i)].age);
        return out;
    };
    EXPECT_EQ(systemOf(), -1) << "made by drawing, not by the start";
    // The system drawing makes for the key (asset 0), with its burst; then
    // frame 1 steps it once under the element's place.
    inst->particleMap.Insert(trackId, ParticleService_Get().createSystem(0, -1, nullptr));
    inst->particleAssetMap.Insert(trackId, 0);
    Frame();
    const int32_t system = systemOf();
    ASSERT_TRUE(ParticleSystem_Exists(system));
    const CParticleSystem* s = ParticleSystem_Get(system);
    EXPECT_FALSE(s->automaticUpdate);
    EXPECT_FALSE(s->automaticDraw);
    EXPECT_FLOAT_EQ(s->transform[12], 40);
    EXPECT_FLOAT_EQ(s->transform[13], 50);
    EXPECT_EQ(ages(system), std::vector<int32_t>(kBurst, 1));
    // Frames 2 and 3: stepped by its track only, once a frame.
    Frame();
    Frame();
    EXPECT_EQ(ages(system), std::vector<int32_t>(kBurst, 3));
    // Frame 4: the head wraps: the burst fires again before the step.
    Frame();
    std::vector<int32_t> wrapped(kBurst, 4);
    wrapped.insert(wrapped.end(), kBurst, 1);
    EXPECT_EQ(ages(system), wrapped);
    EXPECT_EQ(systemOf(), system);
    const std::vector<int32_t> before = ages(system);
    // A paused sequence does not step its system; the element's going ends it.
    CallBuiltin({"layer_sequence_pause", {N(made)}, -1}, error);
    Frame();
    EXPECT_EQ(ages(system), before);
    CallBuiltin({"layer_sequence_destroy", {N(made)}, -1}, error);
    EXPECT_FALSE(ParticleSystem_Exists(system));
}

} // namespace sequence_playback

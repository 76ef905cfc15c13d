// Sprites' own sequences: the writer's SPRT record with an embedded sequence
// read back by the sprite reader (frames track, message keys, origin; a
// sequence offset outside the file fails the chunk); an instance animated by
// its sprite's sequence in a running game, whose message key reaches the
// instance as one Other 76 "sprite event" after its Step event, as does the
// same key through a placed sequence's graphic track; and the image index an
// instance track takes from the image time (a table of times).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "anim/anim_fixture.h"
#include "anim/sequence_object.h"
#include "anim/sequence_playback.h"
#include "anim/sprite_sequence.h"
#include "builtins/ds_map.h"
#include "builtins/ds_registry.h"
#include "core/array.h"
#include "core/compiled.h"
#include "core/event_context.h"
#include "core/object.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "datafile/rooms.h"
#include "datafile/sequences.h"
#include "datafile/sprites.h"
#include "draw/sprite_chunk.h"
#include "platform/console.h"
#include "runner/data_file.h"
#include "support/chunk_run.h"
#include "runner/event.h"
#include "runner/game_state.h"
#include "runner/harness.h"
#include "runner/sprite_service.h"
#include "world/instance.h"
#include "world/layer.h"
#include "core/builtin.h"
#include "world/layer_placement.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/sprites.h"

using namespace DataFile;

// Named: the tests of the area share unity units.
namespace sprite_sequence
{

std::vector<std::string> g_trace;

// Every object event: its numbers; a broadcast adds what async_load holds.
HVL_FUNCTION(ss_event)
{
    HVL_FRAME("ss_event", 0);
    std::string line = "ev " + std::to_string(g_CurrentEventType) + "," + std::to_string(g_CurrentEventSubtype);
    if (g_CurrentEventType == EVENT_OTHER && g_CurrentEventSubtype == EVENT_OTHER_BROADCAST_MESSAGE) {
        DsLock lock;
        std::map<std::string, std::string> fields; // in key order
        if (const CDS_Map* map = DS_GetMap(Game_State().asyncLoad))
            map->ForEach([&](const DSMapNode* node) {
                char number[32] = "";
                const bool text = RValue_Kind(&node->value) == RV_STRING;
                if (!text) std::snprintf(number, sizeof number, "%g", RValue_AsReal(&node->value));
                fields[RValue_GetText(&node->key)] = text ? std::string(RValue_GetText(&node->value)) : number;
            });
        for (const auto& [key, value] : fields) line += " " + key + "=" + value;
    }
    g_trace.push_back(line);
    return result;
}
HVL_REGISTER(ss_event, "hvl_Object_ss_event");

EventKeyframeDesc Message(float frame, std::vector<OptText> texts)
{
    EventKeyframeDesc k;
    k.frame = frame;
    k.channels.push_back({0, std::move(texts)});
    return k;
}

// Four frames, one a frame of the sequence, a message key at 2 ("step"), at
// 60 frames a second (one frame a game frame at 60), looping; origin (3, 5).
SequenceDesc WalkSequence()
{
    SequenceDesc s;
    s.name = "seq_spr_walk";
    s.loopmode = 1;
    s.playbackSpeed = 60;
    s.playbackSpeedType = 0;
    s.length = 4;
    s.xorigin = 3, s.yorigin = 5;
    TrackDesc frames;
    frames.typeName = "HVSpriteFramesTrack";
    frames.name = "frames";
    for (int32_t f = 0; f < 4; ++f) {
        KeyframeDesc k;
        k.frame = float(f);
        k.length = 1;
        k.keys.push_back(KeyDesc{0, {KInt(f)}, std::nullopt});
        frames.keyframes.push_back(k);
    }
    s.tracks = {frames};
    s.messages = {Message(2, {"step"})};
    return s;
}

SpriteDesc WalkSprite()
{
    SpriteDesc d;
    d.name = "spr_walk";
    d.extended = true;
    d.version = 3;
    d.width = d.height = 8;
    d.right = d.bottom = 7;
    d.playbackSpeed = 60;
    d.frames = {Label{}, Label{}, Label{}, Label{}};
    d.sequence = WalkSequence();
    return d;
}

bool LoadSprt(const std::vector<uint8_t>& bytes)
{
    return testsupport::RunChunkReader(bytes, "SPRT", &Sprite_LoadChunk);
}

class SpriteSequenceTest : public AnimObjectsTest
{
  protected:
    void TearDown() override
    {
        Sprite_FreeAll();
        AnimObjectsTest::TearDown();
    }
};

TEST_F(SpriteSequenceTest, TheWritersEmbeddedSequenceReadsBack)
{
    Writer w;
    const SprtLabels labels = AddSprt(w, {WalkSprite()});
    Image image = w.Build();
    ASSERT_TRUE(LoadSprt(image.bytes)) << LoadGame_LastError();
    const CSprite* s = Sprite_FromIndex(0);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->sequence, nullptr);
    EXPECT_EQ(s->xOrigin, 3) << "the sequence's origin";
    EXPECT_EQ(s->yOrigin, 5);
    EXPECT_EQ(s->radius, 8) << "from the sequence's origin: the far corner (5, 5)";
    const SpriteSequenceInfo info = SpriteSequence_Info(s->sequence);
    EXPECT_EQ(info.playbackSpeed, 60);
    EXPECT_EQ(info.playbackSpeedType, 0);
    EXPECT_EQ(info.length, 4);
    EXPECT_TRUE(info.framesTrack);
    EXPECT_EQ(info.frameKeys, 4);
    EXPECT_TRUE(info.messages);
    for (int32_t f = 0; f < 4; ++f) EXPECT_EQ(SpriteSequence_FrameAt(s->sequence, float(f) + 0.5f), float(f) + 0.5f);
    EXPECT_EQ(SpriteSequence_HeadOfFrame(s->sequence, 2, 4), 2.0f);
    EXPECT_EQ(SpriteSequence_HeadOfFrame(s->sequence, 6, 4), 2.0f) << "an index wraps by the frame count";
    RValue messages{}, frames{};
    SpriteSequence_Describe(s->sequence, &messages, &frames);
    ASSERT_EQ(RValue_Kind(&messages), uint32_t(RV_ARRAY));
    ASSERT_EQ(messages.arr->length, 1);
    EXPECT_EQ(RValue_AsReal(messages.arr->ItemAt(0)->obj->FindMemberByName("frame")), 2);
    EXPECT_STREQ(RValue_GetText(messages.arr->ItemAt(0)->obj->FindMemberByName("message")), "step");
    ASSERT_EQ(RValue_Kind(&frames), uint32_t(RV_ARRAY));
    ASSERT_EQ(frames.arr->length, 4);
    EXPECT_EQ(RValue_AsReal(frames.arr->ItemAt(3)->obj->FindMemberByName("image_index")), 3);
    EXPECT_EQ(RValue_AsReal(frames.arr->ItemAt(3)->obj->FindMemberByName("duration")), 1);
    RValue_FreeIfRef(&messages);
    RValue_FreeIfRef(&frames);

    // A sequence offset outside the file fails the chunk with its name.
    const uint32_t at = labels.records[0].offset + 76;
    const uint32_t outside = uint32_t(image.bytes.size()) + 100;
    std::memcpy(&image.bytes[image.FindChunk("SPRT")->header + 8 + at], &outside, 4);
    EXPECT_FALSE(LoadSprt(image.bytes));
    EXPECT_NE(std::string(LoadGame_LastError() ? LoadGame_LastError() : "").find("SPRT"), std::string::npos)
        << LoadGame_LastError();
}

// Mutated records (their sequence included) load whole or fail the chunk;
// what loads answers every question the animation asks.
TEST_F(SpriteSequenceTest, MutatedRecordsWithSequencesLoadOrFail)
{
    Writer w;
    AddSprt(w, {WalkSprite()});
    const Image image = w.Build();
    const ChunkPlace* sprt = image.FindChunk("SPRT");
    ASSERT_NE(sprt, nullptr);
    std::mt19937 random(93);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes = image.bytes;
        const int flips = 1 + int(random() % 4);
        for (int f = 0; f < flips; ++f) {
            const size_t at = sprt->header + 8 + random() % sprt->length;
            bytes[at] = uint8_t(random() % 3 == 0 ? 0xFF : random());
        }
        if (LoadSprt(bytes))
            if (const CSprite* s = Sprite_FromIndex(0); s && s->sequence) {
                SpriteSequence_Info(s->sequence);
                for (float head : {-1.0f, 0.5f, 3.5f, 1e9f}) SpriteSequence_FrameAt(s->sequence, head);
                SpriteSequence_HeadOfFrame(s->sequence, 2.5f, s->frameCount);
                RValue messages{}, frames{};
                SpriteSequence_Describe(s->sequence, &messages, &frames);
                RValue_FreeIfRef(&messages);
                RValue_FreeIfRef(&frames);
            }
        Sprite_FreeAll();
        if (round % 256 == 0) GC_CollectAll();
    }
}

// The image index an instance track takes from the node's image time, for a
// sprite whose sequence counts frames per second or per game frame.
TEST_F(SpriteSequenceTest, TheImageTimeGivesTheSpriteSequencesFrame)
{
    Writer w;
    SpriteDesc perFrame = WalkSprite();
    perFrame.sequence->playbackSpeed = 1;
    perFrame.sequence->playbackSpeedType = 1;
    SpriteDesc once = WalkSprite();
    once.sequence->loopmode = 0;
    AddSprt(w, {WalkSprite(), perFrame, once});
    ASSERT_TRUE(LoadSprt(w.Build().bytes)) << LoadGame_LastError();
    CSequence outer, slow, still;
    outer.playbackSpeed = 60, outer.playbackSpeedType = 0;
    slow.playbackSpeed = 30, slow.playbackSpeedType = 0;
    still.playbackSpeed = 0, still.playbackSpeedType = 0;
    struct Case {
        int32_t sprite;
        const CSequence* outer;
        float time;
        double fps;
        bool set;
        float frame;
    } cases[] = {
        {0, &outer, 0, 60, true, 0},     {0, &outer, 1.5f, 60, true, 1},  {0, &outer, 3.9f, 60, true, 3},
        {0, &outer, 4.5f, 60, true, 0},  {0, &outer, 9, 60, true, 1},     {0, &slow, 1, 60, true, 2},
        {1, &outer, 2, 60, true, 2},     {1, &outer, 1, 30, true, 0},     {2, &outer, 10, 60, true, 3},
        {0, &outer, -1, 60, false, 0},
        {0, &still, 2, 60, true, -1}, // an outer speed of 0 reaches no key
    };
    for (const Case& c : cases) {
        float frame = -99;
        const bool set = SpriteSequence_FrameAtImageTime(Sprite_FromIndex(c.sprite)->sequence, c.outer, c.time, c.fps, &frame);
        EXPECT_EQ(set, c.set) << c.sprite << " at " << c.time;
        if (c.set) {
            EXPECT_EQ(frame, c.frame) << c.sprite << " at " << c.time;
        }
    }
}

// An instance whose image index lies past a new sequence-backed sprite's
// frames starts again at the first frame's key; one inside them keeps both.
TEST_F(SpriteSequenceTest, ASpriteChangePastTheFramesStartsTheHeadAtTheFirstKey)
{
    Writer w;
    AddSprt(w, {WalkSprite()});
    ASSERT_TRUE(LoadSprt(w.Build().bytes)) << LoadGame_LastError();
    struct Case {
        float index, head;
        float wantIndex, wantHead;
    } cases[] = {{5, 2.5f, 0, 0}, {2, 2.5f, 2, 2.5f}};
    for (const Case& c : cases) {
        CInstance inst(0, 0, 100001, -1, false);
        inst.sprite_index = -1;
        inst.image_index = c.index;
        inst.sequence_head_position = c.head;
        inst.SetSpriteIndex(0);
        EXPECT_EQ(inst.image_index, c.wantIndex) << c.index;
        EXPECT_EQ(inst.sequence_head_position, c.wantHead) << c.index;
    }
}

// A game: an instance of a walker whose sprite plays its own sequence, and a
// placed sequence whose graphic track shows the same sprite.
Image BuildWalkers()
{
    Writer w;
    Gen8Desc header;
    header.roomOrder = {0};
    AddGen8(w, header);
    const int32_t code = hvl::CodeIndexOf("hvl_Object_ss_event");
    ObjectDesc walker;
    walker.name = "ss_walker";
    walker.sprite = 0;
    walker.events = {{EVENT_STEP, EVENT_STEP_NORMAL, code}, {EVENT_OTHER, EVENT_OTHER_BROADCAST_MESSAGE, code}};
    AddObjt(w, {walker});
    AddSprt(w, {WalkSprite()});
    SequenceDesc show;
    show.name = "seq_show";
    show.playbackSpeed = 1;
    show.playbackSpeedType = 1;
    show.length = 100;
    TrackDesc graphic;
    graphic.typeName = "HVGraphicTrack";
    graphic.name = "shown";
    KeyframeDesc k;
    k.frame = 0;
    k.length = 100;
    k.keys.push_back(KeyDesc{0, {KInt(0)}, std::nullopt});
    graphic.keyframes = {k};
    show.tracks = {graphic};
    AddSeqn(w, {show});
    RoomInstanceDesc instance{};
    instance.object = 0;
    instance.id = 100001;
    RoomLayerDesc instances;
    instances.name = "Instances";
    instances.id = 1;
    instances.type = 2;
    instances.instances = {100001};
    RoomLayerDesc assets;
    assets.name = "Assets";
    assets.id = 2;
    assets.type = 3;
    RoomSequenceDesc placed;
    placed.sequence = 0;
    assets.sequences = {placed};
    RoomDesc room;
    room.name = "rm_walk";
    room.recordVersion = 2;
    room.instances = {instance};
    room.layers = {assets, instances}; // the placed sequence's element takes id 0
    AddRoom(w, {room});
    return w.Build();
}

TEST_F(SpriteSequenceTest, AMessageKeyPassedIsOneSpriteEventAfterTheStepEvents)
{
    char pattern[] = "/tmp/hv_sprite_sequence_XXXXXX";
    const std::string folder = mkdtemp(pattern);
    ASSERT_TRUE(BuildWalkers().Save(folder + "/game.win"));
    // The sprite reader of the draw area, as the program installs it.
    const SpriteService saved = SpriteService_Get();
    SpriteService sprites = saved;
    sprites.loadChunk = &Sprite_LoadChunk;
    SpriteService_ReplaceForTest(sprites);
    g_ConsoleSettings.stdoutOff = true;
    ASSERT_TRUE(Harness_Start((folder + "/game.win").c_str()));
    CInstance* walker = nullptr;
    for (CInstance* i = Room_Current()->active.head; i; i = i->room_list_next) walker = i;
    ASSERT_NE(walker, nullptr);
    CInstanceElement** element = Room_Current()->instanceElementMap.Find(walker->id);
    ASSERT_NE(element, nullptr);
    ASSERT_NE((*element)->id, 0);
    const std::string own = "ev 7,76 element_id=" + std::to_string((*element)->id) + " event_type=sprite event message=step";
    const std::string shown = "ev 7,76 element_id=0 event_type=sprite event message=step"; // the sequence instance 0
    using Lines = std::vector<std::string>;
    std::vector<Lines> frames;
    std::vector<float> images;
    for (int f = 0; f < 5; ++f) {
        g_trace.clear();
        Harness_RunFrames(1);
        frames.push_back(g_trace);
        images.push_back(walker->image_index);
    }
    // A layer's sprite element of the sprite: an index wraps by the frame keys
    // and puts the element's head at that place of its key.
    CRoom* room = Room_Current();
    CLayer* layer = CLayerManager::AddLayer(room, 10, "ss_layer");
    auto call = [](const char* name, std::vector<double> numbers) {
        int id = -1;
        EXPECT_TRUE(Code_FunctionIdByName(name, &id)) << name;
        std::vector<RValue> values(numbers.size());
        std::vector<RValue*> pointers;
        for (size_t i = 0; i < numbers.size(); ++i) {
            values[i].flags = 0;
            RValue_InitReal(&values[i], numbers[i]);
            pointers.push_back(&values[i]);
        }
        RValue out{};
        RValue_InitUndefined(&out);
        VM_CallBuiltin(nullptr, nullptr, out, int(values.size()), id, pointers.data());
        return RValue_AsReal(&out);
    };
    const double sprite = call("layer_sprite_create", {double(layer->id), 0, 0, double(walker->sprite_index)});
    EXPECT_EQ(call("layer_sprite_index", {sprite, 5.5}), 0);
    const auto* placed = static_cast<const CSpriteElement*>(CLayerManager::GetElementFromID(room, int32_t(sprite), nullptr));
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->imageIndex, 1.5f);
    EXPECT_EQ(placed->headPosition, 1.5f);
    call("layer_sprite_index", {sprite, -1});
    EXPECT_EQ(placed->imageIndex, 3.0f);
    EXPECT_EQ(placed->headPosition, 3.0f);
    // Just short of the last key's end: the head stands at the end of that
    // key, not at its start (no rounding on to a next key).
    call("layer_sprite_index", {sprite, 3.999995});
    EXPECT_NEAR(placed->headPosition, 3.999995f, 1e-5f);
    Harness_Stop();
    SpriteService_ReplaceForTest(saved);
    g_ConsoleSettings.stdoutOff = false;
    std::filesystem::remove_all(folder);
    // The head passes the key at 2 in the step from 2 to 3 (the third frame).
    EXPECT_EQ(frames[0], (Lines{"ev 3,0"}));
    EXPECT_EQ(frames[1], (Lines{"ev 3,0"}));
    EXPECT_EQ(frames[2], (Lines{"ev 3,0", own, shown}));
    EXPECT_EQ(frames[3], (Lines{"ev 3,0"}));
    // The frames track drives the image index: 1, 2, 3, then the loop's 0 and 1.
    EXPECT_EQ(images, (std::vector<float>{1, 2, 3, 0, 1}));
}

} // namespace sprite_sequence

// The ROOM chunk: room, view and instance records into the room list, code ids
// into code-table positions, the flag and physics fields, empty slots, lists
// that must be empty, and damaged records that fail the load cleanly.
#include <cstring>
#include <string>

#include "builtins/platform_builtins.h"
#include "core/code_unit.h"
#include "core/error.h"
#include "core/value.h"
#include "datafile/damage.h"
#include "room_fixture.h"
#include "world/layer_placement.h"
#include "runner_test_support.h"

using namespace DataFile;
using namespace roomtest;

namespace
{

// Builds small data-file images in memory, loads them, and checks either the room templates that
// come out or the error text of a refused load. Each test writes a header first, then the rooms,
// and passes the built image to Load; Detailed() supplies the room with known values that the
// tests vary. Rooms, code units, error flags and GUI settings are globals that outlive a load, so
// the fixture frees the first two around LoaderTest's own set-up and tear-down, and the tests
// reset the flags they disturb.
class RoomChunkTest : public LoaderTest
{
  protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        g_pCompiledCode = hvl::Descriptor();
    }
    void TearDown() override
    {
        // The rooms and code units go before the base tear-down, in the reverse order of SetUp().
        Room_FreeAll();
        Code_FreeUnits();
        g_pCompiledCode = nullptr;
        LoaderTest::TearDown();
    }

    // RecordsBecomeTemplates expects these values one by one, so a change here needs the same
    // change there. The instance id 100077 is also repeated in the layer lists of two other tests,
    // which place the instance by that id.
    static RoomDesc Detailed()
    {
        RoomDesc r;
        r.name = "rm_detail";
        r.caption = "Level";
        r.width = 1024;
        r.height = 768;
        r.speed = 50;
        r.persistent = true;
        r.colour = 0x112233;
        r.showColour = false;
        r.creationCode = Code("hvl_RoomCC_rt_room");
        r.flags = 3;
        r.physicsWorld = true;
        // The fractions tell truncation from other conversions: 9.8 must become 9, where rounding
        // gives 10, and -3.7 must become -3, where both rounding and flooring give -4.
        r.gravityX = 9.8f;
        r.gravityY = -3.7f;
        r.pixelsToMetres = 0.25f;
        RoomViewDesc v0;
        v0.visible = true;
        v0.x = 5;
        v0.portWidth = 320;
        v0.object = 100001;
        RoomViewDesc v1;
        v1.speedX = 4;
        r.views = {v0, v1};
        RoomInstanceDesc i;
        i.x = -4;
        i.y = 9;
        i.object = 1;
        i.id = 100077;
        i.creationCode = Code("hvl_RoomCC_rt_instance_0");
        i.scaleX = 2;
        i.imageSpeed = 0.5f;
        i.imageIndex = 3;
        i.colour = 0x7F00FF00;
        i.angle = 90;
        r.instances = {i};
        return r;
    }
};

} // namespace

TEST_F(RoomChunkTest, RecordsBecomeTemplates)
{
    Writer w;
    Gen8Desc header;
    // The order differs from the slot order and leaves out the empty slot 1, so Room_First()
    // giving 2 and Room_Next(2) giving 0 can't come from walking the slots.
    header.roomOrder = {2, 0};
    AddGen8(w, header);
    RoomDesc plain;
    plain.name = "rm_plain";
    plain.flags = 4;
    // The nullopt entry is written as an empty slot that still counts, which is why the count is 3
    // and rm_plain keeps index 2.
    AddRoom(w, {Detailed(), std::nullopt, plain});
    ASSERT_TRUE(Load(w.Build())) << Error();

    ASSERT_EQ(Room_Count(), 3);
    EXPECT_FALSE(Room_Exists(1)); // an offset of 0 leaves the slot empty
    EXPECT_EQ(Room_Find("rm_plain"), 2);
    EXPECT_EQ(Room_First(), 2); // the header's order
    EXPECT_EQ(Room_Next(2), 0);
    const CRoom* r = Room_Data(0);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(Room_Name(0), "rm_detail");
    EXPECT_STREQ(r->caption->Text(), "Level");
    EXPECT_EQ(r->width, 1024);
    EXPECT_EQ(r->height, 768);
    EXPECT_EQ(r->speed, 50);
    EXPECT_TRUE(r->persistent);
    EXPECT_EQ(r->colour, 0x112233u);
    EXPECT_FALSE(r->showColour);
    // Flags 3: views on, viewport background cleared, display buffer cleared; flags 4: all three off.
    EXPECT_TRUE(r->viewsEnabled);
    EXPECT_TRUE(r->clearViewportBackground);
    EXPECT_TRUE(r->clearDisplayBuffer);
    const CRoom* p = Room_Data(2);
    EXPECT_FALSE(p->viewsEnabled);
    EXPECT_FALSE(p->clearViewportBackground);
    EXPECT_FALSE(p->clearDisplayBuffer);
    // Gravity is kept truncated toward zero.
    EXPECT_TRUE(r->hasPhysicsWorld);
    EXPECT_EQ(r->gravityX, 9);
    EXPECT_EQ(r->gravityY, -3);
    EXPECT_EQ(r->pixelToMetre, 0.25f);
    // Two views fill views 0 and 1; the rest keep their defaults.
    EXPECT_TRUE(r->views[0].visible);
    EXPECT_EQ(r->views[0].x, 5);
    EXPECT_EQ(r->views[0].portWidth, 320);
    EXPECT_EQ(r->views[0].object, 100001);
    EXPECT_EQ(r->views[1].hspeed, 4);
    EXPECT_EQ(r->views[2].width, 640);
    EXPECT_EQ(r->views[2].hborder, 32);
    EXPECT_EQ(r->views[7].cameraId, -1);
    // Code ids become positions of the code table bound to those functions.
    ASSERT_NE(Code_GetByIndex(r->creationCode), nullptr);
    // The stored value is a position, not the id from the file, so the test goes through the table
    // entry and compares that entry's index with the id.
    EXPECT_EQ(Code_GetByIndex(r->creationCode)->index, Code("hvl_RoomCC_rt_room"));
    // rm_plain names no creation code, and -1 is how a template says so.
    EXPECT_EQ(p->creationCode, -1);
    // This has to stop the test on failure, because the next line reads the first definition.
    ASSERT_EQ(r->definitionCount, 1);
    const RoomInstanceDefinition& d = r->definitions[0];
    EXPECT_EQ(d.x, -4);
    EXPECT_EQ(d.y, 9);
    EXPECT_EQ(d.objectIndex, 1);
    EXPECT_EQ(d.id, 100077);
    EXPECT_EQ(Code_GetByIndex(d.creationCode)->index, Code("hvl_RoomCC_rt_instance_0"));
    EXPECT_EQ(d.preCreationCode, -1);
    EXPECT_EQ(d.scaleX, 2);
    EXPECT_EQ(d.imageSpeed, 0.5f);
    EXPECT_EQ(d.imageIndex, 3);
    EXPECT_EQ(d.colour, 0x7F00FF00u);
    EXPECT_EQ(d.angle, 90);
    EXPECT_EQ(p->definitionCount, 0);
}

TEST_F(RoomChunkTest, ListsThatMustBeEmptyAreReportedAndTheLoadGoesOn)
{
    // Each row fills just one of the two lists, so the message found can be tied to that list. The
    // text is matched as a substring, so it need not be the whole report.
    const struct {
        int32_t backgrounds, tiles;
        const char* message;
    } rows[] = {{1, 0, "Background found"}, {0, 2, "Room tiles found\n"}};
    for (const auto& row : rows) {
        Writer w;
        AddGen8(w, Gen8Desc{});
        RoomDesc r = Detailed();
        r.backgrounds = row.backgrounds;
        r.tiles = row.tiles;
        AddRoom(w, {r});
        // Shown (headless: on the console and as the last error), not thrown;
        // the room is read whole, and the aborting report ends the run after.
        ASSERT_TRUE(Load(w.Build())) << Error();
        EXPECT_EQ(Room_Data(0)->definitionCount, 1) << row.message;
        ASSERT_NE(g_pLastError, nullptr);
        EXPECT_NE(std::string(g_pLastError->Text()).find(row.message), std::string::npos);
        EXPECT_TRUE(g_bAbortingOnError);
        // These globals carry over to the next row. Unless the flag is cleared and the error
        // released and nulled, the second load could pass its checks on what the first one left
        // behind.
        g_bAbortingOnError = false;
        g_NewRoomRequest = -1;
        RefString_Release(g_pLastError);
        g_pLastError = nullptr;
    }
    // Where errors are suppressed the report is only pending.
    Writer w;
    AddGen8(w, Gen8Desc{});
    RoomDesc r = Detailed();
    r.backgrounds = 1;
    r.tiles = 2;
    AddRoom(w, {r});
    g_bSuppressErrors = true;
    // The result is kept and tested later because ASSERT_TRUE leaves the function on failure,
    // which would skip the lines that turn suppression and the pending flag off again for later
    // tests.
    const bool loaded = Load(w.Build());
    g_bSuppressErrors = false;
    EXPECT_TRUE(g_bErrorPending);
    g_bErrorPending = false;
    ASSERT_TRUE(loaded) << Error();
    EXPECT_EQ(Room_Data(0)->definitionCount, 1);
}

TEST_F(RoomChunkTest, ReadingRoomsAfreshResetsTheGuiSize)
{
    // Both fields start away from the expected -1 and false, so the checks below prove that the
    // load wrote them.
    GUI_Settings().width = 100;
    GUI_Settings().maximise = true;
    Writer w;
    AddGen8(w, Gen8Desc{});
    AddRoom(w, {Detailed()});
    ASSERT_TRUE(Load(w.Build())) << Error();
    EXPECT_EQ(GUI_Settings().width, -1);
    EXPECT_FALSE(GUI_Settings().maximise);
}

TEST_F(RoomChunkTest, DamagedRecordsFailTheLoad)
{
    // Each damage function changes one place in a finished image, found through the labels AddRoom
    // returned, so a failure can be traced to that one field.
    struct Row {
        const char* what;
        std::function<void(Image&, const RoomLabels&)> damage;
    } rows[] = {
        {"a record past the end",
         [](Image& image, const RoomLabels& l) { Damage::OffsetPastEnd(image, l.body.Plus(4)); }},
        {"a record reaching past the end",
         [](Image& image, const RoomLabels& l) { Damage::OffsetPastEnd(image, l.body.Plus(4), uint32_t(-40)); }},
        {"an instance count past the end",
         [](Image& image, const RoomLabels& l) {
             // At four bytes an offset, this count asks for 0xFFFFFFFC bytes: the product still
             // fits in 32 bits but lies far beyond the image.
             const uint32_t huge = 0x3FFFFFFF;
             std::memcpy(&image.bytes[image.AddressOf(l.instanceLists[0])], &huge, 4);
         }},
        {"an instance record past the end",
         [](Image& image, const RoomLabels& l) { Damage::OffsetPastEnd(image, l.instanceLists[0].Plus(4)); }},
        {"a view list past the end",
         [](Image& image, const RoomLabels& l) { Damage::OffsetPastEnd(image, l.records[0].Plus(44)); }},
        {"a name past the end",
         [](Image& image, const RoomLabels& l) { Damage::OffsetPastEnd(image, l.records[0]); }},
        {"a layer list past the end",
         [](Image& image, const RoomLabels& l) { Damage::OffsetPastEnd(image, l.records[0].Plus(88)); }},
        {"a room count past the end",
         [](Image& image, const RoomLabels& l) {
             const uint32_t huge = 0x10000000;
             // The chunk body starts with the room count and the first record offset follows at
             // Plus(4), which the first two rows damage instead.
             std::memcpy(&image.bytes[image.AddressOf(l.body)], &huge, 4);
         }},
    };
    for (const Row& row : rows) {
        // The image is rebuilt for each row, since the damage is done in place and would otherwise
        // add up.
        Writer w;
        AddGen8(w, Gen8Desc{});
        RoomDesc room = Detailed();
        // Version 2 is needed for the layer list row: a version 1 record's layer list isn't read,
        // so damage to it would go unnoticed.
        room.recordVersion = 2;
        room.layers = {{"Instances", 7, 2, 100, {100077}}};
        const RoomLabels labels = AddRoom(w, {room});
        Image image = w.Build();
        row.damage(image, labels);
        EXPECT_FALSE(Load(image)) << row.what;
        // The error must name the chunk, so a load that fails somewhere else doesn't count as a
        // pass.
        EXPECT_NE(Error().find("ROOM"), std::string::npos) << row.what << ": " << Error();
    }
}

TEST_F(RoomChunkTest, LayersFromVersionTwoPlaceTheirInstances)
{
    Thread_MarkMainThread();
    GC_Init();
    GC_SetMultithreaded(false);
    Writer w;
    AddGen8(w, Gen8Desc{});
    RoomDesc layered = Detailed();
    layered.recordVersion = 2;
    // The layers are written with the farther one first, depth 300 before depth 100. The list head
    // is expected to be "Instances", so the order must come from depth and not from the file.
    layered.layers = {{"Back", 8, 1, 300, {}}, {"Instances", 7, 2, 100, {100077}}};
    // The copy keeps the layer list, so apart from its name the record differs only in the version
    // byte patched below.
    RoomDesc older = layered;
    older.name = "rm_older";
    const RoomLabels labels = AddRoom(w, {layered, older});
    Image image = w.Build();
    // The second record says version 1: its layer list is not read although it is there.
    image.bytes[image.AddressOf(labels.records[1].Plus(38))] = 1;
    ASSERT_TRUE(Load(image)) << Error();

    CRoom* r = Room_Data(0);
    ASSERT_EQ(r->layers.count, 2);
    EXPECT_STREQ(r->layers.head->name, "Instances"); // nearest the viewer first
    // The lower-case name must find "Instances": the lookup ignores case.
    EXPECT_EQ(CLayerManager::GetLayerFromName(r, "instances")->id, 7);
    EXPECT_EQ(CLayerManager::GetInstanceLayerID(r, 100077), 7);
    EXPECT_EQ(Room_Data(1)->layers.count, 0);

    // A live room keeps the layer ids; the placed instance is on its layer at its depth.
    auto* live = new CRoom();
    Room_SetCurrent(live);
    CRoom::CopyFrom(live, r, false, true);
    CInstance* inst = Instance_FindById(100077);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->layer_id, 7);
    EXPECT_TRUE(inst->instanceFlags & INSTANCE_FLAG_ON_LAYER);
    EXPECT_EQ(inst->depth, 100);
    // The loaded layers hold ids 7 and 8, so a new layer given 8 would clash with "Back".
    EXPECT_NE(CLayerManager::AddLayer(live, 0, "made")->id, 8); // new layers take new ids
    // The current room is cleared before the delete so that it never refers to a freed room; the
    // instances are reset before the final collection.
    Room_SetCurrent(nullptr);
    delete live;
    Instance_Reset();
    GC_CollectAll();
}

// Rooms: the room list and order, a live room built from its template, the
// room's instance list as the runtime's active list, freeing a room with its
// Clean Up events, and the thin layers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/event_service.h"
#include "core/gc.h"
#include "core/rollback_service.h"
#include "world/instance.h"
#include "world/layer_placement.h"
#include "world/layer_realise.h"
#include "world/room.h"
#include "world/room_list.h"
#include "platform/main_thread.h"
#include "core/support.h"

namespace
{

struct Sent {
    int32_t id, type, subtype;
    bool operator==(const Sent&) const = default;
};
std::vector<Sent> g_sent;

void Record(CInstance* inst, int32_t type, int32_t subtype)
{
    g_sent.push_back({inst->id, type, subtype});
}

class RoomTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        coretest::StartInlineRuntime();
        g_sent.clear();
        EventService events = EventService_Defaults();
        events.roomEvent = Record;
        EventService_ReplaceForTest(events);
        ObjectInfo_Define(0, -1, "obj_a");
        ObjectInfo_Define(1, -1, "obj_b")->flags |= OBJECTINFO_PERSISTENT;
    }
    void TearDown() override
    {
        EventService_Reset();
        Room_CarryFree();
        Room_FreeAll();
        Room_SetCurrent(nullptr);
        Instance_Reset();
        coretest::StopInlineRuntime();
    }

    // A template with definitions at index `index` of a list of `count` rooms.
    static CRoom* Template(int32_t count, int32_t index, const char* name,
                           std::vector<RoomInstanceDefinition> definitions = {})
    {
        if (Room_Count() < count) Room_ResizeList(count);
        auto* room = new CRoom();
        room->definitionCount = static_cast<int32_t>(definitions.size());
        if (!definitions.empty()) {
            const size_t bytes = sizeof(RoomInstanceDefinition) * definitions.size();
            room->definitions = static_cast<RoomInstanceDefinition*>(MEM_ALLOC(bytes));
            std::memcpy(room->definitions, definitions.data(), bytes);
        }
        Room_SetTemplate(index, room, name);
        return room;
    }
    static RoomInstanceDefinition Def(int32_t object, int32_t id, int32_t x = 0)
    {
        return {x, 0, object, id, -1, 1, 1, 1, 0, 0xFFFFFFFF, 0, -1};
    }
};

} // namespace

TEST_F(RoomTest, TheListAndTheOrder)
{
    Template(8, 1, "rm_one");
    Template(8, 3, "rm_three");
    Template(8, 4, "rm_four");
    const int32_t order[] = {3, 1, 4};
    Room_SetOrder(order, 3);
    EXPECT_EQ(Room_First(), 3);
    EXPECT_EQ(Room_Last(), 4);
    struct Row {
        int32_t room, next, previous;
    } rows[] = {{3, 1, -1}, {1, 4, 3}, {4, -1, 1}, {7, -1, -1}};
    for (const Row& r : rows) {
        EXPECT_EQ(Room_Next(r.room), r.next) << r.room;
        EXPECT_EQ(Room_Previous(r.room), r.previous) << r.room;
    }
    const int32_t one[] = {3};
    Room_SetOrder(one, 1);
    EXPECT_EQ(Room_Next(3), -1);
    EXPECT_EQ(Room_Previous(3), -1);
    // A room twice in the order is followed from its later place.
    const int32_t twice[] = {1, 3, 4, 3, 1};
    Room_SetOrder(twice, 5);
    EXPECT_EQ(Room_Next(3), 1);
    EXPECT_EQ(Room_Previous(3), 1);

    EXPECT_EQ(Room_Count(), 8);
    EXPECT_TRUE(Room_Exists(3));
    EXPECT_FALSE(Room_Exists(2)); // an empty slot
    EXPECT_FALSE(Room_Exists(8));
    EXPECT_EQ(Room_Data(-1), nullptr);
    EXPECT_STREQ(Room_Name(4), "rm_four");
    EXPECT_STREQ(Room_Name(2), "<undefined>");
    EXPECT_EQ(Room_Find("rm_three"), 3);
    EXPECT_EQ(Room_Find("RM_THREE"), -1);
    Room_SetOrder(nullptr, 0);
    EXPECT_EQ(Room_First(), -1);
}

TEST_F(RoomTest, ALiveRoomMakesTheDefinedInstancesWithoutEvents)
{
    RoomInstanceDefinition styled{10, 20, 0, 100050, 3, 2, 0.5f, 0.25f, 2, 0x80FF0000u, 45, 4};
    const CRoom* source = Template(1, 0, "rm", {Def(0, 100040), Def(-1, 100041), styled, Def(1, 100060)});
    auto* live = new CRoom();
    Room_SetLive(0, live);
    Room_SetCurrent(live);
    CRoom::CopyFrom(live, source, false, true);

    ASSERT_EQ(live->creationOrderCount, 3); // the negative object makes none
    EXPECT_EQ(live->creationOrder[0], 100040);
    EXPECT_EQ(live->creationOrder[1], 100050);
    EXPECT_EQ(live->creationOrder[2], 100060);
    EXPECT_EQ(live->active.count, 3);
    EXPECT_EQ(Instance_ActiveList(), &live->active);
    CInstance* inst = Instance_FindById(100050);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->room_list, &live->active);
    EXPECT_EQ(inst->x, 10);
    EXPECT_EQ(inst->y, 20);
    EXPECT_EQ(inst->creation_code, 3);
    EXPECT_EQ(inst->pre_creation_code, 4);
    EXPECT_EQ(inst->image_xscale, 2);
    EXPECT_EQ(inst->image_yscale, 0.5f);
    EXPECT_EQ(inst->image_speed, 0.25f);
    EXPECT_EQ(inst->image_index, 2);
    EXPECT_EQ(inst->image_blend, 0xFF0000u);
    EXPECT_FLOAT_EQ(inst->image_alpha, 128.0f / 255.0f);
    EXPECT_EQ(inst->image_angle, 45);
    EXPECT_FALSE(inst->instanceFlags & INSTANCE_FLAG_ACTIVE); // creation has not begun
    EXPECT_TRUE(g_sent.empty());
    // Later ids follow the placed ones.
    EXPECT_GT(Instance_Create(0, 0, 0)->id, 100060);
    EXPECT_EQ(live->active.count, 4);
}

TEST_F(RoomTest, ADefinitionOfACarriedInstanceMakesNone)
{
    CInstance* carried = Instance_Create(0, 0, 1);
    Instance_SetNextId(200000);
    const CRoom* source = Template(1, 0, "rm", {Def(1, carried->id), Def(0, 100500)});
    Room_CarryReset();
    Room_CarryAppend(carried, "Instances");
    auto* live = new CRoom();
    Room_SetLive(0, live);
    Room_SetCurrent(live);
    CRoom::CopyFrom(live, source, false, true);
    EXPECT_EQ(live->active.count, 1);
    ASSERT_EQ(live->creationOrderCount, 1);
    EXPECT_EQ(live->creationOrder[0], 100500);
    EXPECT_EQ(Instance_FindById(carried->id), carried);
}

TEST_F(RoomTest, PlacedIdsAtTheTopOfTheRangeNeverWrapTheNextId)
{
    // A placed id of 2147483647 leaves no next id: creation reports instead
    // of handing out a wrapped (negative) id; a restart frees the ids again.
    const CRoom* source = Template(1, 0, "rm", {Def(0, 2147483646), Def(0, 2147483647)});
    auto* live = new CRoom();
    Room_SetLive(0, live);
    Room_SetCurrent(live);
    CRoom::CopyFrom(live, source, false, true);
    EXPECT_EQ(live->active.count, 2);
    EXPECT_EQ(Instance_NextId(), 2147483647);
    std::string error;
    try {
        Instance_Create(0, 0, 0);
    } catch (const VVHVLException& e) {
        error = e.Message();
    }
    EXPECT_EQ(error, "Unable to create an instance: every instance id up to 2147483647 is in use");
    EXPECT_EQ(live->active.count, 2);
    // The header's last id at the top of the range uses the ids up the same way.
    Instance_SetNextId(100000);
    Room_SetLastInstanceId(2147483647);
    EXPECT_THROW(Instance_Create(0, 0, 0), VVHVLException);
    // Handing out the last id by creation uses them up too.
    Instance_SetNextId(2147483646);
    EXPECT_EQ(Instance_Create(0, 0, 0)->id, 2147483646);
    EXPECT_EQ(Instance_Create(0, 0, 0)->id, 2147483647);
    EXPECT_THROW(Instance_Create(0, 0, 0), VVHVLException);
}

// Every copy of a room holds its own definitions: the source's changing
// (room_instance_clear, room_instance_add) leaves a copy's as they were.
TEST_F(RoomTest, ACopyKeepsItsOwnDefinitions)
{
    CRoom* source = Template(2, 0, "rm", {Def(0, 100040, 5), Def(0, 100041, 6)});
    auto* assigned = new CRoom();
    Room_SetTemplate(1, assigned, "rm_assigned");
    CRoom::CopyFrom(assigned, source, false, false);
    source->ClearInstanceDefinitions();
    source->AddInstanceDefinition(1, 2, 0);
    ASSERT_EQ(assigned->definitionCount, 2);
    EXPECT_EQ(assigned->definitions[0].id, 100040);
    EXPECT_EQ(assigned->definitions[1].x, 6);
}

// Rooms added and duplicated at run time take the next index and its
// "__newroom%d" name; a duplicate's definitions are its own.
TEST_F(RoomTest, RoomsMadeAtRunTimeTakeTheNextIndexAndName)
{
    CRoom* source = Template(10, 9, "rm_nine", {Def(0, 100040)});
    EXPECT_EQ(Room_Add(), 10);
    EXPECT_STREQ(Room_Name(10), "__newroom10");
    EXPECT_EQ(Room_Find("__newroom10"), 10);
    EXPECT_EQ(Room_Duplicate(3), -1);
    const int32_t copy = Room_Duplicate(9);
    EXPECT_EQ(copy, 11);
    EXPECT_STREQ(Room_Name(copy), "__newroom11");
    ASSERT_TRUE(Room_Exists(copy));
    EXPECT_TRUE(Room_Data(copy)->madeAtRunTime);
    EXPECT_EQ(Room_Data(copy)->definitionCount, 1);
    Room_Data(copy)->ClearInstanceDefinitions();
    EXPECT_EQ(source->definitionCount, 1);
}

// The header's last instance id only ever raises the counter: a value below
// the first instance id, or below ids handed out already, leaves it.
TEST_F(RoomTest, TheHeadersLastInstanceIdNeverLowersTheCounter)
{
    Instance_SetNextId(100000);
    Room_SetLastInstanceId(5);
    EXPECT_EQ(Instance_NextId(), 100000);
    Room_SetLastInstanceId(100050);
    EXPECT_EQ(Instance_NextId(), 100051);
    Room_SetLastInstanceId(100010);
    EXPECT_EQ(Instance_NextId(), 100051);
}

TEST_F(RoomTest, TheCurrentRoomsListIsTheActiveList)
{
    CInstance* loose = Instance_Create(0, 0, 0);
    auto* room = new CRoom();
    Room_SetCurrent(room);
    EXPECT_EQ(Instance_ActiveHead(), nullptr);
    CInstance* inside = Instance_Create(0, 0, 0);
    EXPECT_EQ(room->active.head, inside);
    EXPECT_EQ(Instance_ActiveCount(), 1);
    inside->instanceFlags |= INSTANCE_FLAG_DESTROYED;
    EXPECT_EQ(Instance_RemoveDead(), 1);
    EXPECT_EQ(room->active.count, 0);
    Room_SetCurrent(nullptr);
    EXPECT_EQ(Instance_ActiveHead(), loose);
    delete room;
    EXPECT_EQ(Instance_FindById(loose->id), loose);
}

TEST_F(RoomTest, FreeingSendsCleanUpAndSparesCarriedInstances)
{
    auto* room = new CRoom();
    Room_SetCurrent(room);
    CInstance* plain = Instance_Create(0, 0, 0);
    CInstance* dying = Instance_Create(0, 0, 0);
    CInstance* asleep = Instance_Create(0, 0, 0);
    CInstance* kept = Instance_Create(0, 0, 1);
    CInstance* carried = Instance_Create(0, 0, 1);
    // On the deactivated list, woken in this frame: the list has not caught up.
    CInstance* woken = Instance_Create(0, 0, 0);
    woken->instanceFlags |= INSTANCE_FLAG_DEACTIVATED;
    room->UpdateActiveLists();
    woken->instanceFlags &= ~INSTANCE_FLAG_DEACTIVATED;
    ASSERT_EQ(woken->room_list, &room->deactivated);
    dying->instanceFlags |= INSTANCE_FLAG_DESTROYED;
    asleep->instanceFlags |= INSTANCE_FLAG_DEACTIVATED; // deactivated in this frame, still on the active list
    Room_CarryReset();
    Room_CarryAppend(carried, nullptr);
    const std::vector<Sent> expected{{plain->id, 12, 0}, {asleep->id, 12, 0}, {woken->id, 12, 0}};
    EXPECT_NE(dying->id, kept->id);

    room->Free();
    EXPECT_EQ(g_sent, expected); // not the marked, persistent or carried ones
    EXPECT_EQ(room->active.count, 0);
    EXPECT_EQ(Room_Current(), nullptr); // it was current: no dangling current room
    // The carried instance left the room alive.
    EXPECT_EQ(carried->room_list, nullptr);
    EXPECT_EQ(Instance_FindById(carried->id), carried);
    delete room;
    Room_CarryFree();
    Instance_Free(carried);
}

TEST_F(RoomTest, LayersSetTheInstanceFlagsByKind)
{
    auto* room = new CRoom();
    Room_SetCurrent(room);
    CInstance* inst = Instance_Create(0, 0, 0);
    struct Row {
        const char* name;
        int32_t depth;
        bool gui, guiGui;
    } rows[] = {{"Instances", 100, false, false}, {"hud_gui_layer", -50, true, false},
                {"top_gui_gui_layer", -900, true, true}, {"Back", 300, false, false}};
    for (const Row& r : rows) {
        CLayer* layer = CLayerManager::AddLayer(room, r.depth, r.name);
        CLayerManager::RemoveInstance(room, inst);
        CLayerManager::AddInstanceToLayer(room, layer, inst);
        EXPECT_TRUE(inst->instanceFlags & INSTANCE_FLAG_ON_LAYER) << r.name;
        EXPECT_EQ(inst->layer_id, layer->id) << r.name;
        EXPECT_EQ(inst->depth, r.depth) << r.name;
        EXPECT_EQ((inst->instanceFlags & INSTANCE_FLAG_GUI_LAYER) != 0, r.gui) << r.name;
        EXPECT_EQ((inst->instanceFlags & INSTANCE_FLAG_GUI_GUI_LAYER) != 0, r.guiGui) << r.name;
    }
    EXPECT_EQ(CLayerManager::GetLayerFromName(room, "INSTANCES")->depth, 100);
    EXPECT_EQ(CLayerManager::GetLayerFromName(room, "missing"), nullptr);
    EXPECT_EQ(room->layers.head->depth, -900); // nearest the viewer first
    EXPECT_TRUE(Layer_Exists(inst->layer_id));

    const int32_t kept = inst->layer_id;
    CLayerManager::UnrealiseRoom(room);
    EXPECT_FALSE(inst->instanceFlags & INSTANCE_FLAG_ON_LAYER);
    // Back on the layer of its element; an instance with no layer goes to a dynamic one at its depth.
    CInstance* other = Instance_Create(0, 0, 0);
    other->depth = 7.9f;
    CLayerManager::RealiseRoom(room);
    EXPECT_TRUE(inst->instanceFlags & INSTANCE_FLAG_ON_LAYER);
    EXPECT_EQ(inst->layer_id, kept);
    const CLayer* dynamic = CLayerManager::GetLayerFromID(room, other->layer_id);
    ASSERT_NE(dynamic, nullptr);
    EXPECT_TRUE(dynamic->dynamic);
    EXPECT_EQ(dynamic->depth, 7);
    EXPECT_EQ(dynamic->name, nullptr);
    Room_SetCurrent(nullptr);
    delete room;
}

TEST_F(RoomTest, AManagedInstanceMadeWhereRollbackForbidsItIsReportedButStillMade)
{
    ObjectInfo_Define(2, -1, "obj_managed")->flags |= OBJECTINFO_MANAGED;
    RollbackService rollback = RollbackService_Defaults();
    rollback.forbidsCreation = [](const char** status) {
        *status = "No error";
        return true;
    };
    RollbackService_ReplaceForTest(rollback);
    auto* room = new CRoom();
    Room_SetLive(0, room);
    Room_SetCurrent(room);
    CLayer* layer = CLayerManager::AddLayer(room, 0, "Things");
    struct Row {
        bool onLayer;
    } rows[] = {{false}, {true}};
    for (const Row& row : rows) {
        const int32_t id = Instance_NextId();
        std::string error;
        try {
            if (row.onLayer) room->CreateInstanceOnLayer(1, 2, layer, 2);
            else room->CreateInstanceAtDepth(1, 2, 0, 2);
        } catch (const VVHVLException& e) {
            error = e.Message();
        }
        EXPECT_EQ(error, "Unable to create managed object during draw or destroy event and before the rollback start "
                         "event. No error");
        CInstance* made = Instance_FindById(id);
        ASSERT_NE(made, nullptr) << row.onLayer;
        EXPECT_EQ(made->room_list, &room->active);
        EXPECT_TRUE(made->instanceFlags & INSTANCE_FLAG_ON_LAYER);
    }
    EXPECT_EQ(room->active.count, 2);
    RollbackService_Reset();
}

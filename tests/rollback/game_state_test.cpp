// Capturing and restoring the game state in a room: which instances are
// saved, how a restore matches, destroys and re-creates them with their ids,
// that a restore is exact, and that a damaged state leaves the room alone.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/gc.h"
#include "core/ibuffer.h"
#include "core/variable.h"
#include "rollback/game_state.h"
#include "rollback/rollback_fixture.h"
#include "runner/frame_step.h"
#include "runner/instance_commands.h"
#include "world/layer.h"
#include "world/layer_placement.h"
#include "world/physics_service.h"
#include "world/room.h"
#include "world/room_list.h"

using namespace rbtest;

namespace
{

class GameStateTest : public RollbackTest
{
  protected:
    static void Ref(CInstance* holder, const char* name, CInstance* target)
    {
        RValue v{};
        RValue_InitRefTag(&v, 0x4000001, target->id);
        SetMember(holder, name, v);
    }
    static void Obj(CInstance* holder, const char* name, CInstance* target)
    {
        RValue v{};
        RValue_InitObject(&v, target);
        SetMember(holder, name, v);
    }
    static int32_t CountOf(int32_t object)
    {
        int32_t n = 0;
        for (CInstance* i = Room_Current()->active.head; i; i = i->room_list_next)
            n += i->objectIndex == object && !(i->instanceFlags & INSTANCE_FLAG_DESTROYED);
        return n;
    }
    static void Sweep() { Room_Current()->RemoveDeadInstances(false); }
    static void ToFront(CInstance* i) { InstanceList_PushFront(&Room_Current()->active, i); }
    // Two managed instances holding one struct {n: 1} as "s" and one array of
    // two as "list"; the test's own references are let go.
    std::pair<CInstance*, CInstance*> TwoSharing()
    {
        CInstance* a = Make(OBJ_MOVER);
        CInstance* b = Make(OBJ_TOKEN);
        RValue s = NewStruct();
        SetMember(s.obj, "n", Number(1));
        RValue list = NewArray(2);
        for (CInstance* i : {a, b}) {
            SetMember(i, "s", s);
            SetMember(i, "list", list);
        }
        RValue_FreeIfRef(&s);
        RValue_FreeIfRef(&list);
        return {a, b};
    }
};

TEST_F(GameStateTest, AStateWithoutInstancesHoldsTheHeaderACountOfZeroTheInputAndTheRandomState)
{
    Make(OBJ_PLAIN); // not managed: never saved
    ManagedVector<int32_t> ids;
    const std::vector<uint8_t> state = Save(ids, 9);
    EXPECT_EQ(state.size(), 12u + 4u + 2u + 72u);
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(state[0], 9);
    EXPECT_EQ(state[12], 0);    // the instance count
    EXPECT_EQ(state[16], 0xAB); // the input record follows
}

TEST_F(GameStateTest, ARestoreBringsTheManagedInstancesBackAndLeavesTheOthersAlone)
{
    CInstance* kept = Make(OBJ_MOVER, 10, 20);
    CInstance* gone = Make(OBJ_MOVER, 30, 40);
    CInstance* pending = Make(OBJ_TOKEN, 50, 60);
    CInstance* plain = Make(OBJ_PLAIN, 1, 1);
    CInstance* asleep = Make(OBJ_TOKEN, 2, 2);
    asleep->instanceFlags |= INSTANCE_FLAG_DEACTIVATED;
    SetMember(kept, "hp", Number(5));
    kept->alarm[3] = 12;
    Ref(pending, "target", gone);
    Obj(pending, "target_object", gone);
    Obj(kept, "me", kept);
    kept->PathState()->path_speed = 2;
    const int32_t goneId = gone->id;
    ManagedVector<int32_t> ids;
    const std::vector<uint8_t> state = Save(ids, 3);
    ASSERT_EQ(ids.size(), 3u); // the deactivated and the unmanaged instances are not saved

    // After the saved frame: fields, flags, alarms, a path record and members change,
    // one instance is destroyed and swept, one is pending destruction, one is new.
    kept->x = 99;
    kept->alarm[3] = -1;
    kept->instanceFlags |= INSTANCE_FLAG_PERSISTENT;
    kept->PathState()->path_speed = 4;
    SetMember(kept, "hp", Number(1));
    SetMember(kept, "gained_later", Number(1));
    Instance_Destroy(gone, gone, -1, false, true);
    Sweep();
    pending->instanceFlags |= INSTANCE_FLAG_ROLLBACK_DESTROY;
    pending->rollback_destroy_frame = 5;
    ++g_RollbackPendingDestroyCount;
    CInstance* born = Make(OBJ_MOVER, 7, 7);
    const int32_t bornId = born->id;
    plain->x = 77;
    g_events.clear();

    EXPECT_EQ(LoadState(state, &ids), "");
    // The new instance got only its Clean Up; the matched ones keep id and object.
    EXPECT_EQ(g_events, std::vector<std::string>{"C" + std::to_string(bornId)});
    EXPECT_EQ(Instance_FindById(bornId), nullptr);
    EXPECT_EQ(kept->x, 10);
    EXPECT_EQ(kept->alarm[3], 12);
    EXPECT_FALSE(kept->instanceFlags & INSTANCE_FLAG_PERSISTENT);
    EXPECT_EQ(RValue_AsReal(Member(kept, "hp")), 5);
    EXPECT_EQ(Member(kept, "gained_later"), nullptr); // exactly the saved members
    EXPECT_EQ(Member(kept, "me")->obj, kept);
    EXPECT_EQ(pending->instanceFlags & INSTANCE_FLAG_ROLLBACK_DESTROY, 0u);
    EXPECT_EQ(pending->rollback_destroy_frame, -1);
    EXPECT_EQ(g_RollbackPendingDestroyCount, 0);
    // The destroyed one comes back under its saved id, and references find it.
    CInstance* back = Instance_FindById(goneId);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->objectIndex, OBJ_MOVER);
    EXPECT_EQ(back->x, 30);
    EXPECT_EQ(Member(pending, "target_object")->obj, back);
    EXPECT_EQ(RValue_RefIndex(Member(pending, "target")), goneId);
    // Unmanaged and deactivated instances are left alone.
    EXPECT_EQ(plain->x, 77);
    EXPECT_TRUE(asleep->instanceFlags & INSTANCE_FLAG_DEACTIVATED);
    EXPECT_EQ(Run_GetRollbackFrame(), 3);
    EXPECT_EQ(kept->path_state->path_speed, 2);
    // Saved again, the room gives the same bytes and ids in the same order.
    ManagedVector<int32_t> again;
    Sweep();
    EXPECT_EQ(Save(again, 3), state);
    EXPECT_EQ(again, ids);
}

// References the read could not bind at once are bound at the end of the
// load, every one that can be before the first that cannot is reported.
TEST_F(GameStateTest, EveryReferenceThatCanBeBoundIsBoundBeforeAMissingOneIsReported)
{
    CInstance* holder = Make(OBJ_MOVER);
    CInstance* later = Make(OBJ_TOKEN, 6, 6);
    CInstance* outside = Make(OBJ_PLAIN);
    // Read in slot order: the missing one's variable first.
    Obj(holder, "rb_pending_missing_first", outside);
    Obj(holder, "rb_pending_found_second", later);
    ManagedVector<int32_t> ids;
    const std::vector<uint8_t> state = Save(ids);
    const int32_t outsideId = outside->id, laterId = later->id;
    for (CInstance* i : {outside, later}) Instance_Destroy(i, i, -1, false, true);
    Sweep();
    EXPECT_EQ(LoadState(state, &ids), "Couldn't find instance " + std::to_string(outsideId) +
                                          " of object 2 (obj_rb_plain) referenced in rollback data.");
    CInstance* back = Instance_FindById(laterId);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Member(holder, "rb_pending_found_second")->obj, back);
    EXPECT_EQ(Member(holder, "rb_pending_missing_first")->obj, nullptr);
}

// A state read for printing or comparing makes instances of no room and of
// no object's list: nothing the game walks meets them.
TEST_F(GameStateTest, DetachedInstancesStayOffTheirObjectsLists)
{
    Make(OBJ_MOVER, 3, 3);
    ManagedVector<int32_t> ids;
    const std::vector<uint8_t> state = Save(ids);
    auto listed = [] {
        int32_t n = 0;
        for (CObjectInstanceNode* node = ObjectInfo_Find(OBJ_MOVER)->first; node; node = node->next) ++n;
        return n;
    };
    const int32_t before = listed();
    IBuffer buffer(const_cast<uint8_t*>(state.data()), static_cast<int32_t>(state.size()), BUFFER_FIXED, 1, false);
    buffer.usedSize = buffer.size;
    buffer.position = 12;
    ManagedVector<CInstance*> detached;
    ASSERT_TRUE(ReadInstancesDetached(&buffer, detached));
    ASSERT_EQ(detached.size(), 1u);
    EXPECT_EQ(detached[0]->objectIndex, OBJ_MOVER);
    EXPECT_EQ(detached[0]->x, 3);
    EXPECT_EQ(listed(), before);
}

TEST_F(GameStateTest, AMatchedInstancesLayerIdNamesTheLayerHoldingItsElementAgain)
{
    CRoom* room = Room_Current();
    CLayer* holding = CLayerManager::AddLayer(room, 100, "rb_holding");
    CLayer* other = CLayerManager::AddLayer(room, 200, "rb_other");
    CInstance* inst = Make(OBJ_MOVER);
    CLayerManager::RemoveInstance(room, inst);
    CLayerManager::AddInstanceToLayer(room, holding, inst);
    ASSERT_EQ(inst->layer_id, holding->id);
    ManagedVector<int32_t> ids;
    const std::vector<uint8_t> state = Save(ids);
    inst->layer_id = other->id; // named another layer after the saved frame
    EXPECT_EQ(LoadState(state, &ids), "");
    EXPECT_EQ(inst->layer_id, holding->id);
    EXPECT_EQ(CLayerManager::GetInstanceLayerID(room, inst->id), holding->id);
}

TEST_F(GameStateTest, ARestoreKeepsTheFlagsThatSayWhereTheInstanceIsHeld)
{
    CInstance* inst = Make(OBJ_MOVER);
    ManagedVector<int32_t> ids;
    std::vector<uint8_t> state = Save(ids);
    // Saved flags that claim it deleted and deactivated (no save writes
    // them), while it is in a collision tree (which no save keeps).
    constexpr size_t kFirstFlags = 16;
    uint32_t saved = 0;
    std::memcpy(&saved, state.data() + kFirstFlags, sizeof saved);
    saved |= INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_DEACTIVATED;
    std::memcpy(state.data() + kFirstFlags, &saved, sizeof saved);
    inst->instanceFlags |= INSTANCE_FLAG_IN_COLLISION_TREE;
    EXPECT_EQ(LoadState(state, &ids), "");
    EXPECT_EQ(inst->instanceFlags & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_DEACTIVATED |
                                     INSTANCE_FLAG_IN_COLLISION_TREE),
              INSTANCE_FLAG_IN_COLLISION_TREE);
    EXPECT_EQ(CountOf(OBJ_MOVER), 1);
    inst->instanceFlags &= ~INSTANCE_FLAG_IN_COLLISION_TREE; // it is in no tree
}

TEST_F(GameStateTest, StructsAndArraysSharedByInstancesComeBackShared)
{
    const auto [a, b] = TwoSharing();
    ManagedVector<int32_t> ids;
    const std::vector<uint8_t> state = Save(ids);
    // Afterwards each holds its own: a's array is then held by a alone.
    RValue other = NewArray(1), apart = NewStruct();
    SetMember(b, "list", other);
    SetMember(b, "s", apart);
    RValue_FreeIfRef(&other);
    RValue_FreeIfRef(&apart);
    RValue_AssignReal(&Member(a, "list")->arr->items[0], 9);
    EXPECT_EQ(LoadState(state, &ids), "");
    EXPECT_EQ(Member(a, "s")->obj, Member(b, "s")->obj);
    EXPECT_EQ(RValue_AsReal(Member(Member(a, "s")->obj, "n")), 1);
    ASSERT_EQ(Member(a, "list")->arr, Member(b, "list")->arr);
    EXPECT_EQ(Member(a, "list")->arr->length, 2);
    EXPECT_EQ(RValue_AsReal(&Member(b, "list")->arr->items[0]), 0);
}

TEST_F(GameStateTest, ARestoreMakesStructsAnewAndLeavesOneHeldElsewhereAsItIs)
{
    CInstance* a = Make(OBJ_MOVER);
    CInstance* b = Make(OBJ_TOKEN);
    RValue first = NewStruct(), second = NewStruct();
    SetMember(first.obj, "n", Number(1));
    SetMember(second.obj, "n", Number(2));
    SetMember(a, "s", first);
    SetMember(b, "s", second);
    ManagedVector<int32_t> ids;
    const std::vector<uint8_t> state = Save(ids);
    // Afterwards the first struct changes and gains a member, and b takes it
    // over; the test's own value stays a place outside the state that holds it.
    SetMember(first.obj, "n", Number(7));
    SetMember(first.obj, "gained", Number(5));
    SetMember(b, "s", first);
    VVObjectBase* held = first.obj;
    RValue_FreeIfRef(&second);
    EXPECT_EQ(LoadState(state, &ids), "");
    ASSERT_NE(Member(a, "s")->obj, held);
    EXPECT_EQ(RValue_AsReal(Member(Member(a, "s")->obj, "n")), 1);
    EXPECT_FALSE(Member(a, "s")->obj->HasMember("gained"));
    EXPECT_EQ(RValue_AsReal(Member(held, "n")), 7);
    EXPECT_TRUE(held->HasMember("gained"));
    ASSERT_NE(Member(b, "s")->obj, held);
    EXPECT_NE(Member(b, "s")->obj, Member(a, "s")->obj);
    EXPECT_EQ(RValue_AsReal(Member(Member(b, "s")->obj, "n")), 2);
    EXPECT_EQ(Save(ids), state);
    RValue_FreeIfRef(&first);
}

TEST_F(GameStateTest, EqualTextsAtOnePlaceComeBackAsOneStringAndTheReaderKeepsNone)
{
    // Each instance's own string of one text (one made anew since the save),
    // one of another text, and a text that is not a member's but an element's.
    CInstance* made[4];
    for (int32_t k = 0; k < 4; ++k) {
        made[k] = Make(k % 2 ? OBJ_TOKEN : OBJ_MOVER);
        RValue text{};
        RValue_InitString(&text, k == 2 ? "other" : "enemy");
        SetMember(made[k], "name", text);
        RValue list = NewArray(1);
        RValue_Assign(list.arr->items, &text);
        SetMember(made[k], "list", list);
        RValue_FreeIfRef(&list);
        RValue_FreeIfRef(&text);
    }
    ManagedVector<int32_t> ids;
    const std::vector<uint8_t> state = Save(ids);
    RValue changed{};
    RValue_InitString(&changed, "changed");
    SetMember(made[3], "name", changed);
    RValue_FreeIfRef(&changed);
    RollbackWorkspace work;
    uint8_t input[2];
    const RefString* shared = nullptr;
    for (int round = 0; round < 2; ++round) {
        // The second time the first record's text is made anew (its member
        // holds a number): the strings the others hold stay where they are.
        if (round == 1) SetMember(made[0], "name", Number(1));
        EXPECT_EQ(ReportOf([&] {
                      Rollback_LoadState(state.data(), static_cast<int32_t>(state.size()), ids.data(),
                                         static_cast<int32_t>(ids.size()), input, 2, &work);
                  }),
                  "");
        const RefString* enemy = Member(made[1], "name")->str;
        EXPECT_STREQ(enemy->m_text, "enemy");
        EXPECT_STREQ(Member(made[0], "name")->str->m_text, "enemy");
        EXPECT_EQ(Member(made[3], "name")->str, enemy);
        EXPECT_STREQ(Member(made[2], "name")->str->m_text, "other");
        if (round == 0) {
            EXPECT_EQ(Member(made[0], "name")->str, enemy);
            shared = enemy;
        }
        EXPECT_EQ(enemy, shared);
        // The holders' references (a's list element among them), none of the reader's.
        EXPECT_EQ(enemy->m_refCount, round == 0 ? 4 : 3);
        EXPECT_NE(Member(made[0], "list")->arr->items[0].str, Member(made[1], "list")->arr->items[0].str);
        EXPECT_EQ(Save(ids), state);
    }
}

TEST_F(GameStateTest, PlainMembersAndElementsComeBackOverEveryKindOfChangeWhetherTheirNamesAreKnownOrNot)
{
    // Each member a plain kind; after the save each is changed another way.
    auto plain = [](uint32_t kind, int64_t bits, uint32_t flags = 0) {
        RValue v{};
        v.v64 = bits;
        v.flags = flags;
        v.kind = kind;
        return v;
    };
    const struct {
        const char* name;
        RValue saved, changed;
    } cases[] = {
        {"same", Number(2), Number(2)},
        {"other_number", Number(2), Number(3)},
        {"number_as_int32", plain(RV_INT32, 0), Number(0)},
        {"int32", plain(RV_INT32, 7), plain(RV_INT32, 8)},
        {"int64", plain(RV_INT64, int64_t{1} << 40), plain(RV_INT64, 1)},
        {"bool", plain(RV_BOOL, 0x3FF0000000000000), Number(1)},
        {"pointer", plain(RV_PTR, 0x1234), plain(RV_PTR, 0x1234, 1)},
        {"undefined", plain(RV_UNDEFINED, 0), plain(RV_NULL, 0)},
        {"null", plain(RV_NULL, 0), NewArray(1)},
        {"marked_kind", plain(RV_NUMBER | 0x1000000, 5), Number(5)},
        {"gone_and_back", Number(4), NewStruct()},
    };
    CInstance* a = Make(OBJ_MOVER);
    CInstance* b = Make(OBJ_MOVER);
    const auto n = static_cast<int32_t>(std::size(cases));
    for (CInstance* i : {a, b}) {
        // The same values as the elements of an array each holds alone.
        RValue list = NewArray(n);
        for (int32_t k = 0; k < n; ++k) {
            SetMember(i, cases[k].name, cases[k].saved);
            RValue_Assign(list.arr->items + k, &cases[k].saved);
        }
        SetMember(i, "list", list);
        RValue_FreeIfRef(&list);
    }
    ManagedVector<int32_t> ids;
    const std::vector<uint8_t> state = Save(ids);
    RollbackWorkspace work;
    uint8_t input[2];
    // The first load reads a's names the general way and b's as known; the
    // second knows them all.
    for (int round = 0; round < 2; ++round) {
        for (CInstance* i : {a, b}) {
            RValue* items = Member(i, "list")->arr->items;
            for (int32_t k = 0; k < n; ++k) {
                SetMember(i, cases[k].name, cases[k].changed);
                Member(i, cases[k].name)->flags = cases[k].changed.flags;
                RValue_Assign(items + k, &cases[k].changed);
                items[k].flags = cases[k].changed.flags;
            }
        }
        EXPECT_TRUE(Rollback_LoadState(state.data(), static_cast<int32_t>(state.size()), ids.data(),
                                       static_cast<int32_t>(ids.size()), input, 2, &work));
        for (CInstance* i : {a, b}) {
            const RValue* items = Member(i, "list")->arr->items;
            for (int32_t k = 0; k < n; ++k) {
                for (const RValue* m : {static_cast<const RValue*>(Member(i, cases[k].name)), items + k}) {
                    EXPECT_EQ(m->kind, cases[k].saved.kind) << cases[k].name;
                    EXPECT_EQ(m->v64, cases[k].saved.v64) << cases[k].name;
                    EXPECT_EQ(m->flags, 0u) << cases[k].name;
                }
            }
        }
        EXPECT_EQ(Save(ids), state);
    }
    for (const auto& c : cases)
        RValue_FreeIfRef(const_cast<RValue*>(&c.changed));
}

TEST_F(GameStateTest, TenFramesOfChangeAreUndoneExactly)
{
    for (int i = 0; i < 4; ++i)
        SetMember(Make(OBJ_MOVER, i * 10.0f, 0), "n", Number(i));
    Make(OBJ_TOKEN);
    ManagedVector<int32_t> ids;
    const std::vector<uint8_t> before = Save(ids, 1);
    // Each frame creates, destroys and changes instances and their variables.
    for (int frame = 0; frame < 10; ++frame) {
        ManagedVector<CInstance*> live;
        Rollback_ManagedInstances(live);
        for (CInstance* i : live) {
            i->x += 1.5f;
            RValue list = NewArray(frame % 3);
            SetMember(i, "list", list);
            RValue_FreeIfRef(&list);
            SetMember(i, ("v" + std::to_string(frame)).c_str(), Number(frame));
        }
        // One from the middle of the list: coming back, it must stand where it stood.
        if (frame % 2 == 0) Instance_Destroy(live[1], live[1], -1, false, true);
        Make(frame % 2 ? OBJ_TOKEN : OBJ_MOVER, static_cast<float>(frame), 5);
        Sweep();
    }
    EXPECT_EQ(LoadState(before, &ids), "");
    Sweep();
    ManagedVector<int32_t> again;
    EXPECT_EQ(Save(again, 1), before);
    EXPECT_EQ(again, ids);
}

TEST_F(GameStateTest, TenGameFramesOfAnObjectThatChangesTheRoomAreUndoneExactly)
{
    for (int i = 0; i < 3; ++i)
        Make(OBJ_MOVER, i * 10.0f, 0);
    Make(OBJ_TOKEN);
    ManagedVector<int32_t> ids;
    const std::vector<uint8_t> before = Save(ids, 1);
    g_stepping = true;
    for (int frame = 0; frame < 10; ++frame) {
        Run_Update();
        Sweep();
    }
    g_stepping = false;
    ManagedVector<int32_t> moved;
    ASSERT_NE(Save(moved, 1), before);
    // Nine tokens made, six destroyed (the first one among them).
    EXPECT_EQ(moved.size(), 7u);
    EXPECT_EQ(std::count(moved.begin(), moved.end(), ids[3]), 0);
    EXPECT_EQ(LoadState(before, &ids), "");
    Sweep();
    ManagedVector<int32_t> again;
    EXPECT_EQ(Save(again, 1), before);
    EXPECT_EQ(again, ids);
}

// The ways a room can part from the saved list: instances gone from the middle
// (the list is matched in step past them), the room's order no longer rising
// by id (matched by the id table), and an instance left pending destruction
// among them. Each time the restored room is the saved one, in the saved
// order, on the active list and on the object lists alike.
TEST_F(GameStateTest, EveryWayOfMatchingTheListRestoresTheSavedOrder)
{
    struct Case {
        const char* name;
        void (*change)(const std::vector<CInstance*>& made);
    };
    const Case cases[] = {
        {"gaps", [](const std::vector<CInstance*>& m) {
             Instance_Destroy(m[1], m[1], -1, false, true);
             Instance_Destroy(m[4], m[4], -1, false, true);
         }},
        {"reordered", [](const std::vector<CInstance*>& m) { ToFront(m[5]); }},
        {"reordered with a gap", [](const std::vector<CInstance*>& m) {
             ToFront(m[3]);
             Instance_Destroy(m[2], m[2], -1, false, true);
         }},
        {"pending and a gap", [](const std::vector<CInstance*>& m) {
             Instance_Destroy(m[0], m[0], -1, false, true);
             m[6]->instanceFlags |= INSTANCE_FLAG_ROLLBACK_DESTROY;
             m[6]->rollback_destroy_frame = 0;
             ++g_RollbackPendingDestroyCount;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CInstance*> made;
        for (int k = 0; k < 6; ++k)
            made.push_back(Make(k % 3 ? OBJ_MOVER : OBJ_TOKEN, k * 1.0f, 0));
        ManagedVector<int32_t> ids;
        const std::vector<uint8_t> before = Save(ids, 1);
        // Saved after the state: pending destruction since before it, it stays out.
        made.push_back(Make(OBJ_MOVER, 9, 9));
        c.change(made);
        Sweep();
        const int32_t born = Make(OBJ_MOVER, 7, 7)->id;
        std::vector<std::string> cleanUps;
        for (CInstance* i : {made[6], Instance_FindById(born)})
            if (!(i->instanceFlags & INSTANCE_FLAG_ROLLBACK_DESTROY)) cleanUps.push_back("C" + std::to_string(i->id));
        g_events.clear();
        EXPECT_EQ(LoadState(before, &ids), "");
        // Only those made after the state are destroyed: every other is matched.
        EXPECT_EQ(g_events, cleanUps);
        Sweep();
        ManagedVector<int32_t> again;
        EXPECT_EQ(Save(again, 1), before);
        EXPECT_EQ(again, ids);
        // Each object lists the saved instances in saved order.
        for (int32_t object : {OBJ_MOVER, OBJ_TOKEN}) {
            std::vector<int32_t> listed, saved;
            for (CObjectInstanceNode* n = ObjectInfo_Find(object)->first; n; n = n->next)
                if (std::count(ids.begin(), ids.end(), n->instance->id)) listed.push_back(n->instance->id);
            for (int32_t id : ids)
                if (Instance_FindById(id)->objectIndex == object) saved.push_back(id);
            EXPECT_EQ(listed, saved) << object;
        }
        Room_Current()->RemoveManagedInstances();
        g_RollbackPendingDestroyCount = 0;
    }
}

// A Clean Up that a restore runs may change the active list (here: an
// unmanaged instance moved to the front and another made): the saved order is
// then put back over the list as it stands, not as the restore first found it.
TEST_F(GameStateTest, TheSavedOrderIsPutBackOverTheListACleanUpChanged)
{
    CInstance* m0 = Make(OBJ_MOVER);
    CInstance* p = Make(OBJ_PLAIN);
    CInstance* m1 = Make(OBJ_MOVER);
    CInstance* m2 = Make(OBJ_MOVER);
    CInstance* m3 = Make(OBJ_MOVER);
    const int32_t id1 = m1->id;
    ManagedVector<int32_t> ids;
    const std::vector<uint8_t> before = Save(ids);
    Instance_Destroy(m1, m1, -1, false, true);
    Sweep();
    CInstance* born = Make(OBJ_MOVER);
    CInstance* q = nullptr;
    g_onCleanUp = [&](CInstance* self) {
        if (self != born) return;
        ToFront(p);
        q = Make(OBJ_PLAIN);
    };
    EXPECT_EQ(LoadState(before, &ids), "");
    Sweep();
    ASSERT_NE(q, nullptr);
    // The list was p, m0, m2, m3, born, q and then m1 made again: the saved
    // instances take the places of the restored ones in saved order.
    std::vector<CInstance*> listed;
    for (CInstance* i = Room_Current()->active.head; i; i = i->room_list_next)
        listed.push_back(i);
    EXPECT_EQ(listed, (std::vector<CInstance*>{p, m0, Instance_FindById(id1), m2, q, m3}));
    EXPECT_EQ(Room_Current()->active.count, 6);
    EXPECT_EQ(Save(ids), before);
}

// The instances made after the saved frame are judged as the walk of the
// room reaches them: one that a Clean Up makes is destroyed in its turn, and
// one that a Clean Up sets pending at the loaded frame is left pending.
TEST_F(GameStateTest, WhatACleanUpMakesOrSetsPendingIsJudgedInItsTurn)
{
    Make(OBJ_MOVER);
    ManagedVector<int32_t> ids;
    const std::vector<uint8_t> state = Save(ids, 2);
    CInstance* first = Make(OBJ_MOVER);
    CInstance* second = Make(OBJ_MOVER);
    CInstance* child = nullptr;
    g_onCleanUp = [&](CInstance* self) {
        if (self != first) return;
        child = Make(OBJ_MOVER);
        second->instanceFlags |= INSTANCE_FLAG_ROLLBACK_DESTROY;
        second->rollback_destroy_frame = Run_GetRollbackFrame();
        ++g_RollbackPendingDestroyCount;
    };
    g_events.clear();
    EXPECT_EQ(LoadState(state, &ids), "");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(g_events, (std::vector<std::string>{"C" + std::to_string(first->id), "C" + std::to_string(child->id)}));
    EXPECT_TRUE(child->instanceFlags & INSTANCE_FLAG_DESTROYED);
    EXPECT_FALSE(second->instanceFlags & INSTANCE_FLAG_DESTROYED);
    EXPECT_TRUE(second->instanceFlags & INSTANCE_FLAG_ROLLBACK_DESTROY);
    EXPECT_EQ(g_RollbackPendingDestroyCount, 1);
    g_RollbackPendingDestroyCount = 0;
}

// An instance made again for a record gets its body where the record puts
// it, not where it was made.
TEST_F(GameStateTest, ABodyMadeAgainStandsWhereTheRecordPutsTheInstance)
{
    static char body;
    static std::vector<std::pair<float, float>> built;
    built.clear();
    PhysicsService bodies = PhysicsService_Defaults();
    bodies.createBody = [](CInstance* inst, CRoom*) {
        inst->physicsObject = reinterpret_cast<CPhysicsObject*>(&body);
        built.emplace_back(inst->x, inst->y);
    };
    bodies.rebuildBody = [](CInstance* inst, CRoom* room) { PhysicsService_Get().createBody(inst, room); };
    bodies.freeBody = [](CInstance* inst) { inst->physicsObject = nullptr; };
    PhysicsService_ReplaceForTest(bodies);
    CInstance* ball = Make(OBJ_MOVER, 40, 50);
    ManagedVector<int32_t> ids;
    const std::vector<uint8_t> state = Save(ids);
    Instance_Destroy(ball, ball, -1, false, true);
    Sweep();
    built.clear();
    EXPECT_EQ(LoadState(state, &ids), "");
    PhysicsService_Reset();
    ASSERT_FALSE(built.empty());
    EXPECT_EQ(built.back(), std::make_pair(40.0f, 50.0f));
}

TEST_F(GameStateTest, AKeptWorkspaceWritesAndRestoresAsAFreshOneDoes)
{
    const auto [a, b] = TwoSharing();
    ManagedVector<int32_t> ids;
    const std::vector<uint8_t> state = Save(ids);
    RollbackWorkspace work;
    const uint8_t savedInput[2] = {0xAB, 0xCD}; // the fixture's
    uint8_t input[2];
    for (int round = 0; round < 3; ++round) {
        // RefIDs count from 0 again in each state the kept writer writes.
        IBuffer buffer(0, BUFFER_GROW, 1);
        ManagedVector<int32_t> keptIds;
        ASSERT_TRUE(Rollback_SaveState(&buffer, 0, savedInput, 2, keptIds, &work));
        EXPECT_EQ(std::vector<uint8_t>(buffer.data, buffer.data + buffer.position), state);
        // The room changes; the restore through the kept reader undoes it, and
        // the reader holds nothing the collector frees before the next one.
        RValue apart = NewStruct();
        SetMember(b, "s", apart);
        RValue_FreeIfRef(&apart);
        SetMember(a, "list", Number(round));
        EXPECT_TRUE(Rollback_LoadState(state.data(), static_cast<int32_t>(state.size()), ids.data(),
                                       static_cast<int32_t>(ids.size()), input, 2, &work));
        GC_CollectAll();
        EXPECT_EQ(Member(a, "s")->obj, Member(b, "s")->obj);
        ASSERT_EQ(Member(a, "list")->arr, Member(b, "list")->arr);
        EXPECT_EQ(Member(a, "list")->arr->refCount, 2); // the two instances', not the reader's
        EXPECT_EQ(Save(ids), state);
    }
}

TEST_F(GameStateTest, AStateWrittenIntoAFixedBufferIsTheOneWrittenIntoAGrowingBuffer)
{
    CInstance* a = Make(OBJ_MOVER, 3, 4);
    Make(OBJ_TOKEN);
    // Texts of every short length and past it, under names of as many lengths.
    std::string text, name = "t";
    for (int n = 0; n <= 20; ++n, text += static_cast<char>('a' + n), name += 'x') {
        RValue v{};
        RValue_InitString(&v, text.c_str());
        SetMember(a, name.c_str(), v);
        RValue_FreeIfRef(&v);
    }
    ManagedVector<int32_t> ids;
    const std::vector<uint8_t> state = Save(ids);
    // A fixed buffer takes the records through its general write path.
    std::vector<uint8_t> block(state.size() + 16, 0xEE);
    IBuffer fixed(block.data(), static_cast<int32_t>(block.size()), BUFFER_FIXED, 1, false);
    const uint8_t input[2] = {0xAB, 0xCD}; // the fixture's
    ManagedVector<int32_t> fixedIds;
    ASSERT_TRUE(Rollback_SaveState(&fixed, 0, input, 2, fixedIds));
    ASSERT_EQ(fixed.position, static_cast<int32_t>(state.size()));
    EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + fixed.position), state);
    EXPECT_EQ(block.back(), 0xEE); // nothing written past the state
    EXPECT_EQ(fixedIds, ids);
    SetMember(a, "txx", Number(0));
    EXPECT_EQ(LoadState(state, &ids), "");
    EXPECT_STREQ(Member(a, "txx")->str->m_text, "bc");
    EXPECT_EQ(Save(ids), state);
}

TEST_F(GameStateTest, WithoutAnIdListEverySavedInstanceIsMadeAgain)
{
    CInstance* a = Make(OBJ_MOVER, 4, 4);
    SetMember(a, "hp", Number(2));
    ManagedVector<int32_t> ids;
    const std::vector<uint8_t> state = Save(ids);
    EXPECT_EQ(LoadState(state, nullptr), "");
    ManagedVector<CInstance*> live;
    Rollback_ManagedInstances(live);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_NE(live[0], a);
    EXPECT_EQ(live[0]->x, 4);
    EXPECT_EQ(RValue_AsReal(Member(live[0], "hp")), 2);
}

TEST_F(GameStateTest, ADamagedStateIsRefusedAndTheRoomStaysAsItWas)
{
    CInstance* a = Make(OBJ_MOVER, 4, 4);
    SetMember(a, "name", Number(1));
    CInstance* token = Make(OBJ_TOKEN, 8, 8);
    RValue pal{};
    pal.kind = RV_REF;
    pal.v64 = static_cast<int64_t>((uint64_t{0x4000001} << 32) | static_cast<uint32_t>(token->id));
    SetMember(token, "pal", pal);
    ManagedVector<int32_t> ids;
    const std::vector<uint8_t> state = Save(ids);
    // The reference is saved as the position 1 of the id list: one past its end instead.
    const std::string palName("pal\0", 4);
    const auto found = std::search(state.begin(), state.end(), palName.begin(), palName.end());
    ASSERT_NE(found, state.end());
    std::vector<uint8_t> farRef = state;
    farRef[static_cast<size_t>(found - state.begin()) + 4 + 4] = 2;
    a->x = 50;
    Make(OBJ_MOVER, 1, 1);
    ManagedVector<int32_t> now;
    const std::vector<uint8_t> room = Save(now);
    std::vector<uint8_t> cut(state.begin(), state.end() - 1);
    std::vector<uint8_t> badKind = state;
    badKind[12 + 4 + 194 + 5] = 0x7F; // the first member's kind word, after "name"
    ManagedVector<int32_t> twice = ids;
    twice[1] = twice[0];
    const struct {
        const char* name;
        const std::vector<uint8_t>* bytes;
        const ManagedVector<int32_t>* ids;
        std::string message;
    } cases[] = {
        {"one byte short", &cut, &ids,
         "Malformed rollback state at byte " + std::to_string(state.size() - 2 - 72)},
        {"a kind out of range", &badKind, &ids, "Invalid RValue in deserialisation."},
        {"an id twice in the list", &state, &twice, "Malformed rollback state at byte 12"},
        {"a reference past the id list", &farRef, &ids,
         "Instance mapping is enabled but we tried to deserialise an out of range index. 2 is not in [0, 2]."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_events.clear();
        EXPECT_EQ(LoadState(*c.bytes, c.ids), c.message);
        EXPECT_TRUE(g_events.empty());
        ManagedVector<int32_t> after;
        EXPECT_EQ(Save(after), room);
    }
}

} // namespace

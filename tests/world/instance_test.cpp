// Instances: the motion setters and their companions, image and path setters,
// alarms, object settings, copies, activation, the id table and the lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

#include "world/sprites.h"
#include "world/sprite_fixture.h"
#include "core/error.h"
#include "core/gc.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_list.h"
#include "core/variable.h"
#include "platform/main_thread.h"
#include "core/support.h"

namespace
{

using InstanceTest = coretest::InstanceFixture;

// A NaN never compares equal, not even to itself, so the check on a stored NaN goes through
// std::isnan instead of EXPECT_EQ.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

} // namespace

// Each row gets a fresh instance, brings it to the starting state through the setters, makes one
// call under test and then checks all four motion fields. A setter that updates its own field but
// forgets the polar or cartesian companions therefore fails. The y axis points down while angles
// turn counter-clockwise, which is why vspeed -3 means direction 90.
TEST_F(InstanceTest, MotionSettersKeepTheirCompanionsConsistent)
{
    enum Op { HSPEED, VSPEED, SPEED, DIRECTION };
    struct Row {
        const char* what;
        // A zero here means the setter is not called and the field keeps the value it has after
        // creation.
        float hspeed0, vspeed0, speed0, direction0; // state before (speed/direction set through setters)
        Op op;
        float value;
        float hspeed, vspeed, speed, direction; // expected after
    } rows[] = {
        {"hspeed -3 points left", 0, 0, 0, 0, HSPEED, -3, -3, 0, 3, 180},
        {"vspeed -3 points up", 0, 0, 0, 0, VSPEED, -3, 0, -3, 3, 90},
        {"vspeed 3 points down", 0, 0, 0, 0, VSPEED, 3, 0, 3, 3, 270},
        {"hspeed 3 points right", 0, 0, 0, 0, HSPEED, 3, 3, 0, 3, 0},
        {"3-4-5 up and right", 0, -4, 0, 0, HSPEED, 3, 3, -4, 5, 53.130104f},
        {"direction -90 is 270", 0, 0, 2, 0, DIRECTION, -90, 0, 2, 2, 270},
        {"direction 720 is 0", 0, 0, 2, 0, DIRECTION, 720, 2, 0, 2, 0},
        {"speed 2 at 45", 0, 0, 0, 45, SPEED, 2, 1.4142135f, -1.4142135f, 2, 45},
        {"speed 0 stops", 3, 0, 0, 0, SPEED, 0, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        CInstance* i = Instance_Create(0, 0, -1);
        if (r.hspeed0 != 0) i->SetHSpeed(r.hspeed0);
        if (r.vspeed0 != 0) i->SetVSpeed(r.vspeed0);
        if (r.direction0 != 0) i->SetDirection(r.direction0);
        if (r.speed0 != 0) i->SetSpeed(r.speed0);
        // In the 3-4-5 row vspeed is already -4 when SetHSpeed(3) runs: speed becomes sqrt(9 + 16)
        // = 5 and direction atan(4 / 3), about 53.13 degrees, above the x axis.
        switch (r.op) {
        case HSPEED:
            i->SetHSpeed(r.value);
            break;
        case VSPEED:
            i->SetVSpeed(r.value);
            break;
        case SPEED:
            i->SetSpeed(r.value);
            break;
        case DIRECTION:
            i->SetDirection(r.value);
            break;
        }
        EXPECT_NEAR(i->hspeed, r.hspeed, 1e-5) << r.what;
        EXPECT_NEAR(i->vspeed, r.vspeed, 1e-5) << r.what;
        EXPECT_NEAR(i->speed, r.speed, 1e-5) << r.what;
        // The direction gets a wider tolerance because it is in degrees: near 270 neighbouring
        // floats are about 3e-5 apart, so 1e-5 would demand an exact match.
        EXPECT_NEAR(i->direction, r.direction, 1e-4) << r.what;
        EXPECT_TRUE(i->instanceFlags & INSTANCE_FLAG_BBOX_DIRTY) << r.what;
    }
    // The 45-degree case is not snapped to whole numbers; an exact one is.
    CInstance* i = Instance_Create(0, 0, -1);
    i->SetDirection(90);
    i->SetSpeed(5);
    // Compared exactly on purpose: the cosine of 90 degrees computed in floating point is a tiny
    // non-zero number, so a plain 5 * cos would leave a residue in hspeed and fail here.
    EXPECT_EQ(i->hspeed, 0.0f);
    EXPECT_EQ(i->vspeed, -5.0f);
}

// One instance is carried through the whole test, so later steps build on the state left by
// earlier ones; inserting a setter call in the middle can change what a later check sees.
TEST_F(InstanceTest, PositionImageAndPathSetters)
{
    CInstance* i = Instance_Create(4, 8, -1);
    // Cleared by hand so that the two checks below show whether SetPosition itself raises the
    // flag.
    i->instanceFlags &= ~INSTANCE_FLAG_BBOX_DIRTY;
    i->SetPosition(4, 8);
    EXPECT_FALSE(i->instanceFlags & INSTANCE_FLAG_BBOX_DIRTY) << "an unchanged position marks nothing";
    i->SetPosition(5, 8);
    EXPECT_TRUE(i->instanceFlags & INSTANCE_FLAG_BBOX_DIRTY);
    // The start position stays where the instance was created; moving to x 5 must not drag it
    // along.
    EXPECT_EQ(i->xstart, 4.0f);

    // Computed once explicitly; after that the scale setter has to keep the flag current by
    // itself, clearing it at scale 2 and setting it again at scale 1.
    i->UpdatePlainDrawFlag();
    EXPECT_TRUE(i->instanceFlags & INSTANCE_FLAG_PLAIN_DRAW);
    i->SetImageXScale(2);
    EXPECT_FALSE(i->instanceFlags & INSTANCE_FLAG_PLAIN_DRAW);
    i->SetImageXScale(1);
    EXPECT_TRUE(i->instanceFlags & INSTANCE_FLAG_PLAIN_DRAW);

    try {
        i->SetImageAngle(kNaN);
        // Reached only when the setter did not throw.
        ADD_FAILURE() << "a NaN angle is a runtime error";
    } catch (const VVHVLException& e) {
        EXPECT_STREQ(e.Message(), "Attempting to set image angle to NaN");
    }
    // With errors suppressed the report comes back to the setter instead of throwing, so the
    // assignment after it still happens. Nothing later in this test clears the flag.
    g_bSuppressErrors = true;
    i->SetImageAngle(kNaN); // the reporter returned: stored like any value
    EXPECT_TRUE(std::isnan(i->image_angle));

    // Sprite changes keep image_index only when the new sprite has that frame.
    TestSprite_Define(0, 16, 16, 0, 0, 4);
    TestSprite_Define(1, 16, 16, 0, 0, 10);
    // Frame 6 is valid among ten frames but not among four, so the change to sprite 0 resets it to
    // 0. Frame 3 is the last one of sprite 0 and also exists in sprite 1, so it survives the
    // change back.
    i->SetSpriteIndex(1);
    i->image_index = 6;
    i->SetSpriteIndex(0);
    EXPECT_EQ(i->image_index, 0.0f);
    i->image_index = 3;
    i->SetSpriteIndex(1);
    EXPECT_EQ(i->image_index, 3.0f);

    // The path state is made on demand: the pointer is null until a path setter first needs it, so
    // code reading it must allow for null.
    EXPECT_EQ(i->path_state, nullptr);
    i->SetPathPosition(1.5f);
    ASSERT_NE(i->path_state, nullptr);
    // Positions are clamped to the range 0 to 1: 1.5 is stored as 1, and -2 below as 0.
    EXPECT_EQ(i->path_state->path_position, 1.0f);
    i->SetPathPositionPrevious(-2);
    EXPECT_EQ(i->path_state->path_positionprevious, 0.0f);
    // Creating the state through a position setter starts no path: the index stays -1, and the
    // timeline speed kept in the same block begins at 1.
    EXPECT_EQ(i->path_state->path_index, -1);
    EXPECT_EQ(i->path_state->timeline_speed, 1.0f);

    for (int32_t n : {-1, 12})
        EXPECT_EQ(i->GetAlarm(n), -1);
    // Alarm numbers end at 11. Reading outside the range gives -1, and a write to 12 must be
    // tolerated, while 11 stores its value.
    i->SetAlarm(12, 5);
    i->SetAlarm(11, 5);
    EXPECT_EQ(i->GetAlarm(11), 5);
}

TEST_F(InstanceTest, ObjectSettingsIdsAndTheObjectLists)
{
    ObjectInfo* wall = ObjectInfo_Define(3, -1, "obj_wall");
    // Assigning the whole flag word drops the visible default that obj_ghost below keeps.
    wall->flags = OBJECTINFO_SOLID | OBJECTINFO_PERSISTENT; // invisible
    wall->depth = -7;
    wall->maskIndex = 2;
    ObjectInfo* ghost = ObjectInfo_Define(4, -1, "obj_ghost"); // visible, not solid

    CInstance* w = Instance_Create(10, 20, 3);
    CInstance* g = Instance_Create(0, 0, 4);
    // Ids are handed out in creation order from the first id, so these two checks depend on
    // nothing being created before w and g.
    EXPECT_EQ(w->id, INSTANCE_FIRST_ID);
    EXPECT_EQ(g->id, INSTANCE_FIRST_ID + 1);
    // The mask includes the visible bit but the expected value does not, so this also proves that
    // the instance is invisible.
    EXPECT_EQ(w->instanceFlags & (INSTANCE_FLAG_SOLID | INSTANCE_FLAG_VISIBLE | INSTANCE_FLAG_PERSISTENT),
              INSTANCE_FLAG_SOLID | INSTANCE_FLAG_PERSISTENT);
    EXPECT_EQ(w->depth, -7.0f);
    EXPECT_EQ(w->mask_index, 2);
    EXPECT_EQ(wall->instanceCount, 1);
    EXPECT_TRUE(w->moved_link.head) << "a solid instance is linked for a tree refresh";
    EXPECT_FALSE(g->instanceFlags & INSTANCE_FLAG_IN_COLLISION_TREE) << "a plain one is in no tree";

    // Without an object the index reads 0, the same as for a real object 0; only the null object
    // pointer tells the two apart.
    CInstance* none = Instance_Create(0, 0, -1);
    EXPECT_EQ(none->objectIndex, 0);
    EXPECT_EQ(none->object, nullptr);
    EXPECT_EQ(none->sprite_index, 0);

    // Ids that share a bucket (512 apart) are told apart.
    for (int k = 0; k < 600; ++k)
        Instance_Create(0, 0, 4);
    // w, g and none hold the first three ids, and the 600 made above follow, so ids run from w->id
    // to w->id + 602 without a gap. That makes w->id + 512 a real instance that shares a bucket
    // with w.
    EXPECT_EQ(Instance_FindById(w->id), w);
    EXPECT_EQ(Instance_FindById(w->id + 512)->id, w->id + 512);
    EXPECT_EQ(Instance_FindById(-5), nullptr);
    // Many at once answer what one at a time does: present and absent ids,
    // ids sharing a bucket, a negative one, more than one side-by-side group.
    {
        // With ids ending at w->id + 602, the offsets 700 and 1024 are absent while 512, 513 and
        // 600 are present. Offsets 0, 512 and 1024 fall in one bucket, and so do 1 and 513.
        const int32_t ids[] = {w->id,       w->id + 512, w->id + 1024, -5,          w->id + 100,
                               w->id + 700, 9999999,     w->id + 1,    w->id + 513, w->id + 2,
                               w->id + 600, w->id + 3};
        // Left uninitialised, so the batch lookup must write every slot, including a null for an
        // id that is not found.
        CInstance* found[std::size(ids)];
        Instance_FindByIds(ids, static_cast<int32_t>(std::size(ids)), found);
        for (size_t k = 0; k < std::size(ids); ++k)
            EXPECT_EQ(found[k], Instance_FindById(ids[k])) << ids[k];
    }
    EXPECT_EQ(Object_GetName(3), std::string("obj_wall"));
    EXPECT_EQ(Object_GetName(9), std::string("<undefined>"));

    // An object change keeps depth and the lists until the flush.
    g->ChangeObject(3);
    // The object pointer switches at once, but the instance stays counted under its old object
    // until the flush, so wall still counts only w.
    EXPECT_EQ(g->object, wall);
    EXPECT_EQ(g->previous_object, ghost);
    EXPECT_EQ(wall->instanceCount, 1);
    // The previous object names the list the instance is really on. It has not left the ghost list
    // yet, so changing to 4 and back to 3 must not overwrite it.
    g->ChangeObject(4);
    EXPECT_EQ(g->previous_object, ghost) << "a second change keeps the first previous object";
    g->ChangeObject(3);
    EXPECT_NE(g->depth, -7.0f);
    Instance_FlushActivationChanges();
    // The flush moves the list membership, giving w and g under wall, and then clears the previous
    // object.
    EXPECT_EQ(wall->instanceCount, 2);
    EXPECT_EQ(g->previous_object, nullptr);

    const int32_t before = Instance_ActiveCount();
    // Marking hides w from id lookup immediately, yet its memory stays readable until
    // Instance_RemoveDead, which returns how many it removed. After that call w must not be
    // touched, and the one left under wall is g.
    Instance_MarkForDeletion(w);
    EXPECT_EQ(Instance_FindById(w->id), nullptr);
    EXPECT_EQ(Instance_RemoveDead(), 1);
    EXPECT_EQ(Instance_ActiveCount(), before - 1);
    EXPECT_EQ(wall->instanceCount, 1);
}

// The source gets one value of each kind of state, such as motion, alarm, path, flags and a script
// variable, so that each can be checked in the copy separately.
TEST_F(InstanceTest, CopiesTakeStateButNotLifecycleFlags)
{
    ObjectInfo_Define(5, -1, "obj_enemy");
    CInstance* src = Instance_Create(3, 4, 5);
    src->SetSpeed(2);
    src->SetAlarm(1, 30);
    src->SetPathPosition(0.25f);
    src->SetPathOriginX(99);
    // Two flags are raised directly: the timeline loop is state and must carry over, while
    // deactivation belongs to the life of the source and must not.
    src->instanceFlags |= INSTANCE_FLAG_DEACTIVATED | INSTANCE_FLAG_TIMELINE_LOOP;
    RValue* hp = src->GetOrCreateMapMember(Code_Variable_FindAlloc("hp"));
    RValue_AssignReal(hp, 12);

    CInstance* copy = Instance_Create(0, 0, 5);
    const int32_t id = copy->id;
    copy->Copy(src, true);
    // The id saved before the copy is put back so that the two instances do not end up sharing
    // one.
    copy->id = id;
    EXPECT_EQ(copy->x, 3.0f);
    EXPECT_EQ(copy->speed, 2.0f);
    EXPECT_EQ(copy->GetAlarm(1), 30);
    EXPECT_EQ(copy->path_state->path_position, 0.25f);
    EXPECT_EQ(copy->path_state->path_origin_x, 0.0f) << "the path origin is not copied";
    EXPECT_TRUE(copy->instanceFlags & INSTANCE_FLAG_TIMELINE_LOOP);
    EXPECT_FALSE(copy->instanceFlags & INSTANCE_FLAG_DEACTIVATED)
        << "a copy of a deactivated instance is live";
    RValue* copied = copy->FindOwnMember(Code_Variable_FindAlloc("hp"));
    ASSERT_NE(copied, nullptr);
    // The copy needs its own storage for the variable: the same value 12, but in a different slot,
    // so that writing to one instance leaves the other alone.
    EXPECT_NE(copied, hp);
    EXPECT_EQ(copied->val, 12);
    // Both instances were counted when created; copying must not register the target a second
    // time.
    EXPECT_EQ(ObjectInfo_Find(5)->instanceCount, 2);
}

namespace
{

// Instances in a current room whose flush moves them between its lists.
class InstanceIteratorTest : public coretest::InstanceFixture
{
  protected:
    void SetUp() override
    {
        // The base fixture comes first because the objects and the room are built on top of it.
        // Object 1 has object 0 as its parent, so walks over 0 should also reach instances of 1;
        // object 2 stands apart.
        InstanceFixture::SetUp();
        ObjectInfo_Define(0, -1, "obj_a");
        ObjectInfo_Define(1, 0, "obj_b");
        ObjectInfo_Define(2, -1, "obj_c");
        room = new CRoom();
        Room_ReserveLive(1);
        Room_SetLive(0, room);
        Room_SetCurrent(room);
    }
    void TearDown() override
    {
        // Undone in reverse: the current room is cleared before the rooms are freed so that it
        // never points at a freed one. The fixture does not delete the room itself, since it was
        // handed to the live room table.
        Room_SetCurrent(nullptr);
        Room_FreeAll();
        InstanceFixture::TearDown();
    }
    CInstance* Make(int32_t object) { return room->CreateInstanceAtDepth(0, 0, 0, object); }
    // The deferred flush's list work.
    void Flush()
    {
        // Both steps are needed: the first settles object and activation changes, the second moves
        // instances between the room's active and deactivated lists.
        Instance_FlushActivationChanges();
        room->UpdateActiveLists();
    }
    // Collects what an iterator visits, in order, stopping when Current returns null. Plain void
    // pointers make the comparison one of identity and let the global object appear in a result as
    // well.
    static std::vector<const void*> Walk(int32_t target, bool includeDeactivated = false)
    {
        std::vector<const void*> seen;
        InstanceIterator it;
        for (InstanceIterator::Init(&it, target, nullptr, nullptr, includeDeactivated);
             CInstance* i = InstanceIterator::Current(&it); InstanceIterator::Next(&it))
            seen.push_back(i);
        return seen;
    }

    CRoom* room = nullptr;
};

using Seen = std::vector<const void*>;

} // namespace

TEST_F(InstanceIteratorTest, AnObjectIsWalkedInItsListOrderWithItsDescendants)
{
    CInstance* a = Make(0);
    CInstance* b = Make(1);
    CInstance* c = Make(2);
    // b is already on the active list, so this moves it to the front there; the object's own list
    // still reads a, b.
    InstanceList_PushFront(Instance_ActiveList(), b); // the room's order: b, a, c
    EXPECT_EQ(Walk(0), (Seen{a, b})) << "the object's order, not the room's";
    EXPECT_EQ(Walk(1), (Seen{b}));
    EXPECT_EQ(Walk(-3), (Seen{b, a, c}));
    EXPECT_EQ(Walk(77), Seen{}) << "no such object";
    // allCount includes descendants, here a and b, while instanceCount covers only instances whose
    // object is exactly 0.
    EXPECT_EQ(ObjectInfo_Find(0)->allCount, 2);
    EXPECT_EQ(ObjectInfo_Find(0)->instanceCount, 1);
    Instance_MarkForDeletion(b);
    EXPECT_EQ(Walk(0), (Seen{a})) << "marked for deletion: gone for scripts before the sweep";
    // Freed directly, without the sweep, so the free itself has to unlink b from its object and
    // from the parent.
    Instance_Free(b);
    EXPECT_EQ(ObjectInfo_Find(0)->allCount, 1) << "freeing leaves the ancestors' lists too";
    EXPECT_EQ(Walk(0), (Seen{a}));
}

// Follows pending changes through the frame: object walks look ahead to changes not yet flushed,
// while the lists themselves move only in Flush.
TEST_F(InstanceIteratorTest, ChangesOfThisFrameAreSeenBeforeTheFlush)
{
    CInstance* a = Make(0);
    CInstance* c = Make(2);
    c->ChangeObject(1);
    EXPECT_EQ(Walk(0), (Seen{a, c})) << "changed into a descendant this frame";
    // Until the flush c turns up in walks over both its new and its old object, so a caller that
    // visits both sees it twice.
    EXPECT_EQ(Walk(2), (Seen{c})) << "still listed under its old object";
    Flush();
    EXPECT_EQ(Walk(0), (Seen{a, c}));
    EXPECT_EQ(Walk(2), Seen{});

    a->Deactivate();
    EXPECT_EQ(Walk(0), (Seen{c})) << "deactivated instances are skipped";
    Flush();
    EXPECT_EQ(ObjectInfo_Find(0)->allCount, 1) << "the flush takes it off its object's lists";
    EXPECT_EQ(Walk(0), (Seen{c}));
    EXPECT_EQ(Walk(0, true), (Seen{c, a})) << "the room's deactivated list comes last when asked";
    // The same rule holds for a walk by id: a deactivated instance is found only when the caller
    // asks for them.
    EXPECT_EQ(Walk(a->id), Seen{});
    EXPECT_EQ(Walk(a->id, true), (Seen{a}));

    a->Activate();
    // Between Activate and the flush a is reachable through its object but is not yet on the
    // active list, so targets 0 and -3 disagree for now.
    EXPECT_EQ(Walk(0), (Seen{c, a})) << "being activated this frame";
    EXPECT_EQ(Walk(-3), (Seen{c})) << "-3 is the active list";
    Flush();
    // Coming back puts a at the end of the lists, so the order that began as a, c is now c, a.
    EXPECT_EQ(Walk(0), (Seen{c, a}));
    EXPECT_EQ(Walk(-3), (Seen{c, a}));
}

TEST_F(InstanceIteratorTest, TheGlobalTargetIsTheGlobalObjectOnce)
{
    // An ordinary instance is made so that the empty result for -4 does not come from an empty
    // room, and so that -5 is shown to leave it out.
    Make(0);
    ASSERT_NE(GC_GlobalObject(), nullptr);
    EXPECT_EQ(Walk(-5), (Seen{GC_GlobalObject()}));
    EXPECT_EQ(Walk(-4), Seen{});
}

// Every instance has the one instance prototype: a method struct named
// "[[Instance]]" on the base prototype, not the plain structs' prototype.
TEST_F(InstanceTest, InstancesShareTheInstancePrototype)
{
    CInstance* a = Instance_Create(0, 0, -1);
    CInstance* b = Instance_Create(0, 0, -1);
    ASSERT_NE(a->prototype, nullptr);
    // Compared by pointer: the instances share one struct rather than holding equal copies.
    EXPECT_EQ(a->prototype, b->prototype);
    EXPECT_STREQ(a->prototype->ClassName(), "[[Instance]]");
    EXPECT_EQ(a->prototype->prototype, Struct_BasePrototype());
    EXPECT_NE(a->prototype, Struct_Prototype());
    GC_CollectAll(); // kept by the runtime
    EXPECT_STREQ(b->prototype->ClassName(), "[[Instance]]");
    Instance_Free(a);
    Instance_Free(b);
}

TEST_F(InstanceTest, KeptInstancesSurviveCollections)
{
    CInstance* i = Instance_Create(0, 0, -1);
    const int32_t id = i->id;
    // Repeated so that an instance that outlives one pass but loses its hold during it would still
    // be caught.
    for (int k = 0; k < 3; ++k)
        GC_CollectAll();
    EXPECT_EQ(Instance_FindById(id), i);
    EXPECT_EQ(i->OBJECT_KIND, OBJKIND_INSTANCE);
    // An explicit free takes effect without waiting for a collection: the id no longer resolves
    // and the active list, which held only this instance, is empty. The pointer is not read
    // afterwards.
    Instance_Free(i);
    EXPECT_EQ(Instance_FindById(id), nullptr);
    EXPECT_EQ(Instance_ActiveHead(), nullptr);
    GC_CollectAll(); // the instance is gone with nothing pointing at it
}

// Linking the active list and the object lists again in a given order ends
// where the general way ends: appending each instance in turn, and moving
// each chosen instance last on its object's list in turn. Orders that hold
// every node of an object's list take the one-pass relink; the others (an
// instance of the object outside the order, a node still on the list of an
// object changed before the flush) the general way.
TEST_F(InstanceTest, RelinkingInOrderEndsAsAppendingAndMovingLastInTurn)
{
    struct Row {
        const char* what;
        // The instances made below have objects 0, 1, 0, 2, 1, 0, 2, so indices 0, 2 and 5 belong
        // to object 0, 1 and 4 to object 1, and 3 and 6 to object 2. An order leaves out the
        // outside instance, as in the fourth row, where 2 is missing.
        std::vector<int> order;      // indices of the instances made: the whole active list
        std::vector<int32_t> chosen; // object indices whose instances move last
        int outside;                 // an instance taken off the active list, -1 none
        int changed;                 // an instance changed to object 1, unflushed, -1 none
    } rows[] = {
        {"reversed, every object", {6, 5, 4, 3, 2, 1, 0}, {0, 1, 2}, -1, -1},
        {"rotated, one object", {2, 3, 4, 5, 6, 0, 1}, {0}, -1, -1},
        {"same order, two objects", {0, 1, 2, 3, 4, 5, 6}, {1, 2}, -1, -1},
        {"an instance of the object off the list", {5, 4, 3, 1, 0, 6}, {0, 2}, 2, -1},
        {"a node on its old object's list", {3, 2, 1, 0, 4, 5, 6}, {0, 1}, -1, 0},
    };
    // The active list and each object's list as indices of the instances made,
    // checking the back links and counts on the way.
    auto lists = [](const std::vector<CInstance*>& made) {
        auto index = [&](const CInstance* i) { return std::find(made.begin(), made.end(), i) - made.begin(); };
        std::vector<std::vector<std::ptrdiff_t>> out(1);
        const CInstanceList* list = Instance_ActiveList();
        for (CInstance* i = list->head; i; i = i->room_list_next) {
            out[0].push_back(index(i));
            // Each node's successor must point back at it, and the last node must be the tail; a
            // relink that fixes only the forward links fails here.
            EXPECT_EQ(i->room_list_next ? i->room_list_next->room_list_prev : list->tail, i);
        }
        EXPECT_EQ(list->count, static_cast<int32_t>(out[0].size()));
        for (int32_t object : {0, 1, 2}) {
            out.emplace_back();
            const ObjectInfo* o = ObjectInfo_Find(object);
            for (const CObjectInstanceNode* n = o->first; n; n = n->next) {
                out.back().push_back(index(n->instance));
                EXPECT_EQ(n->next ? n->next->previous : o->last, n);
            }
            EXPECT_EQ(o->instanceCount, static_cast<int32_t>(out.back().size()));
        }
        return out;
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<std::vector<std::ptrdiff_t>> ends[2];
        for (int way = 0; way < 2; ++way) {
            // Each way starts from an emptied world and repeats the same setup, so any difference
            // at the end comes from the relinking alone.
            Instance_Reset();
            for (int32_t object : {0, 1, 2})
                ObjectInfo_Define(object, -1, "obj");
            std::vector<CInstance*> made;
            for (int32_t object : {0, 1, 0, 2, 1, 0, 2})
                made.push_back(Instance_Create(0, 0, object));
            // Object 0's list becomes 2, 5, 0 while the active list still starts with 0. In the
            // first row it must then end as 5, 2, 0, the order in which the reversed list meets
            // them.
            ObjectInfo_MoveInstanceLast(made[0]); // the object lists part from the active list
            // Only the active list lets go of the instance; it stays on its object's list. In the
            // fourth row object 0's list is 2, 5, 0: moving 5 last gives 2, 0, 5, then moving 0
            // last gives 2, 5, 0, with 2 left in front.
            if (r.outside >= 0) InstanceList_Remove(made[static_cast<size_t>(r.outside)]);
            // Not flushed on purpose, so the node stays on the list of object 0 while the instance
            // already belongs to object 1.
            if (r.changed >= 0) made[static_cast<size_t>(r.changed)]->ChangeObject(1);
            // Used as a set: what counts is whether the object index is present, not the stored 1.
            IntHashMap<int32_t> chosen(8);
            for (int32_t object : r.chosen)
                chosen.Insert(object, 1);
            std::vector<CInstance*> order;
            for (int k : r.order)
                order.push_back(made[static_cast<size_t>(k)]);
            CInstanceList* list = Instance_ActiveList();
            // Either way must move the change counter. The test asks only that it differs, since
            // one relink and many appends need not count the same.
            const uint32_t changes = list->changes;
            if (way == 0) {
                for (CInstance* i : order)
                    InstanceList_Append(list, i);
                for (CInstance* i : order)
                    if (i->objectNode && chosen.Find(i->objectIndex)) ObjectInfo_MoveInstanceLast(i);
            } else {
                InstanceList_Relink(list, order.data(), order.size());
                ManagedVector<CObjectInstanceNode*> nodes;
                ObjectInfo_ListInOrder(order.data(), order.size(), chosen, nodes);
            }
            EXPECT_NE(list->changes, changes);
            ends[way] = lists(made);
            // Put back only after the lists were recorded, so it does not affect the comparison,
            // and before the next Instance_Reset.
            if (r.outside >= 0) InstanceList_Append(list, made[static_cast<size_t>(r.outside)]);
        }
        EXPECT_EQ(ends[1], ends[0]);
    }
}

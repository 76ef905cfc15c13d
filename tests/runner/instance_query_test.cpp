// Instance queries against a brute-force oracle over random rooms: every
// shape query, with and without a list, through the trees and the walks, in
// both collision modes; the strategy chooser's answers; place tests that
// leave the instance as it was; boxes that are not finite; the line test of
// the tree search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

#include "core/rollback_service.h"
#include "query_fixture.h"
#include "runner/frame_step.h"
#include "runner/instance_query.h"
#include "runner/object_table.h"

namespace query_test
{
namespace
{

class InstanceQueryTest : public QueryTest
{
  protected:
    // A room of scattered instances of every object; some rotated and scaled,
    // some destroyed or deactivated, a few with a box that is not finite.
    void Populate(std::mt19937& rng, int32_t count)
    {
        std::uniform_real_distribution<float> at(0, 400), scale(0.5f, 2.5f), angle(0, 360);
        std::uniform_int_distribution<int32_t> object(0, 3), roll(0, 19);
        for (int32_t i = 0; i < count; ++i) {
            CInstance* inst = Make(at(rng), at(rng), object(rng));
            const int32_t r = roll(rng);
            if (r < 5) inst->SetImageAngle(angle(rng));
            if (r < 8) inst->SetImageXScale(scale(rng)), inst->SetImageYScale(scale(rng));
            if (r == 9) inst->instanceFlags |= INSTANCE_FLAG_PRECISE;
            inst->RefreshBoundingBox();
            if (r == 10) Instance_MarkForDeletion(inst);
            if (r == 11) inst->Deactivate();
            all.push_back(inst);
        }
    }
    // Every live instance of the target passing the test, by id.
    template <typename Test>
    std::set<int32_t> Oracle(int32_t target, Test&& test)
    {
        std::set<int32_t> ids;
        for (CInstance* i : all)
            if (Instance_IsLive(i) && (target == -3 || Instance_IsOfObject(i, target) || i->id == target) && test(i))
                ids.insert(i->id);
        return ids;
    }
    static std::set<int32_t> Ids(CDS_List* list)
    {
        std::set<int32_t> ids;
        for (int32_t i = 0; i < list->Size(); ++i) ids.insert(static_cast<CInstance*>(list->GetItem(i)->ptr)->id);
        return ids;
    }
    std::vector<CInstance*> all;
};

class InstanceQueryModeTest : public InstanceQueryTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(InstanceQueryModeTest, ShapeQueriesMatchBruteForce)
{
    {
        const bool compat = GetParam();
        g_CollisionCompatMode = compat;
        std::mt19937 rng(compat ? 7 : 3);
        all.clear();
        Populate(rng, 160);
        std::uniform_real_distribution<float> at(-20, 420), size(0, 80);
        const int32_t someId = all[all.size() / 2]->id;
        CInstance* self = all[3];
        for (int round = 0; round < 120; ++round) {
            // The first rounds walk the lists (few instances are tracked yet);
            // -3 switches tracking on and the later rounds search the trees.
            const int32_t targets[] = {QOBJ_BALL, QOBJ_WALL, someId, round < 40 ? QOBJ_CHILD : -3};
            const int32_t target = targets[round % 4];
            const float x1 = at(rng), y1 = at(rng), x2 = x1 + size(rng), y2 = y1 + size(rng);
            const bool precise = round % 2;
            CDS_List list;
            Command_CollisionRectangle(self, x1, y2, x2, y1, 0, target, precise, false, &list);
            EXPECT_EQ(Ids(&list), Oracle(target, [&](CInstance* i) { return i->CollisionRectangle(x1, y1, x2, y2, precise); }))
                << "rectangle round " << round;
            CDS_List lineList;
            Command_CollisionLine(self, x2, y1, x1, y2, 0, target, precise, false, &lineList);
            const auto lineOracle = Oracle(target, [&](CInstance* i) { return i->CollisionLine(x2, y1, x1, y2, precise); });
            EXPECT_EQ(Ids(&lineList), lineOracle) << "line round " << round;
            CInstance* first = Command_CollisionLine(self, x2, y1, x1, y2, 0, target, precise, false, nullptr);
            EXPECT_EQ(first != nullptr, !lineOracle.empty());
            if (first) {
                EXPECT_TRUE(lineOracle.count(first->id));
            }
            CDS_List ellipseList;
            Command_CollisionEllipse(self, x1, y1, x2, y2, target, precise, true, &ellipseList);
            EXPECT_EQ(Ids(&ellipseList), Oracle(target, [&](CInstance* i) {
                          return i != self && i->CollisionEllipse(x1, y1, x2, y2, precise);
                      })) << "ellipse round " << round;
            CDS_List pointList;
            Command_CollisionPoint(self, x1, y1, target, precise, false, &pointList);
            EXPECT_EQ(Ids(&pointList), Oracle(target, [&](CInstance* i) { return i->CollisionPoint(x1, y1, precise); }));
            CDS_List placeList;
            CInstance* probe = all[round % all.size()];
            if (!Instance_IsLive(probe)) continue;
            const float px = probe->x, py = probe->y;
            probe->InstancePlace(x1, y1, target, &placeList);
            // The oracle moves the probe itself and tests every instance.
            probe->SetPosition(x1, y1);
            probe->ComputeBoundingBox(false);
            const auto placeOracle = Oracle(target, [&](CInstance* i) { return i != probe && i->CollidesWith(probe, false); });
            probe->SetPosition(px, py);
            probe->ComputeBoundingBox(true);
            EXPECT_EQ(Ids(&placeList), placeOracle) << "place round " << round;
            EXPECT_EQ(probe->PlaceMeeting(target, x1, y1), !placeOracle.empty());
            EXPECT_EQ(probe->PlaceEmpty(x1, y1, target), placeOracle.empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothCollisionModes, InstanceQueryModeTest, ::testing::Bool());

TEST_F(InstanceQueryTest, StrategyWalksFewTracksObjectsAndSwitchesOnTrackAll)
{
    CObject* out = nullptr;
    EXPECT_EQ(Collision_ChooseStrategy(QOBJ_PROBE, &out), QUERY_NOTHING) << "no instances";
    EXPECT_EQ(out, Object_FindByIndex(QOBJ_PROBE));
    EXPECT_EQ(Collision_ChooseStrategy(77, &out), QUERY_NOTHING) << "no such object";
    EXPECT_EQ(out, nullptr);
    // Enough solid walls for a tree of level 2: one ball is then walked.
    for (int32_t i = 0; i < 60; ++i) Make(float(i % 10) * 20, float(i / 10) * 20, QOBJ_WALL);
    CInstance* ball = Make(300, 300, QOBJ_BALL);
    Collision_FlushMoved();
    ASSERT_GE(Collision_GetTree(0)->Root()->level, 2);
    EXPECT_EQ(Collision_ChooseStrategy(QOBJ_BALL, nullptr), QUERY_WALK);
    EXPECT_EQ(Collision_ChooseStrategy(ball->id, nullptr), QUERY_WALK);
    // Many walls: the object becomes tracked on the world's record too (and its children).
    Collision_GetTree(1); // both trees exist
    EXPECT_EQ(Collision_ChooseStrategy(QOBJ_WALL, nullptr), QUERY_TREE);
    for (int32_t i = 0; i < 12; ++i) Make(400, float(i) * 20, QOBJ_BALL);
    EXPECT_EQ(Collision_ChooseStrategy(QOBJ_BALL, nullptr), QUERY_TREE);
    // While a rollback game runs, a managed object's instances are walked.
    Object_FindByIndex(QOBJ_BALL)->m_Flags |= OBJECT_MANAGED;
    Run_SetRollbackActive(true);
    EXPECT_EQ(Collision_ChooseStrategy(QOBJ_BALL, nullptr), QUERY_WALK);
    Run_SetRollbackActive(false);
    EXPECT_EQ(Collision_ChooseStrategy(QOBJ_BALL, nullptr), QUERY_TREE);
    Object_FindByIndex(QOBJ_BALL)->m_Flags &= ~OBJECT_MANAGED;
    EXPECT_TRUE(ObjectInfo_Find(QOBJ_BALL)->flags & OBJECTINFO_TRACKED);
    EXPECT_TRUE(ObjectInfo_Find(QOBJ_CHILD)->flags & OBJECTINFO_TRACKED);
    EXPECT_TRUE(ball->instanceFlags & INSTANCE_FLAG_IN_COLLISION_TREE);
    EXPECT_FALSE(g_InstanceTrackAll);
    EXPECT_EQ(Collision_ChooseStrategy(-3, nullptr), QUERY_TREE);
    EXPECT_TRUE(g_InstanceTrackAll);
    EXPECT_TRUE(ObjectInfo_Find(QOBJ_PROBE)->flags & OBJECTINFO_TRACKED);
    // A rebuild that forgets tracking: the next queries put the instances back.
    Collision_RebuildTrees(true);
    CInstance* probe = Make(0, 400, QOBJ_PROBE);
    EXPECT_TRUE(probe->PlaceMeeting(QOBJ_BALL, 300, 300));
    EXPECT_TRUE(probe->PlaceMeeting(-3, 300, 300));
    Collision_RebuildTrees(true);
    EXPECT_TRUE(probe->PlaceMeeting(-3, 300, 300));
}

TEST_F(InstanceQueryTest, AClearedRoomForgetsThatEveryInstanceWasTracked)
{
    CInstance* probe = Make(10, 10, QOBJ_PROBE);
    EXPECT_FALSE(probe->instanceFlags & INSTANCE_FLAG_IN_COLLISION_TREE) << "nothing asks about it";
    EXPECT_EQ(Collision_ChooseStrategy(-3, nullptr), QUERY_TREE);
    EXPECT_TRUE(g_InstanceTrackAll);
    room->Clear();
    EXPECT_FALSE(g_InstanceTrackAll);
    EXPECT_FALSE(ObjectInfo_Find(QOBJ_PROBE)->flags & OBJECTINFO_TRACKED);
    // A probe of the new contents stays out of the trees until a query asks for it.
    CInstance* next = Make(30, 30, QOBJ_PROBE);
    EXPECT_FALSE(next->instanceFlags & INSTANCE_FLAG_IN_COLLISION_TREE);
    EXPECT_EQ(Collision_ChooseStrategy(-3, nullptr), QUERY_TREE);
    EXPECT_TRUE(next->instanceFlags & INSTANCE_FLAG_IN_COLLISION_TREE);
}

// A rollback game keeps its managed instances out of the trees: a place-free
// test then walks the room, so a managed solid still blocks.
TEST_F(InstanceQueryTest, PlaceFreeMeetsManagedSolidsWhileARollbackGameRuns)
{
    RollbackService managed = RollbackService_Defaults();
    managed.isManaged = [](const CInstance* inst) { return inst->objectIndex == QOBJ_WALL; };
    RollbackService_ReplaceForTest(managed);
    Run_SetRollbackActive(true);
    CInstance* wall = Instance_Create(100, 100, QOBJ_WALL);
    wall->sprite_index = 0;
    wall->instanceFlags |= INSTANCE_FLAG_MANAGED;
    wall->RefreshBoundingBox();
    CInstance* probe = Make(10, 10, QOBJ_PROBE);
    Collision_FlushMoved();
    EXPECT_FALSE(wall->instanceFlags & INSTANCE_FLAG_IN_COLLISION_TREE);
    EXPECT_FALSE(probe->PlaceFree(100, 100));
    EXPECT_TRUE(probe->PlaceFree(300, 300));
    EXPECT_EQ(probe->x, 10);
    Run_SetRollbackActive(false);
    RollbackService_ReplaceForTest(RollbackService_Defaults());
}

// Entering or leaving the rollback-managed mode rebuilds the trees and
// forgets which objects queries tracked.
TEST_F(InstanceQueryTest, TheRollbackManagedModeForgetsTracking)
{
    Make(10, 10, QOBJ_PROBE);
    for (void (*change)() : {&Rollback_SetManagedMode, &Rollback_ClearManagedMode}) {
        EXPECT_EQ(Collision_ChooseStrategy(QOBJ_PROBE, nullptr), QUERY_TREE);
        ASSERT_TRUE(ObjectInfo_Find(QOBJ_PROBE)->flags & OBJECTINFO_TRACKED);
        change();
        EXPECT_FALSE(ObjectInfo_Find(QOBJ_PROBE)->flags & OBJECTINFO_TRACKED);
    }
    EXPECT_FALSE(g_CollisionTreeExclusionMask & INSTANCE_FLAG_MANAGED);
}

TEST_F(InstanceQueryTest, PlaceTestsLeaveTheInstanceAsItWas)
{
    CInstance* wall = Make(100, 100, QOBJ_WALL);
    CInstance* ball = Make(140, 100, QOBJ_BALL);
    CInstance* probe = Make(10, 10, QOBJ_PROBE);
    probe->SetImageAngle(30);
    probe->ComputeBoundingBox(true);
    EXPECT_TRUE(probe->PlaceMeeting(-3, 140, 100)); // tracks every instance from here on
    Collision_FlushMoved();
    const float box[4] = {probe->bbox_left, probe->bbox_top, probe->bbox_right, probe->bbox_bottom};
    const uint32_t flags = probe->instanceFlags;
    EXPECT_TRUE(probe->PlaceMeeting(QOBJ_WALL, 100, 100));
    EXPECT_FALSE(probe->PlaceFree(100, 100));
    EXPECT_TRUE(probe->PlaceFree(140, 100)) << "the ball is not solid";
    EXPECT_FALSE(probe->PlaceEmpty(140, 100, -3));
    EXPECT_EQ(probe->InstancePlace(140, 100, -3, nullptr), ball);
    EXPECT_FALSE(probe->PlaceMeeting(probe->id, 10, 10)) << "never meets itself";
    EXPECT_EQ(probe->x, 10);
    EXPECT_EQ(probe->y, 10);
    EXPECT_EQ(probe->bbox_left, box[0]);
    EXPECT_EQ(probe->bbox_top, box[1]);
    EXPECT_EQ(probe->bbox_right, box[2]);
    EXPECT_EQ(probe->bbox_bottom, box[3]);
    EXPECT_EQ(probe->instanceFlags, flags);
    EXPECT_EQ(probe->moved_link.head, nullptr);
    // Another collision kind is another tree: a place-free test does not see it.
    wall->RemoveFromCollisionTree();
    wall->instanceFlags |= 0x2000000;
    wall->ComputeBoundingBox(true);
    EXPECT_TRUE(probe->PlaceFree(100, 100));
    // Destroyed and deactivated instances are never met.
    Instance_MarkForDeletion(ball);
    EXPECT_FALSE(probe->PlaceMeeting(-3, 140, 100));
}

TEST_F(InstanceQueryTest, BoxesThatAreNotFiniteMeetNothing)
{
    Make(100, 100, QOBJ_WALL);
    CInstance* probe = Make(10, 10, QOBJ_PROBE);
    const float nan = std::nanf(""), inf = INFINITY;
    g_bSuppressErrors = true; // a box that comes out not finite is reported
    for (const float bad : {nan, inf, -inf}) {
        EXPECT_FALSE(probe->PlaceMeeting(-3, bad, 100));
        EXPECT_TRUE(probe->PlaceFree(100, bad));
        EXPECT_EQ(Command_CollisionRectangle(nullptr, bad, 0, 640, 480, 0, -3, false, false, nullptr), nullptr);
        EXPECT_EQ(Command_CollisionLine(nullptr, 0, 0, bad, 480, 0, -3, false, false, nullptr), nullptr);
        EXPECT_EQ(Command_CollisionPoint(nullptr, bad, bad, -3, true, false, nullptr), nullptr);
    }
    probe->SetImageXScale(nan);
    probe->ComputeBoundingBox(true);
    EXPECT_FALSE(probe->PlaceMeeting(-3, 100, 100));
    EXPECT_EQ(probe->x, 10);
}

TEST_F(InstanceQueryTest, LineBoxTestNeverMissesACrossing)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> at(-50, 50), side(0, 30);
    for (int n = 0; n < 4000; ++n) {
        const float x1 = at(rng), y1 = at(rng), x2 = at(rng), y2 = at(rng);
        RTree::Rect box;
        box.min[0] = at(rng), box.min[1] = at(rng);
        box.max[0] = box.min[0] + side(rng), box.max[1] = box.min[1] + side(rng);
        const bool left = x1 <= x2;
        const float line[4] = {left ? x1 : x2, left ? y1 : y2, std::fabs(x2 - x1), left ? y2 - y1 : y1 - y2};
        bool crosses = false;
        for (int s = 0; s <= 400 && !crosses; ++s) {
            const float t = float(s) / 400, px = x1 + (x2 - x1) * t, py = y1 + (y2 - y1) * t;
            crosses = px >= box.min[0] + 0.01f && px <= box.max[0] - 0.01f && py >= box.min[1] + 0.01f &&
                      py <= box.max[1] - 0.01f;
        }
        if (crosses) {
            EXPECT_TRUE(Query_LineOverlapsBox(line, box)) << n;
        }
    }
}

} // namespace
} // namespace query_test

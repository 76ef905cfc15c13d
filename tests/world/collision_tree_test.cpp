// The spatial index: the R-tree against a linear scan under random inserts,
// moves and removals, the instances' tree entries through the moved list, and
// the bulk rebuild after a mass deletion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "core/support.h"
#include "world/collision_tree.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/sprites.h"
#include "world/sprite_fixture.h"

namespace
{

bool CollectHit(CInstance* found, void* context)
{
    static_cast<std::vector<CInstance*>*>(context)->push_back(found);
    return true;
}

std::multiset<CInstance*> TreeHits(RTree* tree, const RTree::Rect& q)
{
    std::vector<CInstance*> hits;
    const int32_t n = tree->Search(q.min, q.max, CollectHit, &hits);
    EXPECT_EQ(n, int32_t(hits.size()));
    return {hits.begin(), hits.end()};
}

// Every leaf is at level 0 and every inner rectangle covers its child.
void CheckTreeShape(const RTree::Node* node, bool isRoot, int32_t* leaves)
{
    if (!isRoot) {
        EXPECT_GE(node->count, RTree::kMinBranches);
    }
    EXPECT_LE(node->count, RTree::kMaxBranches);
    for (int32_t i = 0; i < node->count; ++i) {
        if (node->level == 0) {
            ++*leaves;
            continue;
        }
        const RTree::Node* child = node->branch[i].child;
        EXPECT_EQ(child->level, node->level - 1);
        const RTree::Rect c = RTree_NodeCover(child), r = node->branch[i].rect;
        EXPECT_TRUE(r.min[0] <= c.min[0] && r.min[1] <= c.min[1] && r.max[0] >= c.max[0] && r.max[1] >= c.max[1]);
        CheckTreeShape(child, false, leaves);
    }
}

// Fake instance pointers: the tree never dereferences its data.
CInstance* FakeInstance(size_t i)
{
    return reinterpret_cast<CInstance*>(static_cast<uintptr_t>(0x1000 + 16 * i));
}

TEST(CollisionTreeTest, SevenInsertsSplitTheRootOnce)
{
    RTree tree;
    for (int i = 0; i < 7; ++i) {
        const float mn[2] = {float(i * 10), 0}, mx[2] = {float(i * 10 + 5), 5};
        tree.Insert(mn, mx, FakeInstance(i));
    }
    const RTree::Node* root = tree.Root();
    ASSERT_EQ(root->level, 1);
    ASSERT_EQ(root->count, 2);
    EXPECT_GE(root->branch[0].child->count, 2);
    EXPECT_GE(root->branch[1].child->count, 2);
    // The seeds are the pair that wastes most: the two ends.
    std::vector<CInstance*> left, right;
    const RTree::Node* a = root->branch[0].child;
    const RTree::Node* b = root->branch[1].child;
    auto has = [](const RTree::Node* n, CInstance* p) {
        for (int32_t i = 0; i < n->count; ++i)
            if (n->branch[i].data == p) return true;
        return false;
    };
    EXPECT_NE(has(a, FakeInstance(0)), has(a, FakeInstance(6)));
    EXPECT_NE(has(b, FakeInstance(0)), has(b, FakeInstance(6)));
}

TEST(CollisionTreeTest, QueriesMatchALinearScanUnderRandomChanges)
{
    std::mt19937 rng(99);
    auto real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    RTree tree;
    std::vector<RTree::Rect> rects(4000);
    std::vector<bool> in(rects.size(), false);
    auto randomRect = [&] {
        const float x = real(-1000, 1000), y = real(-1000, 1000);
        return RTree::Rect{{x, y}, {x + real(0, 60), y + real(0, 60)}};
    };
    for (int step = 0; step < 40000; ++step) {
        const size_t i = rng() % rects.size();
        const int op = rng() % 10;
        if (!in[i]) {
            rects[i] = randomRect();
            tree.Insert(rects[i].min, rects[i].max, FakeInstance(i));
            in[i] = true;
        } else if (op < 5) { // move: remove under the old rectangle, insert again
            EXPECT_FALSE(tree.RemoveRect(rects[i], FakeInstance(i)));
            rects[i] = randomRect();
            tree.Insert(rects[i].min, rects[i].max, FakeInstance(i));
        } else if (op < 8) {
            EXPECT_FALSE(tree.RemoveRect(rects[i], FakeInstance(i)));
            in[i] = false;
        } else { // a stale rectangle misses; the whole tree finds it
            const RTree::Rect far{{5000, 5000}, {5001, 5001}};
            EXPECT_TRUE(tree.RemoveRect(far, FakeInstance(i)));
            EXPECT_FALSE(tree.RemoveRect(tree.RootCover(), FakeInstance(i)));
            in[i] = false;
        }
        if (step % 200 == 0) {
            int32_t leaves = 0;
            CheckTreeShape(tree.Root(), true, &leaves);
            EXPECT_EQ(leaves, int32_t(std::count(in.begin(), in.end(), true)));
            for (int q = 0; q < 20; ++q) {
                const float x = real(-1100, 1100), y = real(-1100, 1100);
                const RTree::Rect query{{x, y}, {x + real(0, 400), y + real(0, 400)}};
                std::multiset<CInstance*> expect;
                for (size_t k = 0; k < rects.size(); ++k)
                    if (in[k] && RTree_Overlap(rects[k], query)) expect.insert(FakeInstance(k));
                ASSERT_EQ(TreeHits(&tree, query), expect) << "step " << step;
            }
        }
    }
    // A visitor that stops ends the search at once.
    const float all0[2] = {-1e9f, -1e9f}, all1[2] = {1e9f, 1e9f};
    EXPECT_EQ(tree.Search(all0, all1, [](CInstance*, void*) { return false; }, nullptr), 1);
}

class CollisionTreeInstanceTest : public coretest::InstanceFixture
{
  protected:
    void SetUp() override
    {
        coretest::InstanceFixture::SetUp();
        TestSprite_Define(0, 8, 8, 4, 4, 1);
        ObjectInfo_Define(0, -1, "obj_collides")->flags |= OBJECTINFO_HAS_COLLISIONS;
        ObjectInfo_Define(1, -1, "obj_plain");
        Room_ReserveLive(1);
        room = new CRoom();
        Room_SetLive(0, room);
        Room_SetCurrent(room);
        Collision_Reset();
    }
    void TearDown() override
    {
        Room_SetCurrent(nullptr);
        Room_FreeAll();
        Collision_Reset();
        coretest::InstanceFixture::TearDown();
    }

    // Tree hits against the instances whose (flushed) box meets the query.
    void CompareWithScan(std::mt19937& rng, const char* when)
    {
        Collision_FlushMoved();
        EXPECT_EQ(Instance_MovedCount(), 0);
        for (int q = 0; q < 30; ++q) {
            const float x = float(rng() % 1200) - 100, y = float(rng() % 1200) - 100, w = float(rng() % 300);
            const RTree::Rect query{{x, y}, {x + w, y + w}};
            std::multiset<CInstance*> expect;
            for (CInstance* i = room->active.head; i; i = i->room_list_next) {
                if (!Instance_IsLive(i) || i->objectIndex != 0) continue;
                const RTree::Rect box{{i->bbox_left, i->bbox_top}, {i->bbox_right, i->bbox_bottom}};
                if (RTree_Overlap(box, query)) expect.insert(i);
            }
            ASSERT_EQ(TreeHits(Collision_GetTree(0), query), expect) << when;
        }
    }

    CRoom* room = nullptr;
};

TEST(CollisionTreeTest, ManySearchesAtOnceKeepEachSearchsOrder)
{
    std::mt19937 rng(7);
    auto real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    RTree tree;
    std::vector<RTree::Rect> rects(3000);
    for (size_t i = 0; i < rects.size(); ++i) {
        const float x = real(-1000, 1000), y = real(-1000, 1000);
        rects[i] = RTree::Rect{{x, y}, {x + real(0, 60), y + real(0, 60)}};
        tree.Insert(rects[i].min, rects[i].max, FakeInstance(i));
    }
    for (size_t i = 0; i < rects.size(); i += 3) tree.RemoveRect(rects[i], FakeInstance(i));
    // Many searches at once give each query's hits in Search's order, grouped
    // by query; a query whose min lies above its max finds nothing.
    std::vector<RTree::Rect> queries;
    for (int q = 0; q < 150; ++q) {
        const float x = real(-1100, 1100), y = real(-1100, 1100);
        queries.push_back(RTree::Rect{{x, y}, {x + real(0, 300), y + real(0, 300)}});
    }
    queries[7] = RTree::Rect{{INFINITY, INFINITY}, {-INFINITY, -INFINITY}};
    RTree::HitList many;
    tree.SearchMany(queries.data(), int32_t(queries.size()), &many);
    std::vector<RTree::Hit> expect;
    for (int32_t q = 0; q < int32_t(queries.size()); ++q) {
        std::vector<CInstance*> hits;
        if (q != 7) tree.Search(queries[q].min, queries[q].max, CollectHit, &hits);
        for (CInstance* h : hits) expect.push_back({q, h});
    }
    ASSERT_EQ(many.count, int32_t(expect.size()));
    for (int32_t k = 0; k < many.count; ++k) {
        EXPECT_EQ(many.items[k].query, expect[k].query) << k;
        EXPECT_EQ(many.items[k].found, expect[k].found) << k;
    }
    RTree_FreeHits(&many);

    // A rectangle that only overlaps an entry (it does not hold it) still
    // finds it, as the walk over overlapping branches does.
    const RTree::Rect& e = rects[1];
    const RTree::Rect part{{(e.min[0] + e.max[0]) / 2, (e.min[1] + e.max[1]) / 2}, {e.max[0] + 500, e.max[1] + 500}};
    EXPECT_FALSE(tree.RemoveRect(part, FakeInstance(1)));
    EXPECT_TRUE(tree.RemoveRect(tree.RootCover(), FakeInstance(1)));
}

TEST_F(CollisionTreeInstanceTest, EntriesFollowMovesDeletionsAndTheBulkRebuild)
{
    std::mt19937 rng(7);
    std::vector<CInstance*> live;
    for (int n = 0; n < 600; ++n) {
        CInstance* i = Instance_Create(float(rng() % 1000), float(rng() % 1000), n % 5 == 0 ? 1 : 0);
        i->sprite_index = 0;
        i->RefreshBoundingBox();
        live.push_back(i);
    }
    // An instance of an object without collision events, not solid, is in no tree.
    for (CInstance* i : live)
        EXPECT_EQ((i->instanceFlags & INSTANCE_FLAG_IN_COLLISION_TREE) != 0, i->objectIndex == 0);
    CompareWithScan(rng, "created");
    for (int round = 0; round < 20; ++round) {
        for (int k = 0; k < 50; ++k) {
            CInstance* i = live[rng() % live.size()];
            if (rng() % 4 == 0) i->SetImageXScale(float(rng() % 5) + 0.5f);
            // Far jumps: the old entry is found by the whole-tree fallback too.
            i->SetPosition(float(rng() % 1000), float(rng() % 1000));
            i->SetPosition(i->x + 3, i->y);
        }
        for (int k = 0; k < 5; ++k) {
            const size_t at = rng() % live.size();
            Instance_MarkForDeletion(live[at]);
            live.erase(live.begin() + at);
        }
        room->RemoveDeadInstances(false);
        CompareWithScan(rng, "moved");
    }
    // More than 250 at once: the trees are dropped and rebuilt from the room.
    for (int k = 0; k < 300; ++k) {
        Instance_MarkForDeletion(live.back());
        live.pop_back();
    }
    room->RemoveDeadInstances(false);
    CompareWithScan(rng, "rebuilt");
    int32_t leaves = 0;
    CheckTreeShape(Collision_GetTree(0)->Root(), true, &leaves);
    EXPECT_EQ(leaves, int32_t(std::count_if(live.begin(), live.end(), [](CInstance* i) { return i->objectIndex == 0; })));
}

TEST_F(CollisionTreeInstanceTest, ABusyTreeRefusesUpdatesAndTrackingAddsInstances)
{
    CInstance* a = Instance_Create(10, 10, 0);
    CInstance* plain = Instance_Create(10, 10, 1);
    a->sprite_index = plain->sprite_index = 0;
    a->RefreshBoundingBox();
    plain->RefreshBoundingBox();
    EXPECT_FALSE(plain->instanceFlags & INSTANCE_FLAG_IN_COLLISION_TREE);
    EXPECT_EQ(Collision_CandidateCount(), 1); // only the object with collision events

    RTree* tree = Collision_GetTree(0);
    tree->busy = true;
    a->SetPosition(500, 500);
    Collision_FlushMoved();
    tree->busy = false;
    const float q0[2] = {490, 490}, q1[2] = {510, 510};
    EXPECT_EQ(tree->Search(q0, q1, nullptr, nullptr), 0) << "the entry stayed where it was";
    a->SetPosition(501, 500);
    Collision_FlushMoved();
    EXPECT_EQ(tree->Search(q0, q1, nullptr, nullptr), 1);

    // Tracking the plain object, or every instance, brings it into the tree.
    ObjectInfo_Find(1)->flags |= OBJECTINFO_TRACKED;
    plain->SetPosition(500, 500);
    Collision_FlushMoved();
    EXPECT_EQ(tree->Search(q0, q1, nullptr, nullptr), 2);
    Collision_RebuildTrees(true); // forgets tracking
    EXPECT_FALSE(ObjectInfo_Find(1)->flags & OBJECTINFO_TRACKED);
    EXPECT_EQ(Collision_GetTree(0)->Search(q0, q1, nullptr, nullptr), 1);

    // A NaN position never enters a tree.
    g_bSuppressErrors = true;
    a->SetPosition(NAN, 500);
    Collision_FlushMoved();
    g_bSuppressErrors = g_bErrorPending = false;
    EXPECT_FALSE(a->instanceFlags & INSTANCE_FLAG_IN_COLLISION_TREE);
    EXPECT_EQ(Collision_GetTree(0)->Search(q0, q1, nullptr, nullptr), 0);
}

TEST_F(CollisionTreeInstanceTest, AnInstanceLosingItsSpriteKeepsItsEntryUntilItGoes)
{
    CInstance* a = Instance_Create(500, 500, 0);
    a->sprite_index = 0;
    a->RefreshBoundingBox();
    RTree* tree = Collision_GetTree(0);
    const float q0[2] = {490, 490}, q1[2] = {510, 510};
    ASSERT_EQ(tree->Search(q0, q1, nullptr, nullptr), 1);
    // Without a mask sprite the box is the position and the entry is left
    // as it was (nothing meets such an instance anyway).
    a->sprite_index = -1;
    a->x = 700;
    a->instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
    EXPECT_TRUE(a->ComputeBoundingBox(true));
    EXPECT_EQ(a->bbox_left, 700.0f);
    EXPECT_EQ(a->bbox_right, 700.0f);
    EXPECT_TRUE(a->instanceFlags & INSTANCE_FLAG_IN_COLLISION_TREE);
    EXPECT_EQ(tree->Search(q0, q1, nullptr, nullptr), 1);
    EXPECT_FALSE(a->CollisionPoint(500, 500, false));
    // Its removal still finds the entry where it was stored.
    Instance_MarkForDeletion(a);
    room->RemoveDeadInstances(false);
    EXPECT_EQ(Collision_GetTree(0)->Search(q0, q1, nullptr, nullptr), 0);
    int32_t leaves = 0;
    CheckTreeShape(Collision_GetTree(0)->Root(), true, &leaves);
    EXPECT_EQ(leaves, 0);
}

} // namespace

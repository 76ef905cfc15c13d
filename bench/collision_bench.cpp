// Collision: the collision event pass over 10,000 instances with 1%, 10% and
// 100% of them moving each frame (with the allocations of a steady frame),
// an instance query through the tree against the linear walk, and 100,000
// tree inserts, moves and removals.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "alloc_counter.h"
#include "game_runtime.h"
#include "core/event_context.h"
#include "core/memory.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "datafile/writer.h"
#include "runner/collision_pass.h"
#include "runner/event.h"
#include "runner/event_lists.h"
#include "world/collision_tree.h"
#include "world/instance.h"
#include "world/room_list.h"
#include "world/sprites.h"
#include "../tests/world/sprite_fixture.h"
#include "world/world.h"

namespace
{

constexpr int kInstances = 10000;
constexpr float kRoomSide = 4000;

// One object whose instances collide with each other (an event without code).
struct CollisionWorld {
    // The steps depend on each other: the game file is built and loaded first, and the collision
    // pairs and the room come only after a load that succeeded. On a failed load ok stays false
    // and the constructor returns early, so a caller must test ok before it populates or times
    // anything.
    explicit CollisionWorld(benchmark::State& state)
    {
        World_Install();
        DataFile::ObjectDesc o;
        o.name = "obj_collider";
        o.events = {{EVENT_COLLISION, 0, -1}};
        DataFile::Writer w;
        DataFile::AddGen8(w, DataFile::Gen8Desc{});
        DataFile::AddObjt(w, {o});
        ok = BenchGame_Load(state, w.Build().bytes);
        if (!ok) return;
        CreateColPairs();
        Room_StandInEnter(int32_t(kRoomSide), int32_t(kRoomSide));
        g_NewRoomRequest = -1;
        // Populate gives each instance sprite index 0, so that sprite has to be defined before the
        // first bounding box is worked out.
        TestSprite_Define(0, 16, 16, 8, 8, 1);
    }
    // After a failed load the room and pairs were never set up, so there is nothing to undo.
    // Otherwise the collision state and instances go first and the loaded game last.
    ~CollisionWorld()
    {
        if (!ok) return;
        Collision_Reset();
        Instance_Reset();
        Room_StandInReset();
        CollisionPass_Release();
        BenchGame_Free();
    }
    void Populate(int32_t count, bool scattered)
    {
        // The fixed seed gives the same scatter on each run, so timings of different runs compare
        // the same layout.
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> at(0, kRoomSide);
        for (int32_t i = 0; i < count; ++i) {
            // The grid has 100 columns at a pitch of 24: instance 0 stands at (8, 8), instance 101
            // at (32, 32) and instance 9999 at (2384, 2384), still inside the room's side of 4000.
            const float x = scattered ? at(rng) : float(i % 100) * 24 + 8;
            const float y = scattered ? at(rng) : float(i / 100) * 24 + 8;
            CInstance* inst = Instance_Create(x, y, 0);
            inst->sprite_index = 0;
            // The box depends on the sprite, so it is refreshed after sprite_index is set.
            inst->RefreshBoundingBox();
            instances.push_back(inst);
        }
    }
    bool ok = false;
    // Kept in creation order: the collision benchmark moves a prefix of this list, which in the
    // grid layout means whole rows from the top.
    std::vector<CInstance*> instances;
};

void BM_CollisionPass(benchmark::State& state)
{
    CollisionWorld world(state);
    if (!world.ok) return;
    world.Populate(kInstances, state.range(1) != 0);
    // 1 percent of 10,000 is 100 movers, one full grid row; 100 percent moves the whole list.
    const int32_t moving = int32_t(kInstances * state.range(0) / 100);
    Collision_EventPass(); // the first pass queries every instance
    Collision_EventPass();
    float step = 1;
    int64_t allocations = 0, passes = 0;
    for (auto _ : state) {
        // The moves are inside the timed region, so the reported time is that of the moves and the
        // pass together.
        for (int32_t i = 0; i < moving; ++i) {
            CInstance* inst = world.instances[i];
            inst->SetPosition(inst->x + step, inst->y); // back and forth: a steady frame
        }
        // Flipping the sign brings the movers back after two iterations, so the layout does not
        // drift however long the benchmark runs.
        step = -step;
        const int64_t before = g_benchAllocations.load();
        const int32_t blocksBefore = MemoryManager::GetHeapTotals().liveBlocks;
        Collision_EventPass();
        // Only the pass lies between the two readings. The first term counts allocations, while
        // the second is the net change in the memory manager's live blocks, so a block both taken
        // and released within the pass adds nothing to it.
        allocations += g_benchAllocations.load() - before +
                       (MemoryManager::GetHeapTotals().liveBlocks - blocksBefore);
        ++passes;
    }
    state.counters["allocations_per_frame"] = double(allocations) / double(passes ? passes : 1);
}
// Arguments: percent moving, scattered (1) or grid (0).
BENCHMARK(BM_CollisionPass)
    ->Args({1, 0})
    ->Args({10, 0})
    ->Args({100, 0})
    ->Args({1, 1})
    ->Args({10, 1})
    ->Args({100, 1})
    ->Unit(benchmark::kMicrosecond);

// The visitor's input and output: probe is set by the caller, and hit stays null when nothing
// meets it.
struct QueryContext {
    CInstance* probe;
    CInstance* hit;
};

// Shared by both ways of searching, so they apply the same test. False means a hit was stored and
// the search can end; true asks for the next candidate. The probe is an instance too and is passed
// over, or it could meet itself.
bool QueryVisitor(CInstance* found, void* context)
{
    auto* q = static_cast<QueryContext*>(context);
    if (found != q->probe && found->CollidesWith(q->probe, false)) {
        q->hit = found;
        return false;
    }
    return true;
}

// An instance meeting a probe placed at random: through the tree (argument
// 1), or by the linear walk over the active list (0).
void BM_Query(benchmark::State& state)
{
    CollisionWorld world(state);
    if (!world.ok) return;
    world.Populate(kInstances, true);
    // The timed query asks the tree directly, without a collision pass before it, so pending moves
    // are flushed here.
    Collision_FlushMoved();
    CInstance* probe = Instance_Create(0, 0, -1);
    probe->sprite_index = 0;
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> at(0, kRoomSide);
    const bool throughTree = state.range(0) != 0;
    int64_t hits = 0;
    for (auto _ : state) {
        // The position is written straight to the fields, so the box must be recomputed before its
        // corners are used for the search. The seed is the same for both arguments, so both draw
        // the same sequence of probe positions.
        probe->x = at(rng), probe->y = at(rng);
        probe->ComputeBoundingBox(false);
        QueryContext q{probe, nullptr};
        if (throughTree) {
            const float mn[2] = {probe->bbox_left, probe->bbox_top}, mx[2] = {probe->bbox_right, probe->bbox_bottom};
            Collision_GetTree(0)->Search(mn, mx, QueryVisitor, &q);
        } else {
            for (CInstance* i = Instance_ActiveHead(); i && QueryVisitor(i, &q);) i = i->room_list_next;
        }
        hits += q.hit != nullptr;
    }
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_Query)->Arg(1)->Arg(0);

// 100,000 entries inserted, each moved once, then all removed.
void BM_TreeInsertMoveRemove(benchmark::State& state)
{
    constexpr int kEntries = 100000;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> at(0, 20000);
    std::vector<RTree::Rect> rects(kEntries);
    for (auto& r : rects) {
        const float x = at(rng), y = at(rng);
        r = RTree::Rect{{x, y}, {x + 16, y + 16}};
    }
    // Made-up distinct addresses that serve only as identities: entry 2 is 0x1020. No instance
    // lies behind them, so nothing may read through them.
    auto fake = [](int i) { return reinterpret_cast<CInstance*>(static_cast<uintptr_t>(0x1000 + 16 * i)); };
    for (auto _ : state) {
        RTree tree;
        for (int i = 0; i < kEntries; ++i) tree.Insert(rects[i].min, rects[i].max, fake(i));
        for (int i = 0; i < kEntries; ++i) {
            // A move is a removal under the old rectangle followed by an insert under the new one.
            tree.RemoveRect(rects[i], fake(i));
            const RTree::Rect moved{{rects[i].min[0] + 5, rects[i].min[1]}, {rects[i].max[0] + 5, rects[i].max[1]}};
            tree.Insert(moved.min, moved.max, fake(i));
        }
        for (int i = 0; i < kEntries; ++i) {
            // Recomputed with the same arithmetic as at the insert, so the rectangle given for
            // removal equals the stored one exactly.
            const RTree::Rect moved{{rects[i].min[0] + 5, rects[i].min[1]}, {rects[i].max[0] + 5, rects[i].max[1]}};
            tree.RemoveRect(moved, fake(i));
        }
        benchmark::DoNotOptimize(tree.Root());
    }
    // An insert, a move and a removal count as one item each, although a move makes two tree
    // calls.
    state.SetItemsProcessed(state.iterations() * kEntries * 3);
}
BENCHMARK(BM_TreeInsertMoveRemove)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

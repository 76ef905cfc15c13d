// Collision: the collision event pass over 10,000 instances with 1%, 10% and
// 100% of them moving each frame (with the allocations of a steady frame),
// an instance query through the tree against the linear walk, and 100,000
// tree inserts, moves and removals.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "alloc_counter.h"
#include "core/compiled.h"
#include "core/event_context.h"
#include "core/script_frame.h"
#include "core/script_table.h"
#include "core/gc.h"
#include "core/memory.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "datafile/writer.h"
#include "platform/console.h"
#include "platform/main_thread.h"
#include "runner/collision_pass.h"
#include "runner/data_file.h"
#include "runner/event.h"
#include "runner/event_lists.h"
#include "world/collision_tree.h"
#include "world/instance.h"
#include "world/room_list.h"
#include "world/stand_ins.h"
#include "world/world.h"

namespace
{

constexpr int kInstances = 10000;
constexpr float kRoomSide = 4000;

// One object whose instances collide with each other (an event without code).
struct CollisionWorld {
    CollisionWorld()
    {
        Thread_MarkMainThread();
        World_Install();
        GC_Init();
        GC_SetMultithreaded(false);
        g_ConsoleSettings.stdoutOff = true;
        const CompiledCodeDescriptor* d = hvl::Descriptor();
        g_pCompiledCode = d;
        g_ppScriptStackHead = d->stackHead;
        DataFile::ObjectDesc o;
        o.name = "obj_collider";
        o.events = {{EVENT_COLLISION, 0, -1}};
        DataFile::Writer w;
        DataFile::AddGen8(w, DataFile::Gen8Desc{});
        DataFile::AddObjt(w, {o});
        image = w.Build();
        RunnerLoadGame_FromMemory(image.bytes.data(), static_cast<uint32_t>(image.bytes.size()));
        ok = LoadGame_HeaderPass(GameData_Block(), GameData_Size()) &&
             LoadGame_ChunkPass(GameData_Block(), GameData_Size());
        CreateColPairs();
        Room_StandInEnter(int32_t(kRoomSide), int32_t(kRoomSide));
        g_NewRoomRequest = -1;
        Sprite_StandInDefine(0, 16, 16, 8, 8, 1);
    }
    ~CollisionWorld()
    {
        Collision_Reset();
        Instance_Reset();
        Room_StandInReset();
        Collision_PassRelease();
        RunnerFreeGame();
        g_pCompiledCode = nullptr;
        GC_CollectAll();
    }
    // scattered: at random over the room (about a third of them touch one
    // another, and resting contacts are examined again every frame); else a
    // grid with 24-pixel spacing (16-pixel masks: nothing touches).
    void Populate(int32_t count, bool scattered)
    {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> at(0, kRoomSide);
        for (int32_t i = 0; i < count; ++i) {
            const float x = scattered ? at(rng) : float(i % 100) * 24 + 8;
            const float y = scattered ? at(rng) : float(i / 100) * 24 + 8;
            CInstance* inst = Instance_Create(x, y, 0);
            inst->sprite_index = 0;
            inst->RefreshBoundingBox();
            instances.push_back(inst);
        }
    }
    DataFile::Image image;
    bool ok = false;
    std::vector<CInstance*> instances;
};

void BM_CollisionPass(benchmark::State& state)
{
    CollisionWorld world;
    if (!world.ok) {
        state.SkipWithError("the data file did not load");
        return;
    }
    world.Populate(kInstances, state.range(1) != 0);
    const int32_t moving = int32_t(kInstances * state.range(0) / 100);
    Collision_EventPass(); // the first pass queries every instance
    Collision_EventPass();
    float step = 1;
    int64_t allocations = 0, passes = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < moving; ++i) {
            CInstance* inst = world.instances[i];
            inst->SetPosition(inst->x + step, inst->y); // back and forth: a steady frame
        }
        step = -step;
        const int64_t before = g_benchAllocations.load();
        const int32_t blocksBefore = MemoryManager::GetHeapTotals().liveBlocks;
        Collision_EventPass();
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

struct QueryContext {
    CInstance* probe;
    CInstance* hit;
};

bool QueryVisitor(CInstance* found, void* context)
{
    auto* q = static_cast<QueryContext*>(context);
    if (found->CollidesWith(q->probe, false)) {
        q->hit = found;
        return false;
    }
    return true;
}

// An instance meeting a probe placed at random: through the tree, and by the
// linear walk over the active list.
void BM_QueryTree(benchmark::State& state)
{
    CollisionWorld world;
    world.Populate(kInstances, true);
    Collision_FlushMoved();
    CInstance* probe = Instance_Create(0, 0, -1);
    probe->sprite_index = 0;
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> at(0, kRoomSide);
    int64_t hits = 0;
    for (auto _ : state) {
        probe->x = at(rng), probe->y = at(rng);
        probe->ComputeBoundingBox(false);
        QueryContext q{probe, nullptr};
        const float mn[2] = {probe->bbox_left, probe->bbox_top}, mx[2] = {probe->bbox_right, probe->bbox_bottom};
        Collision_GetTree(0)->Search(mn, mx, QueryVisitor, &q);
        hits += q.hit != nullptr;
    }
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_QueryTree);

void BM_QueryLinear(benchmark::State& state)
{
    CollisionWorld world;
    world.Populate(kInstances, true);
    CInstance* probe = Instance_Create(0, 0, -1);
    probe->sprite_index = 0;
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> at(0, kRoomSide);
    int64_t hits = 0;
    for (auto _ : state) {
        probe->x = at(rng), probe->y = at(rng);
        probe->ComputeBoundingBox(false);
        for (CInstance* i = Instance_ActiveHead(); i; i = i->room_list_next)
            if (i != probe && i->CollidesWith(probe, false)) {
                ++hits;
                break;
            }
    }
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_QueryLinear);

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
    auto fake = [](int i) { return reinterpret_cast<CInstance*>(static_cast<uintptr_t>(0x1000 + 16 * i)); };
    for (auto _ : state) {
        RTree tree;
        for (int i = 0; i < kEntries; ++i) tree.Insert(rects[i].min, rects[i].max, fake(i));
        for (int i = 0; i < kEntries; ++i) {
            tree.RemoveRect(rects[i], fake(i));
            const RTree::Rect moved{{rects[i].min[0] + 5, rects[i].min[1]}, {rects[i].max[0] + 5, rects[i].max[1]}};
            tree.Insert(moved.min, moved.max, fake(i));
        }
        for (int i = 0; i < kEntries; ++i) {
            const RTree::Rect moved{{rects[i].min[0] + 5, rects[i].min[1]}, {rects[i].max[0] + 5, rects[i].max[1]}};
            tree.RemoveRect(moved, fake(i));
        }
        benchmark::DoNotOptimize(tree.Root());
    }
    state.SetItemsProcessed(state.iterations() * kEntries * 3);
}
BENCHMARK(BM_TreeInsertMoveRemove)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

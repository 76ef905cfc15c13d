// The room model's hot paths: placing 5,000 instances by depth on dynamic
// layers, the dead-instance sweep over 100,000 instances, and the per-frame
// layer walk over 100 layers (scrolling and animation, then the draw order),
// with its worst and 99th-percentile frame and its allocations per frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/gc.h"
#include "platform/console.h"
#include "platform/main_thread.h"
#include "world/background.h"
#include "world/instance.h"
#include "world/layer.h"
#include "world/layer_placement.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/world.h"

#include "percentile.h"

// Every allocation of the process, counted (the memory manager and new both
// end in malloc).
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
namespace
{
std::atomic<int64_t> s_roomBenchAllocs{0};
}
extern "C" void* malloc(size_t n)
{
    s_roomBenchAllocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t m)
{
    s_roomBenchAllocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, m);
}
extern "C" void* realloc(void* p, size_t n)
{
    s_roomBenchAllocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}

namespace
{

// A current room in a runtime with the world installed and one object.
struct RoomWorld {
    RoomWorld()
    {
        Thread_MarkMainThread();
        World_Install();
        GC_Init();
        GC_SetMultithreaded(false);
        g_ConsoleSettings.stdoutOff = true;
        ObjectInfo_Define(0, -1, "obj_bench");
        room = new CRoom();
        Room_SetCurrent(room);
    }
    ~RoomWorld()
    {
        Room_SetCurrent(nullptr);
        delete room;
        Instance_Reset();
        Background_FreeAll();
        GC_CollectAll();
    }
    CRoom* room;
};

// 5,000 instances taken off their layers and placed again by depth, over
// state.range(0) distinct depths (one dynamic layer each).
void BM_DepthPlacement5000(benchmark::State& state)
{
    RoomWorld w;
    const int32_t depths = static_cast<int32_t>(state.range(0));
    std::vector<CInstance*> all;
    for (int32_t i = 0; i < 5000; ++i)
        all.push_back(w.room->CreateInstanceAtDepth(0, 0, static_cast<float>((i * 7919) % depths), 0));
    for (auto _ : state) {
        for (CInstance* inst : all) CLayerManager::RemoveInstance(w.room, inst);
        for (CInstance* inst : all) CLayerManager::AddInstance(w.room, inst);
    }
    state.counters["layers"] = w.room->layers.count;
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_DepthPlacement5000)->Arg(100)->Arg(5000)->Unit(benchmark::kMillisecond);

// Depth changes applied by the frame's flush: every instance moves to the
// next depth (its layer moves or merges, or it is placed again).
void BM_DepthChanges5000(benchmark::State& state)
{
    RoomWorld w;
    std::vector<CInstance*> all;
    for (int32_t i = 0; i < 5000; ++i) all.push_back(w.room->CreateInstanceAtDepth(0, 0, float(i % 100), 0));
    int32_t shift = 0;
    for (auto _ : state) {
        shift = (shift + 37) % 100;
        for (size_t i = 0; i < all.size(); ++i) {
            all[i]->depth = static_cast<float>((static_cast<int32_t>(i) + shift) % 100);
            DepthChange_Add(all[i]);
        }
        Layer_ApplyPendingMoves();
    }
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_DepthChanges5000)->Unit(benchmark::kMillisecond);

// The sweep over 100,000 instances of which state.range(0) are marked for
// deletion (above 250 the collision trees are dropped and rebuilt once).
void BM_DeadSweep100k(benchmark::State& state)
{
    RoomWorld w;
    const int64_t marked = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<CInstance*> all;
        all.reserve(100000);
        for (int32_t i = 0; i < 100000; ++i) all.push_back(w.room->CreateInstanceAtDepth(0, 0, float(i % 16), 0));
        for (int64_t i = 0; i < marked; ++i) Instance_MarkForDeletion(all[static_cast<size_t>(i * 100000 / marked)]);
        state.ResumeTiming();
        w.room->RemoveDeadInstances(false);
        state.PauseTiming();
        w.room->ClearActiveInstances();
        GC_CollectAll();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DeadSweep100k)->Arg(0)->Arg(250)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(10);

// The frame's walk over 100 layers of 20 elements each (backgrounds,
// sprites, tilemaps, tiles and instances, one deactivated instance last):
// scrolling and animation, then the renderer's order (visible layers in
// depth order, elements up to the first deactivated instance).
void BM_LayerWalk100(benchmark::State& state)
{
    RoomWorld w;
    Background_Resize(1);
    auto* tileset = new CBackground();
    tileset->frameTime = 100000;
    tileset->framesPerTile = 4;
    Background_Set(0, tileset, "ts_bench");
    for (int32_t l = 0; l < 100; ++l) {
        CLayer* layer = CLayerManager::AddLayer(w.room, 1000 - l * 10, "layer");
        layer->hspeed = 0.5f;
        for (int32_t k = 0; k < 4; ++k) {
            auto* b = LayerElement_TakeAs<CBackgroundElement>(LAYER_ELEMENT_BACKGROUND);
            b->data = static_cast<BackgroundLayerData*>(MEM_ALLOC(sizeof(BackgroundLayerData)));
            *b->data = BackgroundLayerData{true, false, -1, false, false, 1, 1, false, 0xFFFFFF, 1, 0, 1, 1};
            CLayerManager::AddElementToLayer(w.room, layer, b, true);
            auto* s = LayerElement_TakeAs<CSpriteElement>(LAYER_ELEMENT_SPRITE);
            CLayerManager::AddElementToLayer(w.room, layer, s, true);
            auto* t = LayerElement_TakeAs<CTilemapElement>(LAYER_ELEMENT_TILEMAP);
            t->tileset = 0;
            CLayerManager::AddElementToLayer(w.room, layer, t, true);
            auto* tile = LayerElement_TakeAs<CTileElement>(LAYER_ELEMENT_TILE);
            CLayerManager::AddElementToLayer(w.room, layer, tile, true);
        }
        for (int32_t k = 0; k < 3; ++k) w.room->CreateInstanceOnLayer(0, 0, layer, 0);
        CInstance* asleep = w.room->CreateInstanceOnLayer(0, 0, layer, 0);
        asleep->instanceFlags |= INSTANCE_FLAG_DEACTIVATED;
    }
    w.room->UpdateActiveLists();

    std::vector<int64_t> frames;
    frames.reserve(1 << 22);
    int64_t drawn = 0;
    // Warm-up frame, then count what steady frames allocate.
    w.room->UpdateLayerAnimation();
    const int64_t allocsBefore = s_roomBenchAllocs.load();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        w.room->UpdateLayerAnimation();
        for (const CLayer* l = w.room->layers.head; l; l = l->next) {
            if (!l->visible) continue;
            for (const CLayerElement* e = l->elements.head; e; e = e->next) {
                if (e->kind == LAYER_ELEMENT_INSTANCE) {
                    const CInstance* inst = static_cast<const CInstanceElement*>(e)->instance;
                    if (inst && (inst->instanceFlags & INSTANCE_FLAG_DEACTIVATED)) break;
                }
                ++drawn;
            }
        }
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
        if (frames.size() < frames.capacity()) frames.push_back(ns.count());
    }
    const int64_t allocs = s_roomBenchAllocs.load() - allocsBefore;
    benchmark::DoNotOptimize(drawn);
    std::sort(frames.begin(), frames.end());
    if (!frames.empty()) {
        state.counters["worst_ns"] = static_cast<double>(SortedPercentile(frames, 100));
        state.counters["p99_ns"] = static_cast<double>(SortedPercentile(frames, 99));
    }
    state.counters["allocs_per_frame"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
    if (allocs != 0) state.SkipWithError("a steady frame allocated");
    state.counters["elements_drawn"] = static_cast<double>(drawn) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LayerWalk100)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

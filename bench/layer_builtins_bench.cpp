// The layer builtins through the builtin call: reading and writing the
// 1,000,000 cells of a 1000 x 1000 tilemap with tilemap_get and tilemap_set,
// and layer_get_all_elements on a layer with 10,000 elements.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/builtin.h"
#include "core/gc.h"
#include "core/value.h"
#include "platform/console.h"
#include "platform/main_thread.h"
#include "world/background.h"
#include "world/instance.h"
#include "world/layer.h"
#include "world/layer_builtins.h"
#include "world/layer_placement.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/world.h"

namespace
{

// A current room with one layer and the layer builtins registered.
struct LayerBenchWorld {
    LayerBenchWorld()
    {
        Thread_MarkMainThread();
        World_Install();
        GC_Init();
        GC_SetMultithreaded(false);
        g_ConsoleSettings.stdoutOff = true;
        int id;
        // The benchmark library enters a benchmark function several times per process and each
        // entry builds a new world, so the builtins are registered only while a known name does
        // not resolve yet.
        if (!Code_FunctionIdByName("layer_get_id", &id)) Layers_RegisterBuiltins();
        Layers_InitPools();
        room = new CRoom();
        Room_SetCurrent(room);
        layer = CLayerManager::AddLayer(room, 0, "bench");
        auto* set = new CBackground();
        set->tileWidth = set->tileHeight = 16;
        // The tilemap benchmark writes tile values 0 to 998, which stay below this count.
        set->tileCount = 1000;
        Background_Resize(1);
        Background_Set(0, set, "ts_bench");
    }
    ~LayerBenchWorld()
    {
        // The room stops being current before it is deleted, so the current-room setting does not
        // point at freed memory during the rest of the teardown.
        Room_SetCurrent(nullptr);
        delete room;
        Instance_Reset();
        Background_FreeAll();
        GC_CollectAll();
    }
    int Builtin(const char* name)
    {
        int id = -1;
        Code_FunctionIdByName(name, &id);
        return id;
    }
    CRoom* room;
    CLayer* layer;
};

void BM_TilemapCells1M(benchmark::State& state)
{
    LayerBenchWorld w;
    const bool write = state.range(0) != 0;
    RValue result;
    RValue_InitUndefined(&result);
    RValue args[6];
    RValue* ptrs[6];
    // The pointers are set up once; later calls see new arguments because the values in args are
    // rewritten in place.
    for (int i = 0; i < 6; ++i) {
        args[i].flags = 0;
        RValue_InitReal(&args[i], 0);
        ptrs[i] = &args[i];
    }
    // layer_tilemap_create ("bench", 0, 0, 0, 1000, 1000)
    RValue_InitString(&args[0], "bench");
    // Arguments 1 to 3 keep the zeros from the loop above; the last of them picks the tileset that
    // the world stored at index 0.
    RValue_InitReal(&args[4], 1000);
    RValue_InitReal(&args[5], 1000);
    VM_CallBuiltin(nullptr, nullptr, result, 6, w.Builtin("layer_tilemap_create"), ptrs);
    const int32_t map = RValue_RefIndex(&result);
    // The layer name is released before its slot is reused for the tilemap's index, which stays
    // the first argument of every call below.
    RValue_FreeIfRef(&args[0]);
    RValue_InitReal(&args[0], map);
    // Both ids are looked up before the timed loop, so the figures leave out the search by name.
    const int get = w.Builtin("tilemap_get"), set = w.Builtin("tilemap_set");
    double sum = 0;
    for (auto _ : state) {
        for (int32_t y = 0; y < 1000; ++y)
            for (int32_t x = 0; x < 1000; ++x) {
                if (write) {
                    // A write puts the tile value ahead of the coordinates, so x and y sit one
                    // slot later than in a read. The value varies by cell: x = 998, y = 0 gives
                    // 998, and x = 999, y = 0 wraps to 0.
                    RValue_AssignReal(&args[1], (x + y) % 999);
                    RValue_AssignReal(&args[2], x);
                    RValue_AssignReal(&args[3], y);
                    VM_CallBuiltin(nullptr, nullptr, result, 4, set, ptrs);
                } else {
                    RValue_AssignReal(&args[1], x);
                    RValue_AssignReal(&args[2], y);
                    VM_CallBuiltin(nullptr, nullptr, result, 3, get, ptrs);
                    sum += RValue_AsReal(&result);
                }
            }
    }
    // Using the sum keeps the compiler from dropping the additions; in a write run it stays 0.
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_TilemapCells1M)->ArgName("write")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LayerGetAllElements10000(benchmark::State& state)
{
    LayerBenchWorld w;
    // The layer is filled before timing starts, so only the listing call is measured.
    for (int32_t i = 0; i < 10000; ++i)
        CLayerManager::AddElementToLayer(w.room, w.layer, LayerElement_Take(LAYER_ELEMENT_SPRITE), false);
    RValue result;
    RValue_InitUndefined(&result);
    RValue arg;
    arg.flags = 0;
    RValue_InitReal(&arg, w.layer->id);
    RValue* ptrs[1] = {&arg};
    const int all = w.Builtin("layer_get_all_elements");
    for (auto _ : state) {
        VM_CallBuiltin(nullptr, nullptr, result, 1, all, ptrs);
        benchmark::DoNotOptimize(result.arr);
    }
    // Releases what the last call left in result, before w's destructor runs the full collection.
    RValue_FreeIfRef(&result);
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_LayerGetAllElements10000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

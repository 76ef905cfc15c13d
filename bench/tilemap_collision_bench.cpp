// Tilemap collision tests on a 1000 x 1000 map of 16 x 16 tiles, one tile in
// three solid, every orientation: small rectangles, lines and placed instances,
// with and without the tile set's precise mask (what place_meeting and the
// collision builtins ask of a tilemap).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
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
#include "world/sprites.h"
#include "../tests/world/sprite_fixture.h"
#include "world/tilemap_collision.h"
#include "world/world.h"

namespace
{

const uint32_t kBenchFrames[] = {0, 1, 2, 3};

struct TilemapBenchWorld {
    explicit TilemapBenchWorld(bool precise)
    {
        Thread_MarkMainThread();
        World_Install();
        GC_Init();
        GC_SetMultithreaded(false);
        g_ConsoleSettings.stdoutOff = true;
        Layers_InitPools();
        room = new CRoom();
        Room_SetCurrent(room);
        CLayer* layer = CLayerManager::AddLayer(room, 0, "bench");
        // The tile set image: four 16 x 16 tiles side by side, each a checker.
        TestSprite_Define(0, 64, 16, 0, 0, 1);
        std::vector<uint8_t> bits(8 * 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 64; ++x)
                if ((x / 4 + y / 4) % 2) bits[size_t(y * 8 + x / 8)] |= uint8_t(0x80 >> (x % 8));
        TestSprite_SetCollision(0, precise ? 1 : 0, bits.data());
        TestSprite_Define(1, 32, 32, 16, 16, 1);
        TestSprite_SetCollision(1, precise ? 1 : 0, std::vector<uint8_t>(4 * 32, 0x5A).data());
        auto* set = new CBackground();
        set->tileWidth = set->tileHeight = 16;
        set->tileCount = 4;
        set->framesPerTile = 1;
        set->tileTable = reinterpret_cast<const uint8_t*>(kBenchFrames);
        set->collisionSprite = 0;
        Background_Resize(1);
        Background_Set(0, set, "ts_bench");
        auto* t = LayerElement_TakeAs<CTilemapElement>(LAYER_ELEMENT_TILEMAP);
        t->tileset = 0;
        t->width = t->height = 1000;
        t->cells = static_cast<uint32_t*>(MEM_ALLOC(sizeof(uint32_t) * 1000000));
        std::mt19937 rng(3);
        for (int32_t k = 0; k < 1000000; ++k)
            t->cells[k] = rng() % 3 == 0 ? (1 + rng() % 3) | (uint32_t(rng()) & 0x70000000u) : 0;
        id = CLayerManager::AddElementToLayer(room, layer, t, true);
        inst = Instance_Create(0, 0, -1);
        inst->sprite_index = 1;
        for (int k = 0; k < 4096; ++k) points.push_back({float(rng() % 15900), float(rng() % 15900)});
    }
    ~TilemapBenchWorld()
    {
        Room_SetCurrent(nullptr);
        delete room;
        Instance_Reset();
        Sprite_FreeAll();
        Background_FreeAll();
        GC_CollectAll();
    }
    CRoom* room;
    int32_t id;
    CInstance* inst;
    struct Point {
        float x, y;
    };
    std::vector<Point> points;
};

// One shape per call at points over the whole map: a 24 x 24 rectangle, a
// 60 x 35 line, or the 32 x 32 instance placed there.
void BM_TilemapShape(benchmark::State& state)
{
    TilemapBenchWorld w(state.range(1) != 0);
    const auto kind = static_cast<int32_t>(state.range(0));
    const float dx = kind == TILEMAP_SHAPE_LINE ? 60 : 24, dy = kind == TILEMAP_SHAPE_LINE ? 35 : 24;
    size_t k = 0, hits = 0;
    for (auto _ : state) {
        const auto p = w.points[k++ & 4095];
        hits += Tilemap_Collides(TilemapShape{kind, p.x, p.y, p.x + dx, p.y + dy, w.inst, true}, w.id);
    }
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_TilemapShape)
    ->ArgNames({"shape", "precise"})
    ->ArgsProduct({{TILEMAP_SHAPE_RECTANGLE, TILEMAP_SHAPE_LINE, TILEMAP_SHAPE_INSTANCE}, {0, 1}});

} // namespace

BENCHMARK_MAIN();

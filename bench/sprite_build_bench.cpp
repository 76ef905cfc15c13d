// Sprites built and drawn at run time: a nine-slice sprite drawn with its
// tiled geometry cached (and stretch-only, built every draw), sprite_add's
// load of a 1024 x 1024 PNG (decode, frames, texture, box and masks), and a
// script primitive of 1,000 vertices from begin to end. Drawing goes off
// screen, so the CPU side is what is measured.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "datafile/texture_blobs.h"
#include "draw/draw_state.h"
#include "draw/script_primitives.h"
#include "draw/sprite_build.h"
#include "draw/sprite_draw.h"
#include "gfx/texture_page.h"
#include "gfx_stage.h"
#include "world/sprites.h"

namespace {

// The device's work on the batch is not what is measured here.
template <typename F>
void Unmeasured(benchmark::State& state, F&& f)
{
    state.PauseTiming();
    f();
    state.ResumeTiming();
}

// A 32 x 32 sprite on its own page with 8-pixel slices in the given mode.
void NineSliceSprite(CSprite& s, int32_t mode)
{
    std::vector<uint8_t> px(32 * 32 * 4, 200);
    SpriteBuild_LoadFromPixels(&s, px.data(), 32, 32, 1, 0, false, false, 0, 0, true);
    s.nineSlice = SpriteNineSlice{true, 8, 8, 8, 8, {mode, mode, mode, mode, mode}};
}

void BM_NineSliceDraw(benchmark::State& state)
{
    Stage stage(64, 64, 1);
    CSprite s;
    NineSliceSprite(s, int32_t(state.range(0)));
    int32_t n = 0;
    for (auto _ : state) {
        SpriteDraw_Ext(&s, 0, -100000.0f, 0, 3, 2, 0, 0xFFFFFF, 1);
        if (++n % 32 == 0) Unmeasured(state, [] { GR_VertexBatch_Flush(); });
    }
    GR_VertexBatch_Flush();
}
// 0: stretch only (nine quads each draw); 1: repeat (cached tiles).
BENCHMARK(BM_NineSliceDraw)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

void BM_SpriteAddPng1024(benchmark::State& state)
{
    Stage stage(64, 64, 1);
    std::vector<uint8_t> rgba(1024 * 1024 * 4);
    uint32_t seed = 7;
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    const std::vector<uint8_t> png = DataFile::PngBlob(1024, 1024, rgba);
    for (auto _ : state) {
        CSprite s;
        benchmark::DoNotOptimize(SpriteBuild_LoadFromData(&s, png.data(), png.size(), 1, 1, true, false, 0, 0, false));
    }
}
BENCHMARK(BM_SpriteAddPng1024)->Unit(benchmark::kMillisecond);

void BM_Primitive1000(benchmark::State& state)
{
    Stage stage(64, 64, 1);
    int32_t n = 0;
    for (auto _ : state) {
        Draw_PrimitiveBegin(4, -1);
        for (int32_t i = 0; i < 1000; ++i) Draw_VertexColour(-100000.0f + float(i % 17), float(i % 29), 0xFFFFFF, 1);
        Draw_PrimitiveEnd();
        if (++n % 16 == 0) Unmeasured(state, [] { GR_VertexBatch_Flush(); });
    }
    GR_VertexBatch_Flush();
}
BENCHMARK(BM_Primitive1000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

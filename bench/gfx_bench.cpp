// Drawing speed of the software device through the graphics layer:
// alpha-blended textured quads and untextured rectangles (pixels per second
// on one render thread), a 1280 x 720 frame of sprites with three times
// overdraw (on one and on four render threads, with the 99th percentile, the
// worst frame and the heap allocations of a steady frame), and the vertex
// batch's cost per quad for 20,000 quads on one texture and alternating
// between two. Every benchmark draws one untimed frame first, so the stores
// of the device have grown before the timing starts.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "gfx/display.h"
#include "gfx/frame.h"
#include "gfx/render_state.h"
#include "gfx/texture.h"
#include "gfx/vertex_batch.h"
#include "gpu/device.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/main_thread.h"
#include "runner/frame_tick.h"
#include "alloc_counter.h"
#include "gfx_stage.h"
#include "timed_iterations.h"

namespace {

struct V16 {
    float x, y, z;
    uint32_t colour;
};

void Rectangle(float x, float y, float w, float h, uint32_t colour)
{
    V16* v = static_cast<V16*>(GR_VertexBatch_Reserve(PR_TRIANGLELIST, nullptr, VF_POSITION_COLOUR, 6));
    const V16 a{x, y, 0, colour}, b{x + w, y, 0, colour}, c{x, y + h, 0, colour}, d{x + w, y + h, 0, colour};
    v[0] = a, v[1] = b, v[2] = c, v[3] = c, v[4] = b, v[5] = d;
}

// Alpha-blended textured quads of side n at 1:1 scale, one render thread.
void BM_AlphaBlendedQuads(benchmark::State& state)
{
    const int32_t side = int32_t(state.range(0));
    Stage stage(1280, 720, 1);
    GRTexture* t = SpriteTexture(side, 3);
    const int perFrame = std::max(1, (1280 * 720 * 2) / (side * side));
    auto frame = [&]() {
        for (int i = 0; i < perFrame; ++i) {
            const float x = float((i * 37) % (1280 - side)), y = float((i * 53) % (720 - side));
            Sprite(t, x, y, float(side));
        }
        GR_VertexBatch_Flush();
        GR_D3D_Context->Flush();
        GR_VertexBatch_EndFrame();
    };
    frame();
    int64_t pixels = 0;
    for (auto _ : state) {
        frame();
        pixels += int64_t(perFrame) * side * side;
    }
    state.counters["Gpx/s"] = benchmark::Counter(double(pixels) / 1e9, benchmark::Counter::kIsRate);
    GR_Texture_Release(t);
}
BENCHMARK(BM_AlphaBlendedQuads)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

// Untextured, alpha-blended rectangles, one render thread.
void BM_Rectangles(benchmark::State& state)
{
    Stage stage(1280, 720, 1);
    auto frame = []() {
        for (int i = 0; i < 200; ++i)
            Rectangle(float((i * 37) % 1000), float((i * 53) % 500), 200, 100, 0x80336699u + uint32_t(i));
        GR_VertexBatch_Flush();
        GR_D3D_Context->Flush();
        GR_VertexBatch_EndFrame();
    };
    frame();
    int64_t pixels = 0;
    for (auto _ : state) {
        frame();
        pixels += 200 * 200 * 100;
    }
    state.counters["Gpx/s"] = benchmark::Counter(double(pixels) / 1e9, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Rectangles)->Unit(benchmark::kMillisecond);

// A whole 1280 x 720 frame: clear, three layers of 64 x 64 sprites covering
// the screen (3x overdraw), the blit to the back buffer and the present.
void BM_Frame720pOverdraw3(benchmark::State& state)
{
    Stage stage(1280, 720, int(state.range(0)));
    GRTexture* tex[2] = {SpriteTexture(64, 5), SpriteTexture(64, 9)};
    GR_EndFrame(false);
    auto frame = [&]() {
        GR_BeginFrame();
        GR_Clear(0xFF000000u, 1.0f, 0, 1);
        for (int layer = 0; layer < 3; ++layer)
            for (int y = 0; y < 720; y += 64)
                for (int x = 0; x < 1280; x += 64) Sprite(tex[layer & 1], float(x + layer * 7), float(y + layer * 5), 64);
        GR_EndFrame(true);
    };
    frame();
    TimedIterations(state, frame);
    // Heap allocations of steady frames (outside the timing, whose own list grows).
    const int64_t before = g_benchAllocations.load();
    for (int i = 0; i < 20; ++i) frame();
    state.counters["allocs/frame"] = double(g_benchAllocations.load() - before) / 20;
    GR_BeginFrame();
    GR_Texture_Release(tex[0]);
    GR_Texture_Release(tex[1]);
}
BENCHMARK(BM_Frame720pOverdraw3)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The vertex batch alone: 20,000 small quads per frame (reserve, write,
// flush into the ring, draw), on one texture or alternating between two.
void BM_BatchQuads(benchmark::State& state)
{
    const bool alternate = state.range(0) != 0;
    Stage stage(1280, 720, 1);
    GRTexture* tex[2] = {SpriteTexture(4, 1), SpriteTexture(4, 2)};
    // Off-screen quads: the batch, set-up and culling are measured, not pixels.
    auto frame = [&]() {
        for (int i = 0; i < 20000; ++i) Sprite(tex[alternate ? (i & 1) : 0], -100.0f, -100.0f, 4);
        GR_VertexBatch_Flush();
        GR_D3D_Context->Flush();
        GR_VertexBatch_EndFrame();
    };
    frame();
    for (auto _ : state) frame();
    state.counters["ns/quad"] =
        benchmark::Counter(double(state.iterations()) * 20000, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    GR_Texture_Release(tex[0]);
    GR_Texture_Release(tex[1]);
}
BENCHMARK(BM_BatchQuads)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// Sprite blending against what a user would compare it with, on the same work
// in one process: this runtime (graphics layer into the software device, one
// render thread), SDL2's software renderer (SDL_CreateSoftwareRenderer on an
// SDL surface, blend mode BLEND) and pixman (OVER, premultiplied). The whole
// process is pinned to one core and the three take turns, so that each turn
// of one side runs under the same load as its neighbours of the others; each
// turn is timed by the thread's processor time, which leaves out the time
// other processes take on a shared core.
// Rows: 64 x 64 quads over the target twice, a 720p frame of three layers,
// and small sprites of 4 x 4 to 64 x 64 (10,000 a turn, 100,000 at 4 x 4).
// Counters: medians, 99th percentiles and worst of the turns (ms), pixels per second
// from the medians, and the medians of each iteration's ratios hv/sdl and
// hv/pixman (the runtime's time over the reference's: below 1 it is faster);
// for the frame also the runtime's blit and present alone (hv_fixed_ms) and
// hv_draw/pixman, the ratio without them.
// Release build: cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release
//   && cmake --build build-rel -j2 --target bench_sprite_compare
//   && build-rel/bench/bench_sprite_compare
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <pixman.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "gfx/frame.h"
#include "gfx/texture.h"
#include "gfx/vertex_batch.h"
#include "gfx_stage.h"
#include "paired_runs.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720, kSide = 64;

// The work of a turn: side x side sprites at whole-pixel positions, after a
// clear or not.
struct Work {
    bool clear = false;
    int side = kSide;
    std::vector<SDL_Point> at;
};

// perFrame 64 x 64 quads spread over the target, twice its area in all.
Work ScatteredQuads()
{
    Work w;
    const int perFrame = (kWidth * kHeight * 2) / (kSide * kSide);
    for (int i = 0; i < perFrame; ++i) w.at.push_back({(i * 37) % (kWidth - kSide), (i * 53) % (kHeight - kSide)});
    return w;
}

// count side x side quads spread over the target (the small-sprite rows).
Work SmallSprites(int side, int count)
{
    Work w;
    w.side = side;
    for (int i = 0; i < count; ++i) w.at.push_back({(i * 37) % (kWidth - side), (i * 53) % (kHeight - side)});
    return w;
}

// A cleared 1280 x 720 frame covered three times by 64 x 64 quads.
Work OverdrawFrame()
{
    Work w;
    w.clear = true;
    for (int layer = 0; layer < 3; ++layer)
        for (int y = 0; y < kHeight; y += kSide)
            for (int x = 0; x < kWidth; x += kSide) w.at.push_back({x + layer * 7, y + layer * 5});
    return w;
}

// The texture's bytes (red, green, blue, alpha) as 0xAARRGGBB words,
// premultiplied or not.
std::vector<uint32_t> Argb(const GRTexture* t, bool premultiply)
{
    std::vector<uint32_t> out(size_t(t->width) * size_t(t->height));
    for (size_t i = 0; i < out.size(); ++i) {
        const uint8_t* p = t->pixels.data() + i * 4;
        uint32_t r = p[0], g = p[1], b = p[2];
        const uint32_t a = p[3];
        if (premultiply) r = (r * a + 127) / 255, g = (g * a + 127) / 255, b = (b * a + 127) / 255;
        out[i] = a << 24 | r << 16 | g << 8 | b;
    }
    return out;
}

class SdlSide {
public:
    SdlSide(const std::vector<uint32_t>& argb, int side)
    {
        target_ = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_ARGB8888);
        if (target_) renderer_ = SDL_CreateSoftwareRenderer(target_);
        if (renderer_)
            texture_ =
                SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, side, side);
        if (texture_) {
            SDL_UpdateTexture(texture_, nullptr, argb.data(), side * 4);
            SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_BLEND);
        }
    }
    ~SdlSide()
    {
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (target_) SDL_FreeSurface(target_);
    }
    bool Ready() const { return texture_ != nullptr; }
    void Run(const Work& w)
    {
        if (w.clear) {
            SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
            SDL_RenderClear(renderer_);
        }
        for (const SDL_Point& p : w.at) {
            const SDL_Rect dst{p.x, p.y, w.side, w.side};
            SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
        }
        SDL_RenderFlush(renderer_);
    }

private:
    SDL_Surface* target_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
};

class PixmanSide {
public:
    PixmanSide(std::vector<uint32_t> premultiplied, int side)
        : texels_(std::move(premultiplied)), pixels_(size_t(kWidth) * kHeight)
    {
        source_ = pixman_image_create_bits(PIXMAN_a8r8g8b8, side, side, texels_.data(), side * 4);
        target_ = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, pixels_.data(), kWidth * 4);
    }
    ~PixmanSide()
    {
        if (source_) pixman_image_unref(source_);
        if (target_) pixman_image_unref(target_);
    }
    bool Ready() const { return source_ && target_; }
    void Run(const Work& w)
    {
        if (w.clear) pixman_fill(pixels_.data(), kWidth, 32, 0, 0, kWidth, kHeight, 0xFF000000u);
        for (const SDL_Point& p : w.at)
            pixman_image_composite32(PIXMAN_OP_OVER, source_, nullptr, target_, 0, 0, 0, 0, p.x, p.y, w.side, w.side);
    }

private:
    std::vector<uint32_t> texels_, pixels_;
    pixman_image_t* source_ = nullptr;
    pixman_image_t* target_ = nullptr;
};

// The runtime's turn: the quads through the vertex batch, flushed; a frame
// also begins with the clear and ends with the blit and the present, which
// the references have no counterpart of: their time (the frame's fixed
// cost) is also kept apart in fixedMs.
void RunRuntime(GRTexture* t, const Work& w, double* fixedMs)
{
    if (w.clear) {
        GR_BeginFrame();
        GR_Clear(0xFF000000u, 1.0f, 0, 1);
    }
    for (const SDL_Point& p : w.at) Sprite(t, float(p.x), float(p.y), float(w.side));
    if (w.clear) {
        GR_D3D_EndScene(); // the quads drawn, so that what follows is the blit and the present alone
        GR_D3D_Context->Flush();
        *fixedMs = CpuMicrosecondsOf([] { GR_EndFrame(true); }) / 1000;
        return;
    }
    GR_VertexBatch_Flush();
    GR_D3D_Context->Flush();
    GR_VertexBatch_EndFrame();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
double P99(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() * 99 / 100];
}

// The three sides in turns (the order rotating each iteration); the manual
// time is the runtime's.
void Compare(benchmark::State& state, const Work& w, bool halfTransparent)
{
    PinToOneCore();
    Stage stage(kWidth, kHeight, 1);
    GRTexture* t = SpriteTexture(w.side, 5, halfTransparent);
    if (w.clear) GR_EndFrame(false);
    SdlSide sdl(Argb(t, false), w.side);
    PixmanSide pixman(Argb(t, true), w.side);
    if (!sdl.Ready() || !pixman.Ready()) {
        state.SkipWithError("SDL2's software renderer or pixman could not start");
        GR_Texture_Release(t);
        return;
    }
    double fixedMs = 0;
    std::vector<double> fixed;
    const std::function<void()> sides[3] = {[&] { RunRuntime(t, w, &fixedMs); }, [&] { sdl.Run(w); },
                                            [&] { pixman.Run(w); }};
    for (const auto& side : sides) side(); // the stores grow before timing
    std::vector<double> ms[3];
    int turn = 0;
    for (auto _ : state) {
        for (int k = 0; k < 3; ++k) {
            const int s = (turn + k) % 3;
            ms[s].push_back(CpuMicrosecondsOf(sides[s]) / 1000);
        }
        if (w.clear) fixed.push_back(fixedMs);
        state.SetIterationTime(ms[0].back() / 1000);
        ++turn;
    }
    const char* names[3] = {"hv", "sdl", "pixman"};
    double median[3];
    for (int s = 0; s < 3; ++s) {
        median[s] = Median(ms[s]);
        state.counters[std::string(names[s]) + "_ms"] = median[s];
        state.counters[std::string(names[s]) + "_p99_ms"] = P99(ms[s]);
        state.counters[std::string(names[s]) + "_worst_ms"] = *std::max_element(ms[s].begin(), ms[s].end());
        if (!w.clear)
            state.counters[std::string(names[s]) + "_Gpx/s"] =
                double(w.at.size()) * w.side * w.side / (median[s] * 1e6);
    }
    // Ratios of each iteration's turns, whose median follows the load less
    // than the ratio of the medians does.
    std::vector<double> overSdl, overPixman;
    for (size_t i = 0; i < ms[0].size(); ++i) {
        overSdl.push_back(ms[0][i] / ms[1][i]);
        overPixman.push_back(ms[0][i] / ms[2][i]);
    }
    state.counters["hv/sdl"] = Median(overSdl);
    state.counters["hv/pixman"] = Median(overPixman);
    if (w.clear) {
        // The same without the blit and the present (the references present nothing).
        std::vector<double> drawOverPixman;
        for (size_t i = 0; i < fixed.size(); ++i) drawOverPixman.push_back((ms[0][i] - fixed[i]) / ms[2][i]);
        state.counters["hv_fixed_ms"] = Median(fixed);
        state.counters["hv_fixed_p99_ms"] = P99(fixed);
        state.counters["hv_draw/pixman"] = Median(drawOverPixman);
    }
    if (w.clear) GR_BeginFrame();
    GR_Texture_Release(t);
}

// 64 x 64 quads with mostly opaque texels, twice the target's area per turn.
void BM_MostlyOpaqueQuads(benchmark::State& state) { Compare(state, ScatteredQuads(), false); }
BENCHMARK(BM_MostlyOpaqueQuads)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A 1280 x 720 frame: clear, three layers of such quads, (for the runtime)
// the blit and the present.
void BM_Frame720pOverdraw3(benchmark::State& state) { Compare(state, OverdrawFrame(), false); }
BENCHMARK(BM_Frame720pOverdraw3)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// 64 x 64 quads whose texels are all half transparent (alpha 128).
void BM_HalfTransparentQuads(benchmark::State& state) { Compare(state, ScatteredQuads(), true); }
BENCHMARK(BM_HalfTransparentQuads)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Small sprites: side x side quads (the argument), mostly opaque with soft
// edges, 100,000 of 4 x 4 and 10,000 of the larger sizes a turn.
void BM_SmallSprites(benchmark::State& state)
{
    const int side = int(state.range(0));
    Compare(state, SmallSprites(side, side == 4 ? 100000 : 10000), false);
}
BENCHMARK(BM_SmallSprites)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Arg(32)
    ->Arg(64)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

} // namespace

BENCHMARK_MAIN();

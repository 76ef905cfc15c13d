// The precise sprite tests and the mask build: two 64 x 64 sprites that
// overlap with no solid pixel in common (the test looks at every sample),
// unrotated (aligned, and shifted by 14 pixels so that no mask byte lines
// up, upright or mirrored) and rotated (a half turn in both modes, and 30
// degrees in both modes, where no mask row lines up with a room row); the masks
// of a 256 x 256 sprite of 16 frames built from their pixels. The precise
// tests run paired with the sample-by-sample path on one core ("ours" the
// test as the game calls it, "ref" byPixel): medians, 99th percentiles,
// worst and ratios.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "paired_runs.h"
#include "world/sprites.h"

namespace {

// A 64 x 64 sprite whose odd (or even) columns are solid.
std::unique_ptr<CSprite> Striped(bool odd)
{
    auto s = std::make_unique<CSprite>();
    s->width = s->height = 64, s->frameCount = 1, s->xOrigin = s->yOrigin = 32;
    s->bbox[2] = s->bbox[3] = 63;
    std::vector<uint32_t> px(64 * 64);
    for (int i = 0; i < 64 * 64; ++i) px[size_t(i)] = ((i % 64) % 2 == int(odd)) ? 0xFF000000u : 0;
    const uint32_t* frames[] = {px.data()};
    s->BuildMasksFromPixels(frames, true, 0, 0);
    return s;
}

// Args: angle, b's shift right (even: the stripes stay apart), compatibility
// mode, b mirrored (its stripes then chosen to stay apart from a's).
void PreciseCollision(benchmark::State& state)
{
    const float angle = float(state.range(0)), shift = float(state.range(1));
    const bool compat = state.range(2) != 0, mirrored = state.range(3) != 0;
    const auto a = Striped(false), b = Striped(!mirrored);
    const SpritePose pa{0, {-32, -32, 32, 32}, 0, 0, 1, 1, angle};
    const SpritePose pb{0, {shift - 32, -32, shift + 32, 32}, shift, 0, mirrored ? -1.0f : 1.0f, 1, angle};
    auto run = [&](bool byPixel) {
        const bool hit = compat ? a->PreciseCollisionCompat(pa, b.get(), pb, byPixel)
                                : a->PreciseCollision(pa, b.get(), pb, byPixel);
        benchmark::DoNotOptimize(hit);
    };
    PairedRuns(state, [&] { run(false); }, [&] { run(true); });
}
BENCHMARK(PreciseCollision)
    ->ArgNames({"angle", "shift", "compat", "mirrored"})
    ->Args({0, 0, 0, 0})
    ->Args({0, 14, 0, 0})
    ->Args({0, 14, 0, 1})
    ->Args({180, 0, 0, 0})
    ->Args({30, 0, 0, 0})
    ->Args({0, 0, 1, 0})
    ->Args({0, 14, 1, 0})
    ->Args({0, 14, 1, 1})
    ->Args({180, 0, 1, 0})
    ->Args({30, 0, 1, 0})
    ->Iterations(20000);

void BuildMasks(benchmark::State& state)
{
    CSprite s;
    s.width = s.height = 256, s.frameCount = 16;
    s.bbox[2] = s.bbox[3] = 255;
    std::vector<uint32_t> px(256 * 256 * 16);
    for (size_t i = 0; i < px.size(); ++i) px[i] = (i * 2654435761u) & 0xFF000000u;
    std::vector<const uint32_t*> frames;
    for (int f = 0; f < 16; ++f) frames.push_back(px.data() + size_t(f) * 256 * 256);
    for (auto _ : state) s.BuildMasksFromPixels(frames.data(), true, 0, 0);
}
BENCHMARK(BuildMasks)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// The precise sprite tests and the mask build: two 64 x 64 sprites that
// overlap wholly with no solid pixel in common (the test samples every
// centre), unrotated and rotated; the masks of a 256 x 256 sprite of 16
// frames built from their pixels.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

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

void PreciseCollision(benchmark::State& state)
{
    const auto a = Striped(false), b = Striped(true);
    const float angle = float(state.range(0));
    const SpritePose pa{0, {-32, -32, 32, 32}, 0, 0, 1, 1, angle}, pb{0, {-32, -32, 32, 32}, 0, 0, 1, 1, angle};
    for (auto _ : state) benchmark::DoNotOptimize(a->PreciseCollision(pa, b.get(), pb));
}
BENCHMARK(PreciseCollision)->Arg(0)->Arg(180);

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

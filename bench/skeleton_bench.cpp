// Skeleton sprites: 100 skeleton instances of 30 bones and 40 region
// attachments, each advanced one frame of a looping animation (every bone
// turning), per benchmark iteration (one game frame): /0 posed only, /1 also
// drawn into the vertex batch and flushed, so the software device's work on
// the 8,000 small triangles is in that figure; /2 posed and written into the
// batch, which is emptied after each skeleton instead of drawn (the
// skeleton's own drawing without the device's).
// The counter "allocations" is the heap blocks the timed frames took,
// "draws" the device draws of a frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "core/memory.h"
#include "draw/skeleton_block.h"
#include "draw/skeleton_draw.h"
#include "draw/skeleton_instance.h"
#include "draw/skeleton_sprite.h"
#include "gfx/texture_page.h"
#include "gfx/vertex_batch.h"
#include "gfx_stage.h"
#include "skeleton/skeleton_kit.h"
#include "world/sprites.h"

namespace {

constexpr int kBones = 30, kSlots = 40, kInstances = 100;

std::string BenchSkeletonJson()
{
    std::string bones = R"([{"name": "b0"})", slots = "[", skin = "{", turns = "{";
    for (int b = 1; b < kBones; ++b)
        bones += R"(, {"name": "b)" + std::to_string(b) + R"(", "parent": "b)" + std::to_string(b - 1) +
                 R"(", "x": 6, "rotation": 4})";
    for (int s = 0; s < kSlots; ++s) {
        const std::string n = std::to_string(s);
        slots += std::string(s ? ", " : "") + R"({"name": "s)" + n + R"(", "bone": "b)" + std::to_string(s % kBones) +
                 R"(", "attachment": "r"})";
        skin += std::string(s ? ", " : "") + R"("s)" + n + R"(": {"r": {"width": 4, "height": 4}})";
    }
    for (int b = 0; b < kBones; ++b)
        turns += std::string(b ? ", " : "") + R"("b)" + std::to_string(b) +
                 R"(": {"rotate": [{"time": 0, "value": 0}, {"time": 1, "value": 20}, {"time": 2, "value": 0}]})";
    return R"({"bones": )" + bones + "]" + R"(, "slots": )" + slots + "]" + R"(, "skins": [{"name": "default", "attachments": )" +
           skin + "}}]" + R"(, "animations": {"wave": {"bones": )" + turns + "}}}}";
}

void BM_SkeletonUpdateAndDraw(benchmark::State& state)
{
    Stage stage(640, 480, 1);
    std::vector<uint8_t> pixels(16 * 16 * 4, 200);
    const int32_t page = Texture_CreateFromData(16, 16, pixels.data(), pixels.size(), 6);
    CSprite sprite;
    sprite.kind = 2;
    sprite.playbackSpeed = 60;
    sprite.tpes = {TPE_Add(TexturePageEntry{0, 0, 16, 16, 0, 0, 16, 16, 16, 16, int16_t(page)})};
    SkeletonBlock block;
    block.format = 2;
    block.json = BenchSkeletonJson();
    block.atlas = "bench.png\nsize: 16,16\nr\n  bounds: 0,0,4,4\n";
    block.pages = {{16, 16, 0}};
    SkeletonSprite_LoadFromBlock(sprite, block);
    CSkeletonSprite* data = SkeletonSprite_Of(&sprite);
    if (!data) return state.SkipWithError("the bench skeleton did not load");
    spBone_setYDown(1);
    std::vector<std::unique_ptr<CSkeletonInstance>> skeletons;
    for (int i = 0; i < kInstances; ++i) skeletons.push_back(std::make_unique<CSkeletonInstance>(data));
    const bool draw = state.range(0) != 0, discard = state.range(0) == 2;
    float frame = 0;
    int64_t draws = 0;
    auto step = [&] {
        frame += 1;
        const int32_t batches = GR_VertexBatch_Stats().batches;
        for (int i = 0; i < kInstances; ++i) {
            CSkeletonInstance& k = *skeletons[size_t(i)];
            k.Update(frame + float(i % 7), float(40 + (i % 10) * 60), float(40 + (i / 10) * 44), 1, 1, 0, nullptr,
                     &sprite);
            if (draw) SkeletonDraw_Mesh(data, k.skeleton, 0xFFFFFF, 1, 0, k.skeleton->x, k.skeleton->y);
            if (discard) GR_VertexBatch_Unreserve(GR_VertexBatch_Stats().pending);
        }
        if (draw) GR_VertexBatch_Flush();
        draws = GR_VertexBatch_Stats().batches - batches;
    };
    for (int i = 0; i < 3; ++i) step();
    // Frame times for the worst frame and the 99th percentile (kept in
    // room made before the timed frames, which must not allocate).
    std::vector<double> times(size_t(1) << 16);
    size_t frames = 0;
    const int64_t before = g_benchAllocations.load() + MemoryManager::AllocationCount();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        step();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        if (frames < times.size()) times[frames++] = took.count();
    }
    state.counters["allocations"] = double(g_benchAllocations.load() + MemoryManager::AllocationCount() - before);
    state.counters["draws"] = double(draws);
    times.resize(frames);
    std::sort(times.begin(), times.end());
    state.counters["worst_ms"] = times.empty() ? 0 : times.back();
    state.counters["p99_ms"] = times.empty() ? 0 : times[std::min(times.size() - 1, times.size() * 99 / 100)];
    skeletons.clear();
    sprite.Clear();
    Texture_FreeAll();
}
BENCHMARK(BM_SkeletonUpdateAndDraw)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

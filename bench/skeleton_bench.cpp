// Skeleton sprites: 100 skeleton instances of 30 bones and 40 region
// attachments, each advanced one frame of a looping animation (every bone
// turning), per benchmark iteration (one game frame): /0 posed only, /1 also
// drawn into the vertex batch and flushed, so the software device's work on
// the 8,000 small triangles is in that figure.
// The counter "allocations" is the heap blocks the timed frames took.
#include <benchmark/benchmark.h>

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
    const bool draw = state.range(0) != 0;
    float frame = 0;
    auto step = [&] {
        frame += 1;
        for (int i = 0; i < kInstances; ++i) {
            CSkeletonInstance& k = *skeletons[size_t(i)];
            k.Update(frame + float(i % 7), float(40 + (i % 10) * 60), float(40 + (i / 10) * 44), 1, 1, 0, nullptr,
                     &sprite);
            if (draw) SkeletonDraw_Mesh(data, k.skeleton, 0xFFFFFF, 1, 0, k.skeleton->x, k.skeleton->y);
        }
        if (draw) GR_VertexBatch_Flush();
    };
    for (int i = 0; i < 3; ++i) step();
    const int64_t before = g_benchAllocations.load() + MemoryManager::AllocationCount();
    for (auto _ : state) step();
    state.counters["allocations"] = double(g_benchAllocations.load() + MemoryManager::AllocationCount() - before);
    skeletons.clear();
    sprite.Clear();
    Texture_FreeAll();
}
BENCHMARK(BM_SkeletonUpdateAndDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

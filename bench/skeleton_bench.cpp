// Skeleton sprites: 100 skeleton instances of a 60-bone skeleton with two IK
// chains (arms bent toward moving targets), a tail of eight bones following a
// path constraint, and two weighted meshes (the body over the spine, a cape
// over the tail) beside 30 region attachments, each advanced one frame of a
// looping animation with Bezier keys per benchmark iteration (one game frame).
// Each frame's posing and drawing are timed apart: "pose" is the update,
// apply, constraints and world transform of the 100 skeletons; "draw" writes
// their triangles into the vertex batch: /0 empties the batch after each
// skeleton instead of drawing it (the skeleton's own drawing, without the
// software device's), /1 also flushes it to the device each frame.
// Counters: the medians and 99th percentiles of the frames' pose and draw
// times (ms), "allocations" the heap blocks the timed frames took, "draws"
// the device draws of a frame.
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
#include "percentile.h"
#include "skeleton/skeleton_kit.h"
#include "world/sprites.h"

namespace {

constexpr int kInstances = 100;

std::string N(int value) { return std::to_string(value); }

// The skeleton: root; a 12-bone spine; per arm a shoulder, upper, lower and
// hand with an IK target under the root; an 8-bone tail on a path; the rest
// (to 60) small bones on the spine for the region attachments.
std::string BenchSkeletonJson()
{
    std::string bones = R"({"name": "root"})";
    auto bone = [&](const std::string& name, const std::string& parent, const std::string& rest) {
        bones += R"(, {"name": ")" + name + R"(", "parent": ")" + parent + "\"" + rest + "}";
    };
    int count = 1;
    for (int i = 0; i < 12; ++i, ++count) bone("s" + N(i), i ? "s" + N(i - 1) : "root", R"(, "x": 6, "rotation": 2, "length": 6)");
    for (const char* side : {"l", "r"}) {
        const std::string s = side;
        bone(s + "shoulder", "s9", R"(, "x": 3, "rotation": )" + std::string(s == "l" ? "100" : "-100"));
        bone(s + "upper", s + "shoulder", R"(, "x": 4, "length": 14)");
        bone(s + "lower", s + "upper", R"(, "x": 14, "length": 14)");
        bone(s + "hand", s + "lower", R"(, "x": 14, "length": 4)");
        bone(s + "target", "root", R"(, "x": )" + std::string(s == "l" ? "-20" : "20") + R"(, "y": 40)");
        count += 5;
    }
    for (int i = 0; i < 8; ++i, ++count) bone("t" + N(i), i ? "t" + N(i - 1) : "root", R"(, "x": 5, "length": 5)");
    const int leaves = 60 - count;
    for (int i = 0; i < leaves; ++i) bone("f" + N(i), "s" + N(i % 12), R"(, "x": 2, "rotation": )" + N(i * 17 % 90));
    // Slots: the body and cape meshes, 30 regions on the leaves and limbs, the rail.
    std::string slots = R"({"name": "rail", "bone": "root", "attachment": "rail"}, {"name": "body", "bone": "root", "attachment": "body"},
        {"name": "cape", "bone": "root", "attachment": "cape"})";
    std::string skin = R"("rail": {"rail": {"type": "path", "lengths": [60, 120], "vertexCount": 9,
        "vertices": [-10, 0, 0, 0, 10, -20, 30, -30, 50, -30, 70, -30, 80, -20, 90, 0, 100, 10]}})";
    // The body: two columns of vertices along the spine, each weighted to two neighbouring spine bones.
    std::string uvs, triangles, vertices;
    for (int i = 0; i < 12; ++i) {
        for (int side = 0; side < 2; ++side) {
            const int v = i * 2 + side;
            uvs += std::string(v ? ", " : "") + N(side) + ", " + std::to_string(i / 11.0);
            const int b = 1 + i, next = 1 + std::min(i + 1, 11);
            vertices += std::string(v ? ", " : "") + "2, " + N(b) + ", 0, " + N(side ? 4 : -4) + ", 0.6, " + N(next) + ", -6, " + N(side ? 4 : -4) + ", 0.4";
        }
        if (i < 11) triangles += std::string(i ? ", " : "") + N(i * 2) + ", " + N(i * 2 + 1) + ", " + N(i * 2 + 2) + ", " + N(i * 2 + 1) + ", " + N(i * 2 + 3) + ", " + N(i * 2 + 2);
    }
    skin += R"(, "body": {"body": {"type": "mesh", "path": "r", "hull": 24, "uvs": [)" + uvs + R"(], "triangles": [)" + triangles + R"(], "vertices": [)" + vertices + "]}}";
    // The cape: the same over the tail's first seven bones.
    uvs.clear(), triangles.clear(), vertices.clear();
    const int tailFirst = 1 + 12 + 10;
    for (int i = 0; i < 8; ++i) {
        for (int side = 0; side < 2; ++side) {
            const int v = i * 2 + side;
            uvs += std::string(v ? ", " : "") + N(side) + ", " + std::to_string(i / 7.0);
            const int b = tailFirst + i, next = tailFirst + std::min(i + 1, 7);
            vertices += std::string(v ? ", " : "") + "2, " + N(b) + ", 0, " + N(side ? 3 : -3) + ", 0.5, " + N(next) + ", -5, " + N(side ? 3 : -3) + ", 0.5";
        }
        if (i < 7) triangles += std::string(i ? ", " : "") + N(i * 2) + ", " + N(i * 2 + 1) + ", " + N(i * 2 + 2) + ", " + N(i * 2 + 1) + ", " + N(i * 2 + 3) + ", " + N(i * 2 + 2);
    }
    skin += R"(, "cape": {"cape": {"type": "mesh", "path": "r", "hull": 16, "uvs": [)" + uvs + R"(], "triangles": [)" + triangles + R"(], "vertices": [)" + vertices + "]}}";
    const char* limbs[] = {"lupper", "llower", "lhand", "rupper", "rlower", "rhand"};
    for (int i = 0; i < 30; ++i) {
        const std::string owner = i < 6 ? limbs[i] : "f" + N((i - 6) % leaves);
        slots += R"(, {"name": "r)" + N(i) + R"(", "bone": ")" + owner + R"(", "attachment": "r"})";
        skin += R"(, "r)" + N(i) + R"(": {"r": {"x": 3, "width": 6, "height": 4}})";
    }
    // The animation: spine and leaves turning with Bezier keys, targets moving, the tail riding its path.
    std::string keys;
    for (int i = 0; i < 12; ++i)
        keys += std::string(i ? ", " : "") + R"("s)" + N(i) + R"(": {"rotate": [{"value": 0, "curve": [0.3, 0, 0.6, 8]}, {"time": 1, "value": 8, "curve": [1.3, 8, 1.6, 0]}, {"time": 2, "value": 0}]})";
    for (int i = 0; i < leaves; ++i) keys += R"(, "f)" + N(i) + R"(": {"rotate": [{"value": 0}, {"time": 1, "value": 30}, {"time": 2, "value": 0}]})";
    for (const char* side : {"l", "r"})
        keys += std::string(R"(, ")") + side + R"(target": {"translate": [{"x": 0, "y": 0, "curve": [0.4, 0, 0.6, 10, 0.4, 0, 0.6, -6]}, {"time": 1, "x": 10, "y": -6}, {"time": 2, "x": 0, "y": 0}]})";
    return R"({"bones": [)" + bones + R"(], "slots": [)" + slots + R"(],
        "ik": [{"name": "larm", "bones": ["lupper", "llower"], "target": "ltarget"}, {"name": "rarm", "bones": ["rupper", "rlower"], "target": "rtarget", "bendPositive": false}],
        "path": [{"name": "tail", "bones": ["t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7"], "target": "rail", "rotateMode": "chain"}],
        "skins": [{"name": "default", "attachments": {)" + skin + R"(}}],
        "animations": {"wave": {"bones": {)" + keys + R"(}, "path": {"tail": {"position": [{"value": 0}, {"time": 1, "value": 0.3}, {"time": 2, "value": 0}]}}}}})";
}

void BM_SkeletonPoseAndDraw(benchmark::State& state)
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
    if (!data || data->skeletonData->bonesCount != 60) return state.SkipWithError(SkeletonSprite_LastError());
    spBone_setYDown(1);
    std::vector<std::unique_ptr<CSkeletonInstance>> skeletons;
    for (int i = 0; i < kInstances; ++i) skeletons.push_back(std::make_unique<CSkeletonInstance>(data));
    const bool flush = state.range(0) != 0;
    float frame = 0;
    int64_t draws = 0;
    double poseMs = 0, drawMs = 0;
    using Clock = std::chrono::steady_clock;
    auto step = [&] {
        frame += 1;
        const auto start = Clock::now();
        for (int i = 0; i < kInstances; ++i) {
            CSkeletonInstance& k = *skeletons[size_t(i)];
            k.Update(frame + float(i % 7), float(40 + (i % 10) * 60), float(60 + (i / 10) * 44), 1, 1, 0, nullptr, &sprite);
        }
        const auto posed = Clock::now();
        const int32_t batches = GR_VertexBatch_Stats().batches;
        for (int i = 0; i < kInstances; ++i) {
            CSkeletonInstance& k = *skeletons[size_t(i)];
            SkeletonDraw_Mesh(data, k.skeleton, 0xFFFFFF, 1, 0, k.skeleton->x, k.skeleton->y);
            if (!flush) GR_VertexBatch_Unreserve(GR_VertexBatch_Stats().pending);
        }
        if (flush) GR_VertexBatch_Flush();
        draws = GR_VertexBatch_Stats().batches - batches;
        poseMs = std::chrono::duration<double, std::milli>(posed - start).count();
        drawMs = std::chrono::duration<double, std::milli>(Clock::now() - posed).count();
    };
    for (int i = 0; i < 3; ++i) step();
    // Frame times kept in room made before the timed frames, which must not allocate.
    std::vector<double> poses(size_t(1) << 16), drawings(size_t(1) << 16);
    size_t frames = 0;
    const int64_t before = g_benchAllocations.load() + MemoryManager::AllocationCount();
    for (auto _ : state) {
        step();
        if (frames < poses.size()) poses[frames] = poseMs, drawings[frames++] = drawMs;
    }
    state.counters["allocations"] = double(g_benchAllocations.load() + MemoryManager::AllocationCount() - before);
    state.counters["draws"] = double(draws);
    poses.resize(frames), drawings.resize(frames);
    state.counters["pose_median_ms"] = PercentileOf(poses, 50);
    state.counters["pose_p99_ms"] = PercentileOf(poses, 99);
    state.counters["draw_median_ms"] = PercentileOf(drawings, 50);
    state.counters["draw_p99_ms"] = PercentileOf(drawings, 99);
    skeletons.clear();
    sprite.Clear();
    Texture_FreeAll();
}
BENCHMARK(BM_SkeletonPoseAndDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

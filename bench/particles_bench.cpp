// The particle engine at 100,000 particles: one update of a system whose ten
// stream emitters keep it at that size (gravity, two-colour change, alpha
// over three values, size growth), and the same particles drawn as runs
// of shape quads' corners on the software device (and with the view away from
// them: the particle side and the device's vertex stage without the
// rasterising; there also at 3,000 particles, whose records stay in cache),
// each draw a frame of its own. The counter "allocations" is
// the heap blocks the timed loop took: 0 for a steady update or draw; both
// report their median, 99th-percentile and worst times ("median_ms",
// "p99_ms", "worst_ms") and the median against the aim ("aim_ratio": the
// update's 3 ms, the draw's 5 ms, both at 100,000 particles; below 1 meets
// it). The rasterised row draws in view and also flushes the batch and runs
// the device's work on the calling thread, its "aim_ratio" the median
// processor time against 10 ms at 100,000 particles. The update's rows at 3,000 particles (336 KB of records, inside a
// core's 1 MB second-level cache) and 10,000 (1.1 MB, just past it) show how
// much of the 100,000 row's time is the memory the records take: the time
// per particle of the rows. "cpu_median_ms" is the
// median of the thread's processor time per iteration: on a shared machine
// it leaves out the time the core spent on other work.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "alloc_counter.h"
#include "anim/particle_draw.h"
#include "anim/particle_system.h"
#include "anim/particle_update.h"
#include "anim/particles.h"
#include "builtins/random.h"
#include "core/memory.h"
#include "draw/draw_state.h"
#include "gfx/draw_helpers.h"
#include "gfx_stage.h"
#include "paired_runs.h"

namespace {

// The median, 99th-percentile and worst wall times, the median processor
// time (milliseconds), and the wall median against the aim at 100,000
// particles, scaled to the row's count.
void ReportFrames(benchmark::State& state, const IterationTimes& times, double aimMs, double particles)
{
    const double medianMs = PercentileOf(times.Wall(), 50) / 1e3;
    state.counters["median_ms"] = medianMs;
    state.counters["cpu_median_ms"] = PercentileOf(times.Cpu(), 50) / 1e3;
    state.counters["aim_ratio"] = medianMs / (aimMs * particles / 100000.0);
    state.counters["p99_ms"] = PercentileOf(times.Wall(), 99) / 1e3;
    state.counters["worst_ms"] = PercentileOf(times.Wall(), 100) / 1e3;
}

// A system at about 1,000 x per particles: life 100, ten emitters of per each update.
int32_t BenchSystem(float per = 100)
{
    Random_SetSeed(1);
    const int32_t t = ParticleType_Create();
    ParticleType_SetLife(t, 100, 100);
    ParticleType_SetSpeed(t, 0.5f, 2, 0, 0);
    ParticleType_SetDirection(t, 0, 360, 0, 0);
    ParticleType_SetGravity(t, 0.05f, 270);
    ParticleType_SetSize(t, 0, 0.04f, 0.06f, 0.0001f, 0);
    const int32_t colours[2] = {0x0000FF, 0xFF8000};
    ParticleType_SetColour(t, 1, colours, 2);
    ParticleType_SetAlpha(t, 1, 0.6f, 0);
    const int32_t s = ParticleSystem_Create(-1, true, nullptr);
    for (int32_t k = 0; k < 10; ++k) {
        const int32_t e = ParticleEmitter_Create(s);
        ParticleEmitter_SetRegion(s, e, float(k * 60), float(k * 60 + 40), 100, 300, 0, 0);
        ParticleEmitter_SetStream(s, e, t, per);
    }
    for (int32_t k = 0; k < 110; ++k) ParticleSystem_Update(s);
    return s;
}

void BM_ParticleUpdate(benchmark::State& state)
{
    const int32_t s = BenchSystem(float(state.range(0)));
    int64_t allocations = 0;
    IterationTimes times(state.max_iterations);
    for (auto _ : state) {
        times.Start();
        const int64_t before = g_benchAllocations.load() + MemoryManager::AllocationCount();
        ParticleSystem_Update(s);
        allocations += g_benchAllocations.load() + MemoryManager::AllocationCount() - before;
        times.Stop();
    }
    ReportFrames(state, times, 3.0, double(Particles_Count(s)));
    state.counters["particles"] = double(Particles_Count(s));
    state.counters["allocations"] = double(allocations);
    Particle_Shutdown();
}
// The argument: each emitter's particles per update (100: 100,000 particles).
BENCHMARK(BM_ParticleUpdate)->Arg(100)->Arg(10)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(300);

// viewX: the view's left edge; far from the particles, every triangle is
// culled before rasterising, leaving the particle side (and the box run and
// the device's vertex stage) alone in the time.
void BM_ParticleDraw(benchmark::State& state)
{
    const float viewX = float(state.range(0));
    Stage stage(640, 480, 1);
    Particle_RegisterBuiltinImages();
    Particle_CreateShapeTextures();
    Draw_SetLayerDepth(0);
    GR_SetDefaultView(viewX, 0, 640, 480, 0);
    const int32_t s = BenchSystem(float(state.range(1)));
    // Each draw is a frame of its own: the frame's end gives the batch's
    // device buffers back for the next, as in a game.
    auto endFrame = [] {
        GR_VertexBatch_Flush();
        GR_EndFrame(false);
        GR_BeginFrame();
    };
    ParticleSystem_Draw(s, 0xFFFFFF, 1);
    endFrame();
    int64_t allocations = 0;
    IterationTimes times(state.max_iterations);
    GR_BatchStats stats{};
    for (auto _ : state) {
        times.Start();
        const int64_t before = g_benchAllocations.load() + MemoryManager::AllocationCount();
        ParticleSystem_Draw(s, 0xFFFFFF, 1);
        allocations += g_benchAllocations.load() + MemoryManager::AllocationCount() - before;
        times.Stop();
        state.PauseTiming();
        GR_VertexBatch_Flush();
        stats = GR_VertexBatch_Stats();
        endFrame();
        state.ResumeTiming();
    }
    ReportFrames(state, times, 5.0, double(Particles_Count(s)));
    state.counters["batches"] = double(stats.batches);
    state.counters["particles"] = double(Particles_Count(s));
    state.counters["allocations"] = double(allocations);
    Particle_Shutdown();
}
// The arguments: the view's left edge and each emitter's particles per
// update (100: 100,000 particles; 3: 3,000, their records inside a core's
// second-level cache, the time per particle without the records' memory).
BENCHMARK(BM_ParticleDraw)->Args({0, 100})->Args({100000, 100})->Args({100000, 3})->Unit(benchmark::kMillisecond);

// The same draw in view with its rasterising: the batch flushed and the
// device's recorded work run, on the calling thread (one render thread), as
// the thread's processor time against the aim of 10 ms at 100,000 particles.
void BM_ParticleDrawRasterised(benchmark::State& state)
{
    Stage stage(640, 480, 1);
    Particle_RegisterBuiltinImages();
    Particle_CreateShapeTextures();
    Draw_SetLayerDepth(0);
    GR_SetDefaultView(0, 0, 640, 480, 0);
    const int32_t s = BenchSystem();
    auto draw = [s] {
        ParticleSystem_Draw(s, 0xFFFFFF, 1);
        GR_VertexBatch_Flush();
        GR_D3D_Context->Flush();
    };
    draw();
    GR_EndFrame(false);
    GR_BeginFrame();
    IterationTimes times(state.max_iterations);
    for (auto _ : state) {
        times.Start();
        draw();
        times.Stop();
        state.PauseTiming();
        GR_EndFrame(false);
        GR_BeginFrame();
        state.ResumeTiming();
    }
    ReportFrames(state, times, 10.0, double(Particles_Count(s)));
    state.counters["aim_ratio"] = PercentileOf(times.Cpu(), 50) / 1e3 / (10.0 * double(Particles_Count(s)) / 100000.0);
    state.counters["particles"] = double(Particles_Count(s));
    Particle_Shutdown();
}
BENCHMARK(BM_ParticleDrawRasterised)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

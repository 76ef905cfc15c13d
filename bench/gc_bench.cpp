// Collector costs: the per-frame step with a live heap and 10% garbage per
// frame (median, 99th percentile and worst step as counters): right after the
// heap is built and fully collected, once the collector has settled, and right
// after the heap appears within one frame with no collection (growth); and
// marking throughput. Run it alone: other processes on the machine make the
// percentiles noise.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "core/array.h"
#include "core/gc.h"
#include "core/object.h"
#include "core/value.h"
#include "platform/clock.h"
#include "platform/main_thread.h"

namespace {

// A global array of `count` live structs, made at once; the caller drops it
// with Unroot.
void GrowLiveHeap(int count)
{
    Thread_MarkMainThread();
    GC_Init();
    RValue arr{};
    RValue_NewArray(&arr, count);
    for (int i = 0; i < count; ++i) {
        RValue s{};
        RValue_NewStruct(&s);
        s.obj->AddReal("hp", i);
        Array_SetElementInPlace(&arr, &s, nullptr, i);
    }
    GC_GlobalObject()->AddRValue("bench_heap", &arr);
    RValue_FreeIfRef(&arr);
}

// The same heap, fully collected before the first frame.
void RootLiveHeap(int count)
{
    GrowLiveHeap(count);
    GC_CollectAll();
}

void Unroot()
{
    RValue u{};
    u.kind = RV_UNDEFINED;
    GC_GlobalObject()->AddRValue("bench_heap", &u);
    GC_CollectAll();
}

void MakeGarbage(int count)
{
    for (int i = 0; i < count; ++i) {
        RValue s{};
        RValue_NewStruct(&s);
        s.obj->AddReal("x", i);
    }
}

// One frame: garbage made by the program, then the collector's step (timed).
double Frame(int live)
{
    // A 60 fps frame's worth of time passes between steps, as in a game.
    std::this_thread::sleep_for(std::chrono::microseconds(16000));
    MakeGarbage(live / 10);
    const int64_t t0 = Timing_Microseconds();
    GC_Collect(-1);
    return static_cast<double>(Timing_Microseconds() - t0);
}

// Times the per-frame step; `warmFrames` untimed frames first let the
// collector finish the work that building the heap left it. With `grow` the
// heap is made after the thread has started and left to the frames.
void RunFrames(benchmark::State& state, int warmFrames, bool grow = false)
{
    const int live = static_cast<int>(state.range(0));
    const bool threaded = state.range(1) != 0;
    if (!grow) RootLiveHeap(live);
    GC_SetMultithreaded(threaded);
    if (threaded) GC_StartThread();
    if (grow) GrowLiveHeap(live);
    for (int i = 0; i < warmFrames; ++i) Frame(live);
    std::vector<double> steps;
    for (auto _ : state) {
        const double us = Frame(live);
        steps.push_back(us);
        state.SetIterationTime(us / 1e6);
    }
    GC_StopThread();
    GC_SetMultithreaded(false);
    Unroot();
    std::sort(steps.begin(), steps.end());
    if (!steps.empty()) {
        state.counters["p50_us"] = steps[steps.size() / 2];
        state.counters["p99_us"] = steps[(steps.size() * 99) / 100];
        state.counters["worst_us"] = steps.back();
    }
    // A table that runs away makes young sweeps and compactions cover it.
    state.counters["table_capacity"] = ObjectTable_Capacity();
}

void BM_CollectorFrameStep(benchmark::State& state) { RunFrames(state, 0); }
BENCHMARK(BM_CollectorFrameStep)
    ->ArgsProduct({{100000, 1000000}, {0, 1}})
    ->ArgNames({"live", "thread"})
    ->UseManualTime()
    ->Iterations(60)
    ->Unit(benchmark::kMicrosecond);

// The steady frame: the same load after 60 untimed frames, once the heap's
// first collections (started by its sudden growth) are behind.
void BM_CollectorSteadyFrame(benchmark::State& state) { RunFrames(state, 60); }
BENCHMARK(BM_CollectorSteadyFrame)
    ->ArgsProduct({{100000, 1000000}, {0, 1}})
    ->ArgNames({"live", "thread"})
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

// Right after growth: the heap appears within one frame and nothing has
// collected it yet; every frame from the first step on is timed.
void BM_CollectorAfterGrowth(benchmark::State& state) { RunFrames(state, 0, true); }
BENCHMARK(BM_CollectorAfterGrowth)
    ->ArgsProduct({{1000000}, {0, 1}})
    ->ArgNames({"live", "thread"})
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

void BM_MarkThroughput(benchmark::State& state)
{
    const int live = static_cast<int>(state.range(0));
    RootLiveHeap(live);
    for (auto _ : state) GC_Collect(4); // restarts: marks the whole heap at once
    state.SetItemsProcessed(state.iterations() * live);
    Unroot();
}
BENCHMARK(BM_MarkThroughput)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// Collector costs per frame, as a game sees them: a live heap of structs and
// 10% of it made as garbage every frame. Each frame times the program's own
// allocation and the collector's step separately and reports both (median,
// 99th percentile and worst frame, microseconds): right after the heap is
// built and fully collected, once the collector has settled, and right after
// the heap appears within one frame with no collection (growth). The object
// table's size is reported against the live count. Marking throughput last.
// Run it alone: other processes on the machine make the percentiles noise.
// HV_GC_BENCH_TRACE=1 prints every frame (step, allocation, stage, table) on
// stderr.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/array.h"
#include "core/gc.h"
#include "core/memory.h"
#include "core/object.h"
#include "core/value.h"
#include "platform/clock.h"
#include "platform/main_thread.h"

#include "percentile.h"

namespace {

// A global array of `count` live structs, made at once; the caller drops it
// with Unroot.
void GrowLiveHeap(int count)
{
    Thread_MarkMainThread();
    MemoryManager::EnablePools(); // as the program does at start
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

struct FrameTimes {
    double alloc, step;
};

bool TraceFrames()
{
    static const bool on = std::getenv("HV_GC_BENCH_TRACE") != nullptr;
    return on;
}

// One frame: garbage made by the program (timed), then the collector's step (timed).
FrameTimes Frame(int live)
{
    // A 60 fps frame's worth of time passes between steps, as in a game.
    std::this_thread::sleep_for(std::chrono::microseconds(16000));
    const int64_t t0 = Timing_Microseconds();
    MakeGarbage(live / 10);
    const int64_t t1 = Timing_Microseconds();
    GC_Collect(-1);
    const int64_t t2 = Timing_Microseconds();
    if (TraceFrames()) {
        int32_t first = 0, end = 0;
        GC_SweepRange(&first, &end);
        std::fprintf(stderr, "frame alloc=%lld step=%lld gen=%d stage=%d last=%d range=[%d,%d) live=%d table=%d\n",
                     static_cast<long long>(t1 - t0), static_cast<long long>(t2 - t1), GC_CollectedGeneration(),
                     static_cast<int>(GC_Stage()), GC_LastCollected(), first, end, ObjectTable_LiveCount(),
                     ObjectTable_Capacity());
    }
    return {static_cast<double>(t1 - t0), static_cast<double>(t2 - t1)};
}

// Median, 99th percentile and worst of the samples, as counters named prefix_*.
void Percentiles(benchmark::State& state, const char* prefix, std::vector<double> v)
{
    if (v.empty()) return;
    std::sort(v.begin(), v.end());
    const struct {
        const char* suffix;
        double value;
    } rows[] = {{"p50", SortedPercentile(v, 50)},
                {"p99", SortedPercentile(v, 99)},
                {"worst", SortedPercentile(v, 100)}};
    for (const auto& row : rows) {
        char name[64];
        std::snprintf(name, sizeof name, "%s_%s_us", prefix, row.suffix);
        state.counters[name] = row.value;
    }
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
    std::vector<double> steps, allocs;
    int32_t table = 0;
    for (auto _ : state) {
        const FrameTimes t = Frame(live);
        steps.push_back(t.step);
        allocs.push_back(t.alloc);
        state.SetIterationTime(t.step / 1e6);
        table = std::max(table, ObjectTable_Capacity());
    }
    GC_StopThread();
    GC_SetMultithreaded(false);
    Unroot();
    Percentiles(state, "step", steps);
    Percentiles(state, "alloc", allocs);
    // A table that runs away makes young sweeps and compactions cover it.
    state.counters["table_per_live"] = static_cast<double>(table) / live;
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
    ->Iterations(300)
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

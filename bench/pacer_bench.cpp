// Accuracy of the frame pacer's sleep on the real clock: 600 frames at 60 per
// second, each doing a little work and then sleeping (with message pumping)
// until the frame's deadline. Reports how late the wake-ups were.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/clock.h"
#include "platform/frame_pacer.h"
#include "platform/platform_callbacks.h"

#include "percentile.h"

namespace {

void Pump() {}

void BM_PacerSleepAccuracy600Frames(benchmark::State& state)
{
    PlatformCallbacks pumping = PlatformCallbacks_Get();
    pumping.pumpMessages = &Pump;
    const PlatformCallbacks saved = PlatformCallbacks_ReplaceForTest(pumping);
    Timing_SetSleepMargin(int(state.range(0)));
    const int64_t period = 1000000 / 60;
    std::vector<int64_t> lateness;
    lateness.reserve(600);
    for (auto _ : state) {
        lateness.clear();
        FramePacer::SetTargetFPS(60);
        int64_t deadline = Timing_Microseconds();
        for (int frame = 0; frame < 600; ++frame) {
            FramePacer::Step();
            deadline += period;
            volatile double work = 0; // about a tenth of a millisecond of work
            for (int i = 0; i < 20000; ++i) work = work + std::sqrt(double(i));
            Timing_Sleep(deadline - Timing_Microseconds(), 1);
            lateness.push_back(Timing_Microseconds() - deadline);
        }
    }
    std::sort(lateness.begin(), lateness.end());
    double sum = 0;
    for (int64_t l : lateness) sum += double(std::llabs(l));
    state.counters["mean_abs_us"] = sum / double(lateness.size());
    state.counters["p99_us"] = double(SortedPercentile(lateness, 99));
    state.counters["max_us"] = double(SortedPercentile(lateness, 100));
    state.counters["min_us"] = double(lateness.front());
    Timing_SetSleepMargin(10);
    PlatformCallbacks_ReplaceForTest(saved);
    FramePacer::SetTargetFPS(0);
}
BENCHMARK(BM_PacerSleepAccuracy600Frames)->Arg(10)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

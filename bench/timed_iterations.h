// Times every iteration of a benchmark's body and reports the 99th percentile
// and the worst iteration (microseconds) as counters.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "percentile.h"

template <typename F>
void TimedIterations(benchmark::State& state, F&& body)
{
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        body();
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    state.counters["p99_us"] = SortedPercentile(us, 99);
    state.counters["worst_us"] = SortedPercentile(us, 100);
}

// Runs a routine of this runtime and its reference on the same work, turn
// about on one pinned core, and reports both sides' medians and 99th
// percentiles and the ratios of the pairs (ours / reference: below 1 is faster).
// Pairs alternate which side goes first so that cache warmth and clock drift
// favour neither; a busy machine moves both sides of a pair alike.
#pragma once

#include <benchmark/benchmark.h>

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "core/builtin.h"
#include "percentile.h"

// Pins the calling thread to the core it runs on now.
inline void PinToOneCore()
{
    int cpu = sched_getcpu();
    if (cpu < 0) cpu = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

// The routine of a registered builtin (null when none has the name): the rows
// time builtins as scripts call them.
inline BuiltinRoutine BuiltinNamed(const char* name)
{
    int id = -1;
    if (!Code_FunctionIdByName(name, &id)) return nullptr;
    const BuiltinEntry* entry = Code_Function_Entry(id);
    return entry ? entry->routine : nullptr;
}

template <typename F>
double MicrosecondsOf(F&& body)
{
    const auto t0 = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

// The calling thread's processor time so far, in microseconds: on a shared
// core the time other processes take is not counted.
inline double ThreadMicroseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// The calling thread's processor time of body.
template <typename F>
double CpuMicrosecondsOf(F&& body)
{
    const double t0 = ThreadMicroseconds();
    body();
    return ThreadMicroseconds() - t0;
}

// Each timed iteration's wall-clock and thread processor times, in
// microseconds (room for them all made before the first).
class IterationTimes {
public:
    explicit IterationTimes(int64_t iterations)
    {
        wall_.reserve(static_cast<size_t>(iterations));
        cpu_.reserve(static_cast<size_t>(iterations));
    }
    void Start()
    {
        wall0_ = std::chrono::steady_clock::now();
        cpu0_ = ThreadMicroseconds();
    }
    void Stop()
    {
        cpu_.push_back(ThreadMicroseconds() - cpu0_);
        wall_.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - wall0_).count());
    }
    const std::vector<double>& Wall() const { return wall_; }
    const std::vector<double>& Cpu() const { return cpu_; }

private:
    std::vector<double> wall_, cpu_;
    std::chrono::steady_clock::time_point wall0_;
    double cpu0_ = 0;
};

// Both sides' times (microseconds) and the pairs' ratios as counters.
inline void ReportPairs(benchmark::State& state, const std::vector<double>& a, const std::vector<double>& b,
                        const std::vector<double>& ratio)
{
    state.counters["ours_med_us"] = PercentileOf(a, 50);
    state.counters["ref_med_us"] = PercentileOf(b, 50);
    state.counters["ours_p99_us"] = PercentileOf(a, 99);
    state.counters["ref_p99_us"] = PercentileOf(b, 99);
    state.counters["ours_worst_us"] = PercentileOf(a, 100);
    state.counters["ref_worst_us"] = PercentileOf(b, 100);
    state.counters["ratio_med"] = PercentileOf(ratio, 50);
    state.counters["ratio_p99"] = PercentileOf(ratio, 99);
}

// between (optional) runs untimed after each pair: releasing what a pair made.
template <typename Ours, typename Reference, typename Between>
void PairedRuns(benchmark::State& state, Ours&& ours, Reference&& reference, Between&& between)
{
    PinToOneCore();
    std::vector<double> a, b, ratio;
    for (auto _ : state) {
        double ta, tb;
        if (a.size() % 2 == 0) {
            ta = MicrosecondsOf(ours);
            tb = MicrosecondsOf(reference);
        } else {
            tb = MicrosecondsOf(reference);
            ta = MicrosecondsOf(ours);
        }
        a.push_back(ta);
        b.push_back(tb);
        ratio.push_back(tb > 0 ? ta / tb : 0);
        state.PauseTiming();
        between();
        state.ResumeTiming();
    }
    ReportPairs(state, a, b, ratio);
}

template <typename Ours, typename Reference>
void PairedRuns(benchmark::State& state, Ours&& ours, Reference&& reference)
{
    PairedRuns(state, ours, reference, [] {});
}

// Job submit-to-run latency: from JobManager::Submit to the job's first line.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

#include "platform/clock.h"
#include "platform/job_manager.h"

namespace {

struct Probe {
    std::atomic<int64_t> ranAt{-1};
};

void Stamp(void* arg)
{
    static_cast<Probe*>(arg)->ranAt.store(std::chrono::steady_clock::now().time_since_epoch().count());
}

int64_t Now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

// A worker woken from its idle sleep for every job (the common case between frames).
void BM_SubmitToRunOnIdleWorker(benchmark::State& state)
{
    JobManager m;
    m.Init(int(state.range(0)));
    for (auto _ : state) {
        Probe p;
        const int64_t t0 = Now();
        m.Submit(&Stamp, &p);
        while (p.ranAt.load() < 0) {
        }
        state.SetIterationTime(double(p.ranAt.load() - t0) * 1e-9);
        // Let the worker go back to sleep before the next submission.
        while (m.Worker(0).State() != kJobWorkerIdle && m.WorkerCount() == 1) {
        }
    }
}
BENCHMARK(BM_SubmitToRunOnIdleWorker)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Throughput of many small jobs across the workers.
void BM_SubmitBurst(benchmark::State& state)
{
    JobManager m;
    m.Init(int(state.range(0)));
    std::atomic<int> done{0};
    auto count = [](void* arg) { static_cast<std::atomic<int>*>(arg)->fetch_add(1); };
    for (auto _ : state) {
        done.store(0);
        for (int i = 0; i < 1000; ++i) m.Submit(count, &done);
        while (done.load() < 1000) {
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_SubmitBurst)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

// The main thread's queue inside a frame budget.
void BM_SubmitToRunOnMainThreadQueue(benchmark::State& state)
{
    JobManager m;
    m.Init(1);
    for (auto _ : state) {
        Probe p;
        const int64_t t0 = Now();
        m.Submit(&Stamp, &p, -1, nullptr, 0, true);
        m.RunMainThreadJobs(1000);
        state.SetIterationTime(double(p.ranAt.load() - t0) * 1e-9);
    }
}
BENCHMARK(BM_SubmitToRunOnMainThreadQueue)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

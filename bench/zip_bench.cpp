// zip_unzip_async of a 100 MB archive (1,000 entries of 100 KB, half stored
// and half deflated) while frames step: each frame is the zip's share of the
// main thread, the asynchronous-event phase and the main thread's jobs, with
// a millisecond between frames. The archive loads, unpacks and is written on
// job workers; the main thread adopts, queues and completes the entries'
// saves a window at a time. Counters: worst_us, p99_us and median_us of those
// frames in wall time and (cpu_) in the main thread's CPU time, frames until
// the completion event, and total_ms. The aim is no frame above 4 ms of
// main-thread work. HV_ZIP_BENCH_TRACE=1 prints every frame above 2 ms.
#include <benchmark/benchmark.h>

#include <zip.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "builtins/ds_registry.h"
#include "builtins/sandbox.h"
#include "core/compiled.h"
#include "core/gc.h"
#include "core/value.h"
#include "files/buffer_builtins.h"
#include "files/buffer_table.h"
#include "files/files.h"
#include "platform/job_manager.h"
#include "platform/main_thread.h"
#include "runner/async_events.h"
#include "runner/game_state.h"
#include "world/sequence_service.h"
#include "world/world.h"

#include "percentile.h"

namespace {

constexpr int kEntries = 1000;
constexpr size_t kEntryBytes = 100 * 1000;

bool g_done = false;

double ThreadCpuMicros()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// The archive in the save area, made once with libzip.
void MakeArchive(const std::string& path)
{
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    std::mt19937 rng(100);
    std::vector<std::vector<uint8_t>> contents(kEntries);
    for (int i = 0; i < kEntries; ++i) {
        std::vector<uint8_t>& bytes = contents[size_t(i)];
        bytes.resize(kEntryBytes);
        // Runs of random bytes and repeats: deflate finds something to do.
        for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = (k / 64) % 3 ? uint8_t(rng()) : uint8_t(k);
        zip_source_t* s = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        const std::string name = "level" + std::to_string(i % 10) + "/part" + std::to_string(i) + ".dat";
        const zip_int64_t index = zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8);
        zip_set_file_compression(z, zip_uint64_t(index), i % 2 ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 1);
    }
    zip_close(z);
}

void BM_UnzipAsyncFrames(benchmark::State& state)
{
    Thread_MarkMainThread();
    GC_Init();
    World_Install();
    Function_Data_Structures_Init();
    Buffer_RegisterBuiltins();
    Files_RegisterExtraBuiltins();
    Game_State().asyncLoad = -1;
    SequenceService events = SequenceService_Get();
    events.performEventAll = [](int32_t, int32_t code) { g_done = g_done || code == 72; };
    SequenceService_ReplaceForTest(events);
    char pattern[] = "/tmp/hv_zip_bench_XXXXXX";
    const std::string root = std::string(mkdtemp(pattern)) + "/";
    Sandbox_Paths().workingDirectory = const_cast<char*>(root.c_str());
    Sandbox_Paths().savePrefix = root.c_str();
    MakeArchive(root + "big.zip");
    JobManager jobs;
    jobs.Init();
    g_pJobManager = &jobs;

    std::vector<double> frameMicros, cpuMicros;
    const bool trace = std::getenv("HV_ZIP_BENCH_TRACE") != nullptr;
    int64_t frames = 0;
    double totalMs = 0;
    // One unpack before the measured ones starts the job workers' threads
    // (a thread starts with its queue's first job and ends after ten idle
    // seconds; starting one is the job manager's cost, not the zip's).
    const auto unpack = [&](const std::function<void(double wallMicros, double cpuMicros)>& frame) {
        std::filesystem::remove_all(root + "out");
        g_done = false;
        hvl::CallBuiltinNamed(nullptr, nullptr, "zip_unzip_async", hvl::String("big.zip"), hvl::String("out"));
        while (!g_done) {
            const auto t0 = std::chrono::steady_clock::now();
            const double c0 = ThreadCpuMicros();
            Async_Tick();
            jobs.RunMainThreadJobs(1000);
            frame(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count(),
                  ThreadCpuMicros() - c0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    unpack([](double, double) {});
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        unpack([&](double wall, double cpu) {
            frameMicros.push_back(wall);
            cpuMicros.push_back(cpu);
            if (trace && wall > 2000)
                std::fprintf(stderr, "frame %lld: %.0f us (cpu %.0f us)\n", static_cast<long long>(frames), wall, cpu);
            ++frames;
        });
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    const auto report = [&state](std::vector<double>& micros, const std::string& prefix) {
        std::sort(micros.begin(), micros.end());
        if (micros.empty()) return;
        state.counters[prefix + "worst_us"] = SortedPercentile(micros, 100);
        state.counters[prefix + "p99_us"] = SortedPercentile(micros, 99);
        state.counters[prefix + "median_us"] = SortedPercentile(micros, 50);
    };
    report(frameMicros, "");
    report(cpuMicros, "cpu_");
    state.counters["frames"] = double(frames) / double(state.iterations());
    state.counters["total_ms"] = totalMs / double(state.iterations());
    g_pJobManager = nullptr;
    Files_Shutdown();
    Async_FreeAll();
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_UnzipAsyncFrames)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

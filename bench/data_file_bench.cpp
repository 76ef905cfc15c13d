// Loading a data file with 10,000 objects and 100,000 strings: the header pass
// (string table) and the chunk pass (objects, inheritance, collision widening).
// The program loads its file once, with no game before it, so the objects of
// the previous iteration's load are freed untimed.
// Each load's wall-clock median and 99th percentile, the median of its
// processor time (on a shared core the time other processes take is not
// counted) and the wall median over the aim of 30 ms (ms_med, ms_p99,
// cpu_ms_med, med/aim: at most 1 meets it).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "datafile/code.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "datafile/writer.h"
#include "core/memory.h"
#include "platform/console.h"
#include "runner/data_file.h"
#include "runner/object_table.h"
#include "paired_runs.h"
#include "percentile.h"

namespace {

constexpr double kAimMs = 30;

// Objects in parent chains of ten, each with a Step event and a collision with
// the head of another chain; names drawn from a large string table.
std::vector<uint8_t> BuildLargeGame(uint32_t objects, uint32_t strings)
{
    DataFile::Writer w;
    DataFile::AddGen8(w);
    std::vector<std::string> texts(strings);
    for (uint32_t i = 0; i < strings; ++i) texts[i] = "string_number_" + std::to_string(i);
    DataFile::AddStrg(w, texts);
    std::vector<std::optional<DataFile::ObjectDesc>> list(objects);
    for (uint32_t i = 0; i < objects; ++i) {
        DataFile::ObjectDesc& o = list[i].emplace();
        o.name = texts[i % strings];
        o.parent = i % 10 ? static_cast<int32_t>(i - 1) : -1;
        o.events.push_back({3, 0, static_cast<int32_t>(i), true});
        o.events.push_back({4, static_cast<int32_t>((i + 10) % objects), static_cast<int32_t>(i), true});
    }
    DataFile::AddObjt(w, list);
    return w.Build().bytes;
}

void BM_LoadLargeGame(benchmark::State& state)
{
    g_ConsoleSettings.stdoutOff = true;
    MemoryManager::EnablePools(); // as the program does at start
    const std::vector<uint8_t> file = BuildLargeGame(10000, 100000);
    RunnerLoadGame_FromMemory(file.data(), static_cast<uint32_t>(file.size()));
    IterationTimes times(state.max_iterations);
    for (auto _ : state) {
        times.Start();
        const bool ok = LoadGame_HeaderPass(GameData_Block(), GameData_Size()) &&
                        LoadGame_ChunkPass(GameData_Block(), GameData_Size());
        times.Stop();
        if (!ok) state.SkipWithError(LoadGame_LastError() ? LoadGame_LastError() : "load failed");
        benchmark::DoNotOptimize(Object_Count());
        state.PauseTiming();
        Object_Free();
        state.ResumeTiming();
    }
    state.counters["bytes"] = static_cast<double>(file.size());
    state.counters["ms_med"] = PercentileOf(times.Wall(), 50) / 1000;
    state.counters["ms_p99"] = PercentileOf(times.Wall(), 99) / 1000;
    state.counters["cpu_ms_med"] = PercentileOf(times.Cpu(), 50) / 1000;
    state.counters["med/aim"] = PercentileOf(times.Wall(), 50) / 1000 / kAimMs;
    RunnerFreeGame();
}
BENCHMARK(BM_LoadLargeGame)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// Zindle's start-up to the first frame of the title: the program's start on
// the game's own data file (the load with its texture pages, fonts and
// sounds, the start room's frame) and the title's first frame drawn, through
// the headless harness on the software device. After the start room's frame
// the game is sent to the title: the boot rooms between wait by design (the
// notice's 120 steps, the video's and the intro's 180) and are not start-up work.
// Aim: under 150 ms in the run command's (Release) build. Reported: each
// start's wall-clock median and 99th percentile, the median of the main
// thread's processor time, the wall median over the aim (med/aim: below 1
// meets it) and the data file's size.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "core/compiled.h"
#include "core/gc.h"
#include "game/assets.h"
#include "runner/harness.h"
#include "paired_runs.h"
#include "percentile.h"
#include "zindle_bench.h"

namespace {

constexpr double kAimMs = 150;

void BM_ZindleStartToTitle(benchmark::State& state)
{
    const std::string file = ZindleBench_Prepare(state);
    if (file.empty()) return;
    CInstance* global = nullptr;
    IterationTimes times(state.max_iterations);
    for (auto _ : state) {
        times.Start();
        if (!ZindleBench_Start(file)) {
            state.SkipWithError("the game did not start");
            break;
        }
        global = reinterpret_cast<CInstance*>(GC_GlobalObject());
        hvl::CallBuiltinNamed(global, global, "room_goto", zindle::Room::rm_title);
        Harness_RunFrames(2);
        times.Stop();
        state.PauseTiming();
        const bool onTitle = hvl::Int(hvl::Get(global, HVL_VAR("room"))) == zindle::Room::rm_title;
        Harness_Stop();
        state.ResumeTiming();
        if (!onTitle) {
            state.SkipWithError("the title was not reached");
            break;
        }
    }
    state.counters["data_file_bytes"] = static_cast<double>(std::filesystem::file_size(file));
    state.counters["ms_med"] = PercentileOf(times.Wall(), 50) / 1000;
    state.counters["ms_p99"] = PercentileOf(times.Wall(), 99) / 1000;
    state.counters["cpu_ms_med"] = PercentileOf(times.Cpu(), 50) / 1000;
    state.counters["med/aim"] = PercentileOf(times.Wall(), 50) / 1000 / kAimMs;
}
BENCHMARK(BM_ZindleStartToTitle)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

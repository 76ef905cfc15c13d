// Zindle's start-up to the first frame of the title: the program's start on
// the game's own data file (the load with its texture pages, fonts and
// sounds, the start room's frame) and the title's first frame drawn, through
// the headless harness on the software device. After the start room's frame
// the game is sent to the title: the boot rooms between wait by design (the
// notice's 120 steps, the video's and the intro's 180) and are not start-up work.
// Aim: under 300 ms in a Release build; reported with the data file's size.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "core/compiled.h"
#include "core/gc.h"
#include "game/assets.h"
#include "runner/harness.h"
#include "zindle_bench.h"

namespace {

void BM_ZindleStartToTitle(benchmark::State& state)
{
    const std::string file = ZindleBench_Prepare(state);
    if (file.empty()) return;
    CInstance* global = nullptr;
    for (auto _ : state) {
        if (!ZindleBench_Start(file)) {
            state.SkipWithError("the game did not start");
            break;
        }
        global = reinterpret_cast<CInstance*>(GC_GlobalObject());
        hvl::CallBuiltinNamed(global, global, "room_goto", zindle::Room::rm_title);
        Harness_RunFrames(2);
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
}
BENCHMARK(BM_ZindleStartToTitle)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// The frame loop's pacing as a player meets it: Zindle in an SDL2 window on
// a display (the one set, or an Xvfb of the benchmark's own), on the real
// clock, with the game's side files beside its data file (options.ini's
// sleep margin included) and the scheduler resolution the program entry
// asks for. The test level runs at the game's 60 frames a second, its body's
// hearts filled up before every frame so that it is never lost; after 120
// frames of warm-up 600 frames are measured tick by tick, as the program's
// main loop runs them (the tick with its timing wait, then the message pump).
//
// Counters: the process's CPU time per frame (every thread: the frame's
// work, the renderer's workers, the window system's) and the main thread's,
// in ms; the lateness of each frame's start (µs) against one frame period
// after the previous frame's start, as median, 99th percentile and worst;
// the frames whose work itself ran longer than a period are counted apart
// (their successor starts late by the overrun, not by the wait).
// Aims: p99 lateness below 1 ms; CPU per frame near the step's and the
// draw's cost, not the frame period.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/compiled.h"
#include "core/gc.h"
#include "game/assets.h"
#include "game/game_data.h" // the tests' tree: the program's registrations
#include "percentile.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "runner/frame_tick.h"
#include "runner/harness.h"
#include "runner/program_entry.h"
#include "runner/runner_test_support.h"
#include "support/virtual_display.h"
#include "zindle_data_build.h"
#include "zindle_side_files.h"

namespace
{

constexpr int32_t kWarmUp = 120, kFrames = 600;

CInstance* Global() { return reinterpret_cast<CInstance*>(GC_GlobalObject()); }

int64_t CpuMicroseconds(clockid_t clock)
{
    timespec ts;
    clock_gettime(clock, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

bool StartOnDisplay(const std::string& folder, std::string& error)
{
    const std::optional<DataFile::Image> image = ZindleData::Build(zindle::kObjects, ZindleData::kSourceDataDir, error);
    if (!image) return false;
    const std::string file = folder + "/data.win";
    if (!image->Save(file) || !ZindleData::WriteSideFiles(folder, error)) {
        if (error.empty()) error = "cannot write " + file;
        return false;
    }
    runner_test::ConsoleCapture console;
    // As the program entry does before the start-up (which then reads options.ini).
    Platform_SetSchedulerResolution(1);
    if (Harness_StartOnDisplay(file.c_str()) && std::string(Platform_Backend().Name()) == "sdl2") return true;
    error = "the game did not start in a window: " + console.Text();
    return false;
}

void BM_ZindlePacing(benchmark::State& state)
{
    static const bool registered = [] {
        gametest::RegisterProgramAreas();
        return true;
    }();
    (void)registered;
    test_support::VirtualDisplay xvfb;
    if (!test_support::EnsureDisplay(xvfb, 1280, 720)) {
        state.SkipWithError("no display and no Xvfb");
        return;
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    g_ConsoleSettings.stdoutOff = true;
    runner_test::TempFolder folder;
    std::string error;
    if (!StartOnDisplay(folder.Path(), error)) {
        state.SkipWithError(error.c_str());
        Harness_Stop();
        return;
    }
    const auto frame = [] {
        if (hvl::Truthy(hvl::CallBuiltinNamed(Global(), Global(), "instance_exists", zindle::Obj::obj_aura)))
            hvl::SetOnId(zindle::Obj::obj_aura, HVL_VAR("auraHEART"), 5);
        Harness_RunFrames(1);
    };
    Harness_RunFrames(2);
    hvl::CallBuiltinNamed(Global(), Global(), "room_goto", zindle::Room::rm_lvl_test);
    for (int32_t n = 0; n < kWarmUp; ++n) frame();
    if (hvl::Int(hvl::Get(Global(), HVL_VAR("room"))) != zindle::Room::rm_lvl_test) {
        state.SkipWithError("the game did not reach rm_lvl_test");
        Harness_Stop();
        return;
    }
    const double period = 1000000.0 / 60.0;
    std::vector<double> lateness, processCpu, mainCpu;
    int64_t overruns = 0;
    for (auto _ : state) {
        lateness.clear();
        processCpu.clear();
        mainCpu.clear();
        int64_t lastStart = g_FrameTiming.frameWorkStart;
        int64_t lastWorkEnd = Timing_Microseconds();
        for (int32_t n = 0; n < kFrames; ++n) {
            const int64_t process0 = CpuMicroseconds(CLOCK_PROCESS_CPUTIME_ID);
            const int64_t main0 = CpuMicroseconds(CLOCK_THREAD_CPUTIME_ID);
            frame();
            processCpu.push_back(double(CpuMicroseconds(CLOCK_PROCESS_CPUTIME_ID) - process0) / 1000.0);
            mainCpu.push_back(double(CpuMicroseconds(CLOCK_THREAD_CPUTIME_ID) - main0) / 1000.0);
            const int64_t start = g_FrameTiming.frameWorkStart;
            if (double(lastWorkEnd - lastStart) > period) ++overruns;
            else lateness.push_back(double(start - lastStart) - period);
            lastStart = start;
            lastWorkEnd = Timing_Microseconds();
        }
    }
    Harness_Stop();
    unsetenv("SDL_AUDIODRIVER");
    double process = 0, main = 0;
    for (double v : processCpu) process += v;
    for (double v : mainCpu) main += v;
    std::sort(lateness.begin(), lateness.end());
    state.counters["cpu_ms_per_frame"] = process / double(processCpu.size());
    state.counters["main_cpu_ms_per_frame"] = main / double(mainCpu.size());
    state.counters["late_p50_us"] = SortedPercentile(lateness, 50);
    state.counters["late_p99_us"] = SortedPercentile(lateness, 99);
    state.counters["late_max_us"] = SortedPercentile(lateness, 100);
    state.counters["overruns"] = double(overruns);
}
BENCHMARK(BM_ZindlePacing)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

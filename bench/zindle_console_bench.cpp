// A frame of Zindle's test level (rm_lvl_test, past its countdown, nobody at
// the controls) through the headless harness on the software device, with
// the developer console's instance present but never opened ("ours") and
// with it deactivated ("ref"), frame about frame in one run so that the
// level's own state and the machine's load weigh on both sides alike.
// Aim: ratio_med at most 1.02 (the console costs a level frame at most 2 %).
#include <benchmark/benchmark.h>

#include "core/compiled.h"
#include "core/gc.h"
#include "game/assets.h"
#include "paired_runs.h"
#include "platform/backend_headless.h"
#include "runner/harness.h"
#include "zindle_bench.h"

namespace {

void Frame()
{
    Harness_Backend().AdvanceClock(1000000 / 60);
    Harness_RunFrames(1);
}

void BM_LevelFrameConsoleCost(benchmark::State& state)
{
    const std::string file = ZindleBench_Prepare(state);
    if (file.empty()) return;
    if (!ZindleBench_Start(file)) {
        state.SkipWithError("the game did not start");
        return;
    }
    auto* global = reinterpret_cast<CInstance*>(GC_GlobalObject());
    const auto call = [global](const char* name, auto... args) {
        return hvl::CallBuiltinNamed(global, global, name, args...);
    };
    call("room_goto", zindle::Room::rm_lvl_test);
    // The countdown (180 steps) and a little play.
    for (int i = 0; i < 240; ++i) Frame();
    if (hvl::Int(hvl::Get(global, HVL_VAR("room"))) != zindle::Room::rm_lvl_test ||
        hvl::Int(call("instance_number", zindle::Obj::obj_console)) != 1) {
        state.SkipWithError("the level did not start with its console");
        Harness_Stop();
        return;
    }
    PairedRuns(
        state,
        [&] {
            call("instance_activate_object", zindle::Obj::obj_console);
            Frame();
        },
        [&] {
            call("instance_deactivate_object", zindle::Obj::obj_console);
            Frame();
        });
    Harness_Stop();
}
BENCHMARK(BM_LevelFrameConsoleCost)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();

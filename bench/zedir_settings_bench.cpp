// Saving the input configuration of the 4-player variant (hv_zedir_p4): the
// system export as pretty and as compact text, and the import of the compact
// text, each player with a custom profile, thresholds and changed strengths.
// Reports µs per call and the script objects made per call; nothing is asserted.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "core/gc.h"
#include "core/object_table.h"
#include "platform/console.h"
#include "runner/harness.h"
#include "zedir/library.h"
#include "zedir_bench_game.h"

namespace
{

enum class Call { ExportPretty, ExportCompact, Import };

void Settings(benchmark::State& state, Call what)
{
    RegisterOnce();
    g_ConsoleSettings.stdoutOff = true;
    const std::string path = (std::filesystem::temp_directory_path() / "bench_zedir_settings.win").string();
    if (!WriteGame(path) || !Harness_Start(path.c_str())) {
        state.SkipWithError("the game did not start");
        return;
    }
    Harness_RunFrames(3);
    auto* g = reinterpret_cast<CInstance*>(GC_GlobalObject());
    for (int32_t p = 0; p < static_cast<int32_t>(zedir::INPUT_MAX_PLAYERS); ++p) {
        hvl::Call(hvl_Script_input_profile_create, g, g, HVL_STR("custom"), p);
        hvl::Call(hvl_Script_input_axis_threshold_set, g, g, hvl::gp_axislh, 0.1, 0.9, p);
        hvl::Call(hvl_Script_input_vibrate_set_strength, g, g, 0.5, p);
    }
    const hvl::Value compact = hvl::Call(hvl_Script_input_system_export, g, g);
    int64_t calls = 0, objects = 0;
    for (auto _ : state) {
        const int64_t before = ObjectTable_AddedCount();
        switch (what) {
        case Call::ExportPretty: benchmark::DoNotOptimize(hvl::Call(hvl_Script_input_system_export, g, g, true, true)); break;
        case Call::ExportCompact: benchmark::DoNotOptimize(hvl::Call(hvl_Script_input_system_export, g, g)); break;
        case Call::Import: hvl::Call(hvl_Script_input_system_import, g, g, compact); break;
        }
        objects += ObjectTable_AddedCount() - before;
        // A frame now and then: its safe point collects what the calls made.
        if (++calls % 64 == 0) {
            state.PauseTiming();
            Harness_RunFrames(1);
            state.ResumeTiming();
        }
    }
    state.counters["players"] = zedir::INPUT_MAX_PLAYERS;
    state.counters["objects_per_call"] = static_cast<double>(objects) / static_cast<double>(state.iterations());
    Harness_Stop();
    std::filesystem::remove(path);
}
void BM_ZedirSettingsExportPretty(benchmark::State& state) { Settings(state, Call::ExportPretty); }
void BM_ZedirSettingsExportCompact(benchmark::State& state) { Settings(state, Call::ExportCompact); }
void BM_ZedirSettingsImport(benchmark::State& state) { Settings(state, Call::Import); }
BENCHMARK(BM_ZedirSettingsExportPretty)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZedirSettingsExportCompact)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZedirSettingsImport)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

// One system tick of the input library with 4 players and the game's 18
// verbs (the 4-player variant, hv_zedir_p4). The cases:
// - player 0 on the keyboard with keys changing every few ticks, players 1 to
//   3 holding no source (target: at most 50 µs);
// - player 0 on the keyboard, players 1 to 3 each on a pad in slots 0 to 2,
//   the sticks moving every tick (target: at most 80 µs);
// - players 0 to 3 each on a pad in slots 0 to 3 with 4 running vibration
//   events each (target: at most 90 µs);
// - player 0 on the keyboard and mouse (the touch player), players 1 to 3 on
//   pads whose right sticks steer their cursors through the aim verbs, 8
//   virtual buttons of every kind and 3 touches held on them, moving every
//   tick (target: at most 120 µs);
// - the pads case with the game's load after each tick: for each of the 4
//   players, input_check on each of the 18 verbs, 4 input_check_pressed and
//   one input_xy on the movement verbs (target: the tick and these calls at
//   most 150 µs);
// - that case with 2 chords and 2 combos (one directional, top-down; one
//   charged) that every player evaluates, so that the chord and combo steps of
//   the player tick are measured (target: at most 170 µs together with the
//   game-side calls).
// Reports the time per tick in a Release build and the script objects made
// per steady tick (target: none outside the vibration events' own), and from
// each timed tick's own times: "med_us", "p99_us", "worst_us" (wall clock),
// "cpu_med_us", "cpu_p99_us" (the thread's time, which a busy machine's other
// work does not add to), "aim_us" and "cpu_med_per_aim" (the case's target
// and the CPU median over it: at most 1 meets it).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <vector>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "core/compiled.h"
#include "core/gc.h"
#include "core/object_table.h"
#include "core/script_table.h"
#include "draw/draw.h"
#include "files/files.h"
#include "gfx/gfx.h"
#include "io/input_poll.h"
#include "io/io.h"
#include "platform/console.h"
#include "platform/backend_headless.h"
#include "io/input_state.h"
#include "requests/requests.h"
#include "runner/compiled_code.h"
#include "runner/harness.h"
#include "runner/startup.h"
#include "world/world.h"
#include "zedir_bench_game.h"
#include "paired_runs.h"

HVL_DECLARE_SCRIPT(__input_system_tick);
HVL_DECLARE_SCRIPT(__input_global);
HVL_DECLARE_SCRIPT(input_source_set);
HVL_DECLARE_SCRIPT(input_vibrate_constant);
HVL_DECLARE_SCRIPT(input_virtual_create);
HVL_DECLARE_SCRIPT(input_check);
HVL_DECLARE_SCRIPT(input_check_pressed);
HVL_DECLARE_SCRIPT(input_xy);
HVL_DECLARE_SCRIPT(input_chord_create);
HVL_DECLARE_SCRIPT(input_combo_create);
HVL_DECLARE_SCRIPT(input_combo_params_set_top_down);

namespace
{

// Each timed tick's wall and thread times, reported against the case's aim.
class TickTimes : public IterationTimes {
public:
    TickTimes(benchmark::State& state, double aim) : IterationTimes(state.max_iterations), state_(state), aim_(aim) {}
    ~TickTimes()
    {
        if (Wall().empty()) return;
        state_.counters["med_us"] = PercentileOf(Wall(), 50);
        state_.counters["p99_us"] = PercentileOf(Wall(), 99);
        state_.counters["worst_us"] = PercentileOf(Wall(), 100);
        state_.counters["cpu_med_us"] = PercentileOf(Cpu(), 50);
        state_.counters["cpu_p99_us"] = PercentileOf(Cpu(), 99);
        state_.counters["aim_us"] = aim_;
        state_.counters["cpu_med_per_aim"] = PercentileOf(Cpu(), 50) / aim_;
    }

private:
    benchmark::State& state_;
    double aim_;
};

void BM_ZedirTick(benchmark::State& state)
{
    RegisterOnce();
    g_ConsoleSettings.stdoutOff = true;
    const std::string path = (std::filesystem::temp_directory_path() / "bench_zedir_tick.win").string();
    if (!WriteGame(path) || !Harness_Start(path.c_str())) {
        state.SkipWithError("the game did not start");
        return;
    }
    // Player 0 takes the keyboard (hotswap on a key), then the keys change every few ticks.
    IO_OnKeyDown('W', 0, false);
    Harness_RunFrames(4);
    IO_OnKeyUp('W', 0);
    Harness_RunFrames(2);
    auto* global = reinterpret_cast<CInstance*>(GC_GlobalObject());
    const uint32_t keys[] = {'W', 'A', 'S', 'D', 13};
    int64_t tick = 0;
    int64_t objects = 0;
    TickTimes times(state, 50);
    for (auto _ : state) {
        if (tick % 4 == 0) {
            state.PauseTiming();
            const uint32_t key = keys[(tick / 4) % 5];
            if ((tick / 4) % 2 == 0)
                IO_OnKeyDown(key, 0, false);
            else
                IO_OnKeyUp(keys[(tick / 4 - 1) % 5], 0);
            IO_Update();
            state.ResumeTiming();
        }
        const int64_t before = ObjectTable_AddedCount();
        times.Start();
        RValue result{};
        hvl_Script___input_system_tick(global, global, result, 0, nullptr);
        times.Stop();
        objects += ObjectTable_AddedCount() - before;
        ++tick;
    }
    const hvl::Value g = hvl::Call(hvl_Script___input_global, global, global);
    state.counters["players"] = hvl::Length(hvl::GetOn(g, HVL_VAR("__players")));
    state.counters["objects_per_tick"] =
        static_cast<double>(objects) / static_cast<double>(state.iterations());
    Harness_Stop();
    std::filesystem::remove(path);
}
BENCHMARK(BM_ZedirTick)->Unit(benchmark::kMicrosecond);

// 8 virtual buttons in a row across the window, one of each kind and a
// second thumbstick, and fingers 1 to 3 put down on the first three.
void AddVirtualButtons(CInstance* global)
{
    CInstance* self = global;
    const hvl::Value roll = HVL_STR("roll"), l = HVL_STR("left"), r = HVL_STR("right"), u = HVL_STR("up"),
                     d = HVL_STR("down");
    for (int32_t i = 0; i < 8; ++i) {
        const hvl::Value b = hvl::Call(hvl_Script_input_virtual_create, self, self);
        hvl::CallMember(self, self, b, HVL_VAR("circle"), 20 + 40 * i, 120, 18);
        hvl::CallMember(self, self, b, HVL_VAR("priority"), i);
        switch (i) {
        case 0: hvl::CallMember(self, self, b, HVL_VAR("button"), roll); break;
        case 1: hvl::CallMember(self, self, b, HVL_VAR("dpad"), roll, l, r, u, d); break;
        case 2: hvl::CallMember(self, self, b, HVL_VAR("hpad"), roll, l, r); break;
        case 3: hvl::CallMember(self, self, b, HVL_VAR("vpad"), roll, u, d); break;
        case 5: hvl::CallMember(self, self, b, HVL_VAR("touchpad"), roll, l, r, u, d); break;
        case 7: hvl::CallMember(self, self, b, HVL_VAR("dpad"), roll, l, r, u, d, true); break;
        default: hvl::CallMember(self, self, b, HVL_VAR("thumbstick"), roll, l, r, u, d); break;
        }
    }
    for (int32_t f = 1; f <= 3; ++f) IO_OnPointerDown(f, 20 + 40 * (f - 1), 120);
}

// What the game asks of each of the 4 players in a frame: every verb held,
// four pressed, the movement verbs as one vector.
void GameLoad(CInstance* global)
{
    static const char* const kVerbs[] = {"up",      "down",     "left",     "right",     "shoot", "charge",
                                         "blast",   "action",   "roll",     "shield",    "aim_up", "aim_down",
                                         "aim_left", "aim_right", "pause",   "menu",      "select", "back"};
    for (int32_t p = 0; p < 4; ++p) {
        for (const char* verb : kVerbs) {
            const hvl::Value name = hvl::String(verb);
            benchmark::DoNotOptimize(hvl::Truthy(hvl::Call(hvl_Script_input_check, global, global, name, p)));
        }
        for (const char* verb : {"shoot", "charge", "blast", "action"}) {
            const hvl::Value name = hvl::String(verb);
            benchmark::DoNotOptimize(hvl::Truthy(hvl::Call(hvl_Script_input_check_pressed, global, global, name, p)));
        }
        const hvl::Value xy = hvl::Call(hvl_Script_input_xy, global, global, HVL_STR("left"), HVL_STR("right"),
                                        HVL_STR("up"), HVL_STR("down"), p);
        benchmark::DoNotOptimize(xy.obj);
    }
}

// 2 chords and 2 combos, which every player gets a state of: a directional
// spin of the four directions (top-down parameters) and a charged shot.
void AddChordsAndCombos(CInstance* global)
{
    CInstance* self = global;
    hvl::Call(hvl_Script_input_chord_create, self, self, HVL_STR("dash"), hvl::Undefined(), HVL_STR("left"),
              HVL_STR("right"));
    hvl::Call(hvl_Script_input_chord_create, self, self, HVL_STR("guard"), 6, HVL_STR("shield"), HVL_STR("roll"));
    hvl::Call(hvl_Script_input_combo_params_set_top_down, self, self, HVL_STR("up"), HVL_STR("left"), HVL_STR("down"),
              HVL_STR("right"), 90);
    hvl::Value spin = hvl::Call(hvl_Script_input_combo_create, self, self, HVL_STR("spin"), 10);
    for (const char* verb : {"up", "left", "down", "right"})
        spin = hvl::CallMember(self, self, spin, HVL_VAR("press"), hvl::String(verb));
    const hvl::Value burst = hvl::Call(hvl_Script_input_combo_create, self, self, HVL_STR("burst"), 20, false);
    hvl::CallMember(self, self, hvl::CallMember(self, self, burst, HVL_VAR("charge"), HVL_STR("shoot"), 30),
                    HVL_VAR("release"), HVL_STR("shoot"));
}

// Players on pads: `first` is the first player on a pad (player p takes slot
// p - first); with vibration, each pad's player keeps 4 events running; with
// touches, the virtual buttons of AddVirtualButtons and their fingers moving;
// with the game's load, its calls after each tick; with complex verbs, the
// chords and combos of AddChordsAndCombos.
void PadTicks(benchmark::State& state, double aim, int32_t first, bool vibrate, bool touches = false,
              bool gameLoad = false, bool complexVerbs = false)
{
    RegisterOnce();
    g_ConsoleSettings.stdoutOff = true;
    const std::string path = (std::filesystem::temp_directory_path() / "bench_zedir_pads.win").string();
    if (!WriteGame(path) || !Harness_Start(path.c_str())) {
        state.SkipWithError("the game did not start");
        return;
    }
    auto* global = reinterpret_cast<CInstance*>(GC_GlobalObject());
    GamepadState pad;
    pad.connected = true;
    for (int32_t slot = 0; slot < 4 - first; ++slot) Harness_Backend().SetGamepad(slot, pad, "Bench Pad");
    IO_OnKeyDown('W', 0, false);
    Harness_RunFrames(30);
    IO_OnKeyUp('W', 0);
    const hvl::Value g = hvl::Call(hvl_Script___input_global, global, global);
    for (int32_t p = first; p < 4; ++p)
        hvl::Call(hvl_Script_input_source_set, global, global,
                  hvl::GetElement(hvl::AsInstance(g), HVL_VAR("__source_gamepad"), p - first), p, true);
    if (touches) AddVirtualButtons(global);
    if (complexVerbs) AddChordsAndCombos(global);
    Harness_RunFrames(2);
    int64_t tick = 0, objects = 0;
    TickTimes times(state, aim);
    for (auto _ : state) {
        state.PauseTiming();
        if (touches)
            for (int32_t f = 1; f <= 3; ++f)
                IO_OnPointerUpdate(f, 20 + 40 * (f - 1) + static_cast<int32_t>(tick % 61) - 30, 120 - f * 5);
        for (int32_t slot = 0; slot < 4 - first; ++slot) {
            pad.thumbLX = static_cast<int16_t>(((tick * 997 + slot * 4001) % 65535) - 32767);
            pad.thumbRY = static_cast<int16_t>(-pad.thumbLX);
            // The chords' and combos' verbs go up and down: the left stick round, roll and shield, the shot held.
            if (complexVerbs) {
                pad.thumbLY = static_cast<int16_t>(((tick * 577 + slot * 1234) % 65535) - 32767);
                pad.buttons = static_cast<uint16_t>(((tick / 3) % 2 ? kPadX : 0) | ((tick / 5) % 2 ? kPadLeftShoulder : 0));
                pad.rightTrigger = (tick / 40) % 2 ? 255 : 0;
            }
            Harness_Backend().SetGamepad(slot, pad, "Bench Pad");
        }
        IO_Update();
        if (vibrate && tick % 100 == 0)
            for (int32_t p = first; p < 4; ++p)
                for (int32_t e = 0; e < 4; ++e) hvl::Call(hvl_Script_input_vibrate_constant, global, global, 0.2, 0, 100, p);
        state.ResumeTiming();
        const int64_t before = ObjectTable_AddedCount();
        times.Start();
        RValue result{};
        hvl_Script___input_system_tick(global, global, result, 0, nullptr);
        if (gameLoad) GameLoad(global);
        times.Stop();
        objects += ObjectTable_AddedCount() - before;
        ++tick;
    }
    state.counters["objects_per_tick"] = static_cast<double>(objects) / static_cast<double>(state.iterations());
    Harness_Stop();
    std::filesystem::remove(path);
}
void BM_ZedirTickPads(benchmark::State& state) { PadTicks(state, 80, 1, false); }
void BM_ZedirTickVibration(benchmark::State& state) { PadTicks(state, 90, 0, true); }
void BM_ZedirTickTouch(benchmark::State& state) { PadTicks(state, 120, 1, false, true); }
void BM_ZedirTickGameLoad(benchmark::State& state) { PadTicks(state, 150, 1, false, false, true); }
BENCHMARK(BM_ZedirTickPads)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZedirTickVibration)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZedirTickTouch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZedirTickGameLoad)->Unit(benchmark::kMicrosecond);
void BM_ZedirTickChordsCombos(benchmark::State& state) { PadTicks(state, 170, 1, false, false, true, true); }
BENCHMARK(BM_ZedirTickChordsCombos)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

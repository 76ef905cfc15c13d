// One system tick of the input library with 4 players and the game's 18
// verbs (the 4-player variant, hv_zedir_p4): player 0 on the keyboard with
// keys changing every few ticks, players 1 to 3 holding no source. Reports the
// time per tick and the script objects made per steady tick (target: at most
// 50 µs in a Release build, and none).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "core/compiled.h"
#include "core/gc.h"
#include "core/object_table.h"
#include "core/script_table.h"
#include "datafile/code.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "datafile/rooms.h"
#include "datafile/writer.h"
#include "files/files.h"
#include "gfx/gfx.h"
#include "io/input_poll.h"
#include "io/io.h"
#include "platform/console.h"
#include "platform/input_state.h"
#include "requests/requests.h"
#include "runner/harness.h"
#include "runner/startup.h"
#include "world/world.h"

HVL_DECLARE_SCRIPT(__input_system_tick);
HVL_DECLARE_SCRIPT(__input_global);

namespace
{

// A game of the controller at object 0 and every compiled script and global unit.
bool WriteGame(const std::string& path)
{
    using namespace DataFile;
    Writer w;
    Gen8Desc header;
    header.roomOrder = {0};
    AddGen8(w, header);
    AddCompiledCode(
        w, hvl::Descriptor()->functionCount, [](int32_t i) { return hvl::Descriptor()->functions[i].name; },
        hvl::IsConstructor);
    ObjectDesc controller;
    controller.name = "input_controller_object";
    controller.persistent = true;
    controller.events = {{0, 0, hvl::CodeIndexOf("hvl_Object_input_controller_object_Create_0")},
                         {3, 1, hvl::CodeIndexOf("hvl_Object_input_controller_object_Step_1")},
                         {7, 3, hvl::CodeIndexOf("hvl_Object_input_controller_object_Other_3")}};
    AddObjt(w, {controller});
    RoomDesc room;
    room.name = "rm_bench";
    AddRoom(w, {room});
    return w.Build().Save(path);
}

void BM_ZedirTick(benchmark::State& state)
{
    static const bool registered = [] {
        World_Install();
        Runner_Register();
        Files_Register();
        GFX_Register();
        IO_Register();
        Requests_Register();
        return true;
    }();
    (void)registered;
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
        RValue result{};
        hvl_Script___input_system_tick(global, global, result, 0, nullptr);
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

} // namespace

BENCHMARK_MAIN();

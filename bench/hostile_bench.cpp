// Inputs an attacker would choose to make a pass quadratic: "options.ini" with
// 100,000 sections read and applied, and room switches that carry 30,000
// persistent instances (on a named layer) from one room into the other. Both
// should grow with n log n at worst.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/event_context.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_list.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "datafile/rooms.h"
#include "datafile/writer.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "runner/game_header.h"
#include "runner/game_options.h"
#include "runner/game_prepare.h"
#include "runner/ini_file.h"
#include "runner/program_entry.h"
#include "runner/room_transition.h"

#include "game_runtime.h"

namespace {

// Times two passes over generated input. The first builds INI text in memory and, per iteration,
// parses it into a fresh IniFile and applies it with Options_ReadIni. The second loads the
// two-room data file from BuildRooms, starts in the first room and then switches back and forth,
// so the same persistent instances are carried each time. Both depend on process-wide state that
// is set before the loop, and the room benchmark frees the run's state before the loaded game.
void BM_OptionsIniSections(benchmark::State& state)
{
    const int64_t sections = state.range(0);
    std::string text;
    for (int64_t i = 0; i < sections; ++i)
        text += "[s" + std::to_string(i) + "]\nkey=" + std::to_string(i) + "\n";
    // Placed after all the generated sections, so a front-to-back search by name would pass every
    // one of them first.
    text += "[Windows]\nSleepMargin=4\n";
    g_ConsoleSettings.stdoutOff = true;
    // Kept so the flag can be put back after the loop, as later benchmarks share the process.
    const bool fromCommandLine = g_CommandLine.sleepMarginFromCommandLine;
    g_CommandLine.sleepMarginFromCommandLine = true;
    for (auto _ : state) {
        IniFile ini;
        ini.Parse(text.data(), static_cast<uint32_t>(text.size()));
        Options_ReadIni(&ini);
        benchmark::DoNotOptimize(ini.SectionCount());
    }
    g_CommandLine.sleepMarginFromCommandLine = fromCommandLine;
    state.SetItemsProcessed(state.iterations() * sections);
}
BENCHMARK(BM_OptionsIniSections)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Two rooms; the first places n persistent instances on the layer "Instances",
// which the second has too.
std::vector<uint8_t> BuildRooms(int32_t n)
{
    using namespace DataFile;
    Writer w;
    Gen8Desc header;
    header.roomOrder = {0, 1};
    AddGen8(w, header);
    ObjectDesc p;
    p.name = "hb_persistent";
    p.persistent = true;
    AddObjt(w, {p});
    RoomDesc first, second;
    first.name = "hb_first";
    second.name = "hb_second";
    first.recordVersion = second.recordVersion = 2;
    RoomLayerDesc layer;
    layer.name = "Instances";
    layer.id = 1;
    for (int32_t i = 0; i < n; ++i) {
        RoomInstanceDesc inst{};
        inst.object = 0;
        inst.id = INSTANCE_FIRST_ID + 1 + i;
        inst.x = i % 1000;
        inst.y = i / 1000;
        first.instances.push_back(inst);
        layer.instances.push_back(inst.id);
    }
    first.layers = {layer};
    // first.layers already holds its own copy, so the description can be reused: the name stays,
    // while the emptied list leaves the second room with no instances of its own.
    layer.instances.clear();
    layer.id = 2;
    second.layers = {layer};
    AddRoom(w, {first, second});
    return w.Build().bytes;
}

void BM_RoomSwitchCarryingPersistent(benchmark::State& state)
{
    const int32_t n = static_cast<int32_t>(state.range(0));
    if (!BenchGame_Load(state, BuildRooms(n))) return;
    g_NewRoomRequest = -1;
    RoomTransition_Install();
    Room_SetOrder(g_GameHeader.roomOrder.data(), static_cast<int32_t>(g_GameHeader.roomOrder.size()));
    g_Running = true;
    Run_FirstRoom();
    int32_t target = 1;
    for (auto _ : state) {
        Room_Switch(target);
        // Flips between 1 and 0, so successive iterations ask for different rooms.
        target ^= 1;
    }
    state.SetItemsProcessed(state.iterations() * n);
    Run_FreeGameState();
    g_Running = false;
    g_NewRoomRequest = -1;
    BenchGame_Free();
}
// The counts are a factor of 10 apart: linear work takes about 10 times as long on the larger one,
// quadratic work about 100 times.
BENCHMARK(BM_RoomSwitchCarryingPersistent)->Arg(3000)->Arg(30000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

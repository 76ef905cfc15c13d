// Resource builtins and the profiler: asset_get_index over a game of 10,000
// objects, a profiler marker pair with profiling on and off, and
// room_get_info of a room with a 100 x 100 tilemap.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/builtin.h"
#include "core/gc.h"
#include "core/memory.h"
#include "core/value.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "datafile/rooms.h"
#include "datafile/writer.h"
#include "platform/console.h"
#include "platform/main_thread.h"
#include "runner/data_file.h"
#include "runner/profiler.h"

namespace {

// 10,000 objects and one room with a 100 x 100 tilemap of varied cells.
std::vector<uint8_t> BuildGame()
{
    DataFile::Writer w;
    DataFile::AddGen8(w);
    std::vector<std::optional<DataFile::ObjectDesc>> objects(10000);
    // emplace() fills the empty optional and returns the new descriptor, so the name is set in
    // place; i = 7777 gives the name that BM_AssetGetIndex looks up.
    for (size_t i = 0; i < objects.size(); ++i) objects[i].emplace().name = "obj_number_" + std::to_string(i);
    DataFile::AddObjt(w, objects);
    std::vector<uint32_t> cells(100 * 100);
    // Runs of seven equal cells with values 0 to 12, repeating after 91 cells: cell 100 gives 100
    // / 7 = 14, and 14 % 13 = 1.
    for (size_t i = 0; i < cells.size(); ++i) cells[i] = uint32_t(i / 7 % 13);
    DataFile::RoomDesc room;
    room.name = "rm_bench";
    room.recordVersion = 2;
    DataFile::RoomLayerDesc layer;
    layer.name = "tiles";
    layer.id = 1;
    layer.type = 4;
    layer.tilemap = {-1, 100, 100, DataFile::Tilemap_Encode(cells)};
    room.layers = {layer};
    DataFile::AddRoom(w, {room});
    return w.Build().bytes;
}

// Holds the game for one benchmark run. The file's bytes are a member, so they outlive the
// RunnerFreeGame call in the destructor body.
class LoadedGame {
public:
    LoadedGame()
    {
        g_ConsoleSettings.stdoutOff = true;
        Thread_MarkMainThread();
        GC_Init();
        GC_SetMultithreaded(false);
        m_file = BuildGame();
        RunnerLoadGame_FromMemory(m_file.data(), static_cast<uint32_t>(m_file.size()));
        // The chunk pass runs only if the header pass succeeded; Ok() is true only when both did.
        m_ok = LoadGame_HeaderPass(GameData_Block(), GameData_Size()) &&
               LoadGame_ChunkPass(GameData_Block(), GameData_Size());
    }
    ~LoadedGame() { RunnerFreeGame(); }
    bool Ok() const { return m_ok; }

private:
    std::vector<uint8_t> m_file;
    bool m_ok = false;
};

// Finds the builtin's id once, before the loop, so the timed part is the call by id and not the
// lookup by name.
void Run(benchmark::State& state, const char* builtin, std::vector<RValue> args)
{
    LoadedGame game;
    int id = -1;
    if (!game.Ok() || !Code_FunctionIdByName(builtin, &id)) return state.SkipWithError("no game");
    std::vector<RValue*> pointers;
    // These point into args, which must not grow or shrink while the loop uses them.
    for (RValue& a : args) pointers.push_back(&a);
    RValue result{};
    for (auto _ : state) {
        VM_CallBuiltin(nullptr, nullptr, result, int(pointers.size()), id, pointers.data());
        benchmark::DoNotOptimize(result);
    }
    // The result and arguments are released before the collection, and both happen while the game
    // is still loaded, since its destructor runs last.
    RValue_FreeIfRef(&result);
    for (RValue& a : args) RValue_FreeIfRef(&a);
    GC_CollectAll();
}

void BM_AssetGetIndex(benchmark::State& state)
{
    RValue name{};
    RValue_InitString(&name, "obj_number_7777");
    Run(state, "asset_get_index", {name});
}
BENCHMARK(BM_AssetGetIndex);

void BM_RoomGetInfoTilemap100x100(benchmark::State& state)
{
    RValue room{};
    // BuildGame adds a single room, so its index is 0.
    RValue_InitReal(&room, 0);
    Run(state, "room_get_info", {room});
}
BENCHMARK(BM_RoomGetInfoTilemap100x100)->Unit(benchmark::kMicrosecond);

void BM_ProfilerMarkerPair(benchmark::State& state)
{
    const bool on = state.range(0) != 0;
    // The library may enter this function several times, for both arguments and while it settles
    // the iteration count; the static installs the service only once per process.
    static const bool installed = [] {
        Profiler::InstallService();
        return true;
    }();
    benchmark::DoNotOptimize(installed);
    Profiler::Start(nullptr, 0);
    Profiler::SetEnabled(on);
    Profiler::FrameStart();
    for (auto _ : state) {
        // The scope opens and closes within each iteration, all inside one profiler frame.
        const ProfilerScope scope(PROFILE_SECTION, PROFILE_SECTION_MOTION);
        benchmark::ClobberMemory();
    }
    Profiler::FrameEnd();
    Profiler::Free();
}
BENCHMARK(BM_ProfilerMarkerPair)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();

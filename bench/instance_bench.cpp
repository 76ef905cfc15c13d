// Instances and dispatch: the cost of one PerformEvent into a compiled Step
// handler, creating and freeing 100,000 instances, and the collector's
// frames after 50,000 instances appear at once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "world/room_list.h"
#include "core/compiled.h"
#include "core/event_context.h"
#include "core/gc.h"
#include "core/memory.h"
#include "world/instance.h"
#include "core/script_frame.h"
#include "core/script_table.h"
#include "platform/console.h"
#include "platform/main_thread.h"
#include "runner/data_file.h"
#include "runner/event_dispatch.h"
#include "world/world.h"

#include "percentile.h"

namespace
{

// Measures event dispatch, instance creation and removal, and collector steps against a loaded
// game. BuildGame writes a one-object data file into a byte vector, filling in offsets and lengths
// once they are known; World loads it with the compiled handler's code index and tears everything
// down again. Each benchmark makes its own World and must check ok before it creates instances.
// The handler raises g_steps, so the dispatch benchmark can tell that its events arrived.
int64_t g_steps = 0;

HVL_EVENT(obj_bench, Step, ev_step_normal)
{
    ++g_steps;
    return result;
}

// Appends v with its low byte first: 17 becomes 11 00 00 00 in hex.
void Put(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Overwrites four bytes in the same order; they must exist already, as nothing here grows the
// vector.
void Set(std::vector<uint8_t>& b, uint32_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Size(const std::vector<uint8_t>& b)
{
    return static_cast<uint32_t>(b.size());
}

// A data file of one object, "obj_bench", with a Step handler of code index `code`.
std::vector<uint8_t> BuildGame(int32_t code)
{
    std::vector<uint8_t> f{'F', 'O', 'R', 'M'};
    Put(f, 0);
    const auto chunk = [&](const char* tag) {
        f.insert(f.end(), tag, tag + 4);
        Put(f, 0);
        return Size(f) - 4;
    };
    // The length counts only the bytes after its own field: GEN8's field is at 12 and its body
    // ends at 192, giving 192 - 12 - 4 = 176.
    const auto end = [&](uint32_t at) { Set(f, at, Size(f) - at - 4); };

    uint32_t c = chunk("GEN8");
    const uint32_t gen8 = Size(f);
    f.resize(f.size() + 176, 0);
    f[gen8 + 1] = 17;
    end(c);

    c = chunk("STRG");
    Put(f, 1);
    const uint32_t slot = Size(f);
    Put(f, 0);
    Set(f, slot, Size(f));
    const std::string name = "obj_bench";
    Put(f, static_cast<uint32_t>(name.size()));
    // Offset of the characters, past the length field; the object record below uses this one for
    // its name.
    const uint32_t text = Size(f);
    f.insert(f.end(), name.begin(), name.end());
    // Runs at least once, so the name always gets a zero terminator: here it ends at 221 and three
    // zeros bring the file to 224.
    do
        f.push_back(0);
    while (f.size() % 4);
    end(c);

    c = chunk("OBJT");
    Put(f, 1);
    const uint32_t record = Size(f);
    Put(f, 0);
    // A list of count 0 that all 15 event types share at first; only type 3 is redirected below.
    const uint32_t emptyList = Size(f);
    Put(f, 0);
    Set(f, record, Size(f));
    Put(f, text);
    Put(f, 0xFFFFFFFFu);                                   // sprite
    Put(f, 1), Put(f, 0), Put(f, 0), Put(f, 0), Put(f, 0); // visible .. persistent
    Put(f, 0xFFFFFFFFu);                                   // parent
    Put(f, 0xFFFFFFFFu);                                   // mask
    f.resize(f.size() + 4 * 12, 0);                        // physics block without points
    Put(f, 15);
    const uint32_t lists = Size(f);
    for (int t = 0; t < 15; ++t)
        Put(f, emptyList);
    Set(f, lists + 4 * 3, Size(f));
    Put(f, 1);
    const uint32_t eventSlot = Size(f);
    Put(f, 0);
    Set(f, eventSlot, Size(f));
    Put(f, 0); // subtype: Step
    Put(f, 0);
    // Points just past itself: the size is read before the four bytes of this pointer are
    // appended.
    Put(f, Size(f) + 4);
    f.resize(f.size() + 32, 0);
    Put(f, static_cast<uint32_t>(code));
    end(c);
    Set(f, 4, Size(f) - 8);
    return f;
}

struct World {
    World()
    {
        Thread_MarkMainThread();
        World_Install();
        GC_Init();
        GC_SetMultithreaded(false);
        g_ConsoleSettings.stdoutOff = true;
        const CompiledCodeDescriptor* d = hvl::Descriptor();
        g_pCompiledCode = d;
        g_ppScriptStackHead = d->stackHead;
        file = BuildGame(hvl::CodeIndexOf("hvl_Object_obj_bench_Step_0"));
        RunnerLoadGame_FromMemory(file.data(), Size(file));
        ok = LoadGame_HeaderPass(GameData_Block(), GameData_Size()) &&
             LoadGame_ChunkPass(GameData_Block(), GameData_Size());
        Room_StandInEnter(640, 480);
        g_NewRoomRequest = -1;
    }
    // Instances go first, then the room, then the game, and the collection runs last, once they
    // are gone. The member file is destroyed only after this body, so its bytes are still there
    // throughout.
    ~World()
    {
        Instance_Reset();
        Room_StandInReset();
        RunnerFreeGame();
        g_pCompiledCode = nullptr;
        GC_CollectAll();
    }
    std::vector<uint8_t> file;
    bool ok = false;
};

void BM_PerformEvent(benchmark::State& state)
{
    World w;
    if (!w.ok) {
        state.SkipWithError(LoadGame_LastError() ? LoadGame_LastError() : "load failed");
        return;
    }
    CInstance* inst = Instance_Create(0, 0, 0);
    // The library may call this function several times with growing iteration counts, so the count
    // restarts with each call.
    g_steps = 0;
    for (auto _ : state)
        PerformEvent(inst, inst, 0, 3, 0);
    // Without this check, a dispatch that found no handler would pass for a very fast one.
    if (g_steps != static_cast<int64_t>(state.iterations())) state.SkipWithError("the handler did not run");
}
BENCHMARK(BM_PerformEvent);

void BM_CreateAndFree100k(benchmark::State& state)
{
    World w;
    if (!w.ok) {
        state.SkipWithError(LoadGame_LastError() ? LoadGame_LastError() : "load failed");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < 100000; ++i)
            Instance_Create(static_cast<float>(i), 0, 0);
        // The walk reads i's link after marking it, so it relies on marking to leave the list
        // intact; the removal comes afterwards.
        for (CInstance* i = Instance_ActiveHead(); i; i = i->room_list_next)
            Instance_MarkForDeletion(i);
        benchmark::DoNotOptimize(Instance_RemoveDead());
        GC_CollectAll();
    }
}
BENCHMARK(BM_CreateAndFree100k)->Unit(benchmark::kMillisecond);

// 50,000 instances made within one frame, then the collector's step of each
// of the next 600 frames (a frame's time apart, as in a game), with "GC
// Thread" off and on: the worst step and the 99th percentile, and the blocks
// the steps allocated after the first frame.
void BM_NewInstancesCollectorFrames(benchmark::State& state)
{
    World w;
    if (!w.ok) {
        state.SkipWithError(LoadGame_LastError() ? LoadGame_LastError() : "load failed");
        return;
    }
    MemoryManager::EnablePools(); // as the program does at start
    const bool threaded = state.range(0) != 0;
    GC_SetMultithreaded(threaded);
    if (threaded) GC_StartThread();
    std::vector<double> steps;
    int64_t allocations = 0;
    for (auto _ : state) {
        // Collects earlier garbage first, untimed, so that it does not weigh on the steps measured
        // below.
        GC_CollectAll();
        for (int i = 0; i < 50000; ++i) Instance_Create(static_cast<float>(i % 1000), static_cast<float>(i / 1000), 0);
        double total = 0;
        for (int frame = 0; frame < 600; ++frame) {
            std::this_thread::sleep_for(std::chrono::microseconds(16000));
            const int64_t before = MemoryManager::AllocationCount();
            const auto t0 = std::chrono::steady_clock::now();
            GC_Collect(-1);
            const double us =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
            if (frame > 0) allocations += MemoryManager::AllocationCount() - before;
            steps.push_back(us);
            total += us;
        }
        // Only the collector steps count, converted from microseconds to seconds; the sleeps, at
        // least 600 x 16 ms = 9.6 s per iteration, are left out.
        state.SetIterationTime(total / 1e6);
        for (CInstance* i = Instance_ActiveHead(); i; i = i->room_list_next) Instance_MarkForDeletion(i);
        benchmark::DoNotOptimize(Instance_RemoveDead());
    }
    // The thread is stopped before the mode is switched back and before World's destructor tears
    // the game down.
    GC_StopThread();
    GC_SetMultithreaded(false);
    state.counters["step_p99_us"] = PercentileOf(steps, 99);
    state.counters["step_worst_us"] = PercentileOf(steps, 100);
    state.counters["allocs_after_first"] = static_cast<double>(allocations);
}
BENCHMARK(BM_NewInstancesCollectorFrames)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("thread")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// The frame's input work over 10,000 instances of an object with Keyboard,
// Key Press, Key Release and Mouse events: the poll (with a key and the left
// button held), then the keyboard pass and the mouse pass (gestures, buttons
// at the pointer, enter and leave). Counters: "per_instance" (one frame's
// time divided by the instance count), "p99_us" and "worst_us" (the 99th
// percentile and the slowest of the timed frames), "allocs_per_frame" (heap
// allocations through operator new in the timed frames) and "heap_growth"
// (the memory manager's peak growth over them); a steady frame allocates
// nothing, so both of the last are 0.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/compiled.h"
#include "core/memory.h"
#include "datafile/code.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "datafile/writer.h"
#include "io/input_events.h"
#include "io/input_poll.h"
#include "io/io.h"
#include "platform/backend.h"
#include "platform/backend_headless.h"
#include "io/input_state.h"
#include "runner/event.h"
#include "runner/event_lists.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/sprites.h"
#include "../tests/world/sprite_fixture.h"

#include "alloc_counter.h"
#include "game_runtime.h"
#include "percentile.h"

namespace {

HVL_FUNCTION(inb_event)
{
    HVL_FRAME("inb_event", 0);
    return result;
}
HVL_REGISTER(inb_event, "hvl_Object_inb_event");

std::vector<uint8_t> BuildGame()
{
    const int32_t code = hvl::CodeIndexOf("hvl_Object_inb_event");
    DataFile::Writer w;
    DataFile::AddGen8(w);
    DataFile::AddStrg(w);
    DataFile::ObjectDesc object;
    object.name = "inb_obj";
    for (auto [type, subtype] : std::vector<std::pair<uint32_t, int32_t>>{
             {EVENT_KEYBOARD, 65}, {EVENT_KEYBOARD, 1}, {EVENT_KEYPRESS, 65}, {EVENT_KEYRELEASE, 65},
             {EVENT_KEYRELEASE, 0}, {EVENT_MOUSE, 0}, {EVENT_MOUSE, 50}, {EVENT_MOUSE, 10}, {EVENT_MOUSE, 11}})
        object.events.push_back({type, subtype, code, true});
    DataFile::AddObjt(w, {object});
    return w.Build().bytes;
}

void BM_InputFrame(benchmark::State& state)
{
    const int32_t count = static_cast<int32_t>(state.range(0));
    if (!BenchGame_Load(state, BuildGame())) return;
    Backend_Install(std::make_unique<HeadlessBackend>(false));
    IO_Register();
    ObjectLists_Build();
    Room_StandInEnter(1 << 20, 1 << 20);
    TestSprite_Define(0, 16, 16, 0, 0, 1);
    for (int32_t i = 0; i < count; ++i) {
        CInstance* inst = Instance_Create(static_cast<float>(16 * (i % 100)), static_cast<float>(16 * (i / 100)), 0);
        inst->SetSpriteIndex(0);
    }
    IO_Init();
    IO_OnKeyDown('A', 0, false);
    IO_OnMouseMove(40, 40);
    IO_OnMouseDown(1, 40, 40);
    auto frame = [] {
        IO_Update();
        Keyboard_Events();
        Mouse_Events();
    };
    for (int i = 0; i < 3; ++i) frame(); // the held state settles
    const MemoryManager::HeapTotals before = MemoryManager::GetHeapTotals();
    void* pad = before.peakBytes > before.bytesInUse ? MEM_ALLOC(before.peakBytes - before.bytesInUse) : nullptr;
    const int64_t padded = MemoryManager::GetHeapTotals().peakBytes;
    std::vector<int64_t> frameNs;
    frameNs.reserve(1 << 20);
    const int64_t allocsBefore = g_benchAllocations.load();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        frame();
        const auto took = std::chrono::steady_clock::now() - start;
        if (frameNs.size() < frameNs.capacity())
            frameNs.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count());
    }
    const int64_t allocs = g_benchAllocations.load() - allocsBefore;
    state.counters["heap_growth"] = static_cast<double>(MemoryManager::GetHeapTotals().peakBytes - padded);
    MEM_FREE(pad);
    state.counters["allocs_per_frame"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
    if (!frameNs.empty()) {
        std::sort(frameNs.begin(), frameNs.end());
        state.counters["p99_us"] = static_cast<double>(SortedPercentile(frameNs, 99)) / 1000.0;
        state.counters["worst_us"] = static_cast<double>(SortedPercentile(frameNs, 100)) / 1000.0;
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["per_instance"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
    IO_Finish();
    Instance_Reset();
    ObjectLists_Free();
    Room_StandInReset();
    Sprite_FreeAll();
    Backend_Shutdown();
    BenchGame_Free();
}
BENCHMARK(BM_InputFrame)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The poll alone: the window side copied into the frame side, the mouse
// deltas, the virtual keys and the replay step.
void BM_InputPoll(benchmark::State& state)
{
    Backend_Install(std::make_unique<HeadlessBackend>(false));
    IO_Init();
    IO_OnKeyDown('A', 0, false);
    IO_OnMouseDown(1, 40, 40);
    for (auto _ : state) IO_Update();
    IO_Finish();
    Backend_Shutdown();
}
BENCHMARK(BM_InputPoll)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

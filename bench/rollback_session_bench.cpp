// Rollback sessions over a game of 2,000 managed instances whose Step event
// moves them and counts: one frame step in single-player mode (poll, pack
// the input, one simulated frame) and in sync-test mode (besides: capture
// the state, restore the frame before, simulate it again, capture and compare
// the checksums). Aim: the sync-test frame at most 2.5 times the
// single-player frame. And StateChecksum over a captured state of that game
// (aim: 2 GB/s or more). The counter "allocations" is the heap blocks the
// timed frames took.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "alloc_counter.h"
#include "core/compiled.h"
#include "core/event_context.h"
#include "core/ibuffer.h"
#include "core/memory.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "datafile/writer.h"
#include "game_runtime.h"
#include "rollback/game_state.h"
#include "rollback/rollback.h"
#include "rollback/rollback_session.h"
#include "rollback/state_checksum.h"
#include "runner/event_lists.h"
#include "runner/frame_step.h"
#include "runner/startup.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/world.h"

namespace
{

constexpr int32_t kInstances = 2000;

// Each managed instance moves and counts its steps.
HVL_EVENT(obj_rbs_walker, Step, 0)
{
    self->x += 0.5f;
    RValue* steps = self->FindOrCreateMemberByName("steps");
    self->AddReal("steps", RValue_Kind(steps) == RV_NUMBER ? steps->val + 1 : 1);
    return result;
}

class SessionGame
{
  public:
    explicit SessionGame(benchmark::State& state)
    {
        MemoryManager::EnablePools();
        World_Install();
        Runner_Register();
        Rollback_Register();
        DataFile::ObjectDesc o;
        o.name = "obj_rbs_walker";
        o.managed = true;
        o.events = {{3, 0, hvl::CodeIndexOf("hvl_Object_obj_rbs_walker_Step_0")}};
        DataFile::Writer w;
        DataFile::AddGen8(w, DataFile::Gen8Desc{});
        DataFile::AddObjt(w, {o});
        m_ok = BenchGame_Load(state, w.Build().bytes);
        if (!m_ok) return;
        ObjectLists_Build();
        Room_StandInEnter(640, 480);
        g_NewRoomRequest = -1;
        for (int32_t k = 0; k < kInstances; ++k) {
            CInstance* i = Run_CurrentRoom()->CreateInstance(static_cast<float>(k % 640), static_cast<float>(k / 640), 0);
            i->instanceFlags |= INSTANCE_FLAG_ACTIVE;
            i->AddReal("steps", 0);
            i->AddString("state", "walking");
        }
    }
    ~SessionGame()
    {
        if (!m_ok) return;
        if (Rollback_Front().session) {
            Rollback_EndGame();
            Run_Step();
        }
        Instance_Reset();
        ObjectLists_Free();
        Room_StandInReset();
        BenchGame_Free();
    }
    bool Ok() const { return m_ok; }

  private:
    bool m_ok = false;
};

void BM_SessionFrame(benchmark::State& state)
{
    SessionGame game(state);
    if (!game.Ok()) return;
    const bool syncTest = state.range(0) != 0;
    Rollback_CreateSession(syncTest ? kSessionSyncTest : kSessionSinglePlayer, 1);
    for (int32_t n = 0; n < 30; ++n) Run_Step(); // started, the ring filled
    int64_t allocations = 0;
    for (auto _ : state) {
        const int64_t before = g_benchAllocations.load() + MemoryManager::AllocationCount();
        Run_Step();
        allocations += g_benchAllocations.load() + MemoryManager::AllocationCount() - before;
    }
    state.SetLabel(syncTest ? "sync test" : "single player");
    state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_SessionFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_StateChecksum(benchmark::State& state)
{
    SessionGame game(state);
    if (!game.Ok()) return;
    IBuffer buffer(0, BUFFER_GROW, 1);
    ManagedVector<int32_t> ids;
    const uint8_t input[2] = {1, 2};
    Rollback_SaveState(&buffer, 1, input, 2, ids);
    const int32_t size = static_cast<int32_t>(buffer.position);
    uint32_t sum = 0;
    for (auto _ : state) {
        // The bytes count as changed each time, so the sum is not taken once for all.
        benchmark::DoNotOptimize(buffer.data);
        benchmark::ClobberMemory();
        sum ^= StateChecksum(buffer.data, size);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["state_bytes"] = size;
}
BENCHMARK(BM_StateChecksum)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

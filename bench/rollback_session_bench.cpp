// Rollback sessions over a game of 2,000 managed instances whose Step event
// moves them and counts: one frame step in single-player mode (poll, pack
// the input, one simulated frame) and in sync-test mode (besides: capture
// the state, restore the frame before, simulate it again, capture and compare
// the checksums), in blocks of frames turn about in one process. Aim: the
// sync-test frame at most 2.5 times the single-player frame (ratio_med). And
// StateChecksum over a captured state of that game (aim: 2 GB/s or more). The
// counters "*_allocations" are the heap blocks the timed frames took.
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
#include "paired_runs.h"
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
HVL_EVENT(obj_rbs_walker, Step, ev_step_normal)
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
            CInstance* i = Room_Current()->CreateInstance(static_cast<float>(k % 640), static_cast<float>(k / 640), 0);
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

// Runs one session of the kind for `frames` timed frames after 30 untimed
// ones (started, the ring filled); each frame's microseconds (processor time
// of the thread) go to `us`.
void SessionFrames(bool syncTest, int32_t frames, std::vector<double>& us, int64_t& allocations)
{
    Rollback_CreateSession(syncTest ? kSessionSyncTest : kSessionSinglePlayer, 1);
    for (int32_t n = 0; n < 30; ++n) Run_Step();
    us.reserve(us.size() + static_cast<size_t>(frames)); // the count below is the frames' own
    for (int32_t n = 0; n < frames; ++n) {
        const int64_t before = g_benchAllocations.load() + MemoryManager::AllocationCount();
        us.push_back(CpuMicrosecondsOf([] { Run_Step(); }));
        allocations += g_benchAllocations.load() + MemoryManager::AllocationCount() - before;
    }
    Rollback_EndGame();
    Run_Step();
}

// The sync-test frame against the single-player frame (the reference) of the
// same game: each iteration runs a block of frames of both kinds, turn about
// which goes first. The ratio is that of the blocks' medians (ours: the sync
// test, reference: single player). Times are processor time of the thread.
void BM_SyncTestFrameRatio(benchmark::State& state)
{
    SessionGame game(state);
    if (!game.Ok()) return;
    PinToOneCore();
    constexpr int32_t kFrames = 20;
    std::vector<double> sync, single, ratio;
    int64_t syncAllocations = 0, singleAllocations = 0;
    for (auto _ : state) {
        std::vector<double> a, b;
        for (int32_t turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == (ratio.size() % 2 == 0))
                SessionFrames(true, kFrames, a, syncAllocations);
            else
                SessionFrames(false, kFrames, b, singleAllocations);
        }
        ratio.push_back(PercentileOf(a, 50) / PercentileOf(b, 50));
        sync.insert(sync.end(), a.begin(), a.end());
        single.insert(single.end(), b.begin(), b.end());
    }
    ReportPairs(state, sync, single, ratio);
    state.counters["sync_allocations"] = static_cast<double>(syncAllocations);
    state.counters["single_allocations"] = static_cast<double>(singleAllocations);
}
BENCHMARK(BM_SyncTestFrameRatio)->Iterations(15)->Unit(benchmark::kMillisecond);

// The parts of a sync-test frame beside the two simulated frames, on the
// same game: capturing its state and restoring it into the unchanged room.
void BM_SessionStateParts(benchmark::State& state)
{
    SessionGame game(state);
    if (!game.Ok()) return;
    PinToOneCore();
    IBuffer buffer(0, BUFFER_GROW, 1);
    ManagedVector<int32_t> ids;
    RollbackWorkspace work;
    const uint8_t input[2] = {1, 2};
    uint8_t into[2];
    std::vector<double> capture, restore;
    for (auto _ : state) {
        capture.push_back(CpuMicrosecondsOf([&] {
            buffer.position = 0;
            Rollback_SaveState(&buffer, 1, input, 2, ids, &work);
        }));
        restore.push_back(CpuMicrosecondsOf([&] {
            Rollback_LoadState(buffer.data, buffer.position, ids.data(), static_cast<int32_t>(ids.size()), into, 2,
                               &work);
        }));
    }
    state.counters["capture_med_us"] = PercentileOf(capture, 50);
    state.counters["capture_p99_us"] = PercentileOf(capture, 99);
    state.counters["restore_med_us"] = PercentileOf(restore, 50);
    state.counters["restore_p99_us"] = PercentileOf(restore, 99);
}
BENCHMARK(BM_SessionStateParts)->Unit(benchmark::kMicrosecond);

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

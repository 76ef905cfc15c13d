// Rollback states of 10,000 managed instances of 10 variables each (numbers,
// strings, a struct and an array): capture, restore into the unchanged room,
// and restore after 1,000 of the instances were destroyed and 1,000 others
// created. Aims: 4 ms, 6 ms and 10 ms. Captures and restores keep one
// workspace, as a session does.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/array.h"
#include "core/ibuffer.h"
#include "core/memory.h"
#include "core/object.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "datafile/writer.h"
#include "game_runtime.h"
#include "paired_runs.h"
#include "rollback/game_state.h"
#include "rollback/rollback.h"
#include "runner/instance_commands.h"
#include "runner/startup.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/world.h"

namespace
{

constexpr int32_t kInstances = 10000;
constexpr int32_t kChurn = 1000;
const uint8_t kInput[2] = {1, 2};

// Each iteration's microseconds (processor time of the thread) as median, 99th
// percentile and worst, and the median against the aim (below 1 meets it).
void ReportTimes(benchmark::State& state, const std::vector<double>& us, double aimUs)
{
    state.counters["med_us"] = PercentileOf(us, 50);
    state.counters["p99_us"] = PercentileOf(us, 99);
    state.counters["worst_us"] = PercentileOf(us, 100);
    state.counters["vs_aim"] = PercentileOf(us, 50) / aimUs;
}

// A whole collection now. The loaded game runs headless, where GC_CollectAll
// does nothing: without it the instances a churn drops were never freed, and
// every restore took fresh pages for what it made.
void CollectNow()
{
    const bool headless = g_CommandLineHeadless;
    g_CommandLineHeadless = false;
    GC_CollectAll();
    g_CommandLineHeadless = headless;
}

CInstance* MakeOne(int32_t k)
{
    CInstance* i =
        Room_Current()->CreateInstance(static_cast<float>(k % 640), static_cast<float>(k / 640), 0);
    i->instanceFlags |= INSTANCE_FLAG_ACTIVE;
    for (const char* n : {"a", "b", "c", "d", "e", "f"})
        i->AddReal(n, k * 0.5);
    i->AddString("name", "enemy");
    i->AddString("state", "idle");
    RValue s{}, list{};
    RValue_NewStruct(&s);
    InitStructObject(s.obj);
    s.obj->AddReal("hp", 10);
    s.obj->AddReal("mp", 3);
    i->AddRValue("stats", &s);
    RValue_NewArray(&list, 4);
    i->AddRValue("path", &list);
    RValue_FreeIfRef(&s);
    RValue_FreeIfRef(&list);
    return i;
}

// The loaded game of one managed object and a room of its instances.
class RollbackRoom
{
  public:
    explicit RollbackRoom(benchmark::State& state)
    {
        MemoryManager::EnablePools(); // as the program does at start
        World_Install();
        Runner_Register();
        Rollback_Register();
        DataFile::ObjectDesc o;
        o.name = "obj_rb_bench";
        o.managed = true;
        DataFile::Writer w;
        DataFile::AddGen8(w, DataFile::Gen8Desc{});
        DataFile::AddObjt(w, {o});
        m_ok = BenchGame_Load(state, w.Build().bytes);
        if (!m_ok) return;
        Room_StandInEnter(640, 480);
        for (int32_t k = 0; k < kInstances; ++k)
            MakeOne(k);
    }
    ~RollbackRoom()
    {
        if (!m_ok) return;
        Instance_Reset();
        Room_StandInReset();
        BenchGame_Free();
    }
    bool Ok() const { return m_ok; }
    std::vector<uint8_t> Save(ManagedVector<int32_t>& ids)
    {
        m_buffer.position = 0;
        Rollback_SaveState(&m_buffer, 1, kInput, 2, ids, &m_work);
        return std::vector<uint8_t>(m_buffer.data, m_buffer.data + m_buffer.position);
    }
    IBuffer m_buffer{0, BUFFER_GROW, 1};
    // Kept between captures and restores, as a session keeps it.
    RollbackWorkspace m_work;

  private:
    bool m_ok = false;
};

void BM_Capture(benchmark::State& state)
{
    RollbackRoom room(state);
    if (!room.Ok()) return;
    ManagedVector<int32_t> ids;
    PinToOneCore();
    std::vector<double> us;
    for (auto _ : state) {
        us.push_back(CpuMicrosecondsOf([&] {
            room.m_buffer.position = 0;
            Rollback_SaveState(&room.m_buffer, 1, kInput, 2, ids, &room.m_work);
        }));
    }
    state.counters["bytes"] = room.m_buffer.position;
    ReportTimes(state, us, 4000);
}
BENCHMARK(BM_Capture)->Unit(benchmark::kMillisecond);

void Restore(benchmark::State& state, bool churn)
{
    RollbackRoom room(state);
    if (!room.Ok()) return;
    ManagedVector<int32_t> ids;
    const std::vector<uint8_t> saved = room.Save(ids);
    uint8_t input[2];
    int32_t next = 0;
    PinToOneCore();
    std::vector<double> us;
    for (auto _ : state) {
        if (churn) {
            state.PauseTiming();
            ManagedVector<CInstance*> live;
            Rollback_ManagedInstances(live);
            for (int32_t k = 0; k < kChurn; ++k) {
                CInstance* i = live[static_cast<size_t>(k) * 7 % live.size()];
                if (!(i->instanceFlags & INSTANCE_FLAG_DESTROYED)) Instance_Destroy(i, i, -1, false, true);
                MakeOne(next++);
            }
            Room_Current()->RemoveDeadInstances(false);
            state.ResumeTiming();
        }
        us.push_back(CpuMicrosecondsOf([&] {
            Rollback_LoadState(saved.data(), static_cast<int32_t>(saved.size()), ids.data(),
                               static_cast<int32_t>(ids.size()), input, 2, &room.m_work);
        }));
        // What the frame does after a restore: the sweep, and a collection
        // that takes the values the restore replaced.
        state.PauseTiming();
        Room_Current()->RemoveDeadInstances(false);
        CollectNow();
        state.ResumeTiming();
    }
    ReportTimes(state, us, churn ? 10000 : 6000);
}

void BM_RestoreUnchanged(benchmark::State& state)
{
    Restore(state, false);
}
BENCHMARK(BM_RestoreUnchanged)->Unit(benchmark::kMillisecond);

void BM_RestoreAfterChurn(benchmark::State& state)
{
    Restore(state, true);
}
BENCHMARK(BM_RestoreAfterChurn)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

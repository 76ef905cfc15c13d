// Member access by slot id on structs of 4, 16 and 64 members.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/gc.h"
#include "core/object.h"
#include "core/value.h"
#include "core/variable.h"
#include "platform/main_thread.h"

namespace {

// Builds the names and resolves their ids up front, so neither string work nor name lookup falls
// inside a timed loop.
std::vector<int32_t> MemberIds(int count)
{
    std::vector<int32_t> ids;
    for (int i = 0; i < count; ++i) ids.push_back(Code_Variable_FindAlloc(("bench_member_" + std::to_string(i)).c_str()));
    return ids;
}

void BM_MemberFind(benchmark::State& state)
{
    Thread_MarkMainThread();
    GC_Init();
    const std::vector<int32_t> ids = MemberIds(static_cast<int>(state.range(0)));
    RValue s{};
    RValue_NewStruct(&s);
    GC_GlobalObject()->AddRValue("bench_struct", &s);
    // Gives the struct a member for each id before timing, so the loop measures only lookups of
    // members already set.
    for (int32_t id : ids) s.obj->SetSlotReal(id, 1.0);
    for (auto _ : state)
        for (int32_t id : ids) benchmark::DoNotOptimize(s.obj->FindOwnMember(id));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ids.size()));
    RValue u{};
    u.kind = RV_UNDEFINED;
    // Puts undefined under the name that held the struct, before the collection that follows.
    GC_GlobalObject()->AddRValue("bench_struct", &u);
    GC_CollectAll();
}
BENCHMARK(BM_MemberFind)->Arg(4)->Arg(16)->Arg(64);

void BM_MemberCreate(benchmark::State& state)
{
    Thread_MarkMainThread();
    GC_Init();
    const std::vector<int32_t> ids = MemberIds(static_cast<int>(state.range(0)));
    int64_t made = 0;
    for (auto _ : state) {
        // Making the struct is timed too, though the item count covers only members: at 4 members,
        // each iteration counts 4 items.
        RValue s{};
        RValue_NewStruct(&s);
        for (int32_t id : ids) benchmark::DoNotOptimize(s.obj->GetOrCreateSlot(id));
        // Counting before the test puts the first collection after struct 4096, outside the
        // timing.
        if (++made % 4096 == 0) {
            state.PauseTiming();
            GC_CollectAll(); // the structs are garbage: recycle them
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ids.size()));
    // Covers the structs made since the last multiple of 4096: after 10,000 iterations, 1,808.
    GC_CollectAll();
}
BENCHMARK(BM_MemberCreate)->Arg(4)->Arg(16)->Arg(64);

} // namespace

BENCHMARK_MAIN();

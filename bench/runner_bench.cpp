// The time-source phase over 10,000 sources: a pass in which every source
// fires, and one in which none is due.
#include <benchmark/benchmark.h>

#include "core/builtin.h"
#include "core/value.h"
#include "runner/time_source.h"

namespace {

void NoOp(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_InitUndefined(&result); }

constexpr int kSources = 10000;

RValue MakeCallback()
{
    const int index = Code_Function_Count();
    Code_Function_Add("bench_time_source_callback", &NoOp, -1);
    RValue v;
    v.flags = 0;
    RValue_InitReal(&v, index);
    return v;
}

// 10,000 started sources under the game source; period in frames.
void MakeSources(double periodFrames)
{
    const RValue callback = MakeCallback();
    for (int i = 0; i < kSources; ++i) {
        const int32_t id = TimeSource_Create(1, periodFrames, kTimeSourceUnitsFrames, callback, nullptr, 0, -1,
                                             kTimeSourceExpiryAfter);
        TimeSource_Start(id);
    }
}

void BM_TimeSourceTickAllFire(benchmark::State& state)
{
    MakeSources(1);
    for (auto _ : state) TimeSource_Tick(16666);
    state.SetItemsProcessed(state.iterations() * kSources);
    TimeSource_DestroyAll();
    Code_Function_Free();
}
BENCHMARK(BM_TimeSourceTickAllFire);

void BM_TimeSourceTickNoneDue(benchmark::State& state)
{
    MakeSources(1e12);
    for (auto _ : state) TimeSource_Tick(16666);
    state.SetItemsProcessed(state.iterations() * kSources);
    TimeSource_DestroyAll();
    Code_Function_Free();
}
BENCHMARK(BM_TimeSourceTickNoneDue);

} // namespace

BENCHMARK_MAIN();

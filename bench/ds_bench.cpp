// Data structures: map inserts and lookups (fixed bucket count, so chains
// lengthen), list appends, queue churn and the text format.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>

#include "builtins/ds_list.h"
#include "builtins/ds_map.h"
#include "builtins/ds_stack_queue.h"
#include "builtins/ds_text.h"
#include "core/value.h"

namespace {

// Wraps a double as a value. Reals are not freed by the callers here, unlike the string probe and
// the text result.
RValue Number(double d)
{
    RValue v{};
    RValue_InitReal(&v, d);
    return v;
}

void BM_MapAddNumbers(benchmark::State& state)
{
    const int32_t n = static_cast<int32_t>(state.range(0));
    // The map is made anew each iteration, so its construction and destruction are timed along
    // with the inserts.
    for (auto _ : state) {
        CDS_Map map;
        for (int32_t i = 0; i < n; ++i) {
            RValue k = Number(i);
            map.Add(&k, &k);
        }
        benchmark::DoNotOptimize(map.Size());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_MapFindString(benchmark::State& state)
{
    const int32_t n = static_cast<int32_t>(state.range(0));
    CDS_Map map;
    for (int32_t i = 0; i < n; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "key%d", i);
        map.AddPair(key, i, nullptr);
    }
    RValue probe{};
    // Both sizes registered below store this key, so the lookup succeeds each time. The map is
    // filled once, outside the timing.
    RValue_InitString(&probe, "key7");
    for (auto _ : state)
        benchmark::DoNotOptimize(map.Find(&probe));
    RValue_Free(&probe);
    state.SetItemsProcessed(state.iterations());
}

void BM_ListAdd(benchmark::State& state)
{
    const int32_t n = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        CDS_List list;
        for (int32_t i = 0; i < n; ++i) {
            RValue v = Number(i);
            list.Add(&v);
        }
        benchmark::DoNotOptimize(list.Size());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_QueueChurn(benchmark::State& state)
{
    CDS_Queue queue;
    RValue v = Number(1);
    // The 64 entries put in first keep the queue from running empty: each iteration adds one and
    // takes one, so the length returns to 64 and the value taken is one added 64 enqueues earlier.
    for (int i = 0; i < 64; ++i)
        queue.Enqueue(&v);
    for (auto _ : state) {
        RValue out;
        queue.Enqueue(&v);
        queue.Dequeue(&out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ListTextRoundTrip(benchmark::State& state)
{
    const int32_t n = static_cast<int32_t>(state.range(0));
    CDS_List list;
    for (int32_t i = 0; i < n; ++i) {
        RValue v = Number(i);
        list.Add(&v);
    }
    // Given a valid undefined value up front because the first write already receives it as its
    // target. The same value is reused by each iteration and released once after the loop.
    RValue text{};
    RValue_InitUndefined(&text);
    CDS_List back;
    for (auto _ : state) {
        DS_ListWriteText(&list, &text);
        DS_ListReadText(&back, RValue_GetText(&text), false);
        benchmark::DoNotOptimize(back.Size());
    }
    RValue_FreeIfRef(&text);
    // The byte rate rests on a flat 12 bytes per entry, so 1,000 entries count as 12,000 bytes per
    // round trip, whatever the real length of the text.
    state.SetBytesProcessed(state.iterations() * n * 12);
}

} // namespace

// Each argument is the element count n. As the bucket count is fixed, 20,000 keys make chains
// about twenty times as long on average as 1,000 do, which shows in the time per item.
BENCHMARK(BM_MapAddNumbers)->Arg(1000)->Arg(20000);
BENCHMARK(BM_MapFindString)->Arg(1000)->Arg(20000);
BENCHMARK(BM_ListAdd)->Arg(1000)->Arg(100000);
BENCHMARK(BM_QueueChurn);
BENCHMARK(BM_ListTextRoundTrip)->Arg(1000);

BENCHMARK_MAIN();

// Delivery of the asynchronous request list: 1,000 ready records (each with
// its prepared map) posted between frames, then one frame's delivery. The
// list is walked once, so the cost is linear in the records delivered.
// Counters: worst_us and p99_us over the timed frames, and alloc_bytes, the
// growth of the heap's peak during the deliveries (0: a steady frame
// allocates nothing; it only frees the delivered maps and records).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "builtins/ds_map.h"
#include "core/memory.h"
#include "runner/async_events.h"
#include "runner/game_state.h"
#include "world/world.h"

#include "percentile.h"

namespace {

void BM_DeliverReadyRecords(benchmark::State& state)
{
    static const bool installed = [] {
        World_Install();
        return true;
    }();
    (void)installed;
    const int32_t count = static_cast<int32_t>(state.range(0));
    Game_State().asyncLoad = -1;
    std::vector<double> frameMicros;
    int64_t allocated = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int32_t i = 0; i < count; ++i) {
            const DSMapTriple entry[] = {{"n", static_cast<double>(i), nullptr}};
            CreateAsyncEventContext(DS_MapBuild(1, entry), 75);
        }
        // Lift the live bytes to the peak: any allocation in the delivery raises it.
        const MemoryManager::HeapTotals before = MemoryManager::GetHeapTotals();
        void* pad = before.peakBytes > before.bytesInUse ? MEM_ALLOC(before.peakBytes - before.bytesInUse) : nullptr;
        const uint64_t padded = MemoryManager::GetHeapTotals().peakBytes;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        Async_Tick();
        const auto end = std::chrono::steady_clock::now();
        state.PauseTiming();
        allocated = std::max<int64_t>(allocated, static_cast<int64_t>(MemoryManager::GetHeapTotals().peakBytes - padded));
        MEM_FREE(pad);
        frameMicros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        if (Async_PendingCount() != 0) state.SkipWithError("records left after the frame");
        state.ResumeTiming();
    }
    if (!frameMicros.empty()) {
        state.counters["worst_us"] = PercentileOf(frameMicros, 100);
        state.counters["p99_us"] = PercentileOf(frameMicros, 99);
    }
    state.counters["alloc_bytes"] = static_cast<double>(allocated);
    state.counters["per_record_ns"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_DeliverReadyRecords)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

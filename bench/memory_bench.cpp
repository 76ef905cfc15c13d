// The memory manager: pool and heap blocks, one thread and four.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/memory.h"
#include "paired_runs.h"

namespace {

// One block at a time: the pool's push and pop, or a heap round trip.
void BM_AllocFree(benchmark::State& state)
{
    MemoryManager::EnablePools();
    const uint64_t size = static_cast<uint64_t>(state.range(0));
    for (auto _ : state) {
        void* p = MemoryManager::Alloc(size, __FILE__, __LINE__, false);
        benchmark::DoNotOptimize(p);
        MemoryManager::Free(p);
    }
    state.SetItemsProcessed(state.iterations());
}

// Many live blocks, released in allocation order.
void BM_AllocBatchThenFree(benchmark::State& state)
{
    MemoryManager::EnablePools();
    const uint64_t size = static_cast<uint64_t>(state.range(0));
    std::vector<void*> blocks(1024);
    for (auto _ : state) {
        for (void*& p : blocks) p = MemoryManager::Alloc(size, __FILE__, __LINE__, false);
        for (void* p : blocks) MemoryManager::Free(p);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()));
}

// The C library alone, for comparison.
void BM_MallocFree(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* p = std::malloc(size);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ReAllocGrow(benchmark::State& state)
{
    MemoryManager::EnablePools();
    for (auto _ : state) {
        void* p = nullptr;
        for (uint64_t size = 8; size <= 4096; size *= 2) p = MemoryManager::ReAlloc(p, size, __FILE__, __LINE__);
        MemoryManager::Free(p);
    }
}

// Paired with the C library on the same work: 1,024 blocks made, then released
// in a shuffled order (the order a collection frees them in), turn about in one
// process. Times are per 1,024 blocks.
void BM_AllocFreePaired(benchmark::State& state)
{
    MemoryManager::EnablePools();
    const uint64_t size = static_cast<uint64_t>(state.range(0));
    std::vector<void*> blocks(1024);
    std::vector<uint32_t> order(blocks.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    PairedRuns(
        state,
        [&] {
            for (void*& p : blocks) p = MemoryManager::Alloc(size, __FILE__, __LINE__, false);
            for (uint32_t i : order) MemoryManager::Free(blocks[i]);
        },
        [&] {
            for (void*& p : blocks) benchmark::DoNotOptimize(p = std::malloc(size));
            for (uint32_t i : order) std::free(blocks[i]);
        });
}

} // namespace

// 32 and 512: pools; 16384: the 16384-byte pool; 1000 and 65536: the heap.
BENCHMARK(BM_AllocFree)->Arg(32)->Arg(512)->Arg(16384)->Arg(1000)->Arg(65536);
BENCHMARK(BM_AllocFree)->Arg(32)->Arg(1000)->Threads(4);
BENCHMARK(BM_AllocBatchThenFree)->Arg(32)->Arg(1000);
BENCHMARK(BM_MallocFree)->Arg(32)->Arg(1000);
BENCHMARK(BM_ReAllocGrow);
BENCHMARK(BM_AllocFreePaired)->Arg(32)->Arg(200);
BENCHMARK_MAIN();

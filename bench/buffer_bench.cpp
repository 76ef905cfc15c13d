// Buffers: a million mixed typed writes and reads on grow and wrap buffers,
// and zlib compression and inflation of 10 KB and 10 MB. Each run reports the
// 99th percentile and the worst iteration as counters.
#include <benchmark/benchmark.h>

#include "timed_iterations.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "core/ibuffer.h"
#include "core/memory.h"
#include "core/value.h"

namespace {

// Times every iteration of body; sets p99_us and worst_us.

constexpr int32_t kTypes[] = {DT_U8, DT_S16, DT_U32, DT_F32, DT_F64, DT_BOOL, DT_S32, DT_F16};

void BM_MixedTypedWritesAndReads(benchmark::State& state)
{
    const int32_t kind = static_cast<int32_t>(state.range(0));
    constexpr int kCount = 1000000;
    RValue v{};
    RValue out{};
    RValue_InitUndefined(&out);
    TimedIterations(state, [&] {
        IBuffer b(kind == BUFFER_WRAP ? 65536 : 0, kind, 4);
        for (int i = 0; i < kCount; ++i) {
            RValue_InitReal(&v, i & 0x7F);
            b.Write(kTypes[i & 7], &v);
        }
        b.Seek(0, 0);
        for (int i = 0; i < kCount; ++i)
            b.Read(kTypes[i & 7], &out);
        benchmark::DoNotOptimize(out.v64);
    });
    state.SetItemsProcessed(state.iterations() * 2 * kCount);
}
BENCHMARK(BM_MixedTypedWritesAndReads)->Arg(BUFFER_GROW)->Arg(BUFFER_WRAP)->Unit(benchmark::kMillisecond);

// Settings-like bytes: structured with some variety.
IBuffer* MakePlain(int64_t size)
{
    auto* b = new IBuffer(static_cast<int32_t>(size), BUFFER_GROW, 1);
    for (int64_t i = 0; i < size; ++i) b->data[i] = static_cast<uint8_t>((i * 7) ^ (i >> 5));
    b->usedSize = b->size;
    return b;
}

void BM_Compress(benchmark::State& state)
{
    IBuffer* plain = MakePlain(state.range(0));
    TimedIterations(state, [&] {
        int32_t n = 0;
        uint8_t* z = plain->Compress(0, -1, &n);
        benchmark::DoNotOptimize(z);
        MEM_FREE(z);
    });
    state.SetBytesProcessed(state.iterations() * state.range(0));
    delete plain;
}
BENCHMARK(BM_Compress)->Arg(10 << 10)->Arg(10 << 20)->Unit(benchmark::kMicrosecond);

void BM_Decompress(benchmark::State& state)
{
    IBuffer* plain = MakePlain(state.range(0));
    int32_t n = 0;
    uint8_t* z = plain->Compress(0, -1, &n);
    IBuffer packed(z, n, BUFFER_GROW, 1, true);
    packed.usedSize = n;
    TimedIterations(state, [&] {
        int32_t m = 0;
        uint8_t* out = packed.Decompress(&m);
        benchmark::DoNotOptimize(out);
        MEM_FREE(out);
    });
    state.SetBytesProcessed(state.iterations() * state.range(0));
    delete plain;
}
BENCHMARK(BM_Decompress)->Arg(10 << 10)->Arg(10 << 20)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

// Throughput of the MD5 and SHA-1 contexts and of CRC-32 over one buffer size
// per run, fed in one call.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "builtins/hash.h"

namespace {

// Fixed seed, so a given size yields the same bytes in each run. The top byte is taken because the
// low bits of this generator repeat quickly; the lowest one merely alternates.
std::vector<uint8_t> Payload(size_t n)
{
    std::vector<uint8_t> v(n);
    uint32_t x = 12345;
    for (uint8_t& b : v) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    return v;
}

void BM_MD5(benchmark::State& state)
{
    const std::vector<uint8_t> data = Payload(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // A finished context cannot take another message, so each iteration starts a new one and
        // its set-up and final padding are timed too. That weighs most at 64 bytes, where padding
        // adds a second 64-byte block.
        MD5Context ctx;
        MD5_Init(ctx);
        MD5_Update(ctx, data.data(), data.size());
        MD5_Final(ctx);
        benchmark::DoNotOptimize(ctx.digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_MD5)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_SHA1(benchmark::State& state)
{
    const std::vector<uint8_t> data = Payload(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        SHA1Context ctx;
        SHA1_Reset(ctx);
        SHA1_Input(ctx, data.data(), data.size());
        SHA1_Result(ctx);
        benchmark::DoNotOptimize(ctx.hash);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SHA1)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_CRC32(benchmark::State& state)
{
    const std::vector<uint8_t> data = Payload(static_cast<size_t>(state.range(0)));
    // The checksum comes from a single call with no context to prepare; passing it to
    // DoNotOptimize keeps the call from being dropped as unused.
    for (auto _ : state)
        benchmark::DoNotOptimize(CalcCRC32(data.data(), data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CRC32)->Arg(16)->Arg(4096)->Arg(1 << 20);

} // namespace

BENCHMARK_MAIN();

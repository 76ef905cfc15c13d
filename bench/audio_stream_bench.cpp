// Compressed streams and the heavier effects. "VorbisStreams16": one decoder
// pass over 16 looping Ogg Vorbis streams (48 kHz stereo), each decoding the
// 16 ms of sound a pass must supply; counters "pass_worst_ms", "pass_p99_ms"
// and "budget_share" (p99 over the 16 ms a pass may take). "ReverbPeriod" and
// "CompressorPeriod": one 1024-frame stereo period; counters "worst_us",
// "p99_us" and "allocs_per_period" (steady periods; target 0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "audio/buffer_queue.h"
#include "audio/decoder_pool.h"
#include "audio/effect.h"
#include "audio/vorbis_stream.h"
#include "audio/vval.h"

#include "alloc_counter.h"
#include "audio/ogg_fixture.h"
#include "percentile.h"

namespace {

constexpr int kStreams = 16;
// The product comes before the division because kDecoderPassNs / 1000000000 alone would truncate
// to 0 in integers.
constexpr uint64_t kPassFrames = 48000 * kDecoderPassNs / 1000000000; // 768
constexpr uint32_t kPeriod = 1024;

struct Timings {
    std::vector<double> ns;
    void Add(std::chrono::steady_clock::duration d) { ns.push_back(double(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count())); }
    double Worst() const { return ns.empty() ? 0 : *std::max_element(ns.begin(), ns.end()); }
    double P99() const { return PercentileOf(ns, 99); }
};

// Routes the library's allocations into g_benchAllocations, the counter operator new also uses,
// and drops log messages so that printing them costs no time.
void QuietHooks()
{
    VVAL_Hooks h{};
    h.alloc = BenchCountingAlloc;
    h.log = [](int, const char*) {};
    VVAL_SetHooks(&h);
}

void VorbisStreams16(benchmark::State& state)
{
    QuietHooks();
    const std::vector<uint8_t> image = audio_test::OggFixture(48000, 2, 48000 * 4);
    if (image.empty()) {
        state.SkipWithError("the Ogg encoder tool is not built");
        return;
    }
    std::vector<std::unique_ptr<VorbisMemoryStream>> streams;
    for (int i = 0; i < kStreams; ++i) {
        auto s = std::make_unique<VorbisMemoryStream>(image.data(), uint32_t(image.size()));
        s->Open();
        s->looping = true; // the whole sound, round and round
        // Staggers the starts, from 0 for the first stream to 3.0 for the last, so the streams do
        // not all decode the same passage in step.
        s->Seek(double(i) * 0.2);
        streams.push_back(std::move(s));
    }
    // Four bytes a frame: 768 x 4 = 3072 bytes, one stream's share of a pass. All the streams
    // decode into this one buffer in turn.
    std::vector<uint8_t> storage(kPassFrames * 4);
    DecodedChunk chunk;
    chunk.data = storage.data();
    chunk.capacity = storage.size();
    chunk.marks.reserve(16);
    Timings t;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (auto& s : streams) {
            // The chunk still describes the previous stream's output here, so it is reset before
            // each decode.
            DecodedChunk_Reset(chunk);
            s->DecodeInto(chunk);
        }
        // One sample covers all 16 streams. The duration is computed before Add stores it, so
        // growth of the vector stays out of that sample.
        t.Add(std::chrono::steady_clock::now() - t0);
        benchmark::DoNotOptimize(storage.data());
    }
    state.counters["pass_worst_ms"] = t.Worst() / 1e6;
    state.counters["pass_p99_ms"] = t.P99() / 1e6;
    // A p99 of 4 ms against the 16 ms pass gives 0.25; above 1.0 the slowest passes overrun their
    // time.
    state.counters["budget_share"] = t.P99() / double(kDecoderPassNs);
    VVAL_SetHooks(nullptr);
}
BENCHMARK(VorbisStreams16)->Unit(benchmark::kMicrosecond);

void EffectPeriod(benchmark::State& state, int32_t kind)
{
    QuietHooks();
    std::shared_ptr<AudioEffect> e = AudioEffect_Create(kind, nullptr, DeviceFormat{48000, 2});
    std::vector<float> buf(size_t(kPeriod) * 2);
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = float(0.8 * std::sin(double(i) * 0.013));
    std::vector<float> work(buf);
    for (int i = 0; i < 8; ++i) e->Process(work.data(), 2, kPeriod); // warm: the steady state
    Timings t;
    // Reserved before the first counter reading, because a vector growing inside the loop would be
    // counted as the effect's allocations.
    t.ns.reserve(1 << 20);
    const int64_t before = g_benchAllocations.load();
    for (auto _ : state) {
        // Process works in place, so the input is restored each time; otherwise the effect would
        // be fed its own output. The copy lies outside the t0 reading, but inside the time the
        // benchmark library reports.
        std::copy(buf.begin(), buf.end(), work.begin());
        const auto t0 = std::chrono::steady_clock::now();
        e->Process(work.data(), 2, kPeriod);
        const auto d = std::chrono::steady_clock::now() - t0;
        // Stops recording once the reserve is full, after about a million periods. Later periods
        // still run and count towards allocations, but not towards the worst and p99 figures.
        if (t.ns.size() < t.ns.capacity()) t.Add(d);
        benchmark::DoNotOptimize(work.data());
    }
    // Read before the counters below are filled in, since adding entries to state.counters can
    // itself allocate.
    const int64_t allocs = g_benchAllocations.load() - before;
    state.counters["worst_us"] = t.Worst() / 1e3;
    state.counters["p99_us"] = t.P99() / 1e3;
    state.counters["allocs_per_period"] = double(allocs) / double(state.iterations());
    VVAL_SetHooks(nullptr);
}
void ReverbPeriod(benchmark::State& state) { EffectPeriod(state, kEffectReverb1); }
void CompressorPeriod(benchmark::State& state) { EffectPeriod(state, kEffectCompressor); }
BENCHMARK(ReverbPeriod)->Unit(benchmark::kMicrosecond);
BENCHMARK(CompressorPeriod)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

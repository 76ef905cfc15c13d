// The software mixer: 128 voices for one period, and the main bus with the
// gain, bitcrusher, delay and tremolo effects. Counters: "ns_per_voice_frame"
// (the period's time over voices x frames), "rt_share" (the period's time
// over its length in real time: 1.0 is one core fully busy) and
// "allocs_per_period" (heap allocations in steady periods; target 0).
//
// BM_VoicesAgainstPlainLoops puts the mixer beside plain loops doing the same
// work (128 looping mono 16-bit voices, the mixer's own per-voice gains,
// stereo 16-bit out) in one process pinned to one core, the sides timed in
// turn every iteration. Counters: "<side>_core_pct" (median share of a core:
// the period's time over its real-time length), "<side>_p99_pct", and
// "ratio_<side>" (the mixer's median over that side's). Sides: "plain" (read,
// gain into a float accumulator, clamp, convert) at pitch 1, "lerp" (the same
// with linear interpolation) and "libsamplerate" (its linear converter, when
// built with it) at pitches 0.75-1.25.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#if HV_BENCH_LIBSAMPLERATE
#include <samplerate.h>
#endif

#include "audio/al_records.h"
#include "audio/audio_mixer.h"
#include "audio/output_device.h"
#include "audio/vval.h"
#include "audio/vval_al.h"

#include "alloc_counter.h"
#include "percentile.h"

namespace {

constexpr uint32_t kFrames = 1024; // one period, about 21 ms at 48 kHz
constexpr int kVoices = 128;

struct Session {
    Session(uint32_t deviceRate)
    {
        VVAL_Hooks h{};
        h.alloc = BenchCountingAlloc;
        h.log = [](int, const char*) {};
        VVAL_SetHooks(&h);
        OutputDevice_Choose(OutputDeviceKind::Manual, AL_FORMAT_STEREO16, deviceRate);
        VVAL_Init();
        device = ALCcontext_GetDevice(GetCurrentContext());
        block.resize(size_t(kFrames) * device->channels);
    }
    ~Session()
    {
        VVAL_Quit();
        OutputDevice_Choose(OutputDeviceKind::System);
        VVAL_SetHooks(nullptr);
    }
    // Voices on looping two-second buffers, spread around the listener.
    void AddVoices(int count, uint32_t format, uint32_t rate)
    {
        const int channels = FormatChannels(format), bytes = FormatBytesPerSample(format);
        const size_t frames = size_t(rate) * 2;
        for (int v = 0; v < count; ++v) {
            data.emplace_back(frames * size_t(channels) * size_t(bytes));
            std::vector<uint8_t>& d = data.back();
            for (size_t i = 0; i < frames * size_t(channels); ++i) {
                const double x = 0.25 * std::sin(double(i + size_t(v)) * 0.01);
                if (bytes == 2) reinterpret_cast<int16_t*>(d.data())[i] = int16_t(x * 32767);
                else reinterpret_cast<float*>(d.data())[i] = float(x);
            }
            uint32_t b = 0, s = 0;
            vvalGenBuffers(1, &b);
            vvalBufferData(b, format, d.data(), int32_t(d.size()), rate);
            vvalGenSources(1, &s);
            vvalSourcei(s, AL_BUFFER, int32_t(b));
            vvalSourcei(s, AL_LOOPING, 1);
            const double a = v * 0.37;
            vvalSource3f(s, AL_POSITION, float(10 * std::cos(a)), 0, float(10 * std::sin(a)));
            vvalSourcePlay(s);
            sources.push_back(s);
        }
    }
    void AllEffectsOnMainBus()
    {
        AudioMixer* m = VVAL_Mixer();
        const int32_t kinds[] = {kEffectGain, kEffectBitcrusher, kEffectDelay, kEffectTremolo};
        for (int i = 0; i < 4; ++i) {
            int32_t id = -1;
            VVAL_EffectCreate(kinds[i], nullptr, &id);
            m->MainBus()->AudioBus_SetEffect(i, AudioMixer_GetEffect(m, id));
        }
    }
    void Period() { ManualDevice_Render(device, block.data(), kFrames); }

    ALCdevice_struct* device;
    std::vector<int16_t> block;
    std::vector<std::vector<uint8_t>> data;
    std::vector<uint32_t> sources; // one per entry of data
};

void Report(benchmark::State& state, Session& s, int voices, int64_t allocs)
{
    const double period = double(kFrames) / double(s.device->frequency);
    state.counters["rt_share"] = benchmark::Counter(period, benchmark::Counter::kIsIterationInvariantRate |
                                                                benchmark::Counter::kInvert);
    if (voices > 0)
        state.counters["ns_per_voice_frame"] =
            benchmark::Counter(double(voices) * kFrames * 1e-9,
                               benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_period"] = double(allocs) / double(state.iterations());
}

// 128 voices: args are the format (0 mono16, 1 stereo16, 2 mono float,
// 3 stereo float) and the voices' sample rate.
void BM_Mix128Voices(benchmark::State& state)
{
    static const uint32_t formats[] = {AL_FORMAT_MONO16, AL_FORMAT_STEREO16, AL_FORMAT_MONO_FLOAT32,
                                       AL_FORMAT_STEREO_FLOAT32};
    Session s(48000);
    s.AddVoices(kVoices, formats[state.range(0)], uint32_t(state.range(1)));
    for (int i = 0; i < 4; ++i) s.Period(); // past the first periods and any growth
    const int64_t before = g_benchAllocations.load();
    for (auto _ : state) s.Period();
    Report(state, s, kVoices, g_benchAllocations.load() - before);
}
BENCHMARK(BM_Mix128Voices)
    ->ArgNames({"format", "rate"})
    ->ArgsProduct({{0, 1, 2, 3}, {44100, 48000}})
    ->Unit(benchmark::kMicrosecond);

// The main bus with all four effects, alone and under 128 stereo voices.
void BM_MainBusAllEffects(benchmark::State& state)
{
    Session s(48000);
    const int voices = int(state.range(0));
    s.AddVoices(voices, AL_FORMAT_STEREO16, 44100);
    s.AllEffectsOnMainBus();
    for (int i = 0; i < 4; ++i) s.Period();
    const int64_t before = g_benchAllocations.load();
    for (auto _ : state) s.Period();
    Report(state, s, voices, g_benchAllocations.load() - before);
}
BENCHMARK(BM_MainBusAllEffects)->ArgName("voices")->Arg(0)->Arg(128)->Unit(benchmark::kMicrosecond);

// One plain looping mono voice: its samples, the gains the mixer gave it and
// its pitch.
struct PlainVoice {
    const int16_t* data;
    uint32_t length;
    float left, right, pitch;
    uint64_t position = 0; // 32.32 fixed point
#if HV_BENCH_LIBSAMPLERATE
    SRC_STATE* converter = nullptr;
    uint32_t read = 0; // next input frame handed to the converter
#endif
};

void ClampToBlock(const float* acc, int16_t* out, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const float x = std::min(std::max(acc[i] * 32768.0f, -32768.0f), 32767.0f);
        out[i] = int16_t(x);
    }
}

// Read, gain into a float accumulator, clamp, convert: what the compiler
// vectorises on its own.
void PlainMix(std::vector<PlainVoice>& voices, float* acc, int16_t* out)
{
    std::fill(acc, acc + kFrames * 2, 0.0f);
    for (PlainVoice& v : voices) {
        uint32_t at = uint32_t(v.position >> 32);
        uint32_t n = kFrames;
        float* a = acc;
        const float left = v.left, right = v.right;
        while (n > 0) {
            const uint32_t run = std::min(n, v.length - at);
            const int16_t* src = v.data + at;
            for (size_t i = 0; i < run; ++i) {
                const float x = float(src[i]) * (1.0f / 32768.0f);
                a[2 * i] += left * x;
                a[2 * i + 1] += right * x;
            }
            a += 2 * run, n -= run, at += run;
            if (at == v.length) at = 0;
        }
        v.position = uint64_t(at) << 32;
    }
    ClampToBlock(acc, out, kFrames * 2);
}

// The same with linear interpolation between a frame and the next (the loop
// start after the last).
void PlainLerpMix(std::vector<PlainVoice>& voices, float* acc, int16_t* out)
{
    std::fill(acc, acc + kFrames * 2, 0.0f);
    for (PlainVoice& v : voices) {
        const uint64_t step = uint64_t(double(v.pitch) * 4294967296.0);
        const uint64_t end = uint64_t(v.length) << 32;
        const float left = v.left, right = v.right;
        const int16_t* data = v.data;
        const uint32_t length = v.length;
        uint64_t p = v.position;
        for (size_t i = 0; i < kFrames; ++i) {
            const uint32_t f = uint32_t(p >> 32);
            const uint32_t g = f + 1 == length ? 0 : f + 1;
            const float t = float(uint32_t(p)) * (1.0f / 4294967296.0f);
            const float a = float(data[f]), b = float(data[g]);
            const float x = (a + (b - a) * t) * (1.0f / 32768.0f);
            acc[2 * i] += left * x;
            acc[2 * i + 1] += right * x;
            p += step;
            if (p >= end) p -= end;
        }
        v.position = p;
    }
    ClampToBlock(acc, out, kFrames * 2);
}

#if HV_BENCH_LIBSAMPLERATE
// libsamplerate's linear converter per voice: the looping input converted to
// float in chunks, the converter's output gained into the accumulator.
void LibsamplerateMix(std::vector<PlainVoice>& voices, float* acc, int16_t* out, float* in, float* converted)
{
    std::fill(acc, acc + kFrames * 2, 0.0f);
    for (PlainVoice& v : voices) {
        uint32_t made = 0;
        while (made < kFrames) {
            const uint32_t want = uint32_t(double(kFrames - made) * v.pitch) + 2;
            const uint32_t chunk = std::min({want, v.length - v.read, uint32_t(kFrames * 2)});
            src_short_to_float_array(v.data + v.read, in, int(chunk));
            SRC_DATA d{};
            d.data_in = in;
            d.input_frames = chunk;
            d.data_out = converted;
            d.output_frames = kFrames - made;
            d.src_ratio = 1.0 / double(v.pitch);
            if (src_process(v.converter, &d) != 0) return;
            const float left = v.left, right = v.right;
            for (long i = 0; i < d.output_frames_gen; ++i) {
                acc[2 * (made + i)] += left * converted[i];
                acc[2 * (made + i) + 1] += right * converted[i];
            }
            made += uint32_t(d.output_frames_gen);
            v.read += uint32_t(d.input_frames_used);
            if (v.read >= v.length) v.read = 0;
        }
    }
    ClampToBlock(acc, out, kFrames * 2);
}
#endif

// Pins the calling thread to the core it runs on; answers false when it cannot.
bool PinToOneCore()
{
    const int cpu = sched_getcpu();
    if (cpu < 0) return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

struct Samples {
    std::string name;
    std::vector<double> us;
    double Median() const { return At(50); }
    double At(int percent) const { return PercentileOf(us, percent); }
};

template <typename F>
void TimeOnce(Samples& samples, F&& body)
{
    const auto t0 = std::chrono::steady_clock::now();
    body();
    samples.us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
}

// Arg: 0 at pitch 1 against the plain loop; 1 at pitches 0.75-1.25 against
// the interpolating loop (and libsamplerate when built with it).
void BM_VoicesAgainstPlainLoops(benchmark::State& state)
{
    const bool resampling = state.range(0) != 0;
    if (!PinToOneCore()) state.SkipWithError("cannot pin to one core");
    Session s(48000);
    s.AddVoices(kVoices, AL_FORMAT_MONO16, 48000);
    std::mt19937 random(41);
    std::uniform_real_distribution<float> gain(0.2f, 0.9f), pitch(0.75f, 1.25f);
    ALCcontext* c = GetCurrentContext();
    for (uint32_t id : s.sources) {
        vvalSourcef(id, AL_GAIN, gain(random));
        vvalSourcef(id, AL_PITCH, resampling ? pitch(random) : 1.0f);
    }
    for (int i = 0; i < 4; ++i) s.Period(); // gains settled, no ramps left
    std::vector<PlainVoice> voices;
    for (size_t v = 0; v < s.data.size(); ++v) {
        const ALsource* src = ALC_FindSource(c, s.sources[v]);
        // At the mixer's own place: each period both sides read the same
        // samples, the one taking the second place from the cache.
        PlainVoice& p = voices.emplace_back(PlainVoice{reinterpret_cast<const int16_t*>(s.data[v].data()),
                                                       uint32_t(s.data[v].size() / 2), src->lastGains[0],
                                                       src->lastGains[1], src->pitch});
        p.position = uint64_t(src->positionFrames) << 32 | uint64_t(src->positionFraction) << 18;
#if HV_BENCH_LIBSAMPLERATE
        p.read = src->positionFrames;
#endif
    }
    std::vector<float> acc(kFrames * 2);
    std::vector<int16_t> out(kFrames * 2);
    Samples mixer{"mixer", {}}, plain{resampling ? "lerp" : "plain", {}};
    std::vector<Samples*> sides{&mixer, &plain};
#if HV_BENCH_LIBSAMPLERATE
    Samples converter{"libsamplerate", {}};
    std::vector<float> in(kFrames * 2), converted(kFrames);
    if (resampling) {
        for (PlainVoice& v : voices) {
            int error = 0;
            v.converter = src_new(SRC_LINEAR, 1, &error);
        }
        sides.push_back(&converter);
    }
#endif
    for (Samples* side : sides) side->us.reserve(size_t(state.max_iterations));
    int64_t mixerAllocs = 0;
    size_t turn = 0;
    for (auto _ : state) {
        // Each side takes the first place in turn.
        for (size_t k = 0; k < sides.size(); ++k) {
            Samples* side = sides[(turn + k) % sides.size()];
            if (side == &mixer) {
                const int64_t a = g_benchAllocations.load();
                TimeOnce(mixer, [&] { s.Period(); });
                mixerAllocs += g_benchAllocations.load() - a;
            } else if (side == &plain) {
                TimeOnce(plain, [&] {
                    resampling ? PlainLerpMix(voices, acc.data(), out.data())
                               : PlainMix(voices, acc.data(), out.data());
                });
            }
#if HV_BENCH_LIBSAMPLERATE
            else {
                TimeOnce(converter,
                         [&] { LibsamplerateMix(voices, acc.data(), out.data(), in.data(), converted.data()); });
            }
#endif
        }
        ++turn;
        benchmark::DoNotOptimize(out.data());
    }
#if HV_BENCH_LIBSAMPLERATE
    for (PlainVoice& v : voices)
        if (v.converter) src_delete(v.converter);
#endif
    const double periodUs = double(kFrames) / double(s.device->frequency) * 1e6;
    for (const Samples* side : sides) {
        state.counters[side->name + "_core_pct"] = side->Median() / periodUs * 100.0;
        state.counters[side->name + "_p99_pct"] = side->At(99) / periodUs * 100.0;
        if (side != &mixer) state.counters["ratio_" + side->name] = mixer.Median() / side->Median();
    }
    state.counters["allocs_per_period"] = double(mixerAllocs) / double(state.iterations());
}
BENCHMARK(BM_VoicesAgainstPlainLoops)->ArgName("resampling")->Arg(0)->Arg(1)->Iterations(600)->Unit(
    benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

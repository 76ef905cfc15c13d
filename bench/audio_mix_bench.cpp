// The software mixer: 128 voices for one period, and the main bus with the
// gain, bitcrusher, delay and tremolo effects. Counters: "ns_per_voice_frame"
// (the period's time over voices x frames), "rt_share" (the period's time
// over its length in real time: 1.0 is one core fully busy) and
// "allocs_per_period" (heap allocations in steady periods; target 0).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "audio/al_records.h"
#include "audio/audio_mixer.h"
#include "audio/output_device.h"
#include "audio/vval.h"
#include "audio/vval_al.h"

#include "alloc_counter.h"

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
        VVAL_Shutdown();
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

} // namespace

BENCHMARK_MAIN();

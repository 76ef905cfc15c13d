// The library's per-frame work and its voice choice, on the manual device:
// VVAL_Tick with 128 playing voices, 64 of them on 64 moving emitters
// (target: 100 us), and choosing a voice while all 128 are busy, the steal
// scan (target: 2 us). Counters: "us_per_tick", "ns_per_choice" and
// "allocs_per_tick" (heap allocations in steady ticks; target 0).
#include <benchmark/benchmark.h>

#include <vector>

#include "audio/al_records.h"
#include "audio/audio_group.h"
#include "audio/emitters.h"
#include "audio/output_device.h"
#include "audio/sound_asset.h"
#include "audio/voices.h"
#include "audio/vval.h"

#include "alloc_counter.h"
#include "bench_sound.h"

namespace {

constexpr int kVoices = 128, kEmitters = 64;

struct Session {
    Session()
    {
        VVAL_Hooks h{};
        h.alloc = BenchCountingAlloc;
        h.log = [](int, const char*) {};
        VVAL_SetHooks(&h);
        VVAL_SetDecoderThreads(false);
        OutputDevice_Choose(OutputDeviceKind::Manual, AL_FORMAT_STEREO16, 48000);
        sound = BenchSound_Add("snd_loop", 1.0f, 96000, image);
        VVAL_Init();
        device = ALCcontext_GetDevice(GetCurrentContext());
        block.resize(size_t(1024) * device->channels);
    }
    ~Session()
    {
        VVAL_Quit();
        OutputDevice_Choose(OutputDeviceKind::System);
        VVAL_SetDecoderThreads(true);
        VVAL_SetHooks(nullptr);
    }
    // Every voice busy at priority 5, looping; every other one on an emitter.
    void FillVoices()
    {
        for (int e = 0; e < kEmitters; ++e) {
            int32_t id = -1;
            VVAL_EmitterCreate(&id);
            VVAL_EmitterSetPosition(id, e, 0, 10);
        }
        for (int v = 0; v < kVoices; ++v) {
            SoundPlayParams p;
            InitSoundPlayParams(&p);
            p.sound = sound;
            p.loop = 1;
            p.priority = 5;
            if (v % 2) p.kind = 2, p.emitter = v / 2;
            int32_t id = -1;
            VVAL_AudioPlay(&p, &id);
        }
        ManualDevice_Render(device, block.data(), 1024);
        VVAL_Tick();
    }

    int32_t sound = -1;
    std::vector<uint8_t> image;
    ALCdevice_struct* device = nullptr;
    std::vector<int16_t> block;
};

void BM_TickVoicesAndEmitters(benchmark::State& state)
{
    Session s;
    s.FillVoices();
    int32_t step = 0;
    const int64_t before = g_benchAllocations.load();
    for (auto _ : state) {
        // Emitters move every frame, as a game moves them.
        VVAL_EmitterSetPosition(step % kEmitters, step, 0, 10);
        ++step;
        VVAL_Tick();
    }
    const int64_t allocs = g_benchAllocations.load() - before;
    state.counters["voices"] = Voices_Count();
    state.counters["us_per_tick"] =
        benchmark::Counter(1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_tick"] = double(allocs) / double(state.iterations());
}
BENCHMARK(BM_TickVoicesAndEmitters)->Unit(benchmark::kMicrosecond);

// A request at the busy voices' priority walks every record twice (reuse,
// then the steal scan) and finds none to take.
void BM_ChooseVoiceAllBusy(benchmark::State& state)
{
    Session s;
    s.FillVoices();
    const int64_t before = g_benchAllocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(Audio_GetSoundSourceToPlay(s.sound, 5.0f));
    const int64_t allocs = g_benchAllocations.load() - before;
    state.counters["ns_per_choice"] =
        benchmark::Counter(1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_choice"] = double(allocs) / double(state.iterations());
}
BENCHMARK(BM_ChooseVoiceAllBusy);

} // namespace

BENCHMARK_MAIN();

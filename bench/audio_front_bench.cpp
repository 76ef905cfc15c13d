// The audio front from a builtin call to a started voice: 1,000
// `audio_play_sound` calls in one frame through the builtin table, on the
// manual device (target: 5 us each). Counter: "per_play". Between frames
// every voice stops at once and the library ticks (not timed).
#include <benchmark/benchmark.h>

#include <vector>

#include "audio/al_records.h"
#include "audio/audio_group.h"
#include "audio/output_device.h"
#include "audio/sound_asset.h"
#include "audio/voices.h"
#include "audio/vval.h"
#include "core/builtin.h"
#include "core/value.h"
#include "platform/command_line.h"
#include "platform/main_thread.h"
#include "sound/audio_builtins.h"
#include "sound/audio_events.h"
#include "sound/audio_front.h"

#include "bench_sound.h"

namespace {

constexpr int kPlaysPerFrame = 1000;

struct FrontSession {
    FrontSession()
    {
        Thread_MarkMainThread();
        g_CommandLine.audio = true;
        Audio_InstallHooks();
        Audio_RegisterBuiltins();
        Code_FunctionIdByName("audio_play_sound", &play);
        VVAL_SetDecoderThreads(false);
        OutputDevice_Choose(OutputDeviceKind::Manual, AL_FORMAT_STEREO16, 48000);
        const int32_t sound = BenchSound_Add("snd_shot", 0.1f, 9600, image);
        Audio_Init();
        device = ALCcontext_GetDevice(GetCurrentContext());
        block.resize(size_t(256) * device->channels);
        for (RValue& a : args) a.flags = 0;
        RValue_InitRefTag(&args[0], 0x1000002, sound);
        RValue_InitReal(&args[1], 1);
        RValue_InitBool(&args[2], 0);
    }
    ~FrontSession()
    {
        Audio_Quit();
        OutputDevice_Choose(OutputDeviceKind::System);
        VVAL_SetDecoderThreads(true);
    }
    void EndFrame()
    {
        VVAL_AudioStopAll(1);
        ManualDevice_Render(device, block.data(), 256);
        Audio_Tick();
    }

    int play = -1;
    RValue args[3];
    std::vector<uint8_t> image;
    ALCdevice_struct* device = nullptr;
    std::vector<int16_t> block;
};

void BM_PlaySoundFrame(benchmark::State& state)
{
    FrontSession s;
    RValue* pointers[3] = {&s.args[0], &s.args[1], &s.args[2]};
    RValue result;
    result.flags = 0;
    int64_t plays = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPlaysPerFrame; ++i) {
            RValue_InitUndefined(&result);
            VM_CallBuiltin(nullptr, nullptr, result, 3, s.play, pointers);
            benchmark::DoNotOptimize(result.val);
        }
        plays += kPlaysPerFrame;
        state.PauseTiming();
        s.EndFrame();
        state.ResumeTiming();
    }
    // Seconds per play, shown with its unit (us).
    state.counters["per_play"] = benchmark::Counter(double(plays), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlaySoundFrame)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

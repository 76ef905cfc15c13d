#include "audio/vval.h"

#include <atomic>
#include <memory>
#include <vector>

#include "audio/al_records.h"
#include "audio/audio_engine.h"
#include "audio/audio_group.h"
#include "audio/decoder_pool.h"
#include "audio/audio_mixer.h"
#include "audio/listener.h"
#include "audio/mixer.h"
#include "audio/output_device.h"
#include "audio/playback_end.h"
#include "audio/sound_front.h"
#include "audio/sound_noise.h"
#include "audio/vval_al.h"

namespace {

constexpr int kVoices = 128;

// The library's state from VVAL_Init to VVAL_Shutdown. The mixing thread
// reads only the mixing object's pointer.
struct Library {
    std::unique_ptr<ALCdevice_struct> device;
    std::unique_ptr<ALCcontext> context;
    std::unique_ptr<AudioMixer> mixer;
    std::unique_ptr<AudioListener> listener;
    std::vector<uint32_t> voices;
    bool initialised = false;
};
Library s_lib;
std::atomic<AudioMixer*> s_mixer{nullptr};
std::atomic<uint64_t> s_tickTime{0};
bool s_decoderThreads = true;

DeviceFormat FormatOf(const ALCdevice_struct* d) { return DeviceFormat{int32_t(d->frequency), int32_t(d->channels)}; }

// Replaces the output device after a default-device change. The new device
// mixes only after every effect knows its format: its first period waits on
// the mixer lock held here.
void ReplaceDevice()
{
    ALCcontext* c = s_lib.context.get();
    if (!c || !ALCcontext_GetDevice(c)) return;
    ALCcontext_SetDevice(c, nullptr);
    Device_Destroy(std::move(s_lib.device));
    VvalLock g(s_lib.mixer->Lock());
    s_lib.device = OpenOutputDevice();
    ALCcontext_SetDevice(c, s_lib.device.get());
    AudioMixer_NotifyEffects(s_lib.mixer.get(), FormatOf(s_lib.device.get()));
}

} // namespace

int32_t VVAL_Init()
{
    if (s_lib.initialised) return 0;
    s_lib.mixer = std::make_unique<AudioMixer>();
    s_lib.device = OpenOutputDevice();
    s_lib.mixer->SetFormat(FormatOf(s_lib.device.get()));
    s_lib.context = ALCcontext_Create(s_lib.device.get());
    MakeContextCurrent(s_lib.context.get());
    s_mixer.store(s_lib.mixer.get());
    s_lib.listener = std::make_unique<AudioListener>();
    AudioListener_SetOrientation(s_lib.listener.get(), 0, 0, 1, 0, 1, 0);
    s_lib.voices.assign(kVoices, 0);
    vvalGenSources(kVoices, s_lib.voices.data());
    vvalDistanceModel(AL_INVERSE_DISTANCE);
    AudioEngine_Create(s_decoderThreads);
    s_lib.initialised = true;
    return 0;
}

void VVAL_Shutdown()
{
    if (!s_lib.initialised) return;
    // The mixing thread stops first; nothing below runs beside it.
    Device_Destroy(std::move(s_lib.device));
    // Voices let go of their queues, then groups, decoders and the queue pool
    // go while the context can still delete the queues' buffers.
    for (uint32_t v : s_lib.voices) vvalSourcePointer(v, AL_SOURCE_BUFFER_QUEUE, nullptr);
    AudioEngine_Destroy();
    SoundFront_Reset();
    AudioGroupManager_Clear();
    s_mixer.store(nullptr);
    MakeContextCurrent(nullptr);
    s_lib.mixer.reset();
    ALCcontext_Destroy(std::move(s_lib.context));
    s_lib.listener.reset();
    s_lib.voices.clear();
    PlaybackEndTracker_Clear();
    Mixer_ResetLastMixTime();
    DeviceClock_Reset();
    s_tickTime.store(0);
    s_lib.initialised = false;
}

bool VVAL_IsInitialised() { return s_lib.initialised; }

void VVAL_Tick()
{
    if (!s_lib.initialised || AudioEngine_IsInactive()) return;
    s_tickTime.store(uint64_t(DeviceClock_Now()));
    if (DefaultDeviceChange_Take()) ReplaceDevice();
    Update(s_lib.listener.get());
    GainFader_TickAll();
    AudioGroupManager_Tick();
    SoundFront_Tick();
    AudioEngine_TickSyncGroups();
    PlaybackEndTracker_Collect();
}

void VVAL_SubTick()
{
    if (s_lib.initialised && !AudioEngine_IsInactive()) DecoderPool_RunPassesInline();
}

void VVAL_SetDecoderThreads(bool on) { s_decoderThreads = on; }

uint64_t VVAL_TickTime() { return s_tickTime.load(std::memory_order_relaxed); }

void VVAL_CheckALError(const char* after, const char* file, const char* function, int line)
{
    const uint32_t e = vvalGetError();
    if (e == 0) return;
    VVAL_Log(2, "OpenAL Error: %d (%s)\n    After: %s\n    In file: %s\n    In function: %s\n    On line: %d\n", int(e),
             vvalErrorName(e), after, file, function, line);
}

int32_t VVAL_EffectCreate(int32_t kind, const double* params, int32_t* outId)
{
    if (!s_lib.mixer) {
        VVAL_Log(2, "Audio mixer has not been initialised\n");
        return VVAL_ERR_NOT_INITIALISED;
    }
    const int32_t id = AudioMixer_CreateEffect(s_lib.mixer.get(), kind, params);
    if (id < 0) return VVAL_ERR_INVALID_HANDLE;
    if (outId) *outId = id;
    return VVAL_OK;
}

void VVAL_EffectFree(int32_t id)
{
    if (s_lib.mixer) AudioMixer_FreeEffect(s_lib.mixer.get(), id);
}

int32_t VVAL_EffectSetParameter(int32_t id, int32_t index, double value)
{
    std::shared_ptr<AudioEffect> e = s_lib.mixer ? AudioMixer_GetEffect(s_lib.mixer.get(), id) : nullptr;
    if (!e) {
        VVAL_Log(2, "Handle did not map to an existing audio effect\n");
        return VVAL_ERR_INVALID_HANDLE;
    }
    e->SetParameter(index, value);
    return VVAL_OK;
}

const uint32_t* VVAL_VoiceSourceIds(int32_t* count)
{
    if (count) *count = int32_t(s_lib.voices.size());
    return s_lib.voices.empty() ? nullptr : s_lib.voices.data();
}

AudioMixer* VVAL_Mixer() { return s_mixer.load(std::memory_order_acquire); }
AudioListener* VVAL_Listener() { return s_lib.listener.get(); }

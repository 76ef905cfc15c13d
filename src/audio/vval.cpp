/*
 * Starts and stops the audio library, runs its work for each tick in a fixed order, and takes the
 * host's hooks. VVAL_Init builds the device, context, engine, mixer, listener and sources;
 * VVAL_Quit takes them down with the mixing thread first and resets the clocks and counters, so
 * that a later init starts afresh. Between the two, VVAL_Tick runs the main-thread stages and
 * VVAL_SubTick the decoder passes. Calls return a code, and on an error VVAL_SetError keeps the
 * text for VVAL_GetLastError.
 */
#include "audio/vval.h"

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>

#include "audio/al_records.h"
#include "audio/audio_engine.h"
#include "audio/audio_group.h"
#include "audio/audio_input.h"
#include "audio/audio_mixer.h"
#include "audio/decoder_pool.h"
#include "audio/emitters.h"
#include "audio/listener.h"
#include "audio/mixer.h"
#include "audio/output_device.h"
#include "audio/play_queue.h"
#include "audio/playback_end.h"
#include "audio/sound_asset.h"
#include "audio/voices.h"
#include "audio/vval_al.h"

namespace {

constexpr int kVoices = 128;
constexpr const char* kMainFile = "VVAL/src/Audio_Main";

// The library's state from VVAL_Init to VVAL_Quit. The mixing thread reads
// only the mixing object's pointer.
struct Library {
    std::unique_ptr<ALCdevice_struct> device;
    std::unique_ptr<ALCcontext> context;
    std::unique_ptr<AudioMixer> mixer;
    std::unique_ptr<AudioListener> listener;
    bool initialised = false;
    int64_t firstTick = 0;
};
Library s_lib;
// A copy of the pointer s_lib.mixer owns, for threads other than the main one. It is set once the
// mixer has its format and cleared before the mixer is destroyed.
std::atomic<AudioMixer*> s_mixer{nullptr};
std::atomic<uint64_t> s_tickTime{0};
bool s_decoderThreads = true;
// Holds the latest error only: the next one overwrites it, and a successful call does not clear
// it.
char s_lastError[1024] = "";

DeviceFormat FormatOf(const ALCdevice_struct* d) { return DeviceFormat{int32_t(d->frequency), int32_t(d->channels)}; }

// Replaces the output device after a default-device change. The new device
// mixes only after every effect knows its format: its first period waits on
// the mixer lock held here.
void ReplaceDevice()
{
    ALCcontext* c = s_lib.context.get();
    if (!c || !ALCcontext_GetDevice(c)) return;
    ALCcontext_SetDevice(c, nullptr);
    // The old device goes before the lock is taken: its mixing thread has to finish, and it may
    // itself be waiting for the mixer lock.
    Device_Destroy(std::move(s_lib.device));
    VvalLock g(s_lib.mixer->Lock());
    s_lib.device = OpenOutputDevice();
    ALCcontext_SetDevice(c, s_lib.device.get());
    AudioMixer_NotifyEffects(s_lib.mixer.get(), FormatOf(s_lib.device.get()));
}

} // namespace

// Hands code back so that a caller can record the text and return in one statement. Text beyond
// 1023 characters is cut off, still terminated. No argument may point into s_lastError, since it
// is being written.
int32_t VVAL_SetError(int32_t code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(s_lastError, sizeof s_lastError, format, args);
    va_end(args);
    return code;
}

const char* VVAL_GetLastError() { return s_lastError; }
int32_t VVAL_NullParameter() { return VVAL_SetError(VVAL_ERR_NULL, "A given parameter was nullptr\n"); }

namespace {

// Installs a complete set (or the defaults for null) through apply.
template <typename Set, typename Apply>
int32_t Install(const Set* set, bool complete, const char* kind, Apply apply)
{
    // An incomplete set is refused before anything changes. A null set passes this test, although
    // complete is false for it, and puts the defaults back.
    if (set && !complete) return VVAL_SetError(VVAL_ERR_NULL, "Required %s function was not supplied\n", kind);
    // Works on a copy of all the hooks, so that installing one kind leaves the others as they are.
    VVAL_Hooks all = VVAL_GetHooks();
    apply(all, set ? *set : Set{});
    VVAL_SetHooks(&all); // null entries take the defaults
    return VVAL_OK;
}

} // namespace

int32_t VVAL_SetAllocatorHooks(const VVAL_AllocatorHooks* h)
{
    return Install(h, h && h->allocate && h->reallocate && h->free, "allocator", [](VVAL_Hooks& all, const VVAL_AllocatorHooks& s) {
        all.alloc = s.allocate;
        all.free = s.free;
    });
}

int32_t VVAL_SetLogHook(const VVAL_LogHook* h)
{
    return Install(h, h && h->log, "logging", [](VVAL_Hooks& all, const VVAL_LogHook& s) { all.log = s.log; });
}

int32_t VVAL_SetMutexHooks(const VVAL_MutexHooks* h)
{
    return Install(h, h && h->create && h->destroy && h->lock && h->unlock, "mutex", [](VVAL_Hooks& all, const VVAL_MutexHooks& s) {
        all.mutexCreate = s.create, all.mutexDestroy = s.destroy, all.mutexLock = s.lock, all.mutexUnlock = s.unlock;
    });
}

int32_t VVAL_SetThreadHooks(const VVAL_ThreadHooks* h)
{
    return Install(h, h && h->create && h->stopAndJoin && h->sleep && h->stopRequested, "thread", [](VVAL_Hooks& all, const VVAL_ThreadHooks& s) {
        all.threadCreate = s.create, all.threadDestroy = s.stopAndJoin;
        all.threadSleep = s.sleep, all.threadShouldStop = s.stopRequested;
    });
}

// The order matters: the context needs the device, the sources need a current context, and the
// mixer gets the device's format before other threads can reach it. A second call without a quit
// between does nothing.
int32_t VVAL_Init()
{
    if (s_lib.initialised) return VVAL_OK;
    s_lib.device = OpenOutputDevice();
    s_lib.context = ALCcontext_Create(s_lib.device.get());
    MakeContextCurrent(s_lib.context.get());
    AudioEngine_Create(s_decoderThreads);
    s_lib.mixer = std::make_unique<AudioMixer>();
    s_lib.mixer->SetFormat(FormatOf(s_lib.device.get()));
    s_mixer.store(s_lib.mixer.get());
    s_lib.listener = std::make_unique<AudioListener>();
    Audio_CreateSources(kVoices);
    vvalDistanceModel(AL_INVERSE_DISTANCE);
    VVAL_CheckALError("Setting distance model", kMainFile, "VVAL_Init", __LINE__);
    AudioListener_SetPosition(s_lib.listener.get(), 0, 0, 0);
    AudioListener_SetOrientation(s_lib.listener.get(), 0, 0, 1, 0, 1, 0);
    // Assets already in group 0 are prepared during init; if there is no such group, the step is
    // skipped.
    if (AudioGroup* g = AudioGroupManager_Find(0)) {
        for (SoundAsset* a : g->assets) Prepare(a);
        AudioGroup_SetState(g, 2);
    }
    // Set last, so that VVAL_Tick and VVAL_SubTick do nothing until every part exists.
    s_lib.initialised = true;
    return VVAL_OK;
}

int32_t VVAL_Quit()
{
    if (!s_lib.initialised) return VVAL_OK;
    VVAL_AudioStopAll(1);
    // The mixing thread stops first; nothing below runs beside it.
    Device_Destroy(std::move(s_lib.device));
    // The context must let go of the destroyed device before the steps below use the context.
    ALCcontext_SetDevice(s_lib.context.get(), nullptr);
    // The records go before the sources, because each record plays the source of the same index.
    Voices_Destroy();
    Audio_DeleteSources();
    // Sync groups, decoders, then the queue pool while the context can still
    // delete the queues' buffers.
    AudioEngine_Destroy();
    AudioInputs_Clear();
    s_lib.listener.reset();
    AudioGroupManager_Clear();
    Emitters_Clear();
    SoundTables_Clear();
    PlayQueues_ClearEvents();
    // Cleared before the mixer is reset, so VVAL_Mixer cannot hand out a destroyed object.
    s_mixer.store(nullptr);
    MakeContextCurrent(nullptr);
    s_lib.mixer.reset();
    ALCcontext_Destroy(std::move(s_lib.context));
    // These values live outside s_lib and would otherwise carry over into the next VVAL_Init.
    PlaybackEndTracker_Clear();
    Emitters_ResetScalars();
    SoundNoise_ResetVoiceIds();
    Mixer_ResetLastMixTime();
    DeviceClock_Reset();
    s_tickTime.store(0);
    s_lib.firstTick = 0;
    s_lib.initialised = false;
    return VVAL_OK;
}

bool VVAL_IsInitialised() { return s_lib.initialised; }

int32_t VVAL_Tick()
{
    // An inactive engine skips the whole tick, and the caller still gets VVAL_OK.
    if (!s_lib.initialised || AudioEngine_IsInactive()) return VVAL_OK;
    if (DefaultDeviceChange_Take()) ReplaceDevice();
    // Collects ended playback while the stopped voices still have their records; the next call
    // frees them for reuse.
    PlaybackEndTracker_Collect();
    Voices_ReleaseStopped();
    AudioEngine_TickSyncGroups();
    const int64_t now = DeviceClock_Now();
    // Zero stands for no tick yet, which is why VVAL_Quit sets it back.
    if (s_lib.firstTick == 0) s_lib.firstTick = now;
    s_tickTime.store(uint64_t(now));
    AudioGroupManager_Tick();
    Update(s_lib.listener.get());
    Voices_HandleFailedDecoding();
    // The faders step before the gains are pushed, so that the voices get this tick's values and
    // not the last one's.
    GainFader_TickAll();
    Voices_PushGains();
    Emitters_Tick();
    PlayQueues_Tick();
    return VVAL_OK;
}

int32_t VVAL_SubTick()
{
    if (s_lib.initialised && !AudioEngine_IsInactive()) DecoderPool_RunPassesInline();
    return VVAL_OK;
}

// Read only by VVAL_Init, so a change while the library runs waits for the next init.
void VVAL_SetDecoderThreads(bool on) { s_decoderThreads = on; }

// Relaxed order is enough because no other data is published through this value. It is 0 before
// the first tick and after a quit.
uint64_t VVAL_TickTime() { return s_tickTime.load(std::memory_order_relaxed); }

int32_t VVAL_EngineIsAvailable(uint8_t* out)
{
    if (!out) return VVAL_NullParameter();
    *out = 1;
    return VVAL_OK;
}

int32_t VVAL_EngineGetSampleRate(int32_t* out)
{
    if (!out) return VVAL_NullParameter();
    const ALCdevice_struct* d = ALCcontext_GetDevice(GetCurrentContext());
    if (!d) return VVAL_SetError(VVAL_ERR_NOT_INITIALISED, "Audio output device has not been initialised\n");
    *out = int32_t(d->frequency);
    return VVAL_OK;
}

int32_t VVAL_DbToLin(double decibels, double* out)
{
    if (!out) return VVAL_NullParameter();
    *out = std::pow(10.0, decibels / 20.0);
    return VVAL_OK;
}

// 0.5 gives about -6.02 dB. Zero gives minus infinity and a negative value NaN, both with VVAL_OK.
int32_t VVAL_LinToDb(double linear, double* out)
{
    if (!out) return VVAL_NullParameter();
    *out = 20.0 * std::log10(linear);
    return VVAL_OK;
}

// Sends the error to the log and returns its code; it does not go through VVAL_SetError.
uint32_t VVAL_CheckALError(const char* after, const char* file, const char* function, int line)
{
    const uint32_t e = vvalGetError();
    if (e == 0) return 0;
    VVAL_Log(2, "OpenAL Error: %d (%s)\n    After: %s\n    In file: %s\n    In function: %s\n    On line: %d\n", int(e),
             vvalErrorName(e), after, file, function, line);
    return e;
}

int32_t VVAL_EffectCreate(int32_t kind, const double* params, int32_t* outId)
{
    if (!outId) return VVAL_NullParameter();
    if (!s_lib.mixer) return VVAL_SetError(VVAL_ERR_NOT_INITIALISED, "Audio mixer has not been initialised\n");
    const int32_t id = AudioMixer_CreateEffect(s_lib.mixer.get(), kind, params);
    // A negative id means that the kind is unknown; outId is left untouched on every failure.
    if (id < 0) return VVAL_SetError(VVAL_ERR_RANGE, "Value does not map to an audio effect type\n");
    *outId = id;
    return VVAL_OK;
}

// Freeing without a mixer succeeds and does nothing, so effects may be freed after VVAL_Quit.
int32_t VVAL_EffectFree(int32_t id)
{
    if (s_lib.mixer) AudioMixer_FreeEffect(s_lib.mixer.get(), id);
    return VVAL_OK;
}

int32_t VVAL_EffectSetParameter(int32_t id, int32_t index, double value)
{
    if (!s_lib.mixer) return VVAL_SetError(VVAL_ERR_NOT_INITIALISED, "Audio mixer has not been initialised\n");
    // The shared pointer keeps the effect alive through SetParameter even if it is freed
    // meanwhile.
    std::shared_ptr<AudioEffect> e = AudioMixer_GetEffect(s_lib.mixer.get(), id);
    if (!e) return VVAL_SetError(VVAL_ERR_INVALID_HANDLE, "Handle did not map to an existing audio effect\n");
    e->SetParameter(index, value);
    return VVAL_OK;
}

// Null before VVAL_Init and after VVAL_Quit, so callers must check. The acquire load pairs with
// the store in VVAL_Init: whoever sees the pointer also sees the format set before it.
AudioMixer* VVAL_Mixer() { return s_mixer.load(std::memory_order_acquire); }
AudioListener* VVAL_Listener() { return s_lib.listener.get(); }

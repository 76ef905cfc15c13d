#include "audio/output_device.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "audio/al_records.h"
#include "audio/mixer.h"
#include "audio/vval_al.h"
#include "platform/backend.h"
#include "platform/platform_callbacks.h"

namespace {

std::atomic<int32_t> s_changePending{1};
std::atomic<uint8_t> s_changeLatch{1};

struct Choice {
    OutputDeviceKind kind = OutputDeviceKind::System;
    uint32_t format = AL_FORMAT_STEREO16;
    uint32_t frequency = 48000;
};
Choice s_choice;
// The system output could not be opened and the null device stands in for it.
bool s_onFallback = false;
int32_t s_opened = 0; // devices OpenOutputDevice made

// The device clock: reference time and fractional-frame carry. Touched only
// by the one mixing thread of the device in use.
int64_t s_clockReference = 0;
double s_clockCarry = 0.0;

// The handle stays stored while the thread is stopped: the thread reads its
// stop request through it.
void StopThread(ALCdevice_null* d)
{
    VVAL_ThreadDestroy(d->thread.load());
    d->thread.store(nullptr);
}

void StartThread(ALCdevice_null* d, int64_t (*fn)(void*))
{
    StopThread(d);
    d->thread.store(VVAL_ThreadCreate(fn, d));
}

int64_t NullDevice_MixThread(void* arg)
{
    auto* d = static_cast<ALCdevice_null*>(arg);
    const uint32_t n = d->updateSize;
    d->mixBlock.Reset(size_t(FormatChannels(d->format)) * size_t(FormatBytesPerSample(d->format)) * n);
    int64_t t0 = DeviceClock_Now();
    const int64_t p = int64_t(std::trunc(double(n) / double(d->frequency) * 1e6)) * 1000;
    // The handle is stored right after the thread starts.
    while (!VVAL_ThreadShouldStop(d->thread.load())) {
        int64_t elapsed = int64_t(std::trunc(double(DeviceClock_Now() - t0) / 1e9 * double(d->frequency)));
        if (elapsed < int64_t(n)) {
            VVAL_ThreadSleep(1);
            continue;
        }
        while (elapsed >= int64_t(n)) {
            MixPeriod(d, d->mixBlock.get(), n);
            AdvanceSources(d, n);
            elapsed -= n;
            t0 += p;
        }
    }
    return 0;
}

// The format code of an output of the given sample size and channel count.
uint32_t FormatOf(int bytes, int channels)
{
    static const uint32_t kFloat[] = {0x10011, 0x1206, 0x120C, 0x120F, 0x1212, 0x10010};
    static const uint32_t k16[] = {0x1103, 0x1205, 0x120B, 0x120E, 0x1211, 0x1101};
    static const uint32_t k8[] = {0x1102, 0x1204, 0x120A, 0x120D, 0x1210, 0x1100};
    const int col = channels == 2 ? 0 : channels == 4 ? 1 : channels == 6 ? 2 : channels == 7 ? 3 : channels == 8 ? 4 : 5;
    return bytes == 4 ? kFloat[col] : bytes == 2 ? k16[col] : k8[col];
}

void SystemCallback(void* user, void* out, int frames)
{
    auto* d = static_cast<ALCdevice_system*>(user);
    if (frames <= 0) return;
    const uint32_t n = uint32_t(frames);
    // A skipped period (no context or mixing object) plays silence.
    std::memset(out, 0, size_t(n) * d->channels * size_t(FormatBytesPerSample(d->format)));
    ResyncAfterDeviceChange(d, n);
    MixPeriod(d, out, n);
    AdvanceSources(d, n);
}

// The backend's device events become device changes: the system output
// that went away is replaced, and a device that arrives while the null
// device stands in is tried. The library tick replaces the device.
void OnAudioDeviceEvent(AudioDeviceEvent event)
{
    if (event == AudioDeviceEvent::OpenOutputRemoved || s_onFallback) DefaultDeviceChange_Signal();
}

std::unique_ptr<ALCdevice_struct> MakeNull()
{
    auto d = std::make_unique<ALCdevice_null>();
    d->OpenPlayback("null");
    SetupSpeakers(d.get());
    d->ResetPlayback();
    d->StartPlayback();
    return d;
}

} // namespace

ALCdevice_struct::ALCdevice_struct() : resync(s_changeLatch.load() == 0) {}

void ALCdevice_struct::ConfigureChannels()
{
    ++layoutChanges;
    static const int32_t kQuad[] = {kSpeakerFrontLeft, kSpeakerFrontRight, kSpeakerBackLeft, kSpeakerBackRight};
    static const int32_t k51[] = {kSpeakerFrontLeft,    kSpeakerFrontRight, kSpeakerFrontCenter,
                                  kSpeakerLowFrequency, kSpeakerBackLeft,   kSpeakerBackRight};
    static const int32_t k61[] = {kSpeakerFrontLeft, kSpeakerFrontRight, kSpeakerFrontCenter, kSpeakerLowFrequency,
                                  kSpeakerBackCenter, kSpeakerSideLeft,  kSpeakerSideRight};
    static const int32_t k71[] = {kSpeakerFrontLeft,  kSpeakerFrontRight, kSpeakerFrontCenter, kSpeakerLowFrequency,
                                  kSpeakerBackLeft,   kSpeakerBackRight,  kSpeakerSideLeft,    kSpeakerSideRight};
    const int32_t* order = nullptr;
    int n = 0;
    switch (FormatChannels(format)) {
    case 4: order = kQuad, n = 4; break;
    case 6: order = k51, n = 6; break;
    case 7: order = k61, n = 7; break;
    case 8: order = k71, n = 8; break;
    default: return; // mono and stereo: the speaker list already is the order
    }
    for (int i = 0; i < n; ++i) speakers[i] = order[i];
}

ALCdevice_null::~ALCdevice_null() { StopThread(this); }
void ALCdevice_null::StartPlayback() { StartThread(this, NullDevice_MixThread); }
void ALCdevice_null::StopPlayback() { StopThread(this); }

ALCdevice_system::~ALCdevice_system() { ClosePlayback(); }

void ALCdevice_system::OpenPlayback(const char*)
{
    PlatformBackend& backend = Platform_Backend();
    // A headless backend drives nothing: the null device keeps time instead.
    if (backend.IsHeadless()) return ALC_SetError(GetCurrentContext(), AL_INVALID_VALUE);
    AudioFormat want;
    want.sampleRate = int(frequency);
    want.channels = int(channels);
    want.framesPerBuffer = 1024;
    want.sampleType = AudioSampleType::Int16;
    want.fixedChannels = false;
    AudioFormat got;
    bool ok = backend.OpenAudio(want, SystemCallback, this, &got);
    if (ok && got.channels != 1 && got.channels != 2 && got.channels != 4 && got.channels != 6 && got.channels != 7 &&
        got.channels != 8) {
        // A layout without a format of ours: the backend converts to stereo.
        backend.CloseAudio();
        want.fixedChannels = true;
        ok = backend.OpenAudio(want, SystemCallback, this, &got);
    }
    if (!ok || got.sampleRate <= 0) return ALC_SetError(GetCurrentContext(), AL_INVALID_VALUE);
    open = true;
    frequency = uint32_t(got.sampleRate);
    channels = uint32_t(got.channels);
    format = FormatOf(AudioSampleBytes(got.sampleType), got.channels);
}

void ALCdevice_system::ClosePlayback()
{
    if (!open) return;
    // Closing waits for a callback in progress.
    Platform_Backend().CloseAudio();
    open = false;
}

void ALCdevice_system::StartPlayback()
{
    if (open) Platform_Backend().PauseAudio(false);
}

void ALCdevice_system::StopPlayback()
{
    if (open) Platform_Backend().PauseAudio(true);
}

void OutputDevice_Choose(OutputDeviceKind kind, uint32_t format, uint32_t frequency)
{
    s_choice = Choice{kind, format, frequency};
}

std::unique_ptr<ALCdevice_struct> OpenOutputDevice()
{
    s_onFallback = false;
    ++s_opened;
    if (s_choice.kind == OutputDeviceKind::Manual) {
        auto d = std::make_unique<ALCdevice_manual>();
        d->format = s_choice.format;
        d->frequency = s_choice.frequency;
        SetupSpeakers(d.get());
        return d;
    }
    if (s_choice.kind == OutputDeviceKind::System) {
        vvalGetError();
        auto d = std::make_unique<ALCdevice_system>();
        d->OpenPlayback("null");
        if (vvalGetError() == 0) {
            SetupSpeakers(d.get());
            if (vvalGetError() == 0) {
                d->ResetPlayback();
                d->StartPlayback();
                if (vvalGetError() == 0) return d;
            }
        }
        Device_Destroy(std::move(d));
        VVAL_Log(3, "Warning: Could not initialize audio output device. Falling back to dummy device.\n");
        VVAL_Log(3, "Note: No audio will be heard.\n");
        s_onFallback = true;
    }
    return MakeNull();
}

void OutputDevice_InstallDeviceEvents()
{
    PlatformCallbacks_Install(PlatformCallbacks{.audioDeviceChanged = &OnAudioDeviceEvent});
}

int32_t OutputDevice_Opened() { return s_opened; }

void Device_Destroy(std::unique_ptr<ALCdevice_struct> device)
{
    if (!device) return;
    device->StopPlayback();
    device->ClosePlayback();
}

void ManualDevice_Render(ALCdevice_struct* device, void* block, uint32_t frames)
{
    MixPeriod(device, block, frames);
    AdvanceSources(device, frames);
}

void DefaultDeviceChange_Signal()
{
    s_changePending.exchange(0);
    s_changeLatch.store(0);
}

bool DefaultDeviceChange_Take() { return s_changePending.exchange(1) == 0; }

int64_t DeviceClock_Now() { return VVAL_ClockNs(); }

void DeviceClock_Reset()
{
    s_clockReference = 0;
    s_clockCarry = 0.0;
}

void DeviceClock_MarkPeriod(int64_t mixTime, uint32_t frames, uint32_t frequency)
{
    if (frequency == 0) return;
    s_clockReference = mixTime + int64_t(frames) * 1000000000LL / int64_t(frequency);
}

int64_t DeviceClock_WaitFrames(uint32_t n, uint32_t frequency)
{
    double x = 0.0;
    int64_t c = 0;
    for (;;) {
        x = double(DeviceClock_Now() - s_clockReference) / 1e9 * double(frequency) + s_clockCarry;
        c = int64_t(std::trunc(x));
        if (c >= int64_t(n)) break;
        VVAL_ThreadSleep(1);
    }
    s_clockCarry = x - double(c);
    return c - int64_t(n);
}

void ResyncAfterDeviceChange(ALCdevice_struct* device, uint32_t n)
{
    if (!device->resync) return;
    // Nothing has been mixed since the library started: nothing to catch up.
    if (s_clockReference == 0) {
        device->resync = false;
        return;
    }
    const int64_t k = DeviceClock_WaitFrames(n, device->frequency);
    if (k > 0) AdvanceSources(device, uint32_t(k > INT32_MAX ? INT32_MAX : k));
    device->resync = false;
}

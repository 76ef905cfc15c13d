// Output devices: the record every device shares, the three kinds (the
// system device through the platform backend's audio out, the self-paced
// null device, and the manual device that tests render period by period),
// the default-device change words and the device clock.
//
// The backend's device events signal a change (the library tick then replaces
// the device): the removal of the system output it has open, and the arrival
// of an output while the null device stands in for a system output that
// could not be opened.
// Invariants:
// - One device mixes at a time, on one thread (the null device's, the
//   backend's callback, or the manual device's owner), and each round runs
//   MixPeriod, then AdvanceSources; the device clock belongs to that thread.
// - OpenOutputDevice never answers null: a system device that fails gives way
//   to the null device.
// - A device stops mixing before its record goes: the null device's thread is
//   joined, and closing the backend waits for a callback in progress.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "audio/al_types.h"
#include "audio/audio_hooks.h"

struct ALCdevice_struct {
    ALCdevice_struct();
    virtual ~ALCdevice_struct() = default;
    ALCdevice_struct(const ALCdevice_struct&) = delete;
    ALCdevice_struct& operator=(const ALCdevice_struct&) = delete;

    // The speaker of each output channel from the format.
    virtual void ConfigureChannels();
    virtual void OpenPlayback(const char*) {}
    virtual void ClosePlayback() {}
    virtual void ResetPlayback() {}
    virtual void StartPlayback() {}
    virtual void StopPlayback() {}
    // Capture slots: a capture device overrides them.
    virtual void OpenCapture(uint32_t, uint32_t) {}
    virtual void CloseCapture() {}
    virtual void StartCapture() {}
    virtual void StopCapture() {}
    virtual int32_t AvailableSamples() { return 0; }
    virtual int32_t CaptureSamples(void*, int32_t) { return 0; }

    uint32_t format = AL_FORMAT_STEREO16;
    uint32_t frequency = 48000;
    uint32_t updateSize = 1600; // frames of the null device's period
    uint32_t listenerMask = 1;
    uint32_t channels = 2;
    int32_t speakers[kMaxOutputChannels] = {};
    float pan[kPanRows][kMaxOutputChannels] = {};
    // Counts the writes of channels, speakers and pan (the mixer's cached
    // gains follow them).
    uint32_t layoutChanges = 0;
    // Set when made after a default-device change: the first period catches
    // up with the time that passed.
    bool resync = false;
};

// A device with a mixing thread of its own, paced on the device clock.
struct ALCdevice_null : ALCdevice_struct {
    ~ALCdevice_null() override;
    void StartPlayback() override;
    void StopPlayback() override;
    std::atomic<void*> thread{nullptr};
    VvalBlock<uint8_t> mixBlock; // made by its thread
};

// The system's output through the platform backend; each callback of the
// backend is one round of a render thread.
struct ALCdevice_system : ALCdevice_struct {
    ~ALCdevice_system() override;
    void OpenPlayback(const char* name) override;
    void ClosePlayback() override;
    void StartPlayback() override;
    void StopPlayback() override;
    bool open = false;
};

// No thread: the owner renders periods with ManualDevice_Render.
struct ALCdevice_manual : ALCdevice_struct {};

enum class OutputDeviceKind { System, Null, Manual };
// What OpenOutputDevice makes from now on; the format and frequency apply to
// the manual device (the others take theirs from the output).
void OutputDevice_Choose(OutputDeviceKind kind, uint32_t format = AL_FORMAT_STEREO16, uint32_t frequency = 48000);
// A started output device, never none: the system device, else the null one.
std::unique_ptr<ALCdevice_struct> OpenOutputDevice();
// Hands the backend's audio device events to the library (the platform
// callbacks' audioDeviceChanged): the audio front installs it once at its
// registration. Until a system device is opened they change nothing.
void OutputDevice_InstallDeviceEvents();
// How many devices OpenOutputDevice has made since the process started.
int32_t OutputDevice_Opened();
// Stops and closes the device, then deletes it.
void Device_Destroy(std::unique_ptr<ALCdevice_struct> device);
// One period of a manual device: mix into block (frames x channels samples
// of the device's sample type), then advance the sources.
void ManualDevice_Render(ALCdevice_struct* device, void* block, uint32_t frames);

// Channel count, speaker of each channel and the panning table of the format.
void SetupSpeakers(ALCdevice_struct* device);

// Default-device change words: the signal (any thread) and the tick's take.
void DefaultDeviceChange_Signal();
bool DefaultDeviceChange_Take();

int64_t DeviceClock_Now();
// Forgets the last period (library shut-down).
void DeviceClock_Reset();
void DeviceClock_MarkPeriod(int64_t mixTime, uint32_t frames, uint32_t frequency);
// Frames beyond n that have passed since the reference, after waiting until
// at least n have.
int64_t DeviceClock_WaitFrames(uint32_t n, uint32_t frequency);
void ResyncAfterDeviceChange(ALCdevice_struct* device, uint32_t n);

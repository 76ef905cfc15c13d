// The mixing object: buses (a float buffer, up to eight effects and a gain
// stage), the table of live effects, and emitters, each feeding one bus.
// Every extra bus sums into the main bus, the main bus into the device mix.
//
// Invariants:
// - The main bus is bus 0 and lives as long as the mixer; bus handles count up
//   from 1 and are never reused.
// - Every emitter is on the emitter list of exactly the bus it names
//   (AudioMixer_MoveEmitter keeps both sides); a freed bus hands its emitters
//   to the main bus first.
// - What the mixing thread reads (the bus list, effect slots, emitter lists)
//   changes only under the mixer lock; bypass and a bus's gain are atomics.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "audio/audio_buffer.h"
#include "audio/sound_noise.h"
#include "audio/audio_hooks.h"
#include "audio/effect.h"

class AudioEmitter;
class AudioMixer;

constexpr int kBusSlots = 8;

class AudioBus {
public:
    AudioBus(AudioMixer* mixer, uint32_t id);
    ~AudioBus();
    AudioBus(const AudioBus&) = delete;
    AudioBus& operator=(const AudioBus&) = delete;

    uint32_t Id() const { return id_; }
    // Empty for a slot outside 0 to 7.
    std::shared_ptr<AudioEffect> AudioBus_GetEffect(int slot);
    // Slots 0 to 7 are replaced under the mixer lock; any other slot only
    // lets go of the reference passed in.
    void AudioBus_SetEffect(int slot, std::shared_ptr<AudioEffect> effect);
    void AudioBus_SetGain(double gain); // not below 0
    double AudioBus_GetGain() const { return gainStage_.Gain(); }
    void AudioBus_SetBypass(bool on) { bypass_.store(on, std::memory_order_relaxed); }
    bool Bypassed() const { return bypass_.load(std::memory_order_relaxed); }
    std::vector<AudioEmitter*>& Emitters() { return emitters_; }
    AudioBuffer& Buffer() { return buffer_; }
    // The slots, for a caller that holds the mixer lock.
    const std::shared_ptr<AudioEffect>* Slots() const { return slots_; }
    // Effects in slot order, then the gain stage, in place (mixer lock held).
    void ProcessEffects(int32_t channels, int32_t frames);

private:
    AudioMixer* mixer_;
    uint32_t id_;
    std::atomic<bool> bypass_{false};
    GainEffect gainStage_;
    std::shared_ptr<AudioEffect> slots_[kBusSlots];
    AudioBuffer buffer_;
    std::vector<AudioEmitter*> emitters_;
};

class AudioMixer {
public:
    AudioMixer();
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    VvalMutex& Lock() { return lock_; }
    AudioBus* MainBus() { return main_.get(); }
    const std::vector<std::unique_ptr<AudioBus>>& ExtraBuses() const { return extra_; }
    AudioBuffer& MixBuffer() { return mix_; }

    // The format effects are made for and told about.
    void SetFormat(const DeviceFormat& format) { format_ = format; }
    const DeviceFormat& Format() const { return format_; }

    // Fields for the AudioMixer_ functions.
    VvalMutex lock_;
    std::unique_ptr<AudioBus> main_;
    std::vector<std::unique_ptr<AudioBus>> extra_;
    AudioBuffer mix_;
    std::unordered_map<int32_t, std::shared_ptr<AudioEffect>> effects_;
    DeviceFormat format_{48000, 2};
    uint32_t nextBusId_ = 1; // the main bus is 0; handles are never reused
};

AudioBus* AudioMixer_CreateBus(AudioMixer* mixer);
// Emitters of the bus go to the main bus; never given the main bus.
void AudioMixer_FreeBus(AudioMixer* mixer, AudioBus* bus);
AudioBus* AudioMixer_FindBus(AudioMixer* mixer, uint32_t id);
int32_t AudioMixer_CreateEffect(AudioMixer* mixer, int32_t kind, const double* params); // -1 for no effect
void AudioMixer_FreeEffect(AudioMixer* mixer, int32_t id);
std::shared_ptr<AudioEffect> AudioMixer_GetEffect(AudioMixer* mixer, int32_t id);
void AudioMixer_NotifyEffects(AudioMixer* mixer, const DeviceFormat& format);
void AudioMixer_MoveEmitter(AudioMixer* mixer, AudioEmitter* emitter, AudioBus* bus);
void AudioMixer_Prepare(AudioMixer* mixer, int32_t sourceChannels, int32_t deviceChannels, int32_t frames);
void AudioMixer_MixBuses(AudioMixer* mixer, float* output, int32_t channels, int32_t frames);

class AudioEmitter {
public:
    float position[3] = {}, velocity[3] = {};
    bool active = false;
    float falloffReference = 100.0f, falloffMax = 100000.0f, falloffFactor = 1.0f;
    float gain = 1.0f, pitch = 1.0f;
    uint32_t listenerMask = 1;
    std::vector<SoundNoise*> noises;
    AudioBus* bus = nullptr;
};

// Defaults, then onto the main bus; the reset form also empties the noises.
void AudioEmitter_Init(AudioEmitter* emitter, AudioMixer* mixer);
void AudioEmitter_Reset(AudioEmitter* emitter, AudioMixer* mixer);
int32_t AudioEmitter_AddNoise(AudioEmitter* emitter, SoundNoise* noise);
void AudioEmitter_RemoveNoise(AudioEmitter* emitter, SoundNoise* noise);
// Points the sources of the emitter's noises at the bus too.
void AudioEmitter_SetBus(AudioEmitter* emitter, AudioBus* bus);

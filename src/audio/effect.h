// The effects framework: the class every effect kind derives from, kind
// numbers, parameter descriptors, the factory, clamping, bypass and the two
// kinds of parameter smoothing. Effects process a bus buffer in place on the
// mixing thread; parameters are set from the game thread meanwhile, so a
// change is posted and taken up at the start of the next Process.
//
// Invariants:
// - Process runs on the mixing thread only; parameters reach it through atomics
//   and posted values, taken up at the start of the next Process.
// - A device format never has more than 8 channels: per-channel state holds 8
//   channels or is sized by the format.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

struct DeviceFormat {
    int32_t sampleRate;
    int32_t channels; // never above 8
};

class DeviceDependent {
public:
    virtual void FormatChanged(const DeviceFormat& format) = 0;
    virtual ~DeviceDependent() = default;
};

enum AudioEffectKind : int32_t {
    kEffectBitcrusher = 0,
    kEffectDelay = 1,
    kEffectGain = 2,
    kEffectHPF2 = 3,
    kEffectLPF2 = 4,
    kEffectReverb1 = 5,
    kEffectTremolo = 6,
    kEffectPeakEQ = 7,
    kEffectHiShelf = 8,
    kEffectLoShelf = 9,
    kEffectEQ = 10,
    kEffectCompressor = 11,
};

struct AudioEffectParamDesc {
    const char* name;
    double min, max, def;
    bool isInteger;
};

// The kind's descriptor rows (index 0 is "bypass"); null for an unknown kind.
const AudioEffectParamDesc* AudioEffect_Params(int32_t kind, int32_t* count);
// The bus's rows: "bypass" and "gain".
const AudioEffectParamDesc* AudioBus_Params(int32_t* count);
// v := min(x, max), then max(v, min); NaN becomes min.
double AudioEffect_Clamp(double x, double min, double max);

class AudioEffect : public DeviceDependent {
public:
    AudioEffect();
    ~AudioEffect() override = default;
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    // In place on frames x channels interleaved samples.
    virtual void Process(float* samples, int32_t channels, int32_t frames) = 0;
    // Index 0 is bypass; unknown indices are ignored.
    virtual void SetParameter(int32_t index, double value) = 0;

    int32_t GetId() const { return id_; }
    void SetBypass(double value);
    bool Bypassed() const { return bypass_.load(std::memory_order_relaxed); }

private:
    int32_t id_;
    std::atomic<bool> bypass_{false};
};

// Makes an effect of a kind for the current format; empty for a kind not
// built here. params holds one value per descriptor row.
std::shared_ptr<AudioEffect> AudioEffect_Create(int32_t kind, const double* params, const DeviceFormat& format);

// One-pole smoothing, advanced once per frame.
struct ParamSmoother {
    double target = 0.0, current = 0.0;
    double a = 0.9741597840043463; // exp(-0.02617993950843811), about exp(-2 pi / 240)
    double b = 1.0 - 0.9741597840043463;
    void Jump(double v) { target = current = v; }
    double Next() { return current = b * target + a * current; }
};

// Linear ramp over 720 frames, advanced once per frame.
struct ParamRamp {
    float target = 0.0f, current = 0.0f, step = 0.0f;
    int32_t remaining = 0;
    int32_t length = 720;
    void Jump(float v) { target = current = v, step = 0.0f, remaining = 0; }
    void Set(float v)
    {
        target = v;
        remaining = length;
        step = float((double(target) - double(current)) / double(length));
    }
    float Next()
    {
        if (remaining <= 0) {
            current = target, step = 0.0f, remaining = 0;
        } else {
            --remaining;
            current += step;
        }
        return current;
    }
};

// A value set from the game thread, taken up by Process.
struct PostedValue {
    std::atomic<double> value{0.0};
    std::atomic<bool> posted{false};
    void Post(double v)
    {
        value.store(v, std::memory_order_relaxed);
        posted.store(true, std::memory_order_release);
    }
    bool Take(double& v)
    {
        if (!posted.exchange(false, std::memory_order_acquire)) return false;
        v = value.load(std::memory_order_relaxed);
        return true;
    }
};

// Scales every sample; also the gain stage of every bus.
class GainEffect : public AudioEffect {
public:
    GainEffect(const double* params, const DeviceFormat& format);
    void FormatChanged(const DeviceFormat&) override {}
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void SetParameter(int32_t index, double value) override;
    double Gain() const { return gainValue_.load(std::memory_order_relaxed); }

private:
    ParamSmoother gain_;
    PostedValue posted_;                // gain: target and current jump
    std::atomic<double> gainValue_{0.0}; // the last value set, for reading back
};

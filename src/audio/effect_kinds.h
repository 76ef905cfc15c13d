// The effect kinds that work sample by sample besides the gain: bitcrusher,
// delay and tremolo.
//
// Invariants:
// - Every parameter a kind keeps is inside its row's range (AudioEffect_ClampRow)
//   before Process sees it.
// - Process touches at most 8 channels (the bitcrusher's held samples and the
//   tremolo's oscillators hold 8); the delay only the channels both the bus
//   and its line have, each with its own write position.
#pragma once

#include "audio/audio_buffer.h"
#include "audio/effect.h"

// Clamps a value to a kind's row (integer rows truncated); unknown rows pass.
double AudioEffect_ClampRow(int32_t kind, int32_t index, double value);

class BitcrusherEffect : public AudioEffect {
public:
    BitcrusherEffect(const double* params, const DeviceFormat& format);
    void FormatChanged(const DeviceFormat&) override {}
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void SetParameter(int32_t index, double value) override;

private:
    ParamSmoother gain_;
    std::atomic<double> gainTarget_{1.0};
    std::atomic<int32_t> factor_{20}, resolution_{8};
    ParamRamp mix_;
    PostedValue postedMix_;
    double held_[8] = {};
    int32_t hold_ = 0;
};

// A delay line: per-channel write positions over an AudioBuffer.
class DelayLine : public AudioBuffer {
public:
    void AudioBuffer_Resize(int32_t channels, int32_t frames) override;
    int32_t* Positions() const { return positions_.get(); }

private:
    VvalBlock<int32_t> positions_;
};

class DelayEffect : public AudioEffect {
public:
    DelayEffect(const double* params, const DeviceFormat& format);
    void FormatChanged(const DeviceFormat& format) override;
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void SetParameter(int32_t index, double value) override;

private:
    ParamRamp time_, feedback_, mix_;
    PostedValue posted_[3];
    DelayLine line_;
    int32_t rate_ = 48000;
};

struct TremoloLfo {
    TremoloLfo();
    void SetSampleRate(int32_t r);
    void SetFrequency(double x);
    void SetShape(int32_t s);
    void SetOffset(double o);
    void Synchronise(double p);
    double Next();

    int32_t rate = 48000, shape = 0;
    double frequency = 1.0, phase = 0.0, increment = 0.0, offset = 0.0;
};

class TremoloEffect : public AudioEffect {
public:
    TremoloEffect(const double* params, const DeviceFormat& format);
    void FormatChanged(const DeviceFormat& format) override;
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void SetParameter(int32_t index, double value) override;
    const TremoloLfo& Lfo(int i) const { return lfo_[i]; }

private:
    void ApplyRate(double v);
    void ApplyOffset(double v);
    void ApplyShape(double v);
    void Synchronise();

    ParamSmoother intensity_;
    std::atomic<double> intensityTarget_{1.0};
    TremoloLfo lfo_[8];
    PostedValue rate_, offset_, shape_;
};

// The effect kinds with the most state: a feed-forward peak compressor with
// one gain computer for all channels, and a comb and all-pass reverberator
// with one network per channel.
//
// Invariants:
// - The reverberator keeps one network per channel of the format, at most 8; a
//   format change keeps the tails of the channels it keeps.
// - The compressor's gain computer is shared by all channels; its follower
//   keeps the rate it was made with.
#pragma once

#include "audio/audio_hooks.h"
#include "audio/effect.h"

struct EnvelopeFollower {
    double attackCoef = 0.0, releaseCoef = 0.0;
    int32_t attackRate = 0, releaseRate = 0;
    double attackTime = 0.0, releaseTime = 0.0;
    void Init(int32_t rate, double attack, double release);
    void SetAttack(double seconds);  // recomputed only when it differs
    void SetRelease(double seconds);
    double Step(double x, double level) const { return x + (level - x) * (x > level ? attackCoef : releaseCoef); }
};

class CompressorEffect : public AudioEffect {
public:
    CompressorEffect(const double* params, const DeviceFormat& format);
    void FormatChanged(const DeviceFormat&) override {} // the follower keeps its rate
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void SetParameter(int32_t index, double value) override;
    double Level() const { return level_; } // decibels above the threshold

private:
    ParamSmoother in_, out_;
    std::atomic<double> inTarget_{1.0}, outTarget_{1.0};
    std::atomic<double> threshold_{0.125}, ratio_{4.0}, attack_{0.05}, release_{0.25};
    double level_ = 0.0;
    EnvelopeFollower follower_;
};

struct ReverbComb {
    VvalBlock<float> buffer;
    int32_t size = 0, index = 0;
    std::atomic<float> damp1{0.0f}, damp2{0.0f}, feedback{0.0f};
    float store = 0.0f;
};
struct ReverbAllpass {
    VvalBlock<float> buffer;
    int32_t size = 0, index = 0;
    float feedback = 0.5f;
};

class Reverb1Effect : public AudioEffect {
public:
    Reverb1Effect(const double* params, const DeviceFormat& format);
    // Grows or shrinks the per-channel networks; kept channels keep their tails.
    void FormatChanged(const DeviceFormat& format) override;
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void SetParameter(int32_t index, double value) override;
    int32_t Channels() const { return channels_; }
    float CombFeedback(int32_t channel, int32_t comb) const { return combs_[channel][comb].feedback.load(); }

private:
    void ApplySize(double v);
    void ApplyDamp(double v);

    ReverbComb combs_[8][8];
    ReverbAllpass allpasses_[8][4];
    ParamRamp mix_;
    PostedValue postedMix_;
    std::atomic<float> roomSize_{0.0f}, damping_{0.0f};
    int32_t channels_ = 0;
};

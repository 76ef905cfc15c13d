// The second-order filter kinds (high-pass, low-pass, peaking band, low and
// high shelf) and the equaliser that runs up to eight effects as one.
//
// Invariants:
// - A biquad's coefficients are those of its last recomputation, already
//   divided by a0; the game thread writes them and the mixing thread reads them
//   one atomic scalar at a time.
// - An EQ holds its sub-effects weakly: a freed effect leaves its slot empty
//   and the EQ never keeps it alive.
#pragma once

#include "audio/audio_buffer.h"
#include "audio/effect.h"

// One biquad, direct form I, with the cookbook coefficients of its kind.
// Coefficients are written by the game thread and read by the mixing thread
// one atomic scalar at a time.
class BiquadEffect : public AudioEffect {
public:
    BiquadEffect(int32_t kind, const double* params, const DeviceFormat& format);
    void FormatChanged(const DeviceFormat& format) override;
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void SetParameter(int32_t index, double value) override;

    double Frequency() const { return freq_.load(std::memory_order_relaxed); }
    // b0, b1, b2, a1, a2 (already divided by a0).
    double Coefficient(int i) const { return coef_[i].load(std::memory_order_relaxed); }

private:
    double ClampFrequency(double v) const;
    void Recompute();

    int32_t kind_;
    std::atomic<int32_t> rate_;
    std::atomic<double> freq_{1000.0}, q_{1.0}, gain_{1.0};
    std::atomic<double> coef_[5];
    float x1_[8] = {}, x2_[8] = {}, y1_[8] = {}, y2_[8] = {};
};

// Runs its slots in order on the same buffer; in bypass the dry input is put
// back afterwards, so the sub-effects keep running and keep their state.
class EQEffect : public AudioEffect {
public:
    EQEffect(const double* params, const DeviceFormat& format);
    void FormatChanged(const DeviceFormat&) override {}
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void SetParameter(int32_t index, double value) override;
    // Slots 0 to 7; others are ignored. Held weakly: a freed effect leaves.
    void SetSubEffect(int32_t slot, const std::shared_ptr<AudioEffect>& effect);

private:
    std::atomic<std::weak_ptr<AudioEffect>> slots_[8];
    AudioBuffer dry_;
};

// Sets an EQ's slot to the effect of an id (an unknown id empties the slot);
// 2 without a mixer, 5 for an id that names no equaliser.
int32_t VVAL_EffectSetSubEffect(int32_t eqId, int32_t slot, int32_t effectId);

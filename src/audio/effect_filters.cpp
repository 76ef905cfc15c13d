/*
 * Filters samples with second-order sections and runs a chain of other effects as one equaliser.
 * In a filter, a parameter or format change is stored and then turned into five normalised
 * coefficients, which Process loads at its start; the sample history belongs to Process alone. The
 * equaliser copies its input, lets each live sub-effect work on the buffer in slot order and puts
 * the copy back when bypassed. The function at the end fills a slot by looking up both effects in
 * the mixer by id.
 */
#include "audio/effect_filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/audio_mixer.h"
#include "audio/effect_kinds.h"
#include "audio/vval.h"

namespace {

// 2 pi rounded to single precision, then used as a double.
constexpr double kTwoPiF = 6.2831854820251465;

} // namespace

// rate_ is set in the initialiser list because ClampFrequency already needs it; Recompute comes
// last because it reads frequency, q and gain.
BiquadEffect::BiquadEffect(int32_t kind, const double* p, const DeviceFormat& format) : kind_(kind), rate_(format.sampleRate)
{
    SetBypass(p[0]);
    freq_.store(ClampFrequency(p[1]));
    q_.store(AudioEffect_ClampRow(kind, 2, p[2]));
    // High-pass and low-pass have no gain row, so the factory leaves p[3] unset for them; gain_
    // keeps its 1.
    if (kind != kEffectHPF2 && kind != kEffectLPF2) gain_.store(AudioEffect_ClampRow(kind, 3, p[3]));
    Recompute();
}

double BiquadEffect::ClampFrequency(double v) const
{
    // The upper bound first, from the current rate; then the row's minimum.
    const double hi = 0.45 * double(rate_.load(std::memory_order_relaxed));
    // The bound is 21600 Hz at 48 kHz and 19845 Hz at 44.1 kHz. It holds w0 to about 0.9 pi, short
    // of pi, where sin(w0) and with it alpha would vanish.
    double f = v > hi ? hi : v;
    return std::isnan(f) || f < 10.0 ? 10.0 : f;
}

void BiquadEffect::Recompute()
{
    const double w0 = freq_.load(std::memory_order_relaxed) * kTwoPiF / double(rate_.load(std::memory_order_relaxed));
    const double cw = std::cos(w0);
    // The q rows start at 1, so this never divides by zero; a higher q means a smaller alpha and a
    // narrower band.
    const double alpha = std::sin(w0) / (2.0 * q_.load(std::memory_order_relaxed));
    // The gain is a linear amplitude and the formulas apply its root twice: gain 4 gives A = 2,
    // and a peaking band lifts its centre by A * A = 4, about 12 dB.
    const double A = std::sqrt(gain_.load(std::memory_order_relaxed));
    const double sA = std::sqrt(A);
    double b0, b1, b2, a0, a1, a2;
    switch (kind_) {
    case kEffectLPF2:
        // The b terms and the a terms both add up to 2 * (1 - cw), so a constant signal passes at
        // gain 1.
        b0 = (1 - cw) / 2, b1 = 1 - cw, b2 = (1 - cw) / 2;
        a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha;
        break;
    case kEffectHPF2:
        // The b terms cancel to 0, so a constant offset is removed.
        b0 = (1 + cw) / 2, b1 = -(1 + cw), b2 = (1 + cw) / 2;
        a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha;
        break;
    case kEffectPeakEQ:
        b0 = 1 + alpha * A, b1 = -2 * cw, b2 = 1 - alpha * A;
        a0 = 1 + alpha / A, a1 = -2 * cw, a2 = 1 - alpha / A;
        break;
    case kEffectLoShelf:
        b0 = A * ((A + 1) - (A - 1) * cw + 2 * sA * alpha);
        b1 = 2 * A * ((A - 1) - (A + 1) * cw);
        b2 = A * ((A + 1) - (A - 1) * cw - 2 * sA * alpha);
        a0 = (A + 1) + (A - 1) * cw + 2 * sA * alpha;
        a1 = -2 * ((A - 1) + (A + 1) * cw);
        a2 = (A + 1) + (A - 1) * cw - 2 * sA * alpha;
        break;
    default: // high shelf
        b0 = A * ((A + 1) + (A - 1) * cw + 2 * sA * alpha);
        b1 = -2 * A * ((A - 1) + (A + 1) * cw);
        b2 = A * ((A + 1) + (A - 1) * cw - 2 * sA * alpha);
        a0 = (A + 1) - (A - 1) * cw + 2 * sA * alpha;
        a1 = 2 * ((A - 1) - (A + 1) * cw);
        a2 = (A + 1) - (A - 1) * cw - 2 * sA * alpha;
        break;
    }
    // Dividing by a0 here spares Process a division per sample. a1 and a2 keep their sign and are
    // subtracted there.
    const double c[5] = {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
    for (int i = 0; i < 5; ++i) coef_[i].store(c[i], std::memory_order_relaxed);
}

void BiquadEffect::SetParameter(int32_t index, double value)
{
    switch (index) {
    case 0: return SetBypass(value);
    case 1: freq_.store(ClampFrequency(value), std::memory_order_relaxed); break;
    case 2: q_.store(AudioEffect_ClampRow(kind_, 2, value), std::memory_order_relaxed); break;
    case 3:
        // Leaves before Recompute, since nothing has changed for these kinds.
        if (kind_ == kEffectHPF2 || kind_ == kEffectLPF2) return;
        gain_.store(AudioEffect_ClampRow(kind_, 3, value), std::memory_order_relaxed);
        break;
    default: return;
    }
    Recompute();
}

void BiquadEffect::FormatChanged(const DeviceFormat& format)
{
    // The stored frequency is kept as it is; only the coefficients follow the rate.
    rate_.store(format.sampleRate, std::memory_order_relaxed);
    Recompute();
}

void BiquadEffect::Process(float* samples, int32_t channels, int32_t frames)
{
    const double b0 = Coefficient(0), b1 = Coefficient(1), b2 = Coefficient(2), a1 = Coefficient(3), a2 = Coefficient(4);
    const bool bypass = Bypassed();
    // The history arrays hold 8 channels; further channels pass unfiltered, while the stride still
    // counts them.
    const int32_t n = std::min(channels, 8);
    for (int32_t f = 0; f < frames; ++f) {
        float* s = samples + size_t(f) * size_t(channels);
        for (int32_t c = 0; c < n; ++c) {
            const float x = s[c];
            const float y = float(b0 * x + b1 * x1_[c] + b2 * x2_[c] - a1 * y1_[c] - a2 * y2_[c]);
            // The older value moves first; the other order would lose x1_ and put the new sample
            // in both places.
            x2_[c] = x1_[c], x1_[c] = x;
            y2_[c] = y1_[c], y1_[c] = y;
            if (!bypass) s[c] = y; // the state runs on while bypassed
        }
    }
}

EQEffect::EQEffect(const double* p, const DeviceFormat&) { SetBypass(p[0]); }

void EQEffect::SetParameter(int32_t index, double value)
{
    if (index == 0) SetBypass(value);
}

void EQEffect::SetSubEffect(int32_t slot, const std::shared_ptr<AudioEffect>& effect)
{
    if (slot < 0 || slot >= 8) return;
    // A null effect becomes an empty weak pointer, which clears the slot. The atomic store lets
    // the slot change while Process is loading it.
    slots_[slot].store(std::weak_ptr<AudioEffect>(effect));
}

void EQEffect::Process(float* samples, int32_t channels, int32_t frames)
{
    const int32_t n = std::min(channels, 8);
    if (n < 1 || frames < 1) return;
    // The dry copy: only n channels, kept densely.
    dry_.AudioBuffer_Resize(n, frames);
    float* dry = dry_.Data();
    // Copied whether or not bypass is on, because bypass is read after the slots have run and may
    // be switched on in between.
    if (dry) {
        for (int32_t f = 0; f < frames; ++f)
            std::memcpy(dry + size_t(f) * size_t(n), samples + size_t(f) * size_t(channels), sizeof(float) * size_t(n));
    }
    for (auto& slot : slots_) {
        // The locked pointer lasts until Process returns, so an effect released elsewhere
        // meanwhile is not destroyed while it runs.
        std::shared_ptr<AudioEffect> e = slot.load().lock(); // run whole or skipped
        if (e) e->Process(samples, n, frames);
    }
    if (Bypassed() && dry) {
        for (int32_t f = 0; f < frames; ++f)
            std::memcpy(samples + size_t(f) * size_t(channels), dry + size_t(f) * size_t(n), sizeof(float) * size_t(n));
    }
}

int32_t VVAL_EffectSetSubEffect(int32_t eqId, int32_t slot, int32_t effectId)
{
    AudioMixer* m = VVAL_Mixer();
    if (!m) return VVAL_SetError(VVAL_ERR_NOT_INITIALISED, "Audio mixer has not been initialised\n");
    // found keeps the equaliser alive while the raw pointer eq is in use. The cast turns a null
    // pointer into null, so a missing effect and one of another kind end in the same error.
    std::shared_ptr<AudioEffect> found = AudioMixer_GetEffect(m, eqId);
    auto* eq = dynamic_cast<EQEffect*>(found.get()); // another kind is no equaliser
    if (!eq) return VVAL_SetError(VVAL_ERR_INVALID_HANDLE, "Handle did not map to an existing audio effect\n");
    eq->SetSubEffect(slot, AudioMixer_GetEffect(m, effectId));
    return VVAL_OK;
}

/*
 * Turns loud passages down with a compressor and adds a decaying tail with a reverb, both in place
 * on interleaved samples. The compressor takes one peak per frame, smooths its excess over the
 * threshold in decibels and scales the frame's channels by a common factor. The reverb feeds each
 * channel to its own parallel combs, passes their sum through a chain of all-passes and mixes the
 * result with the dry signal. Setters hand values over through atomics, so smoothers, envelope and
 * delay lines are not touched by them.
 */
#include "audio/effect_dynamics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/effect_kinds.h"

namespace {

// Lengths in frames; the second row is 23 frames longer throughout, which makes neighbouring
// channels ring differently. They are not scaled by the sample rate: 1116 frames last 23.25 ms at
// 48 kHz and half that at 96 kHz.
constexpr int32_t kCombFrames[2][8] = {{1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617},
                                       {1139, 1211, 1300, 1379, 1445, 1514, 1580, 1640}};
constexpr int32_t kAllpassFrames[2][4] = {{556, 441, 341, 225}, {579, 464, 364, 248}};

// Zero and denormal values read as 0, keeping denormals out of the loops.
inline float ReverbFlush(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    // The mask keeps the exponent bits, which are all clear just for zeros and denormals. Infinity
    // and NaN pass through unchanged.
    return (bits & 0x7f800000u) == 0 ? 0.0f : v;
}

float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

} // namespace

// ---- compressor -----------------------------------------------------------------------

void EnvelopeFollower::Init(int32_t rate, double attack, double release)
{
    attackRate = releaseRate = rate;
    attackTime = attack, releaseTime = release;
    // The share of the distance to the input that is left after one frame. At 48 kHz and 0.05 s it
    // is exp(-1/2400), about 0.99958, so after 2400 frames about 37% of a step remains.
    attackCoef = std::exp(-1.0 / (double(rate) * attack));
    releaseCoef = std::exp(-1.0 / (double(rate) * release));
}

void EnvelopeFollower::SetAttack(double s)
{
    // Process calls this for every frame; the test saves the exponential unless the time has
    // changed.
    if (s == attackTime) return;
    attackTime = s;
    attackCoef = std::exp(-1.0 / (double(attackRate) * s));
}

void EnvelopeFollower::SetRelease(double s)
{
    if (s == releaseTime) return;
    releaseTime = s;
    releaseCoef = std::exp(-1.0 / (double(releaseRate) * s));
}

CompressorEffect::CompressorEffect(const double* p, const DeviceFormat& format)
{
    SetBypass(p[0]);
    const double gi = AudioEffect_ClampRow(kEffectCompressor, 1, p[1]);
    const double go = AudioEffect_ClampRow(kEffectCompressor, 6, p[6]);
    in_.Jump(gi), out_.Jump(go);
    inTarget_.store(gi), outTarget_.store(go);
    threshold_.store(AudioEffect_ClampRow(kEffectCompressor, 2, p[2]));
    ratio_.store(AudioEffect_ClampRow(kEffectCompressor, 3, p[3]));
    attack_.store(AudioEffect_ClampRow(kEffectCompressor, 4, p[4]));
    release_.store(AudioEffect_ClampRow(kEffectCompressor, 5, p[5]));
    // Starts from fixed times whatever p holds; the first frame in Process brings the follower to
    // the stored attack and release.
    follower_.Init(format.sampleRate, 0.05, 0.25);
}

void CompressorEffect::SetParameter(int32_t index, double value)
{
    const double v = AudioEffect_ClampRow(kEffectCompressor, index, value);
    switch (index) {
    // Takes the raw value, because v has been truncated by the bypass row: 0.5 switches bypass on,
    // while v would be 0.
    case 0: SetBypass(value); break;
    case 1: inTarget_.exchange(v); break;
    case 2: threshold_.exchange(v); break;
    case 3: ratio_.exchange(v); break;
    case 4: attack_.exchange(v); break;
    case 5: release_.exchange(v); break;
    case 6: outTarget_.exchange(v); break;
    default: break;
    }
}

void CompressorEffect::Process(float* samples, int32_t channels, int32_t frames)
{
    // Just the targets move, so both gains glide frame by frame instead of jumping at the start of
    // a buffer.
    in_.target = inTarget_.load(std::memory_order_relaxed);
    out_.target = outTarget_.load(std::memory_order_relaxed);
    // The threshold row's minimum of 0.001 keeps the logarithm finite, at -60 dB.
    const double thresholdDb = 20.0 * std::log10(threshold_.load(std::memory_order_relaxed));
    const double ratio = ratio_.load(std::memory_order_relaxed);
    const double attack = attack_.load(std::memory_order_relaxed), release = release_.load(std::memory_order_relaxed);
    const bool bypass = Bypassed();
    const int32_t n = std::min(channels, 8);
    for (int32_t f = 0; f < frames; ++f) {
        float* smp = samples + size_t(f) * size_t(channels);
        const double gi = in_.Next();
        double s[8] = {};
        double peak = 0.0;
        for (int32_t c = 0; c < n; ++c) {
            s[c] = double(smp[c]) * gi;
            // The loudest channel decides for the whole frame; reducing each channel by its own
            // peak would shift the balance between them.
            peak = std::max(peak, std::fabs(s[c]));
        }
        double x = 0.0; // a silent frame is 0 dB over
        if (peak > 0.0) {
            const double over = 20.0 * std::log10(peak) - thresholdDb;
            x = over > 0.0 ? over : 0.0;
        }
        follower_.SetAttack(attack);
        follower_.SetRelease(release);
        level_ = follower_.Step(x, level_);
        // Leaving after the follower has stepped keeps level_ current for the moment bypass ends.
        // The output smoother does not step meanwhile and resumes where it stopped.
        if (bypass) continue;
        // With threshold 0.125 (-18.06 dB), ratio 4 and a steady peak of 0.5 (-6.02 dB), level_
        // settles at 12.04. The change is 3.01 - 12.04 = -9.03 dB, a factor of about 0.354, so the
        // peak comes out near 0.177 before the output gain. Ratio 1 gives a factor of 1.
        const double reduction = std::pow(10.0, (level_ / ratio - level_) / 20.0);
        const double go = out_.Next();
        for (int32_t c = 0; c < n; ++c) smp[c] = float(s[c] * reduction * go);
    }
}

// ---- reverb ---------------------------------------------------------------------------

Reverb1Effect::Reverb1Effect(const double* p, const DeviceFormat& format)
{
    mix_.length = 720;
    SetBypass(p[0]);
    // channels_ is still 0, so this call and ApplyDamp merely store their values. FormatChanged
    // builds the combs from those and therefore has to come last.
    ApplySize(AudioEffect_ClampRow(kEffectReverb1, 1, p[1]));
    ApplyDamp(AudioEffect_ClampRow(kEffectReverb1, 2, p[2]));
    mix_.Jump(float(AudioEffect_ClampRow(kEffectReverb1, 3, p[3])));
    FormatChanged(format);
}

void Reverb1Effect::ApplySize(double v)
{
    // Maps 0..1 to about 0.7..0.98; the default 0.7 gives about 0.896. Feedback below 1 makes each
    // trip round a comb quieter, so the tail dies away.
    const float room = float(v) * 0.2800000011920929f + 0.699999988079071f;
    roomSize_.store(room, std::memory_order_relaxed);
    for (int32_t c = 0; c < channels_; ++c)
        for (ReverbComb& k : combs_[c]) k.feedback.store(Clamp01(room), std::memory_order_relaxed);
}

void Reverb1Effect::ApplyDamp(double v)
{
    // Maps 0..1 to 0..0.4; the default 0.1 gives damp1 0.04 and damp2 0.96. The two add up to 1,
    // so the low-pass in the loop keeps the level of slow signals and feedback alone sets their
    // decay.
    const float damp = float(v) * 0.4000000059604645f;
    damping_.store(damp, std::memory_order_relaxed);
    const float d1 = Clamp01(damp);
    for (int32_t c = 0; c < channels_; ++c)
        for (ReverbComb& k : combs_[c]) {
            k.damp1.store(d1, std::memory_order_relaxed);
            k.damp2.store(1.0f - d1, std::memory_order_relaxed);
        }
}

void Reverb1Effect::SetParameter(int32_t index, double value)
{
    const double v = AudioEffect_ClampRow(kEffectReverb1, index, value);
    switch (index) {
    case 0: SetBypass(value); break;
    case 1: ApplySize(v); break;
    case 2: ApplyDamp(v); break;
    // Posted because the ramp is advanced by Process, which then glides to the new mix over 720
    // frames, 15 ms at 48 kHz.
    case 3: postedMix_.Post(v); break;
    default: break;
    }
}

// Buffers and channels_ change without a lock, so the caller must keep this apart from Process.
// Going from 2 to 6 channels builds networks 2 to 5 and leaves 0 and 1 alone; going back empties 2
// to 5.
void Reverb1Effect::FormatChanged(const DeviceFormat& format)
{
    const int32_t n = std::clamp(format.channels, 0, 8);
    const float room = Clamp01(roomSize_.load()), d1 = Clamp01(damping_.load());
    for (int32_t c = channels_; c < n; ++c) {
        const int set = c & 1;
        for (int k = 0; k < 8; ++k) {
            ReverbComb& comb = combs_[c][k];
            comb.buffer.Reset(size_t(kCombFrames[set][k]));
            // Process tests the size, not the pointer, so a buffer that was not obtained has to
            // show up as size 0.
            comb.size = comb.buffer.get() ? int32_t(comb.buffer.size()) : 0;
            comb.index = 0, comb.store = 0.0f;
            comb.feedback.store(room), comb.damp1.store(d1), comb.damp2.store(1.0f - d1);
        }
        for (int k = 0; k < 4; ++k) {
            ReverbAllpass& ap = allpasses_[c][k];
            ap.buffer.Reset(size_t(kAllpassFrames[set][k]));
            ap.size = ap.buffer.get() ? int32_t(ap.buffer.size()) : 0;
            ap.index = 0, ap.feedback = 0.5f;
        }
    }
    for (int32_t c = n; c < channels_; ++c) {
        for (ReverbComb& comb : combs_[c]) {
            comb.buffer.Reset(0);
            comb.size = comb.index = 0, comb.store = 0.0f;
        }
        for (ReverbAllpass& ap : allpasses_[c]) {
            ap.buffer.Reset(0);
            ap.size = ap.index = 0;
        }
    }
    // Set last, because both loops above work from the old count.
    channels_ = n;
}

void Reverb1Effect::Process(float* samples, int32_t channels, int32_t frames)
{
    double posted;
    if (postedMix_.Take(posted)) mix_.Set(float(posted));
    const bool bypass = Bypassed();
    // Only the channels both the networks and the buffer have, at the buffer's
    // own stride: a buffer narrower than the last format is never overrun.
    const int32_t n = std::min(channels_, channels);
    for (int32_t f = 0; f < frames; ++f) {
        float m = mix_.Next();
        if (bypass) m = 0.0f; // the networks still run
        float* s = samples + size_t(f) * size_t(channels);
        for (int32_t c = 0; c < n; ++c) {
            const float input = s[c] * 0.015f;
            float sum = 0.0f;
            for (ReverbComb& k : combs_[c]) {
                if (k.size == 0) continue; // a failed allocation leaves the comb silent
                // This cell was written size frames ago; reading it before the write below gives
                // the comb its full delay.
                const float out = ReverbFlush(k.buffer[size_t(k.index)]);
                k.store = ReverbFlush(out * k.damp2.load(std::memory_order_relaxed) +
                                      k.store * k.damp1.load(std::memory_order_relaxed));
                k.buffer[size_t(k.index)] = k.store * k.feedback.load(std::memory_order_relaxed) + input;
                if (++k.index >= k.size) k.index = 0;
                sum += out;
            }
            float v = sum;
            for (ReverbAllpass& a : allpasses_[c]) {
                if (a.size == 0) continue;
                const float b = ReverbFlush(a.buffer[size_t(a.index)]);
                // With v = 1 and b = 0.4 the cell receives 1.2 and -0.6 goes on to the next
                // all-pass.
                a.buffer[size_t(a.index)] = v + b * 0.5f;
                if (++a.index >= a.size) a.index = 0;
                v = b - v;
            }
            s[c] = (1.0f - m) * s[c] + m * v;
        }
    }
}

/*
 * Applies three sample-by-sample effects to interleaved float audio in place: a sample-and-hold
 * quantiser, an interpolated feedback delay and an amplitude modulation with one oscillator per
 * channel. SetParameter leaves new values in atomics or posted slots and Process collects them
 * once at the start of a block, so a block works towards one set of targets while smoothers and
 * ramps step frame by frame. Bypass does not skip the loops: the hold counter, the delay line and
 * the oscillators keep running, so the effect resumes in step. The oscillators read wave tables
 * shared by the whole process.
 */
#include "audio/effect_kinds.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace {

// ---- tremolo wave tables --------------------------------------------------------------
constexpr int kTableSize = 512;
constexpr int kShapes = 5;

// Five process-wide tables, built by the first oscillator made (game thread)
// and returned to the allocator when the process ends.
struct LfoWaveTables {
    VvalBlock<double> table[kShapes];
    bool built = false;
};
LfoWaveTables& Tables()
{
    static LfoWaveTables t;
    return t;
}

// One cycle of a wave for x from 0 up to 1, with results from 0 to 1 because they scale a volume.
// At x = 0.25 shapes 0 to 4 give 0.75, 0.25, 0.5, 0 and 0.5.
double Shape(int s, double x)
{
    switch (s) {
    case 0: return 1.0 - x;
    case 1: return x;
    case 2: return (std::sin(2.0 * std::numbers::pi * x - std::numbers::pi / 2.0) + 1.0) / 2.0;
    case 3: return x < 0.5 ? 0.0 : 1.0;
    default: return x < 0.5 ? 2.0 * x : 2.0 - 2.0 * x;
    }
}

void BuildTables()
{
    LfoWaveTables& t = Tables();
    if (t.built) return;
    for (int s = 0; s < kShapes; ++s) {
        // Shapes filled by an earlier attempt that ran out of memory are kept.
        if (t.table[s].get()) continue;
        // A failed allocation stops here; the next oscillator retries.
        if (!t.table[s].Reset(kTableSize) || !t.table[s].get()) return;
        for (int j = 0; j < kTableSize; ++j) t.table[s][size_t(j)] = Shape(s, double(j) / kTableSize);
    }
    t.built = true;
}

// Wraps a value into one cycle: 1.25 gives 0.25 and -0.25 gives 0.75. A tiny negative input can
// round up to exactly 1.0, which TremoloLfo::Next allows for.
double Frac(double x)
{
    double f = x - std::trunc(x);
    return f < 0 ? f + 1.0 : f;
}

} // namespace

// ---- bitcrusher -------------------------------------------------------------------------

BitcrusherEffect::BitcrusherEffect(const double* p, const DeviceFormat&)
{
    SetBypass(p[0]);
    const double g = AudioEffect_ClampRow(kEffectBitcrusher, 1, p[1]);
    gain_.Jump(g);
    // The target needs the same value, because Process copies it into gain_.target at every block
    // and the default of 1.0 would pull the gain away.
    gainTarget_.store(g);
    factor_.store(int32_t(AudioEffect_ClampRow(kEffectBitcrusher, 2, p[2])));
    resolution_.store(int32_t(AudioEffect_ClampRow(kEffectBitcrusher, 3, p[3])));
    mix_.Jump(float(AudioEffect_ClampRow(kEffectBitcrusher, 4, p[4])));
}

void BitcrusherEffect::SetParameter(int32_t index, double value)
{
    const double v = AudioEffect_ClampRow(kEffectBitcrusher, index, value);
    switch (index) {
    case 0: SetBypass(value); break;
    case 1: gainTarget_.store(v, std::memory_order_relaxed); break; // glides
    case 2: factor_.store(int32_t(v), std::memory_order_relaxed); break;
    case 3: resolution_.store(int32_t(v), std::memory_order_relaxed); break;
    case 4: postedMix_.Post(v); break;
    default: break;
    }
}

void BitcrusherEffect::Process(float* samples, int32_t channels, int32_t frames)
{
    double m0;
    if (postedMix_.Take(m0)) mix_.Set(float(m0));
    gain_.target = gainTarget_.load(std::memory_order_relaxed);
    const int32_t factor = factor_.load(std::memory_order_relaxed);
    const double q = std::ldexp(1.0, resolution_.load(std::memory_order_relaxed) - 1);
    const bool bypass = Bypassed();
    const int32_t n = channels < 8 ? channels : 8;
    for (int32_t f = 0; f < frames; ++f) {
        const double g = gain_.Next();
        const double m = mix_.Next();
        float* s = samples + size_t(f) * size_t(channels);
        for (int32_t c = 0; c < n; ++c) {
            if (hold_ == 0) {
                const double x = double(s[c]) * g;
                // Gain can push the input past full scale, so it is clipped before it is
                // quantised.
                held_[c] = x > 1.0 ? 1.0 : x < -1.0 ? -1.0 : x;
            }
            if (bypass) continue;
            // One step fewer above zero than below, as in signed integers. At resolution 8, q is
            // 128, so a held 0.5 becomes round(0.5 * 127) / 127 = 64 / 127, about 0.504.
            const double L = held_[c] > 0 ? q - 1.0 : q;
            held_[c] = std::round(held_[c] * L) / L;
            const float dry = float((1.0 - m) * double(s[c]));
            s[c] = float(double(dry) + m * held_[c]);
        }
        // One counter serves the channels together and lives on between blocks, so the hold
        // pattern does not restart at a block edge. With factor 4 it runs 0, 1, 2, 3 and takes new
        // input on 0.
        hold_ = (hold_ + 1) % factor;
    }
}

// ---- delay --------------------------------------------------------------------------------

void DelayLine::AudioBuffer_Resize(int32_t channels, int32_t frames)
{
    // At least one channel and one frame, so the wrap loops in DelayEffect::Process have a
    // positive size to add.
    const int32_t c = channels > 1 ? channels : 1;
    const int32_t f = frames > 1 ? frames : 1;
    // Positions from a longer line could point past the end of a shorter one, so a reused block
    // goes back to zero.
    if (!positions_.get() || positions_.size() < size_t(c)) positions_.Reset(size_t(c));
    else std::memset(positions_.get(), 0, sizeof(int32_t) * positions_.size());
    AudioBuffer::AudioBuffer_Resize(c, f);
}

namespace {
// Five seconds of frames plus one: 48000 gives 240001. The extra frame gives the older of the two
// interpolation taps its own slot for delays just under five seconds.
int32_t DelayFrames(int32_t rate) { return int32_t(1 - int64_t(std::trunc(float(rate) * -5.0f))); }
} // namespace

DelayEffect::DelayEffect(const double* p, const DeviceFormat& format)
{
    SetBypass(p[0]);
    time_.Jump(float(AudioEffect_ClampRow(kEffectDelay, 1, p[1])));
    feedback_.Jump(float(AudioEffect_ClampRow(kEffectDelay, 2, p[2])));
    mix_.Jump(float(AudioEffect_ClampRow(kEffectDelay, 3, p[3])));
    FormatChanged(format);
}

void DelayEffect::FormatChanged(const DeviceFormat& format)
{
    rate_ = format.sampleRate > 0 ? format.sampleRate : 1;
    line_.AudioBuffer_Resize(format.channels, DelayFrames(rate_));
}

void DelayEffect::SetParameter(int32_t index, double value)
{
    if (index == 0) return SetBypass(value);
    // Slots 0, 1 and 2 hold time, feedback and mix, the order in which Process takes them.
    if (index >= 1 && index <= 3) posted_[index - 1].Post(AudioEffect_ClampRow(kEffectDelay, index, value));
}

void DelayEffect::Process(float* samples, int32_t channels, int32_t frames)
{
    double v;
    if (posted_[0].Take(v)) time_.Set(float(v));
    if (posted_[1].Take(v)) feedback_.Set(float(v));
    if (posted_[2].Take(v)) mix_.Set(float(v));
    float* line = line_.Data();
    int32_t* pos = line_.Positions();
    const int32_t lc = line_.Channels();
    const int32_t size = line_.Frames();
    // Only the channels both the bus and the line have.
    const int32_t n = line ? (channels < lc ? channels : lc) : 0;
    const bool bypass = Bypassed();
    for (int32_t f = 0; f < frames; ++f) {
        const float t = time_.Next();
        const float fb = feedback_.Next();
        // The mix ramp advances during bypass too, so it is not behind when bypass ends. A mix of
        // 0 passes the dry signal while the line goes on filling.
        const float m = bypass ? (mix_.Next(), 0.0f) : mix_.Next();
        float* s = samples + size_t(f) * size_t(channels);
        // The delay in frames, split into whole and fractional parts: 0.125 s at 44100 is 5512.5,
        // so k = 5512 and frac = 0.5.
        const double d = double(rate_) * double(t);
        const int32_t k = int32_t(d);
        const double frac = d - double(k);
        for (int32_t c = 0; c < n; ++c) {
            // pos[c] is the slot written in the previous frame. p1 lies k slots behind it and p2
            // one slot further back, and both are read before this frame's write.
            int32_t w = pos[c];
            int32_t p1 = w - k;
            while (p1 < 0) p1 += size;
            int32_t p2 = w - k - 1;
            while (p2 < 0) p2 += size;
            const float s1 = line[size_t(c) + size_t(p1) * size_t(lc)];
            const float s2 = line[size_t(c) + size_t(p2) * size_t(lc)];
            const float delayed = float(double(s1) + (double(s2) - double(s1)) * frac);
            w = w + 1 == size ? 0 : w + 1;
            pos[c] = w;
            const float input = s[c];
            // The line stores the input plus the scaled echo, so each trip through the line
            // multiplies a sound by fb once more.
            line[size_t(c) + size_t(w) * size_t(lc)] = float(double(input) + double(delayed) * double(fb));
            s[c] = float((1.0 - double(m)) * double(input) + double(m) * double(delayed));
        }
    }
}

// ---- tremolo --------------------------------------------------------------------------------

TremoloLfo::TremoloLfo() { BuildTables(); }

void TremoloLfo::SetSampleRate(int32_t r)
{
    rate = r > 0 ? r : 1;
    increment = frequency / rate;
}

void TremoloLfo::SetFrequency(double x)
{
    frequency = AudioEffect_Clamp(x, 0.0, 20.0);
    increment = frequency / rate;
}

void TremoloLfo::SetShape(int32_t s) { shape = s < 0 ? 0 : s > 4 ? 4 : s; }

void TremoloLfo::SetOffset(double o)
{
    // Only the change in offset moves the phase, so the oscillator keeps its place in the cycle:
    // phase 0.9 with the offset going from 0 to 0.25 becomes 1.15, wrapped to 0.15.
    phase += o - offset;
    while (phase < 0.0) phase += 1.0;
    while (phase >= 1.0) phase -= 1.0;
    offset = o;
}

void TremoloLfo::Synchronise(double p) { phase = Frac(p + offset); }

double TremoloLfo::Next()
{
    const double* table = Tables().table[shape].get();
    // Without a table the wave is a constant 1, which leaves the level as it is.
    if (!table) return 1.0;
    const double pos = phase * kTableSize;
    int32_t i = int32_t(pos);
    const double f = pos - double(i);
    if (i >= kTableSize) i -= kTableSize;
    // The last entry blends into the first: phase 0.999 is position 511.488, between entries 511
    // and 0.
    const int32_t i1 = i + 1 >= kTableSize ? i + 1 - kTableSize : i + 1;
    const double e0 = table[i], e1 = table[i1];
    phase += increment;
    while (phase >= 1.0) phase -= 1.0;
    return e0 + (e1 - e0) * f;
}

TremoloEffect::TremoloEffect(const double* p, const DeviceFormat& format)
{
    for (auto& l : lfo_) l.SetSampleRate(format.sampleRate);
    Synchronise();
    SetBypass(p[0]);
    ApplyRate(p[1]);
    ApplyOffset(p[3]);
    ApplyShape(p[4]);
    const double a = AudioEffect_ClampRow(kEffectTremolo, 2, p[2]);
    intensity_.Jump(a);
    intensityTarget_.store(a);
}

void TremoloEffect::ApplyRate(double v)
{
    for (auto& l : lfo_) l.SetFrequency(AudioEffect_ClampRow(kEffectTremolo, 1, v));
}

void TremoloEffect::ApplyOffset(double v)
{
    const double o = AudioEffect_Clamp(v, 0.0, 1.0);
    // Only odd channels are shifted. Oscillator 0 keeps offset 0, which lets Synchronise use its
    // phase as the common base.
    for (int i = 1; i < 8; i += 2) lfo_[i].SetOffset(o);
}

void TremoloEffect::ApplyShape(double v)
{
    for (auto& l : lfo_) l.SetShape(int32_t(AudioEffect_ClampRow(kEffectTremolo, 4, v)));
}

void TremoloEffect::Synchronise()
{
    const double p = lfo_[0].phase;
    for (auto& l : lfo_) l.phase = Frac(p + l.offset);
}

void TremoloEffect::FormatChanged(const DeviceFormat& format)
{
    for (auto& l : lfo_) l.SetSampleRate(format.sampleRate);
    Synchronise();
}

void TremoloEffect::SetParameter(int32_t index, double value)
{
    switch (index) {
    case 0: SetBypass(value); break;
    // Rate, offset and shape are posted unclamped; the Apply methods clamp them when Process takes
    // them at the start of a block.
    case 1: rate_.Post(value); break;
    case 2: intensityTarget_.store(AudioEffect_ClampRow(kEffectTremolo, 2, value), std::memory_order_relaxed); break;
    case 3: offset_.Post(value); break;
    case 4: shape_.Post(value); break;
    default: break;
    }
}

void TremoloEffect::Process(float* samples, int32_t channels, int32_t frames)
{
    double v;
    if (rate_.Take(v)) ApplyRate(v);
    if (offset_.Take(v)) ApplyOffset(v);
    if (shape_.Take(v)) ApplyShape(v);
    intensity_.target = intensityTarget_.load(std::memory_order_relaxed);
    const bool bypass = Bypassed();
    const int32_t n = channels < 8 ? channels : 8;
    for (int32_t f = 0; f < frames; ++f) {
        const double a = intensity_.Next();
        float* s = samples + size_t(f) * size_t(channels);
        for (int32_t c = 0; c < n; ++c) {
            const double w = lfo_[c].Next(); // runs while bypassed too
            // Intensity blends the plain sample with the modulated one: a = 0.5 with w = 0 halves
            // it, and a = 0 leaves it alone.
            if (!bypass) s[c] = float((1.0 - a) * double(s[c]) + a * w * double(s[c]));
        }
    }
}

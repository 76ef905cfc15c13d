/*
 * Keeps the limits and defaults of the effect kinds in constant tables, creates effects from them
 * and scales samples by a gain. The factory looks up a kind's rows, gathers one value per row and
 * leaves clamping to the effect it constructs. In the gain effect the game thread posts a clamped
 * value and the next Process call takes it up, so the smoother is touched by the mixing thread
 * alone once the effect is in use. Ids come from one counter shared by all kinds.
 */
#include "audio/effect.h"

#include <cfloat>
#include <cmath>

#include "audio/effect_dynamics.h"
#include "audio/effect_filters.h"
#include "audio/effect_kinds.h"

namespace {

// fetch_add hands out the old value, so the first effect gets id 0, and effects made on different
// threads still get different ids.
std::atomic<int32_t> s_nextEffectId{0};

constexpr double kMax = DBL_MAX;
constexpr AudioEffectParamDesc kBypass = {"bypass", 0, 1, 0, true};

constexpr AudioEffectParamDesc kBitcrusher[] = {
    kBypass, {"gain", 0, kMax, 1, false}, {"factor", 1, 100, 20, true}, {"resolution", 2, 16, 8, true},
    {"mix", 0, 1, 0.8, false}};
constexpr AudioEffectParamDesc kDelay[] = {
    kBypass, {"time", 0, 5, 0.2, false}, {"feedback", 0, 1, 0.5, false}, {"mix", 0, 1, 0.35, false}};
constexpr AudioEffectParamDesc kGain[] = {kBypass, {"gain", 0, kMax, 0.5, false}};
constexpr AudioEffectParamDesc kHPF2[] = {kBypass, {"cutoff", 10, 21600, 1500, false}, {"q", 1, 100, 1.5, false}};
constexpr AudioEffectParamDesc kLPF2[] = {kBypass, {"cutoff", 10, 21600, 500, false}, {"q", 1, 100, 1.5, false}};
constexpr AudioEffectParamDesc kReverb1[] = {
    kBypass, {"size", 0, 1, 0.7, false}, {"damp", 0, 1, 0.1, false}, {"mix", 0, 1, 0.35, false}};
constexpr AudioEffectParamDesc kTremolo[] = {
    kBypass, {"rate", 0, 20, 5, false}, {"intensity", 0, 1, 1, false}, {"offset", 0, 1, 0, false},
    {"shape", 0, 4, 0, true}};
// The gain minimum is above zero because the biquad divides by the square root of the gain; 1e-6
// gives 0.001 there.
constexpr AudioEffectParamDesc kPeakEQ[] = {
    kBypass, {"freq", 10, 21600, 1500, false}, {"q", 1, 100, 1, false}, {"gain", 1e-6, kMax, 0.01, false}};
constexpr AudioEffectParamDesc kHiShelf[] = {
    kBypass, {"freq", 10, 21600, 5000, false}, {"q", 1, 100, 1, false}, {"gain", 1e-6, kMax, 0.01, false}};
constexpr AudioEffectParamDesc kLoShelf[] = {
    kBypass, {"freq", 10, 21600, 500, false}, {"q", 1, 100, 1, false}, {"gain", 1e-6, kMax, 0.01, false}};
constexpr AudioEffectParamDesc kEQ[] = {kBypass};
constexpr AudioEffectParamDesc kCompressor[] = {
    kBypass,
    {"ingain", 0, kMax, 1, false},
    {"threshold", 0.001, 1, 0.125, false},
    {"ratio", 1, kMax, 4, false},
    {"attack", 0.001, 0.1, 0.05, false},
    {"release", 0.01, 1, 0.25, false},
    {"outgain", 0, kMax, 1, false}};
constexpr AudioEffectParamDesc kBus[] = {kBypass, {"gain", 0, kMax, 1, false}};

struct KindTable {
    const AudioEffectParamDesc* rows;
    int32_t count;
};
// Takes the row count from the array's type, so a row added to a table is counted without further
// edits.
template <size_t N>
constexpr KindTable T(const AudioEffectParamDesc (&rows)[N])
{
    return {rows, int32_t(N)};
}
// Indexed by kind number, so the order must follow AudioEffectKind: kEffectGain is 2 and T(kGain)
// stands third. An entry out of place would give a kind another kind's limits.
constexpr KindTable kKinds[] = {T(kBitcrusher), T(kDelay),   T(kGain),    T(kHPF2),    T(kLPF2),   T(kReverb1),
                                T(kTremolo),    T(kPeakEQ), T(kHiShelf), T(kLoShelf), T(kEQ),     T(kCompressor)};

} // namespace

const AudioEffectParamDesc* AudioEffect_Params(int32_t kind, int32_t* count)
{
    if (kind < 0 || kind >= int32_t(sizeof kKinds / sizeof kKinds[0])) {
        if (count) *count = 0;
        return nullptr;
    }
    if (count) *count = kKinds[kind].count;
    return kKinds[kind].rows;
}

const AudioEffectParamDesc* AudioBus_Params(int32_t* count)
{
    // Written by hand, since kBus is not in kKinds; it has to change together with the rows of
    // kBus.
    if (count) *count = 2;
    return kBus;
}

double AudioEffect_Clamp(double x, double min, double max)
{
    double v = x > max ? max : x;
    // The form of the test matters: NaN fails it and ends as min, whereas v < min ? min : v would
    // let NaN through.
    return v > min ? v : min;
}

double AudioEffect_ClampRow(int32_t kind, int32_t index, double value)
{
    int32_t n = 0;
    const AudioEffectParamDesc* rows = AudioEffect_Params(kind, &n);
    // An unknown kind or index gives the value back unclamped, so callers must ignore such an
    // index themselves.
    if (!rows || index < 0 || index >= n) return value;
    double v = AudioEffect_Clamp(value, rows[index].min, rows[index].max);
    // Truncated after clamping: a bitcrusher factor of 20.9 becomes 20 and 150 becomes 100.
    // Integer rows have whole bounds, so the result stays in range.
    return rows[index].isInteger ? std::trunc(v) : v;
}

AudioEffect::AudioEffect() : id_(s_nextEffectId.fetch_add(1)) {}

void AudioEffect::SetBypass(double value)
{
    // Anything above 0 switches bypass on, 0.3 included; zero, negative values and NaN switch it
    // off.
    bypass_.store(AudioEffect_Clamp(value, 0.0, 1.0) != 0.0, std::memory_order_relaxed);
}

std::shared_ptr<AudioEffect> AudioEffect_Create(int32_t kind, const double* params, const DeviceFormat& format)
{
    int32_t n = 0;
    const AudioEffectParamDesc* rows = AudioEffect_Params(kind, &n);
    if (!rows) return nullptr;
    // Missing parameters take the kind's defaults.
    double p[8];
    // params is either null, which takes every default, or must hold n values, as its length is
    // not checked. The compressor's seven rows are the most, so p has room. Entries from n on stay
    // unset and a constructor must not read them.
    for (int32_t i = 0; i < n; ++i) p[i] = params ? params[i] : rows[i].def;
    switch (kind) {
    case kEffectGain: return std::make_shared<GainEffect>(p, format);
    case kEffectBitcrusher: return std::make_shared<BitcrusherEffect>(p, format);
    case kEffectDelay: return std::make_shared<DelayEffect>(p, format);
    case kEffectTremolo: return std::make_shared<TremoloEffect>(p, format);
    case kEffectHPF2:
    case kEffectLPF2:
    case kEffectPeakEQ:
    case kEffectHiShelf:
    case kEffectLoShelf: return std::make_shared<BiquadEffect>(kind, p, format);
    case kEffectEQ: return std::make_shared<EQEffect>(p, format);
    case kEffectCompressor: return std::make_shared<CompressorEffect>(p, format);
    case kEffectReverb1: return std::make_shared<Reverb1Effect>(p, format);
    default: return nullptr;
    }
}

GainEffect::GainEffect(const double* params, const DeviceFormat&)
{
    SetBypass(params[0]);
    const double g = AudioEffect_ClampRow(kEffectGain, 1, params[1]);
    // Set directly rather than posted: no Process call can be running yet, and the effect starts
    // at its gain without a glide.
    gain_.Jump(g);
    gainValue_.store(g);
}

void GainEffect::SetParameter(int32_t index, double value)
{
    if (index == 0) return SetBypass(value);
    if (index != 1) return;
    const double g = AudioEffect_ClampRow(kEffectGain, 1, value);
    // Stored apart from the post so that Gain() reports the new value before Process has run. Of
    // two values set between Process calls, the later one is applied.
    gainValue_.store(g, std::memory_order_relaxed);
    posted_.Post(g);
}

void GainEffect::Process(float* samples, int32_t channels, int32_t frames)
{
    double g;
    if (posted_.Take(g)) gain_.Jump(g); // a new gain applies from the next frame
    const bool bypass = Bypassed();
    // A gain at its fixed point stays there; at exactly 1 (or bypassed) the
    // samples stay as they are too.
    ParamSmoother probe = gain_;
    // The probe is a copy, so trying the next step does not advance the real smoother. At gain 1
    // the weights a and b add up to exactly 1, the step gives 1 again and the buffer is left
    // alone.
    if (probe.Next() == gain_.current && (bypass || gain_.current == 1.0)) return;
    for (int32_t f = 0; f < frames; ++f) {
        const double v = gain_.Next();
        // The smoother has already stepped here, so it keeps time with the frames under bypass.
        if (bypass) continue;
        float* s = samples + size_t(f) * size_t(channels);
        for (int32_t c = 0; c < channels; ++c) s[c] = float(double(s[c]) * v);
    }
}

// The biquad kinds, the equaliser, the compressor and the reverb against
// reference computations of their published structures.
#include <cmath>
#include <vector>

#include "audio/audio_mixer.h"
#include "audio/effect_dynamics.h"
#include "audio/effect_filters.h"
#include "audio_fixture.h"

namespace audio_test {
namespace {

// Builds interleaved frames in which channel c runs at (c + 1) times hz, so a stereo buffer made
// for 700 Hz carries 700 on the left and 1400 on the right. Filter state shared or swapped between
// channels would therefore show up in a comparison.
std::vector<float> Sine(int channels, int frames, double hz, int rate, double amp = 0.5)
{
    std::vector<float> v(size_t(channels) * size_t(frames));
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            v[size_t(f * channels + c)] = float(amp * std::sin(2 * M_PI * hz * (c + 1) * f / rate));
    return v;
}

// Fills the parameters the caller left out with the defaults from the effect's own table. The
// create call receives a bare pointer without a count, so the list must reach the table's full
// length. Callers may thus name just the leading values: {0, 1000, 1} for a peak filter leaves the
// gain at its default.
std::shared_ptr<AudioEffect> MakeEffect(int32_t kind, std::vector<double> p, int rate = 48000, int channels = 2)
{
    int32_t n = 0;
    const AudioEffectParamDesc* rows = AudioEffect_Params(kind, &n);
    for (int32_t i = int32_t(p.size()); i < n; ++i) p.push_back(rows[i].def);
    return AudioEffect_Create(kind, p.data(), DeviceFormat{rate, channels});
}

// The cookbook written from decibels, in double, direct form I.
std::vector<float> ReferenceBiquad(int32_t kind, double f0, double q, double gain, int rate, const std::vector<float>& in,
                                   int channels)
{
    // A is the square root of the linear gain: a gain of 4 is 12.04 dB, and 10^(12.04 / 40) gives
    // 2. The peak and shelf formulas apply A twice, which brings back the full gain.
    const double dB = 20 * std::log10(gain), A = std::pow(10.0, dB / 40);
    // The factors 2 and / 2 cancel, leaving 2 pi rounded to single precision, times f0 / rate.
    // Everything after that rounding stays in double.
    const double w0 = 2 * double(float(M_PI * 2)) / 2 * f0 / rate * 1.0;
    const double c = std::cos(w0), al = std::sin(w0) / (2 * q), sA = 2 * std::sqrt(A) * al;
    double b[3], a[3];
    switch (kind) {
    case kEffectLPF2: b[0] = (1 - c) / 2, b[1] = 1 - c, b[2] = (1 - c) / 2, a[0] = 1 + al, a[1] = -2 * c, a[2] = 1 - al; break;
    case kEffectHPF2: b[0] = (1 + c) / 2, b[1] = -(1 + c), b[2] = (1 + c) / 2, a[0] = 1 + al, a[1] = -2 * c, a[2] = 1 - al; break;
    case kEffectPeakEQ: b[0] = 1 + al * A, b[1] = -2 * c, b[2] = 1 - al * A, a[0] = 1 + al / A, a[1] = -2 * c, a[2] = 1 - al / A; break;
    case kEffectLoShelf:
        b[0] = A * ((A + 1) - (A - 1) * c + sA), b[1] = 2 * A * ((A - 1) - (A + 1) * c), b[2] = A * ((A + 1) - (A - 1) * c - sA);
        a[0] = (A + 1) + (A - 1) * c + sA, a[1] = -2 * ((A - 1) + (A + 1) * c), a[2] = (A + 1) + (A - 1) * c - sA;
        break;
    // Any kind without a case of its own is computed as a high shelf, so callers must pass one of
    // the five biquad kinds.
    default:
        b[0] = A * ((A + 1) + (A - 1) * c + sA), b[1] = -2 * A * ((A - 1) + (A + 1) * c), b[2] = A * ((A + 1) + (A - 1) * c - sA);
        a[0] = (A + 1) - (A - 1) * c + sA, a[1] = 2 * ((A - 1) - (A + 1) * c), a[2] = (A + 1) - (A - 1) * c - sA;
        break;
    }
    std::vector<float> out(in.size());
    for (int ch = 0; ch < channels; ++ch) {
        // The history starts from silence for each channel, so the channels are filtered
        // independently although they lie interleaved in one buffer.
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (size_t f = 0; f < in.size() / size_t(channels); ++f) {
            const double x = in[f * size_t(channels) + size_t(ch)];
            // Dividing by a[0] here lets the table above hold the coefficients unnormalised.
            const double y = (b[0] * x + b[1] * x1 + b[2] * x2 - a[1] * y1 - a[2] * y2) / a[0];
            // The older values must move first: assigning x1 before x2 would lose the previous
            // input.
            x2 = x1, x1 = x, y2 = y1, y1 = y;
            out[f * size_t(channels) + size_t(ch)] = float(y);
        }
    }
    return out;
}

TEST(FilterEffects, BiquadKindsMatchTheCookbook)
{
    struct Case {
        int32_t kind;
        double freq, q, gain;
    } cases[] = {{kEffectLPF2, 500, 1.5, 1}, {kEffectHPF2, 1500, 2, 1}, {kEffectPeakEQ, 1000, 3, 4},
                 {kEffectLoShelf, 300, 1, 0.25}, {kEffectHiShelf, 5000, 1.2, 2.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        auto e = MakeEffect(c.kind, {0, c.freq, c.q, c.gain});
        ASSERT_NE(e, nullptr);
        std::vector<float> buf = Sine(2, 2000, 700, 48000);
        // Process works in place, so the input is copied before the first call for the reference
        // to read.
        const std::vector<float> in = buf;
        // The 2000 frames go through in two halves of 1000. The second half starts at sample 2000,
        // which is frame 1000 of a stereo buffer, while the reference filters the whole signal in
        // one run.
        e->Process(buf.data(), 2, 1000);
        e->Process(buf.data() + 2000, 2, 1000); // state carries across periods
        const std::vector<float> ref = ReferenceBiquad(c.kind, c.freq, c.q, c.gain, 48000, in, 2);
        for (size_t i = 0; i < buf.size(); ++i) ASSERT_NEAR(buf[i], ref[i], 2e-5) << i;
    }
}

TEST(FilterEffects, FrequencyClampAndPeakGains)
{
    // The upper limit follows the device rate: 0.45 * 48000 = 21600 here and 0.45 * 22050 = 9922.5
    // below. The lower limit is 10 Hz. The static cast is valid only because a peak kind is a
    // BiquadEffect.
    auto at48 = std::static_pointer_cast<BiquadEffect>(MakeEffect(kEffectPeakEQ, {}));
    at48->SetParameter(1, 30000);
    EXPECT_EQ(at48->Frequency(), 21600);
    at48->SetParameter(1, 5);
    EXPECT_EQ(at48->Frequency(), 10);
    auto at22 = std::static_pointer_cast<BiquadEffect>(MakeEffect(kEffectPeakEQ, {}, 22050));
    at22->SetParameter(1, 30000);
    EXPECT_DOUBLE_EQ(at22->Frequency(), 9922.5);

    // Gain 1: the signal passes; the default 0.01 cuts 40 dB at the centre.
    auto flat = MakeEffect(kEffectPeakEQ, {0, 1000, 1, 1});
    std::vector<float> s = Sine(1, 4800, 1000, 48000);
    const std::vector<float> in = s;
    flat->Process(s.data(), 1, 4800);
    for (size_t i = 0; i < s.size(); ++i) ASSERT_NEAR(s[i], in[i], 1e-6);
    auto cut = MakeEffect(kEffectPeakEQ, {0, 1000, 1});
    s = Sine(1, 48000, 1000, 48000);
    cut->Process(s.data(), 1, 48000);
    float peak = 0;
    // The first half second is skipped because it holds the filter's settling transient, which is
    // far louder than the steady output of 0.5 * 0.01 = 0.005.
    for (size_t i = 24000; i < s.size(); ++i) peak = std::max(peak, std::fabs(s[i]));
    EXPECT_NEAR(peak, 0.5 * 0.01, 0.0005);
}

// Two equal filters receive the same signal, one of them bypassed for the first 480 frames. Once
// the bypass is lifted the outputs must agree bit for bit, which holds only if the bypassed filter
// kept updating its history while leaving the buffer alone.
TEST(FilterEffects, BypassKeepsTheStateRunning)
{
    auto a = MakeEffect(kEffectLPF2, {0, 800, 2});
    auto b = MakeEffect(kEffectLPF2, {1, 800, 2});
    std::vector<float> x = Sine(2, 960, 1200, 48000), y = x;
    a->Process(x.data(), 2, 480);
    b->Process(y.data(), 2, 480);
    // Both buffers have been processed by now, so the original signal is generated again for the
    // comparison.
    for (size_t i = 0; i < 960; ++i) ASSERT_EQ(y[i], Sine(2, 960, 1200, 48000)[i]); // unchanged
    b->SetParameter(0, 0);
    a->Process(x.data() + 960, 2, 480);
    b->Process(y.data() + 960, 2, 480);
    for (size_t i = 960; i < 1920; ++i) ASSERT_EQ(x[i], y[i]); // continues from the same state
}

// Effects addressed by handle live in the mixer, which exists during a run of the fixture. The
// test after this one does without the fixture and finds no mixer.
class EqEffects : public AudioTest {};

TEST_F(EqEffects, SlotsRunInOrderAreHeldWeaklyAndBypassRestoresTheInput)
{
    int32_t eq = -1, lo = -1, hi = -1;
    const double bypassOff[1] = {0};
    ASSERT_EQ(VVAL_EffectCreate(kEffectEQ, bypassOff, &eq), VVAL_OK);
    ASSERT_EQ(VVAL_EffectCreate(kEffectHPF2, nullptr, &lo), VVAL_OK);
    ASSERT_EQ(VVAL_EffectCreate(kEffectLPF2, nullptr, &hi), VVAL_OK);
    // The equaliser is driven directly through its object, so its output can be checked without
    // rendering a device period.
    auto eqe = AudioMixer_GetEffect(VVAL_Mixer(), eq);
    const std::vector<float> in = Sine(2, 480, 900, 48000);
    std::vector<float> buf = in;
    eqe->Process(buf.data(), 2, 480); // no slots: unchanged
    EXPECT_EQ(buf, in);

    // Slots 0 and 7 are filled and those between stay empty, which also shows that a gap does not
    // end the chain.
    EXPECT_EQ(VVAL_EffectSetSubEffect(eq, 0, lo), VVAL_OK);
    EXPECT_EQ(VVAL_EffectSetSubEffect(eq, 7, hi), VVAL_OK);
    EXPECT_EQ(VVAL_EffectSetSubEffect(lo, 0, hi), VVAL_ERR_INVALID_HANDLE); // not an equaliser
    EXPECT_EQ(VVAL_EffectSetSubEffect(999, 0, hi), VVAL_ERR_INVALID_HANDLE);
    EXPECT_STREQ(VVAL_GetLastError(), "Handle did not map to an existing audio effect\n");
    buf = in;
    eqe->Process(buf.data(), 2, 480);
    // The reference chains the filters in slot order, high-pass into low-pass. The frequencies
    // 1500 and 500 and the q of 1.5 are the defaults chosen by the null parameter lists above.
    std::vector<float> ref = ReferenceBiquad(kEffectHPF2, 1500, 1.5, 1, 48000, in, 2);
    ref = ReferenceBiquad(kEffectLPF2, 500, 1.5, 1, 48000, ref, 2);
    for (size_t i = 0; i < buf.size(); ++i) ASSERT_NEAR(buf[i], ref[i], 2e-5);

    eqe->SetParameter(0, 1);
    buf = in;
    eqe->Process(buf.data(), 2, 480);
    EXPECT_EQ(buf, in); // exactly the input, though the slots changed it

    // Freeing the handles is enough to end both filters, since a slot does not keep its effect
    // alive.
    VVAL_EffectFree(lo);
    VVAL_EffectFree(hi);
    // Bypass has to be off again, or the unchanged buffer would prove nothing about the emptied
    // slots.
    eqe->SetParameter(0, 0);
    buf = in;
    eqe->Process(buf.data(), 2, 480); // both slots' effects are gone: skipped
    EXPECT_EQ(buf, in);
}

TEST(EqEffectsOutsideARun, SubEffectsNeedTheMixer)
{
    ASSERT_EQ(VVAL_Mixer(), nullptr);
    EXPECT_EQ(VVAL_EffectSetSubEffect(0, 0, 1), VVAL_ERR_NOT_INITIALISED);
    EXPECT_STREQ(VVAL_GetLastError(), "Audio mixer has not been initialised\n");
}

TEST(Compressor, SettlesAtTheHardKneeLevel)
{
    // Threshold 0.125 (-18.06 dBFS), ratio 4, unit gains, input 1.0 everywhere.
    auto c = std::static_pointer_cast<CompressorEffect>(MakeEffect(kEffectCompressor, {0, 1, 0.125, 4, 0.001, 0.25, 1}));
    std::vector<float> buf(2 * 48000, 1.0f);
    // One second is 1000 times the 0.001 s attack, so the envelope has settled. Full scale lies 20
    // * log10(1 / 0.125) = 18.06 dB above the threshold, and that excess is what Level reports.
    c->Process(buf.data(), 2, 48000);
    EXPECT_NEAR(c->Level(), 18.0618, 0.001);
    // Ratio 4 keeps a quarter of the excess, 4.52 dB, and removes the other 13.55 dB.
    const double reductionDb = 18.0618 - 18.0618 / 4;
    EXPECT_NEAR(reductionDb, 13.55, 0.01);
    EXPECT_NEAR(buf.back(), std::pow(10.0, -reductionDb / 20), 1e-4); // about 0.21
    EXPECT_EQ(buf[buf.size() - 1], buf[buf.size() - 2]); // one gain for all channels

    // Silence lets the envelope fall by the release coefficient per frame.
    const double before = c->Level();
    std::vector<float> quiet(2, 0.0f);
    c->Process(quiet.data(), 2, 1);
    // With a release of 0.25 s the time constant is 12000 frames, so one silent frame lowers the
    // level from about 18.0618 to 18.0603.
    EXPECT_NEAR(c->Level(), before * std::exp(-1.0 / (48000 * 0.25)), 1e-9);

    // Ratio 1, and a threshold at full scale: the signal passes.
    for (const std::vector<double>& p : {std::vector<double>{0, 1, 0.125, 1, 0.05, 0.25, 1},
                                         std::vector<double>{0, 1, 1, 4, 0.05, 0.25, 1}}) {
        auto pass = MakeEffect(kEffectCompressor, p);
        std::vector<float> s = Sine(2, 4800, 440, 48000, 0.9);
        const std::vector<float> in = s;
        pass->Process(s.data(), 2, 4800);
        for (size_t i = 0; i < s.size(); ++i) ASSERT_NEAR(s[i], in[i], 1e-6);
    }
}

// Freeverb, written out for one channel in single precision.
std::vector<float> ReferenceReverb(const std::vector<float>& in, float size, float damp, float mix, int set)
{
    // The second set is the first with 23 samples added to each delay, which decorrelates right
    // from left.
    const int combs[2][8] = {{1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617}, {1139, 1211, 1300, 1379, 1445, 1514, 1580, 1640}};
    const int aps[2][4] = {{556, 441, 341, 225}, {579, 464, 364, 248}};
    std::vector<std::vector<float>> cb(8), ab(4);
    int ci[8] = {}, ai[4] = {};
    float store[8] = {};
    for (int k = 0; k < 8; ++k) cb[size_t(k)].assign(size_t(combs[set][k]), 0.0f);
    for (int k = 0; k < 4; ++k) ab[size_t(k)].assign(size_t(aps[set][k]), 0.0f);
    // Size 0.5 gives a feedback of 0.84, and damp 0.3 gives d1 = 0.12 and d2 = 0.88.
    const float fb = size * 0.28f + 0.7f, d1 = damp * 0.4f, d2 = 1 - d1;
    std::vector<float> out(in.size());
    for (size_t f = 0; f < in.size(); ++f) {
        const float x = in[f] * 0.015f;
        float sum = 0;
        // The combs run in parallel: each gets the same scaled input and their outputs are summed.
        for (int k = 0; k < 8; ++k) {
            float& cell = cb[size_t(k)][size_t(ci[k])];
            // The cell is read before it is overwritten, so a sample returns after exactly the
            // comb's length.
            const float o = cell;
            store[k] = o * d2 + store[k] * d1;
            cell = store[k] * fb + x;
            ci[k] = (ci[k] + 1) % combs[set][k];
            sum += o;
        }
        float v = sum;
        // The allpasses run in series, each fed by the result of the one before.
        for (int k = 0; k < 4; ++k) {
            float& cell = ab[size_t(k)][size_t(ai[k])];
            const float bo = cell;
            cell = v + bo * 0.5f;
            ai[k] = (ai[k] + 1) % aps[set][k];
            v = bo - v;
        }
        out[f] = (1 - mix) * in[f] + mix * v;
    }
    return out;
}

TEST(Reverb, MatchesTheCombAndAllpassNetworkPerChannel)
{
    auto r = std::static_pointer_cast<Reverb1Effect>(MakeEffect(kEffectReverb1, {0, 0.5, 0.3, 0.4}));
    std::vector<float> buf(2 * 6000, 0.0f);
    buf[0] = 1.0f;  // an impulse on the left
    buf[3] = -0.5f; // and a later one on the right
    std::vector<float> left(6000), right(6000);
    // The channels are separated before processing overwrites the buffer, because the reference
    // handles one channel at a time.
    for (size_t f = 0; f < 6000; ++f) left[f] = buf[2 * f], right[f] = buf[2 * f + 1];
    // Blocks of 1000 frames are shorter than the shortest comb, so the echoes appear only if the
    // delay lines and their positions survive between calls.
    for (int p = 0; p < 6000; p += 1000) r->Process(buf.data() + 2 * p, 2, 1000);
    const std::vector<float> l = ReferenceReverb(left, 0.5f, 0.3f, 0.4f, 0), rr = ReferenceReverb(right, 0.5f, 0.3f, 0.4f, 1);
    for (size_t f = 0; f < 6000; ++f) {
        ASSERT_NEAR(buf[2 * f], l[f], 1e-6) << f;
        ASSERT_NEAR(buf[2 * f + 1], rr[f], 1e-6) << f;
    }
    // The impulse, scaled to 0.015, leaves the 1116-sample comb at this frame. Four allpasses
    // negate it four times, so with a mix of 0.4 the sample is about 0.006.
    EXPECT_NE(buf[2 * 1116 + 0], 0.0f); // the shortest comb answers first
}

TEST(Reverb, FeedbackRangeMixAndChannelGrowth)
{
    // Feedback is 0.7 + 0.28 * size, so sizes 0 and 1 mark the ends of the range and stay below 1,
    // where the tail still decays.
    auto r0 = std::static_pointer_cast<Reverb1Effect>(MakeEffect(kEffectReverb1, {0, 0}));
    EXPECT_FLOAT_EQ(r0->CombFeedback(0, 0), 0.7f);
    auto r1 = std::static_pointer_cast<Reverb1Effect>(MakeEffect(kEffectReverb1, {0, 1}));
    EXPECT_FLOAT_EQ(r1->CombFeedback(1, 7), 0.98f);

    // Bypassed: the dry signal comes out while the tail builds.
    auto r = std::static_pointer_cast<Reverb1Effect>(MakeEffect(kEffectReverb1, {1, 0.7, 0.1, 1.0}));
    std::vector<float> buf(2 * 2000, 0.0f);
    buf[0] = buf[1] = 1.0f;
    const std::vector<float> in = buf;
    r->Process(buf.data(), 2, 2000);
    EXPECT_EQ(buf, in);
    r->SetParameter(0, 0);
    // The input is silent and the mix fully wet, so any non-zero sample must come from what the
    // combs stored during bypass.
    std::vector<float> more(2 * 200, 0.0f);
    r->Process(more.data(), 2, 200);
    bool tail = false;
    for (float v : more) tail = tail || v != 0.0f;
    EXPECT_TRUE(tail);

    // Stereo to 5.1: two tails kept, four silent networks added.
    r->FormatChanged(DeviceFormat{48000, 6});
    EXPECT_EQ(r->Channels(), 6);
    std::vector<float> six(6 * 100, 0.0f);
    r->Process(six.data(), 6, 100);
    bool kept[6] = {};
    for (size_t i = 0; i < six.size(); ++i) kept[i % 6] = kept[i % 6] || six[i] != 0.0f;
    EXPECT_TRUE(kept[0] && kept[1]);
    for (int c = 2; c < 6; ++c) EXPECT_FALSE(kept[c]) << c;
    // A buffer narrower than the networks is processed only as far as it goes.
    std::vector<float> two(2 * 100, 0.0f);
    r->Process(two.data(), 2, 100);
    // Going back to mono reduces the networks to one.
    r->FormatChanged(DeviceFormat{48000, 1});
    EXPECT_EQ(r->Channels(), 1);
}

} // namespace
} // namespace audio_test

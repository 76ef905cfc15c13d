// The effects framework and the gain, bitcrusher, delay and tremolo kinds.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/effect.h"
#include "audio/effect_kinds.h"
#include "audio_fixture.h"

namespace audio_test {
namespace {

const DeviceFormat kStereo48{48000, 2};

std::shared_ptr<AudioEffect> Make(int32_t kind, std::vector<double> params, DeviceFormat f = kStereo48)
{
    return AudioEffect_Create(kind, params.data(), f);
}

// A block of frames x channels samples, all v.
std::vector<float> Block(int frames, int channels, float v)
{
    return std::vector<float>(size_t(frames) * size_t(channels), v);
}

TEST(Effects, BypassClampingIdsAndKinds)
{
    auto g = Make(kEffectGain, {0, 1});
    for (double v : {0.5, 1.0}) {
        g->SetBypass(v);
        EXPECT_TRUE(g->Bypassed()) << v;
    }
    for (double v : {-1.0, double(NAN), 0.0}) {
        g->SetBypass(v);
        EXPECT_FALSE(g->Bypassed()) << v;
    }
    EXPECT_EQ(AudioEffect_ClampRow(kEffectBitcrusher, 2, 2.7), 2.0);
    EXPECT_EQ(AudioEffect_ClampRow(kEffectBitcrusher, 3, 40), 16.0);
    EXPECT_EQ(AudioEffect_ClampRow(kEffectTremolo, 4, -3), 0.0);
    EXPECT_EQ(AudioEffect_ClampRow(kEffectPeakEQ, 3, 1e-9), 1e-6);
    EXPECT_EQ(AudioEffect_ClampRow(kEffectCompressor, 3, 0.5), 1.0);
    EXPECT_EQ(AudioEffect_ClampRow(kEffectDelay, 1, NAN), 0.0);
    EXPECT_EQ(AudioEffect_Create(12, nullptr, kStereo48), nullptr);
    int32_t n = 0;
    EXPECT_STREQ(AudioEffect_Params(kEffectCompressor, &n)[6].name, "outgain");
    EXPECT_EQ(n, 7);
    auto a = Make(kEffectGain, {0, 1}), b = Make(kEffectDelay, {0, 0.2, 0.5, 0.35});
    EXPECT_EQ(b->GetId(), a->GetId() + 1);
}

TEST(Effects, GainJumpsAndIgnoresUnknownIndex)
{
    auto g = Make(kEffectGain, {0, 0.5});
    std::vector<float> s = Block(2, 2, 1.0f);
    g->Process(s.data(), 2, 2);
    EXPECT_NEAR(s[0], 0.5f, 1e-7f);
    g->SetParameter(1, 2.0);
    g->SetParameter(7, 100.0);
    s = Block(1, 3, 1.0f);
    g->Process(s.data(), 3, 1);
    EXPECT_NEAR(s[2], 2.0f, 1e-6f); // no glide: the next frame has the new gain
    g->SetParameter(0, 1);
    s = Block(1, 2, 1.0f);
    g->Process(s.data(), 2, 1);
    EXPECT_EQ(s[0], 1.0f);
}

// The gain stage's samples are those of its per-frame pass whether the pass
// runs or is skipped (held at 1, bypassed): every bit, -0 and subnormals too.
TEST(Effects, GainStageMatchesItsPerFramePass)
{
    const float input[] = {0.7f, -0.0f, 1e-40f, -1.3f, 0.25f, -1e-39f};
    for (double gain : {1.0, 0.5, 0.3, 2.0}) {
        for (bool bypass : {false, true}) {
            SCOPED_TRACE(testing::Message() << "gain " << gain << " bypass " << bypass);
            auto g = Make(kEffectGain, {bypass ? 1.0 : 0.0, gain});
            ParamSmoother reference;
            reference.Jump(AudioEffect_ClampRow(kEffectGain, 1, gain));
            for (int block = 0; block < 3; ++block) {
                std::vector<float> got(std::begin(input), std::end(input)), want = got;
                g->Process(got.data(), 2, 3);
                for (int f = 0; f < 3; ++f) {
                    const double v = reference.Next();
                    for (int c = 0; c < 2 && !bypass; ++c) {
                        float& x = want[size_t(2 * f + c)];
                        x = float(double(x) * v);
                    }
                }
                EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size() * sizeof(float)), 0) << block;
            }
        }
    }
}

TEST(Effects, BitcrusherQuantisesAndHolds)
{
    // Factor 1, resolution 16, gain 1, mix 1: input clamped and quantised.
    auto b = Make(kEffectBitcrusher, {0, 1, 1, 16, 1});
    std::vector<float> s = {0.3f, -0.3f, 3.0f, -3.0f};
    b->Process(s.data(), 2, 2);
    EXPECT_FLOAT_EQ(s[0], float(std::round(0.3f * 32767.0) / 32767.0));
    EXPECT_FLOAT_EQ(s[1], float(std::round(-0.3f * 32768.0) / 32768.0));
    EXPECT_EQ(s[2], 1.0f);
    EXPECT_EQ(s[3], -1.0f);
    // Resolution 2: positives become 0 or 1, negatives -1, -0.5 or 0.
    auto c = Make(kEffectBitcrusher, {0, 1, 1, 2, 1});
    s = {0.4f, 0.6f, -0.2f, -0.3f, -0.8f, 0.1f};
    c->Process(s.data(), 1, 6);
    const float expect[] = {0, 1, 0, -0.5f, -1, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(s[size_t(i)], expect[i]) << i;
    // Factor 3 holds each taken value for three frames.
    auto h = Make(kEffectBitcrusher, {0, 1, 3, 16, 1});
    s = {0.5f, 0.1f, 0.2f, -0.5f, 0.3f};
    h->Process(s.data(), 1, 5);
    EXPECT_EQ(s[1], s[0]);
    EXPECT_EQ(s[2], s[0]);
    EXPECT_EQ(s[3], -0.5f);
    EXPECT_EQ(s[4], -0.5f);
}

TEST(Effects, BitcrusherGainGlides)
{
    auto b = Make(kEffectBitcrusher, {0, 1, 1, 16, 1});
    b->SetParameter(1, 0.0);
    std::vector<float> s = Block(1, 1, 0.5f);
    b->Process(s.data(), 1, 1);
    // One pole step from 1 towards 0, then quantised.
    const double g = 0.9741597840043463;
    EXPECT_NEAR(s[0], 0.5 * g, 1.0 / 32767);
}

TEST(Effects, DelayLine)
{
    // Time 0, mix 1: the value written one frame earlier.
    auto d = Make(kEffectDelay, {0, 0, 0, 1});
    std::vector<float> s = {0.1f, 0.2f, 0.3f, 0.4f};
    d->Process(s.data(), 1, 4);
    const float expect[] = {0, 0.1f, 0.2f, 0.3f};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s[size_t(i)], expect[i]) << i;
    // A fractional delay: 1.5 frames at 2 Hz ... 0.75 s at 2 Hz is 1.5 frames.
    auto f = Make(kEffectDelay, {0, 0.75, 0, 1}, DeviceFormat{2, 1});
    s = {1, 0, 0, 0, 0};
    f->Process(s.data(), 1, 5);
    EXPECT_EQ(s[1], 0.0f);
    EXPECT_EQ(s[2], 0.5f);
    EXPECT_EQ(s[3], 0.5f);
    EXPECT_EQ(s[4], 0.0f);
    // Feedback 1 keeps an echo circulating without decay (time 0: every frame).
    auto e = Make(kEffectDelay, {0, 0, 1, 1});
    s = {1, 0, 0, 0, 0, 0};
    e->Process(s.data(), 1, 6);
    for (int i = 1; i < 6; ++i) EXPECT_EQ(s[size_t(i)], 1.0f) << i;
}

TEST(Effects, DelayAtFiveSecondsReadsTheOldestFrames)
{
    auto d = Make(kEffectDelay, {0, 5, 0, 1}, DeviceFormat{4, 1}); // 21 frames of line
    std::vector<float> s(30, 0.0f);
    s[0] = 1.0f;
    d->Process(s.data(), 1, 30);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(s[size_t(i)], i == 21 ? 1.0f : 0.0f) << i;
}

TEST(Effects, DelayBypassKeepsTheLineRunning)
{
    auto d = Make(kEffectDelay, {1, 0, 0, 1});
    std::vector<float> s = {0.7f};
    d->Process(s.data(), 1, 1);
    EXPECT_EQ(s[0], 0.7f); // bypassed: dry
    d->SetParameter(0, 0);
    s = {0.0f};
    d->Process(s.data(), 1, 1);
    EXPECT_EQ(s[0], 0.7f); // what went in while bypassed comes out
}

TEST(Effects, TremoloShapesIntensityAndOffset)
{
    // Intensity 0 leaves the signal unchanged.
    auto t0 = Make(kEffectTremolo, {0, 5, 0, 0, 0});
    std::vector<float> s = Block(100, 2, 0.5f);
    t0->Process(s.data(), 2, 100);
    for (float v : s) EXPECT_EQ(v, 0.5f);
    // Square wave, intensity 1, 1 Hz at 512 Hz: a table step per frame.
    auto sq = Make(kEffectTremolo, {0, 1, 1, 0, 3}, DeviceFormat{512, 1});
    s = Block(512, 1, 1.0f);
    sq->Process(s.data(), 1, 512);
    EXPECT_EQ(s[10], 0.0f);
    EXPECT_EQ(s[255], 0.0f);
    EXPECT_EQ(s[256], 1.0f);
    EXPECT_EQ(s[511], 1.0f);
    // Offset 0.5: odd channels half a cycle away.
    auto off = Make(kEffectTremolo, {0, 1, 1, 0.5, 3}, DeviceFormat{512, 2});
    s = Block(2, 2, 1.0f);
    off->Process(s.data(), 2, 1);
    EXPECT_EQ(s[0], 0.0f);
    EXPECT_EQ(s[1], 1.0f);
    auto* trem = static_cast<TremoloEffect*>(off.get());
    EXPECT_NEAR(trem->Lfo(1).phase - trem->Lfo(0).phase, 0.5, 1e-12);
    // Changing the offset later shifts the odd phases by the difference.
    off->SetParameter(3, 0.75);
    s = Block(1, 2, 1.0f);
    off->Process(s.data(), 2, 1);
    EXPECT_NEAR(trem->Lfo(1).phase - trem->Lfo(0).phase, 0.75, 1e-12);
    // Rate above 20 becomes 20; rate 0 freezes the oscillators.
    off->SetParameter(1, 50);
    off->Process(s.data(), 2, 1);
    EXPECT_EQ(trem->Lfo(0).frequency, 20.0);
    off->SetParameter(1, 0);
    off->Process(s.data(), 2, 1);
    const double p = trem->Lfo(0).phase;
    off->Process(s.data(), 2, 1);
    EXPECT_EQ(trem->Lfo(0).phase, p);
}

TEST(Effects, SineTableRunsFromZeroThroughOne)
{
    auto t = Make(kEffectTremolo, {0, 1, 1, 0, 2}, DeviceFormat{512, 1});
    std::vector<float> s = Block(512, 1, 1.0f);
    t->Process(s.data(), 1, 512);
    EXPECT_NEAR(s[0], 0.0f, 1e-7f);
    EXPECT_NEAR(s[256], 1.0f, 1e-7f);
    EXPECT_NEAR(s[128], 0.5f, 1e-6f);
}

// After a format change no effect reads or writes past its buffers, and
// effects given more channels than their format touch only what they have.
TEST(Effects, FormatChangesAndWiderBuffersStayInBounds)
{
    std::vector<std::shared_ptr<AudioEffect>> all = {
        Make(kEffectGain, {0, 0.5}), Make(kEffectBitcrusher, {0, 1, 2, 8, 0.8}),
        Make(kEffectDelay, {0, 0.001, 0.5, 0.5}), Make(kEffectTremolo, {0, 5, 1, 0.3, 4})};
    std::vector<float> s = Block(64, 8, 0.25f);
    for (auto& e : all) e->Process(s.data(), 8, 64); // made for stereo, given 7.1
    for (auto& e : all) e->FormatChanged(DeviceFormat{44100, 6});
    for (auto& e : all) e->Process(s.data(), 6, 64);
    for (auto& e : all) e->FormatChanged(DeviceFormat{8000, 1});
    for (auto& e : all) e->Process(s.data(), 2, 64);
    for (float v : s) EXPECT_TRUE(std::isfinite(v));
}

} // namespace
} // namespace audio_test

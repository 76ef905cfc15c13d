// Distance models, the cone, Doppler and panning of the per-period gains.
#include <cfloat>
#include <cmath>

#include "audio/listener.h"
#include "audio/speakers.h"
#include "audio_fixture.h"

namespace audio_test {
namespace {

class Listener : public AudioTest {
protected:
    // A fresh source record at a position straight ahead of the default
    // listener (looking down -z).
    ALsource Source(float distance, uint32_t model)
    {
        ALsource s;
        s.position[2] = -distance;
        s.distanceModel = model;
        return s;
    }
    GainRecord Gains(const ALsource& s, float input = 1.0f)
    {
        GainRecord r{};
        ALsource_ComputeGains(&s, GetCurrentContext(), device, input, &r, true);
        return r;
    }
    // The overall gain G: panning straight ahead on stereo is 0.7071 per side
    // once outside the reference distance.
    float G(const ALsource& s) { return Gains(s).gains[0] / 0.70710677f; }
};

TEST_F(Listener, DistanceModels)
{
    struct Case {
        uint32_t model;
        float r, m, k, d, g;
    } cases[] = {
        {AL_INVERSE_DISTANCE_CLAMPED, 1, 1000, 1, 4, 0.25f},
        {AL_INVERSE_DISTANCE_CLAMPED, 1, 1000, 1, 2000, 0.001f},
        {AL_INVERSE_DISTANCE_CLAMPED, 5, 1, 1, 100, 1.0f}, // max below reference
        {AL_INVERSE_DISTANCE, 1, 1000, 1, 2000, 1 / 2000.0f},
        {AL_INVERSE_DISTANCE, 1, 1000, 2, 3, 0.2f},
        {AL_LINEAR_DISTANCE, 10, 10, 1, 50, 1.0f},
        {AL_LINEAR_DISTANCE, 0, 100, 1, 25, 0.75f},
        {AL_LINEAR_DISTANCE_CLAMPED, 10, 110, 1, 200, 0.0f},
        {AL_EXPONENT_DISTANCE, 2, 1000, 2, 4, 0.25f},
        {AL_EXPONENT_DISTANCE_CLAMPED, 2, 4, 2, 8, 0.25f},
        {AL_INVERSE_DISTANCE_FADE, 1, 10, 1, 10, 0.0f},
        {AL_INVERSE_DISTANCE_FADE, 1, 10, 1, 20, 0.0f},
        {AL_INVERSE_DISTANCE_FADE, 1, 10, 1, 5.5f, float(std::pow(0.5, 0.55) * (1 / 5.5))},
        {AL_EXPONENT_DISTANCE_FADE, 1, 10, 2, 10, 0.0f},
        {AL_EXPONENT_DISTANCE_FADE, 1, 10, 1, 5.5f, float(std::pow(0.5, 0.55) / 5.5)},
        {0, 1, 10, 1, 500, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.model << std::dec << " d=" << c.d);
        EXPECT_NEAR(DistanceGain(c.model, c.d, c.r, c.m, c.k), c.g, 1e-6f);
        ALsource s = Source(c.d, c.model);
        s.referenceDistance = c.r, s.maxDistance = c.m, s.rolloffFactor = c.k;
        EXPECT_NEAR(G(s), c.g, 2e-6f);
    }
    // Inside the reference distance the clamped model gives 1.
    EXPECT_NEAR(G(Source(0.5f, AL_INVERSE_DISTANCE_CLAMPED)), 1.0f, 1e-6f);
}

TEST_F(Listener, MinGainListenerGainAndInput)
{
    ALsource s = Source(1000, AL_INVERSE_DISTANCE_CLAMPED);
    s.minGain = 0.2f;
    vvalListenerf(AL_GAIN, 0.5f);
    EXPECT_NEAR(G(s), 0.2f * 0.5f, 1e-6f);
    s.minGain = 0;
    EXPECT_NEAR(Gains(Source(4, AL_INVERSE_DISTANCE_CLAMPED), 0.8f).gains[1], 0.25f * 0.8f * 0.5f * 0.70710677f, 1e-6f);
    vvalListenerf(AL_GAIN, -1.0f);
    EXPECT_EQ(vvalGetError(), AL_INVALID_VALUE);
}

TEST_F(Listener, Cone)
{
    // Facing away from the listener: angle 180 beyond the outer cone.
    ALsource s = Source(1, AL_INVERSE_DISTANCE_CLAMPED);
    s.direction[2] = -1;
    s.coneInnerAngle = 60, s.coneOuterAngle = 120, s.coneOuterGain = 0.25f;
    EXPECT_NEAR(G(s), 0.25f, 1e-6f);
    // Facing the listener: inside the inner cone.
    s.direction[2] = 1;
    EXPECT_NEAR(G(s), 1.0f, 1e-6f);
    // No direction: 90 degrees, half way between 60 and 120.
    s.direction[2] = 0;
    EXPECT_NEAR(G(s), 0.625f, 1e-5f);
}

TEST_F(Listener, Doppler)
{
    ALsource s = Source(10, AL_INVERSE_DISTANCE_CLAMPED);
    // Approaching at 34.33 units/s: ratio S / (S - v).
    s.velocity[2] = 34.33f;
    EXPECT_NEAR(Gains(s).doppler, 343.3f / (343.3f - 34.33f), 1e-5f);
    // Listener moving towards the source.
    s.velocity[2] = 0;
    vvalListener3f(AL_VELOCITY, 0, 0, -34.33f);
    EXPECT_NEAR(Gains(s).doppler, (343.3f + 34.33f) / 343.3f, 1e-5f);
    // Beyond the speed of sound the speed is held just below it.
    vvalListener3f(AL_VELOCITY, 0, 0, 0);
    s.velocity[2] = 1000;
    EXPECT_NEAR(Gains(s).doppler, 343.3f, 1e-2f);
    // A Doppler factor of 0 on the source gives exactly 1.
    s.dopplerFactor = 0;
    EXPECT_EQ(Gains(s).doppler, 1.0f);
    s.dopplerFactor = 1;
    s.directGainOnly = true;
    const GainRecord r = Gains(s, 0.5f);
    EXPECT_EQ(r.doppler, 1.0f);
    EXPECT_NEAR(r.gains[0], 0.05f, 1e-6f);
    EXPECT_NEAR(r.gains[1], 0.05f, 1e-6f);
}

TEST_F(Listener, PanAngleIndexAndPanning)
{
    EXPECT_EQ(PanAngleIndex(1, 0), 0);
    EXPECT_EQ(PanAngleIndex(0, 1), 128);
    EXPECT_EQ(PanAngleIndex(-1, 0), 256);
    EXPECT_EQ(PanAngleIndex(0, -1), 384);
    EXPECT_EQ(PanAngleIndex(1, 1), 64);
    EXPECT_EQ(PanAngleIndex(0, 0), 0);
    // Straight to the right at distance 5 (reference 1): all in front right.
    ALsource s = Source(0, AL_INVERSE_DISTANCE_CLAMPED);
    s.position[0] = 5;
    GainRecord r = Gains(s);
    EXPECT_NEAR(r.gains[0], 0.0f, 1e-6f);
    EXPECT_NEAR(r.gains[1], 0.2f, 1e-6f);
    // A relative source at the origin spreads evenly: G / sqrt(N).
    ALsource rel;
    rel.relative = true;
    r = Gains(rel);
    EXPECT_NEAR(r.gains[0], 0.70710677f, 1e-6f);
    EXPECT_NEAR(r.gains[1], 0.70710677f, 1e-6f);
    EXPECT_EQ(r.gains[2], 0.0f);
    // With panning off every channel gets G.
    ALsource_ComputeGains(&s, GetCurrentContext(), device, 1.0f, &r, false);
    EXPECT_NEAR(r.gains[0], 0.2f, 1e-6f);
}

// The listener's orientation turns sources into listener space.
TEST_F(Listener, OrientationFromTheListenerObject)
{
    AudioListener* l = VVAL_Listener();
    ASSERT_NE(l, nullptr);
    // The library's start-up orientation: looking down +z, y up.
    Update(l);
    ALsource s;
    s.position[2] = 4; // ahead
    s.position[0] = 0;
    GainRecord r = Gains(s);
    EXPECT_NEAR(r.gains[0], r.gains[1], 1e-6f);
    EXPECT_NEAR(r.gains[0], 0.25f * 0.70710677f, 1e-6f);
    // +x is on the left when looking down +z with y up.
    s.position[2] = 0, s.position[0] = 4;
    r = Gains(s);
    EXPECT_NEAR(r.gains[0], 0.25f, 1e-6f);
    EXPECT_NEAR(r.gains[1], 0.0f, 1e-6f);
    SetGain(l, 0.5f);
    EXPECT_NEAR(Gains(s).gains[0], 0.125f, 1e-6f);
}

TEST_F(Listener, PanTables)
{
    ALCdevice_struct d;
    SetupSpeakers(&d); // stereo
    EXPECT_FLOAT_EQ(d.pan[0][kSpeakerFrontLeft], 0.70710677f);
    EXPECT_FLOAT_EQ(d.pan[0][kSpeakerFrontRight], 0.70710677f);
    EXPECT_FLOAT_EQ(d.pan[128][kSpeakerFrontRight], 1.0f);
    EXPECT_NEAR(d.pan[128][kSpeakerFrontLeft], 0.0f, 1e-7f);
    EXPECT_NEAR(d.pan[256][kSpeakerFrontLeft], 0.7071f, 1e-4f);
    EXPECT_NEAR(d.pan[256][kSpeakerFrontRight], 0.7071f, 1e-4f);
    EXPECT_NEAR(d.pan[384][kSpeakerFrontLeft], 1.0f, 1e-6f);
    d.format = AL_FORMAT_51CHN32;
    SetupSpeakers(&d);
    EXPECT_EQ(d.channels, 6u);
    EXPECT_FLOAT_EQ(d.pan[0][kSpeakerFrontCenter], 1.0f);
    for (int k = 0; k < kPanRows; ++k) EXPECT_EQ(d.pan[k][kSpeakerLowFrequency], 0.0f);
    const int32_t order51[] = {0, 1, 2, 3, 4, 5};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(d.speakers[i], order51[i]);
    d.format = AL_FORMAT_61CHN8;
    SetupSpeakers(&d);
    EXPECT_EQ(d.channels, 7u);
    EXPECT_FLOAT_EQ(d.pan[256][kSpeakerBackCenter], 1.0f);
    EXPECT_EQ(d.speakers[4], kSpeakerBackCenter);
    d.format = AL_FORMAT_MONO16;
    SetupSpeakers(&d);
    EXPECT_EQ(d.channels, 1u);
    EXPECT_EQ(d.pan[300][kSpeakerFrontCenter], 1.0f);
    EXPECT_EQ(d.speakers[0], kSpeakerFrontCenter);
}

TEST_F(Listener, LayoutOptionMovesPannedSpeakers)
{
    EXPECT_STREQ(Speakers_ConfigText("layout", ""), ""); // no configuration source: the default
    ALCdevice_struct d;
    // Left and right swapped: the right of the room now pans to front-left.
    SetupSpeakersWithLayout(&d, "front-left=90, fr = -90,sub=10,fc=200,bl=x");
    EXPECT_NEAR(d.pan[128][kSpeakerFrontLeft], 1.0f, 1e-6f);
    EXPECT_NEAR(d.pan[128][kSpeakerFrontRight], 0.0f, 1e-6f);
    EXPECT_NEAR(d.pan[384][kSpeakerFrontRight], 1.0f, 1e-6f);
    // The output channels keep the format's order.
    EXPECT_EQ(d.speakers[0], kSpeakerFrontLeft);
    EXPECT_EQ(d.speakers[1], kSpeakerFrontRight);
    EXPECT_TRUE(LogHas("Unknown speaker for layout: \"sub=10\"\n")); // the whole entry
    EXPECT_TRUE(LogHas("Invalid angle for speaker \"fc\": 200\n"));
    EXPECT_TRUE(LogHas("Invalid angle for speaker \"bl\": 0\n"));
    // fc is not panned on stereo: a valid entry for it changes nothing.
    ALCdevice_struct e;
    SetupSpeakersWithLayout(&e, "fc=0");
    EXPECT_FLOAT_EQ(e.pan[0][kSpeakerFrontLeft], 0.70710677f);
}

} // namespace
} // namespace audio_test

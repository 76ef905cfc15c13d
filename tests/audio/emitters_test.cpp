// Emitters, the listener and the falloff models through the library's
// entries: each model's attenuation of a voice on an emitter, listener
// masks, emitter values reaching their voices, and the refusals.
#include <cmath>
#include <functional>

#include "audio/audio_mixer.h"
#include "audio/buses.h"
#include "audio/emitters.h"
#include "sound_fixture.h"

namespace audio_test {
namespace {

// A sample of 8192 is 8192 / 32768 = 0.25 of full scale; the centre pan multiplies it by
// sqrt(1/2), about 0.7071, which gives 0.1767767.
constexpr float kAhead = 0.176776692f; // 0.25 straight ahead on one stereo side

class Emitters : public SoundTest {
protected:
    int32_t NewEmitter()
    {
        int32_t e = -1;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so
        // compile only in void functions.
        EXPECT_EQ(VVAL_EmitterCreate(&e), VVAL_OK);
        return e;
    }
    int32_t PlayOn(int32_t sound, int32_t emitter)
    {
        SoundPlayParams p;
        // Defaults go in first, then the fields that matter here are set over them. Mask 1 is the
        // bit of listener 0.
        InitSoundPlayParams(&p);
        p.kind = 2;
        p.sound = sound;
        p.emitter = emitter;
        p.listenerMask = 1;
        return PlayParams(p);
    }
};

TEST_F(Emitters, EachFalloffModelAttenuatesByDistance)
{
    const int32_t snd = AddWaveAsset("snd_tone", 48000, 8192);
    // The listener looks down +z from the origin; the emitter is 4 ahead,
    // with reference distance 1, maximum 10 and factor 1.
    ASSERT_EQ(VVAL_ListenerSetOrientation(0, 0, 0, 1, 0, 1, 0), VVAL_OK);
    const int32_t e = NewEmitter();
    ASSERT_EQ(VVAL_EmitterSetPosition(e, 0, 0, 4), VVAL_OK);
    ASSERT_EQ(VVAL_EmitterSetFalloff(e, 1, 10, 1), VVAL_OK);
    // The base is (max - distance) / (max - reference) = (10 - 4) / (10 - 1) = 6/9.
    const float fade = float(std::pow(6.0 / 9.0, 0.4));
    // Indexed by model number. With distance 4, reference 1 and factor 1, the inverse form gives 1
    // / (1 + 3) = 0.25, the linear one 1 - 3/9 = 2/3 and the power one 4^-1 = 0.25. Since 4 lies
    // between reference and maximum, clamping the distance to that range changes nothing, and
    // neighbouring models share a value.
    const float gains[9] = {1.0f, 0.25f, 0.25f, 2.0f / 3.0f, 2.0f / 3.0f, 0.25f, 0.25f, 0.25f * fade, 0.25f * fade};
    for (uint32_t model = 0; model <= 8; ++model) {
        SCOPED_TRACE(model);
        ASSERT_EQ(VVAL_EngineSetFalloffModel(model), VVAL_OK);
        const int32_t id = PlayOn(snd, e);
        ASSERT_GT(id, 0);
        // Eight interleaved stereo frames: indices 14 and 15 are left and right of the last one,
        // equal because the emitter is straight ahead.
        const std::vector<float> b = Period(8);
        EXPECT_NEAR(b[14], kAhead * gains[model], 2e-7f);
        EXPECT_NEAR(b[15], kAhead * gains[model], 2e-7f);
        VVAL_AudioStop(Audio_FindNoise(id) ? id : -1);
        // Two more periods run before the next voice starts, since any rest of this tone would add
        // to the next model's reading.
        Period(8);
        Period(8);
    }
    EXPECT_EQ(VVAL_EngineSetFalloffModel(9), VVAL_ERR_RANGE);
    EXPECT_STREQ(VVAL_GetLastError(), "Value does not map to an audio falloff model\n");
    // The refused 9 leaves the model at 8, the last one the loop set.
    EXPECT_EQ(Emitters_GetFalloffModel(), 8);
}

TEST_F(Emitters, ValuesReachTheirVoicesAndMasksSilence)
{
    const int32_t snd = AddWaveAsset("snd_tone", 48000, 8192);
    const int32_t e = NewEmitter();
    const int32_t id = PlayOn(snd, e);
    // The source id is kept so that the source itself can be inspected further down.
    const uint32_t source = SoundNoise_Source(Audio_FindNoise(id));
    EXPECT_NEAR(Period(8)[15], kAhead, 1e-7f); // at the listener, model 0
    // The steps build on each other, so their order matters: the gain of 0.5 from the second still
    // holds in the fourth, which therefore expects kAhead / 2 and not kAhead.
    struct Step {
        const char* what;
        std::function<int32_t()> act;
        float left; // last frame of the next period
    } steps[] = {
        {"gain below 0 is 0: silent at once", [&] { return VVAL_EmitterSetGain(e, -1); }, 0.0f},
        {"gain 0.5", [&] { return VVAL_EmitterSetGain(e, 0.5); }, kAhead / 2},
        {"the emitter's mask leaves listener 0", [&] { return VVAL_EmitterSetListenerMask(e, 2); }, 0.0f},
        {"the voice's own mask back on it", [&] { return VVAL_AudioSetListenerMask(id, 1); }, kAhead / 2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(s.act(), VVAL_OK);
        Period(8); // a period of ramp
        EXPECT_NEAR(Period(8)[14], s.left, 1e-7f);
    }
    uint32_t mask = 0;
    ASSERT_EQ(VVAL_AudioGetListenerMask(id, &mask), VVAL_OK);
    // The voice's own mask reads 1 although its emitter's is still 2, so the one set last on the
    // voice decides.
    EXPECT_EQ(mask, 1u);
    // Position reaches the source at the next tick.
    ASSERT_EQ(VVAL_EmitterSetPosition(e, 3, 4, 5), VVAL_OK);
    VVAL_Tick();
    ALsource* s = ALC_FindSource(GetCurrentContext(), source);
    EXPECT_EQ(s->position[0], 3.0f);
    EXPECT_EQ(s->position[2], 5.0f);
    // Pitch 0 is stored; the voice plays at the floor with the warning.
    Logged().clear();
    ASSERT_EQ(VVAL_EmitterSetPitch(e, 0), VVAL_OK);
    float p = -1;
    VVAL_EmitterGetPitch(e, &p);
    EXPECT_EQ(p, 0.0f);
    // The floor is 1/256 = 0.00390625, which the log line shows rounded to six decimals.
    EXPECT_EQ(s->pitch, 0.00390625f);
    EXPECT_TRUE(LogHas("Warning: Source pitch was clipped to 0.003906\n"));
    // Falloff values go to the sources at once.
    ASSERT_EQ(VVAL_EmitterSetFalloff(e, 2, 20, 3), VVAL_OK);
    // Three different values, so a mix-up between reference, maximum and factor would show. No
    // tick runs in between.
    EXPECT_EQ(s->referenceDistance, 2.0f);
    EXPECT_EQ(s->maxDistance, 20.0f);
    EXPECT_EQ(s->rolloffFactor, 3.0f);
    // Freed: its voice fades, the emitter is gone and comes back fresh.
    ASSERT_EQ(VVAL_EmitterFree(e), VVAL_OK);
    // The id stops resolving as soon as the emitter is freed, even while the voice fades.
    EXPECT_EQ(Audio_FindNoise(id), nullptr);
    float xyz[3] = {9, 9, 9};
    EXPECT_EQ(VVAL_EmitterGetPosition(e, xyz), VVAL_ERR_INVALID_HANDLE);
    EXPECT_STREQ(VVAL_GetLastError(), "Index did not map to an existing audio emitter\n");
    // Set before the emitter is made again, because a new emitter takes its mask at creation.
    ASSERT_EQ(VVAL_ListenerSetGlobalMask(2), VVAL_OK);
    // The freed index is handed out again, which is why the counts below still show one slot, with
    // 0 as the last index.
    ASSERT_EQ(NewEmitter(), e);
    VVAL_EmitterGetPosition(e, xyz);
    EXPECT_EQ(xyz[0], 0.0f);
    float g = 0;
    VVAL_EmitterGetGain(e, &g);
    EXPECT_EQ(g, 1.0f);
    VVAL_EmitterGetListenerMask(e, &mask);
    EXPECT_EQ(mask, 2u); // the global mask of the moment
    int32_t bus = -1;
    ASSERT_EQ(VVAL_EmitterGetBus(e, &bus), VVAL_OK);
    EXPECT_EQ(bus, 0);
    int32_t last = 0, size = 0, active = 0;
    VVAL_EngineGetNumEmitters(&last, &size, &active);
    EXPECT_EQ(last, 0);
    EXPECT_EQ(size, 1);
    EXPECT_EQ(active, 1);
}

TEST_F(Emitters, ListenerEntriesAndRefusals)
{
    float data[12] = {};
    ASSERT_EQ(VVAL_ListenerGetData(0, data), VVAL_OK);
    // The last six values are the look direction (0, 0, 1) and the up vector (0, 1, 0), the same
    // pair the falloff test sets explicitly.
    const float start[12] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(data[i], start[i]) << i;
    VVAL_ListenerInfo info{};
    ASSERT_EQ(VVAL_ListenerGetInfo(0, &info), VVAL_OK);
    EXPECT_STREQ(info.name, "default");
    EXPECT_EQ(info.mask, 1);
    EXPECT_EQ(VVAL_ListenerGetInfo(1, &info), VVAL_ERR_INVALID_HANDLE);
    EXPECT_STREQ(VVAL_GetLastError(), "Index did not map to an existing audio listener\n");
    ASSERT_EQ(VVAL_ListenerSetGain(0, -2), VVAL_OK);
    float g = 1;
    VVAL_ListenerGetGain(0, &g);
    EXPECT_EQ(g, 0.0f);
    // The clamped gain is in the context without a tick; the position below is read after one.
    EXPECT_EQ(GetCurrentContext()->listenerGain, 0.0f);
    int32_t count = 0;
    VVAL_ListenerGetCount(&count);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(VVAL_ListenerSetPosition(0, 1, 2, 3), VVAL_OK);
    VVAL_Tick();
    EXPECT_EQ(GetCurrentContext()->listenerPosition[1], 2.0f);
    // An unknown bus is refused before the emitter is looked up.
    EXPECT_EQ(VVAL_EmitterSetBus(77, 55), VVAL_ERR_INVALID_HANDLE);
    EXPECT_STREQ(VVAL_GetLastError(), "Handle did not map to an existing audio bus\n");
    // The same emitter index with no bus involved: 77 is unknown too, so the bus message above
    // shows which check came first.
    EXPECT_EQ(VVAL_EmitterSetGain(77, 1), VVAL_ERR_INVALID_HANDLE);
    EXPECT_STREQ(VVAL_GetLastError(), "Index did not map to an existing audio emitter\n");
}

TEST_F(Emitters, NaNGainsAndPitchesAreTakenAsZero)
{
    const int32_t e = NewEmitter();
    // Each getter starts from -1, so a 0 must have been written by the library. A stored NaN would
    // fail as well, since NaN compares unequal to everything.
    struct Case {
        const char* what;
        std::function<int32_t()> set;
        std::function<float()> get;
    } cases[] = {
        {"emitter gain", [&] { return VVAL_EmitterSetGain(e, NAN); },
         [&] { float v = -1; VVAL_EmitterGetGain(e, &v); return v; }},
        {"emitter pitch", [&] { return VVAL_EmitterSetPitch(e, NAN); },
         [&] { float v = -1; VVAL_EmitterGetPitch(e, &v); return v; }},
        {"listener gain", [&] { return VVAL_ListenerSetGain(0, NAN); },
         [&] { float v = -1; VVAL_ListenerGetGain(0, &v); return v; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.set(), VVAL_OK);
        EXPECT_EQ(c.get(), 0.0f);
    }
    EXPECT_EQ(GetCurrentContext()->listenerGain, 0.0f);
}

} // namespace
} // namespace audio_test

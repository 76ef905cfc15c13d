// Noises: the effective pitch and its limits, the loop-point rules with their
// warnings, the gain fader, the source a plain play configures and the
// refusals of the play check.
#include "audio/audio_mixer.h"
#include "audio/emitters.h"
#include "audio/sound_noise.h"
#include "audio/voices.h"
#include "sound_fixture.h"

namespace audio_test {
namespace {

class Noise : public SoundTest {};

TEST_F(Noise, PitchIsLimitedByKind)
{
    const int32_t wav = AddWaveAsset("snd_hit", 4800, 1000);
    struct Case {
        double asked;
        bool stream;
        float got;
        bool warned, noted;
    } cases[] = {{0.001, false, 0.00390625f, true, false},
                 {300, false, 256.0f, true, false},
                 {5, true, 4.0f, true, true},
                 {2, true, 2.0f, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        Logged().clear();
        SoundNoise n;
        n.soundId = wav;
        n.pitch = float(c.asked);
        n.streamPlayed = c.stream;
        EXPECT_EQ(SoundNoise_GetPitch(&n), c.got);
        EXPECT_EQ(LogHas("Warning: Source pitch was clipped to"), c.warned);
        EXPECT_EQ(LogHas("Note: Compressed sounds have a lower pitch limit than uncompressed sounds\n"), c.noted);
    }
    // A play carries the clipped pitch into its voice's source.
    const int32_t id = Play(wav, false, 300);
    SoundNoise* n = Audio_FindNoise(id);
    ASSERT_NE(n, nullptr);
    float p = 0;
    vvalGetSourcef(SoundNoise_Source(n), AL_PITCH, &p);
    EXPECT_EQ(p, 256.0f);
}

TEST_F(Noise, LoopPointsAreClippedWithTheirWarnings)
{
    const int32_t wav = AddWaveAsset("snd_loop", 48000, 1000); // one second
    const int32_t id = Play(wav, true);
    ASSERT_GE(id, 400001);
    SoundNoise* n = Audio_FindNoise(id);
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(SoundNoise_IsLooping(n));

    Logged().clear();
    SetLoopEnd(n, 0); // the end of the sound, silently
    EXPECT_EQ(SoundNoise_LoopEndValue(n), 0.0);
    EXPECT_TRUE(Logged().empty());
    SetLoopEnd(n, -1);
    EXPECT_EQ(SoundNoise_LoopEndValue(n), 0.0);
    EXPECT_TRUE(LogHas("Warning: Loop end (-1.000000) was clipped to 0.000000 as it cannot be less than the loop start (0.000000)\n"));
    SetLoopEnd(n, 5);
    EXPECT_EQ(SoundNoise_LoopEndValue(n), 1.0);
    EXPECT_TRUE(LogHas("Warning: Loop end (5.000000) was clipped to 1.000000 as it cannot be greater than the duration\n"));
    SetLoopEnd(n, 0.5);
    Logged().clear();
    SetLoopStart(n, -2);
    EXPECT_EQ(SoundNoise_LoopStartValue(n), 0.0);
    EXPECT_TRUE(LogHas("Warning: Loop start was clipped to 0.000000 as it cannot be negative (-2.000000)\n"));
    SetLoopStart(n, 0.75);
    EXPECT_EQ(SoundNoise_LoopStartValue(n), 0.5);
    EXPECT_TRUE(LogHas("Warning: Loop start (0.750000) was clipped to 0.500000 as it cannot be greater than the loop end (0.500000)\n"));
    EXPECT_EQ(SoundNoise_GetLoopEnd(n), 0.5);

    // A stopped noise answers nothing and takes nothing.
    ASSERT_EQ(VVAL_AudioStop(id), VVAL_OK);
    SetLoopStart(n, 0.1);
    EXPECT_EQ(SoundNoise_LoopStartValue(n), 0.0);
    EXPECT_FALSE(SoundNoise_IsLooping(n));
}

TEST_F(Noise, FaderFadesOverClockTime)
{
    SoundNoise n;
    GainFader_Set(&n.fader, 1.0f, 0);
    GainFader_Set(&n.fader, 0.0f, 1000);
    EXPECT_EQ(GainFader_ListedCount(), 1);
    Now() += 500000000;
    GainFader_TickAll();
    EXPECT_FLOAT_EQ(n.fader.value, 0.5f);
    Now() += 600000000;
    GainFader_TickAll();
    EXPECT_EQ(n.fader.value, 0.0f);
    EXPECT_EQ(GainFader_ListedCount(), 0);
    GainFader_Set(&n.fader, 1.0f, 1000);
    EXPECT_EQ(GainFader_ListedCount(), 1);
}

TEST_F(Noise, PlainPlayConfiguresARelativeSourceAndChecksRefuse)
{
    const int32_t wav = AddWaveAsset("snd_plain", 4800, 1000);
    const int32_t id = Play(wav);
    SoundNoise* n = Audio_FindNoise(id);
    ASSERT_NE(n, nullptr);
    const uint32_t s = SoundNoise_Source(n);
    int32_t rel = 0, type = 0;
    float maxd = 0;
    vvalGetSourcei(s, AL_SOURCE_RELATIVE, &rel);
    vvalGetSourcei(s, AL_SOURCE_TYPE, &type);
    vvalGetSourcef(s, AL_MAX_DISTANCE, &maxd);
    EXPECT_EQ(rel, 1);
    EXPECT_EQ(type, int32_t(AL_STATIC));
    EXPECT_EQ(maxd, 100000.0f);
    const int32_t second = Play(wav);
    EXPECT_EQ(second, id + 1);

    // An emitter freed by the script stays in the table, inactive, but the
    // request's lookup finds no emitter for it, as for an index past the table.
    int32_t e = -1;
    ASSERT_EQ(VVAL_EmitterCreate(&e), VVAL_OK);
    ASSERT_EQ(VVAL_EmitterFree(e), VVAL_OK);
    SoundPlayParams p;
    InitSoundPlayParams(&p);
    p.kind = 2;
    p.sound = wav;
    for (const int32_t missing : {e, e + 1000, -1}) {
        p.emitter = missing;
        Logged().clear();
        EXPECT_EQ(PlayParams(p), -1);
        EXPECT_TRUE(LogHas("Error: No emitter found for index " + std::to_string(missing) + "\n"));
    }
    // An emitter freed after the request took it is refused as inactive.
    int32_t late = -1;
    ASSERT_EQ(VVAL_EmitterCreate(&late), VVAL_OK);
    p.emitter = late;
    SoundPlayRequest taken;
    SoundPlayRequest_FromParams(&taken, p);
    ASSERT_EQ(VVAL_EmitterFree(late), VVAL_OK);
    Logged().clear();
    EXPECT_EQ(SoundPlayRequest_Play(taken), -1);
    EXPECT_TRUE(LogHas("Error: Emitter " + std::to_string(late) + " is inactive\n"));

    // A sound of a group that is not loaded.
    int32_t music = -1;
    ASSERT_EQ(VVAL_GroupCreate("music", &music), VVAL_OK);
    const int32_t grouped = AddWaveAsset("snd_grouped", 100, 1, 48000, 1);
    EXPECT_EQ(Play(grouped), -1);
    EXPECT_TRUE(LogHas("Error: Audio group for snd_grouped (1) is not loaded\n"));
}

TEST_F(Noise, RequestMaskIsTheEmittersOrOne)
{
    // The library's mask changes what new emitters get, not a plain request.
    ASSERT_EQ(VVAL_ListenerSetGlobalMask(6), VVAL_OK);
    const int32_t wav = AddWaveAsset("snd_mask", 4800, 1000);
    SoundPlayRequest r;
    SoundPlayRequest_InitPlain(&r, wav, 1.0, false);
    EXPECT_EQ(r.listenerMask, 1u);
    int32_t e = -1;
    ASSERT_EQ(VVAL_EmitterCreate(&e), VVAL_OK);
    SoundPlayRequest_Init(&r, wav, e, 1.0, false);
    EXPECT_EQ(r.listenerMask, 6u);
}

} // namespace
} // namespace audio_test

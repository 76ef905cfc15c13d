// Buses, emitters and routing through the mixing object.
#include <cstdlib>
#include <functional>
#include <vector>

#include "audio/audio_mixer.h"
#include "audio/buses.h"
#include "audio/emitters.h"
#include "sound_fixture.h"

namespace audio_test {
namespace {

class Buses : public AudioTest {
protected:
    AudioMixer* M() { return VVAL_Mixer(); }
    // A playing source of constant 0.5 on voice 0, routed like a noise on
    // the emitter.
    uint32_t PlayOnEmitter(AudioEmitter& e, SoundNoise& noise, std::vector<float>& data)
    {
        data.assign(4800, 0.5f);
        int32_t count = 0;
        const uint32_t voice = VVAL_VoiceSourceIds(&count)[0];
        vvalSourcei(voice, AL_BUFFER, int32_t(MakeBuffer(AL_FORMAT_MONO_FLOAT32, data.data(), int32_t(data.size() * 4), 48000)));
        vvalSourcei(voice, AL_DIRECT_GAIN_ONLY, 1);
        noise.active = true;
        noise.voice = 0;
        noise.emitter = &e;
        AudioEmitter_AddNoise(&e, &noise);
        vvalSourcePointer(voice, AL_SOURCE_BUS, e.bus);
        vvalSourcePlay(voice);
        return voice;
    }
};

TEST_F(Buses, EmitterDefaultsAndMoves)
{
    AudioEmitter e;
    AudioEmitter_Init(&e, M());
    EXPECT_EQ(e.falloffReference, 100.0f);
    EXPECT_EQ(e.falloffMax, 100000.0f);
    EXPECT_EQ(e.falloffFactor, 1.0f);
    EXPECT_EQ(e.gain, 1.0f);
    EXPECT_EQ(e.pitch, 1.0f);
    EXPECT_EQ(e.bus, M()->MainBus());
    AudioBus* bus = AudioMixer_CreateBus(M());
    EXPECT_EQ(AudioMixer_FindBus(M(), bus->Id()), bus);
    EXPECT_EQ(AudioMixer_FindBus(M(), M()->MainBus()->Id()), M()->MainBus());
    AudioMixer_MoveEmitter(M(), &e, bus);
    EXPECT_EQ(bus->Emitters().size(), 1u);
    EXPECT_TRUE(M()->MainBus()->Emitters().empty());
    AudioEmitter_Reset(&e, M());
    EXPECT_TRUE(bus->Emitters().empty());
    EXPECT_EQ(e.bus, M()->MainBus());
}

// Effects of an extra bus act on its sources only; the main bus's effects
// and gain act on everything.
TEST_F(Buses, RoutingEffectsAndGainStages)
{
    AudioBus* bus = AudioMixer_CreateBus(M());
    AudioEmitter e;
    AudioEmitter_Init(&e, M());
    AudioMixer_MoveEmitter(M(), &e, bus);
    SoundNoise noise;
    std::vector<float> data;
    PlayOnEmitter(e, noise, data);
    const float direct[3] = {0.25f, 0.25f, 0.25f}; // two frames heard
    const uint32_t other = MakeFlatSource(MakeBuffer(AL_FORMAT_MONO_FLOAT32, direct, sizeof direct, 48000));
    vvalSourcePlay(other);

    int32_t gainId = -1;
    const double half[2] = {0, 0.5};
    ASSERT_EQ(VVAL_EffectCreate(kEffectGain, half, &gainId), VVAL_OK);
    bus->AudioBus_SetEffect(0, AudioMixer_GetEffect(M(), gainId));
    M()->MainBus()->AudioBus_SetGain(2.0);
    std::vector<float> out = Render(2);
    EXPECT_FLOAT_EQ(out[0], (0.5f * 0.5f + 0.25f) * 2.0f);

    // A bypassed bus passes its sources unprocessed.
    bus->AudioBus_SetBypass(true);
    out = Render(2);
    EXPECT_FLOAT_EQ(out[0], 0.5f * 2.0f); // the direct source has ended
    bus->AudioBus_SetBypass(false);

    // Slot 8 changes nothing; the bus's own gain follows the parameter rule.
    bus->AudioBus_SetEffect(8, nullptr);
    EXPECT_NE(bus->AudioBus_GetEffect(0), nullptr);
    EXPECT_EQ(bus->AudioBus_GetEffect(8), nullptr);
    bus->AudioBus_SetGain(-3);
    EXPECT_EQ(bus->AudioBus_GetGain(), 0.0);
    out = Render(2);
    EXPECT_EQ(out[0], 0.0f);
}

// A bus without emitters runs no effects but is summed; freeing a bus moves
// the sources of its emitters' noises to the main bus at once.
TEST_F(Buses, EmptyBusAndFreeingABus)
{
    AudioBus* bus = AudioMixer_CreateBus(M());
    int32_t id = -1;
    const double big[2] = {0, 10.0};
    ASSERT_EQ(VVAL_EffectCreate(kEffectGain, big, &id), VVAL_OK);
    bus->AudioBus_SetEffect(0, AudioMixer_GetEffect(M(), id));
    const float data[8] = {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f};
    const uint32_t s = MakeFlatSource(MakeBuffer(AL_FORMAT_MONO_FLOAT32, data, sizeof data, 48000));
    vvalSourcePointer(s, AL_SOURCE_BUS, bus);
    vvalSourcePlay(s);
    EXPECT_FLOAT_EQ(Render(2)[0], 0.1f);

    AudioEmitter e;
    AudioEmitter_Init(&e, M());
    AudioMixer_MoveEmitter(M(), &e, bus);
    SoundNoise noise;
    std::vector<float> tone;
    const uint32_t voice = PlayOnEmitter(e, noise, tone);
    EXPECT_FLOAT_EQ(Render(2)[0], (0.5f + 0.1f) * 10.0f);
    AudioMixer_FreeBus(M(), bus);
    EXPECT_EQ(e.bus, M()->MainBus());
    ALCcontext* c = GetCurrentContext();
    EXPECT_EQ(ALC_FindSource(c, voice)->bus, M()->MainBus());
    EXPECT_EQ(ALC_FindSource(c, s)->bus, M()->MainBus());
    EXPECT_FLOAT_EQ(Render(2)[0], 0.5f + 0.1f);
    AudioEmitter_RemoveNoise(&e, &noise);
    EXPECT_EQ(noise.emitter, nullptr);
}

TEST_F(Buses, EffectEntriesOfTheLibrary)
{
    int32_t id = -1;
    EXPECT_EQ(VVAL_EffectCreate(kEffectTremolo, nullptr, &id), VVAL_OK);
    EXPECT_EQ(VVAL_EffectSetParameter(id, 1, 3.0), VVAL_OK);
    VVAL_EffectFree(id);
    EXPECT_EQ(VVAL_EffectSetParameter(id, 1, 3.0), VVAL_ERR_INVALID_HANDLE);
    EXPECT_STREQ(VVAL_GetLastError(), "Handle did not map to an existing audio effect\n");
}

TEST(AudioBufferTest, ReadsOutsideAreZeroAndWritesIgnored)
{
    AudioBuffer b;
    b.AudioBuffer_Resize(2, 3);
    b.SetSample(1, 2, 0.5f);
    b.SetSample(2, 0, 9.0f);
    b.SetSample(0, 3, 9.0f);
    EXPECT_EQ(b.Sample(1, 2), 0.5f);
    EXPECT_EQ(b.Sample(2, 0), 0.0f);
    EXPECT_EQ(b.Sample(-1, 0), 0.0f);
    b.AudioBuffer_Resize(0, 0); // counts below 1 count as 1, and clear
    EXPECT_EQ(b.Channels(), 1);
    EXPECT_EQ(b.Sample(0, 0), 0.0f);
}

int g_bufferAllocations = 0;
void* CountingAlloc(size_t bytes)
{
    ++g_bufferAllocations;
    return std::calloc(1, bytes);
}
void* PlainRealloc(void* block, size_t bytes) { return std::realloc(block, bytes); }
void PlainFree(void* block) { std::free(block); }

// The mix buffer alternates every period between the source and the device
// channel counts at one frame count: it is allocated only while it grows. A
// shape short in either dimension is allocated at exactly that shape.
TEST(AudioBufferTest, AlternatingShapesAllocateOnlyWhileGrowing)
{
    g_bufferAllocations = 0;
    const VVAL_AllocatorHooks counting = {CountingAlloc, PlainRealloc, PlainFree};
    ASSERT_EQ(VVAL_SetAllocatorHooks(&counting), VVAL_OK);
    {
        AudioBuffer b;
        for (int period = 0; period < 4; ++period) {
            b.AudioBuffer_Resize(2, 480);
            b.AudioBuffer_Resize(8, 480);
        }
        EXPECT_EQ(g_bufferAllocations, 2);
        EXPECT_EQ(b.Channels(), 8);
        b.AudioBuffer_Resize(2, 1024); // more frames: a block of 2 x 1024
        b.AudioBuffer_Resize(8, 480);  // more channels than that block: again
        EXPECT_EQ(g_bufferAllocations, 4);
        EXPECT_EQ(b.Frames(), 480);
        EXPECT_EQ(b.Sample(7, 479), 0.0f);
    }
    VVAL_SetAllocatorHooks(nullptr);
}

// The bus entries: slots take, bypass and clear effects, an emitter routed to
// a bus is heard through its chain, and the refusals.
class BusEntries : public SoundTest {};

TEST_F(BusEntries, SlotsBypassAndRouting)
{
    const int32_t snd = AddWaveAsset("snd_tone", 48000, 8192);
    constexpr float kFlat = 0.176776692f; // 0.25 on one side, plain
    int32_t bus = -1, second = -1, emitter = -1, half = -1;
    ASSERT_EQ(VVAL_BusCreate(&bus), VVAL_OK);
    ASSERT_EQ(VVAL_BusCreate(&second), VVAL_OK);
    EXPECT_EQ(bus, 1); // handles in creation order, the main bus 0
    EXPECT_EQ(second, 2);
    const double gainHalf[2] = {0, 0.5};
    ASSERT_EQ(VVAL_EffectCreate(kEffectGain, gainHalf, &half), VVAL_OK);
    ASSERT_EQ(VVAL_EmitterCreate(&emitter), VVAL_OK);
    ASSERT_EQ(VVAL_EmitterSetBus(emitter, bus), VVAL_OK);
    SoundPlayParams p;
    InitSoundPlayParams(&p);
    p.kind = 2;
    p.sound = snd;
    p.emitter = emitter;
    ASSERT_GT(PlayParams(p), 0);
    struct Step {
        const char* what;
        std::function<int32_t()> act;
        float left; // a frame of the next period
    } steps[] = {
        {"no effect", [] { return int32_t(VVAL_OK); }, kFlat},
        {"a gain of 0.5 in slot 3", [&] { return VVAL_BusSetEffect(bus, 3, half); }, kFlat / 2},
        {"the effect freed: the slot keeps it", [&] { return VVAL_EffectFree(half); }, kFlat / 2},
        {"bypassed (0.5 counts as on)", [&] { return VVAL_BusSetParameter(bus, 0, 0.5); }, kFlat},
        {"bypass off, bus gain 2", [&] {
             VVAL_BusSetParameter(bus, 0, 0);
             return VVAL_BusSetParameter(bus, 1, 2.0);
         },
         kFlat},
        {"slot cleared", [&] { return VVAL_BusClearEffect(bus, 3); }, kFlat * 2},
        {"the emitter back on the main bus with the bus destroyed", [&] { return VVAL_BusDestroy(bus); }, kFlat},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_EQ(s.act(), VVAL_OK);
        EXPECT_FLOAT_EQ(Period(8)[8], s.left);
    }
    int32_t on = -1;
    ASSERT_EQ(VVAL_EmitterGetBus(emitter, &on), VVAL_OK);
    EXPECT_EQ(on, 0);
    int32_t count = 0, ids[4] = {-1, -1, -1, -1};
    ASSERT_EQ(VVAL_BusGetEmitterCount(0, &count), VVAL_OK);
    EXPECT_EQ(count, 1);
    VVAL_BusGetEmitterIds(0, ids);
    EXPECT_EQ(ids[0], emitter);

    // Refusals and slot rules.
    int32_t effect = 7;
    double value = -1;
    struct Refusal {
        const char* what;
        std::function<int32_t()> call;
        int32_t code;
        const char* text;
    } refusals[] = {
        {"destroy the main bus", [] { return VVAL_BusDestroy(0); }, VVAL_ERR_STATE, "Cannot free main audio bus\n"},
        {"destroy a destroyed bus", [&] { return VVAL_BusDestroy(bus); }, VVAL_ERR_INVALID_HANDLE,
         "Handle did not map to an existing audio bus\n"},
        {"clear emitters of the main bus", [] { return VVAL_BusClearEmitters(0); }, VVAL_ERR_STATE,
         "Cannot clear emitters on the main audio bus\n"},
        {"clear slot 8", [&] { return VVAL_BusClearEffect(second, 8); }, VVAL_ERR_RANGE,
         "Attempted to clear a non-existent effect slot\n"},
        {"clear an empty slot", [&] { return VVAL_BusClearEffect(second, 3); }, VVAL_ERR_STATE,
         "Attempted to clear an empty bus slot\n"},
        {"unknown parameter", [&] { return VVAL_BusGetParameter(second, 2, &value); }, VVAL_ERR_STATE,
         "Attempted to get unknown bus parameter\n"},
        {"slot -1 reads empty", [&] { return VVAL_BusGetEffect(second, -1, &effect); }, VVAL_OK, nullptr},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.call(), r.code);
        if (r.text) {
            EXPECT_STREQ(VVAL_GetLastError(), r.text);
        }
    }
    EXPECT_EQ(effect, -1);
    int32_t third = -1;
    VVAL_BusCreate(&third);
    EXPECT_EQ(third, 3); // a destroyed bus's handle is not given again
}

TEST_F(BusEntries, AGainBelowZeroOrNaNIsTakenAsZero)
{
    int32_t bus = -1;
    ASSERT_EQ(VVAL_BusCreate(&bus), VVAL_OK);
    for (const double written : {-1.0, double(NAN)}) {
        SCOPED_TRACE(written);
        ASSERT_EQ(VVAL_BusSetParameter(bus, 1, 0.75), VVAL_OK);
        ASSERT_EQ(VVAL_BusSetParameter(bus, 1, written), VVAL_OK);
        double gain = -1;
        ASSERT_EQ(VVAL_BusGetParameter(bus, 1, &gain), VVAL_OK);
        EXPECT_EQ(gain, 0.0);
    }
}

} // namespace
} // namespace audio_test

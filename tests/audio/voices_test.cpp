// Voices through the library's entries on the manual device: play, pause,
// resume, stops at once and with a fade, gains at once and ramped, pitch,
// the playback position, loop points, the voice limit with growth and
// stealing, and the end-of-playback records, with sample-exact outputs.
#include <cfloat>
#include <cstring>
#include <functional>

#include "audio/play_queue.h"
#include "sound_fixture.h"

namespace audio_test {
namespace {

// A mono sound of 0.25 played plain reaches each stereo side at 0.25 x 0.7071.
constexpr float kSide = 0.176776692f;

class Voices : public SoundTest {
protected:
    // The left channel of a frame of a rendered block.
    static float Left(const std::vector<float>& b, size_t frame) { return b[frame * 2]; }
    uint8_t Playing(int32_t id)
    {
        uint8_t v = 9;
        EXPECT_EQ(VVAL_AudioIsPlaying(id, &v), VVAL_OK);
        return v;
    }
    uint8_t Paused(int32_t id)
    {
        uint8_t v = 9;
        VVAL_AudioIsPaused(id, &v);
        return v;
    }
    std::vector<VVAL_EndOfPlaybackEvent> Ended()
    {
        std::vector<VVAL_EndOfPlaybackEvent> out;
        VVAL_EndOfPlaybackEvent e{};
        while (VVAL_AudioPopEndedEvent(&e) == VVAL_OK) out.push_back(e);
        return out;
    }
};

TEST_F(Voices, PlayPauseResumeStopAndGains)
{
    const int32_t snd = AddWaveAsset("snd_tone", 48000, 8192); // 0.25, one second
    int32_t id = -1;
    struct Step {
        const char* what;
        std::function<void()> act;
        float first, last; // left channel of the next 8-frame period's first and last frame
        uint8_t playing, paused;
    } steps[] = {
        {"play", [&] { id = Play(snd); }, kSide, kSide, 1, 0},
        {"pause", [&] { VVAL_AudioPause(id); }, 0, 0, 1, 1},
        {"resume", [&] { VVAL_AudioResume(id); }, kSide, kSide, 1, 0},
        {"voice gain 0.5 at once: ramps over one period", [&] { VVAL_AudioSetGain(id, 0.5f, 0); }, kSide,
         kSide * (1 - 0.5f * 7 / 8), 1, 0},
        {"steady at 0.5", [] {}, kSide / 2, kSide / 2, 1, 0},
        {"sound gain 0.5 at once multiplies", [&] { VVAL_AudioSetGain(snd, 0.5f, 0); }, kSide / 2,
         kSide / 2 * (1 - 0.5f * 7 / 8), 1, 0},
        {"voice gain ramps to 1 over a second: half-way", [&] {
             VVAL_AudioSetGain(snd, 1.0f, 0);
             VVAL_AudioSetGain(id, 0.0f, 0);
             Period(8);
             VVAL_AudioSetGain(id, 1.0f, 1000);
             Now() += 500000000;
             VVAL_Tick();
         },
         0.0f, kSide / 2 * 7 / 8, 1, 0},
        {"ramp ended", [&] {
             Now() += 600000000;
             VVAL_Tick();
         },
         kSide / 2, kSide * (0.5f + 0.5f * 7 / 8), 1, 0},
        {"group gain ramps to 0.5 over a second: half-way", [&] {
             VVAL_GroupSetGain(0, 0.5f, 1000);
             Now() += 500000000;
             VVAL_Tick();
             Period(8); // the source's own ramp to the new gain
         },
         kSide * 0.75f, kSide * 0.75f, 1, 0},
        {"group gain back at once", [&] {
             VVAL_GroupSetGain(0, 1.0f, 0);
             VVAL_Tick();
             Period(8);
         },
         kSide, kSide, 1, 0},
        {"pause all, resume all", [&] {
             VVAL_AudioPauseAll();
             Period(8);
             VVAL_AudioResumeAll();
         },
         kSide, kSide, 1, 0},
        // A fading voice's id no longer finds it (paused reads 9: code 6, untouched).
        {"stop with a fade: one period down, no longer playing", [&] { VVAL_AudioStop(id); }, kSide, kSide / 8, 0, 9},
        {"released", [] {}, 0, 0, 0, 9},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        const std::vector<float> b = Period(8);
        EXPECT_FLOAT_EQ(Left(b, 0), s.first);
        EXPECT_FLOAT_EQ(Left(b, 7), s.last);
        EXPECT_EQ(Playing(id), s.playing);
        EXPECT_EQ(Paused(id), s.paused);
    }
    // Stopped with a fade: one record, stopped; the released voice id is unknown.
    const std::vector<VVAL_EndOfPlaybackEvent> ended = Ended();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].voiceId, id);
    EXPECT_EQ(ended[0].soundId, snd);
    EXPECT_EQ(ended[0].stopped, 1);
    float g = 0;
    EXPECT_EQ(VVAL_AudioSetGain(id, 1.0f, 0), VVAL_ERR_NO_VOICE);
    EXPECT_STREQ(VVAL_GetLastError(), "Index did not map to an existing sound instance\n");
    EXPECT_EQ(VVAL_AudioGetGain(id, &g), VVAL_ERR_NO_VOICE);
    uint8_t paused = 0;
    EXPECT_EQ(VVAL_AudioIsPaused(id, &paused), VVAL_ERR_NO_VOICE);
}

TEST_F(Voices, LimitGrowthStealingAndEndedRecords)
{
    ASSERT_EQ(VVAL_EngineSetNumVoices(4), VVAL_OK);
    EXPECT_TRUE(LogHas("Setting audio channel count to 4\n"));
    Logged().clear();
    ASSERT_EQ(VVAL_EngineSetNumVoices(4), VVAL_OK); // the same limit: nothing at all
    EXPECT_TRUE(Logged().empty());
    const int32_t snd = AddWaveAsset("snd_long", 48000, 8192);
    const int32_t blip = AddWaveAsset("snd_blip", 8, 8192);
    std::vector<int32_t> ids;
    for (int i = 0; i < 4; ++i) {
        ids.push_back(Play(snd, false, 1.0, 5.0));
        EXPECT_EQ(ids.back(), ids.front() + i); // ids grow by one per filled voice
        EXPECT_EQ(Voices_Count(), i + 1);       // records grow up to the limit
    }
    Period(8); // all playing, so a stop fades
    struct Case {
        const char* what;
        double priority;
        int stolen; // index into ids of the voice taken, -1 for none
    } cases[] = {
        {"an equal priority steals nothing", 5.0, -1},
        {"a higher one takes the first of the lowest", 6.0, 0},
        {"a fading voice is taken first by anything above minus the largest float", -1e30, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.stolen == 2) {
            VVAL_AudioStop(ids[2]);
            ASSERT_TRUE(Voices_At(2)->stopped); // fading
        }
        const int32_t got = Play(snd, false, 1.0, c.priority);
        if (c.stolen < 0) {
            EXPECT_EQ(got, -1);
            continue;
        }
        ASSERT_GT(got, 0);
        EXPECT_EQ(Audio_FindNoise(got)->voice, c.stolen);
        EXPECT_EQ(Voices_Count(), 4);
    }
    VVAL_Tick();
    // Each stolen voice ended once, stopped: the fading one only by its stop.
    std::vector<VVAL_EndOfPlaybackEvent> ended = Ended();
    ASSERT_EQ(ended.size(), 2u);
    EXPECT_EQ(ended[0].voiceId, ids[0]);
    EXPECT_EQ(ended[1].voiceId, ids[2]);
    for (const auto& e : ended) EXPECT_EQ(e.stopped, 1);

    // A new limit stops everything at once; every pending record comes out stopped.
    ASSERT_EQ(VVAL_EngineSetNumVoices(2), VVAL_OK);
    EXPECT_EQ(Voices_Count(), 0);
    ended = Ended();
    EXPECT_EQ(ended.size(), 4u);
    for (const auto& e : ended) EXPECT_EQ(e.stopped, 1);
    // A sound that ends by itself: one record, not stopped, released by the tick.
    const int32_t b = Play(blip);
    ASSERT_GT(b, 0);
    Period(16);
    EXPECT_EQ(Audio_FindNoise(b), nullptr);
    ended = Ended();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].voiceId, b);
    EXPECT_EQ(ended[0].stopped, 0);
    Period(16);
    EXPECT_TRUE(Ended().empty());
    // A limit of 0 leaves no voice.
    VVAL_EngineSetNumVoices(0);
    EXPECT_EQ(Play(snd), -1);
    VVAL_EngineSetNumVoices(128);
    // Quitting stops every voice, and no record of them reaches the host.
    ASSERT_GT(Play(snd), 0);
    VVAL_Quit();
    VVAL_EndOfPlaybackEvent e{};
    EXPECT_EQ(VVAL_AudioPopEndedEvent(&e), VVAL_NOTHING_PENDING);
}

// A mono 16-bit WAVE whose sample i is i & 0x7fff.
std::vector<uint8_t> RampWave(uint32_t frames)
{
    DataFile::WaveDesc d;
    d.samples.resize(size_t(frames) * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        const int16_t v = int16_t(i & 0x7fff);
        std::memcpy(d.samples.data() + size_t(i) * 2, &v, 2);
    }
    return DataFile::WaveImage(d);
}
float RampSide(uint32_t frame) { return float(frame & 0x7fff) / 32768.0f * 0.70710677f; }

TEST_F(Voices, LoopPointsAndPlaybackPosition)
{
    const int32_t snd = AddSound("snd_ramp", 0, 1.0);
    GiveData(snd, RampWave(48000));
    struct Case {
        bool start;
        double asked, stored;
        const char* warning;
    } cases[] = {
        {true, -1, 0, "Warning: Loop start was clipped to 0.000000 as it cannot be negative (-1.000000)\n"},
        {false, 1.2, 1.0, "Warning: Loop end (1.200000) was clipped to 1.000000 as it cannot be greater than the duration\n"},
        {true, 1.1, 1.0, "Warning: Loop start (1.100000) was clipped to 1.000000 as it cannot be greater than the loop end (1.000000)\n"},
        {false, 0.5, 1.0, "Warning: Loop end (0.500000) was clipped to 1.000000 as it cannot be less than the loop start (1.000000)\n"},
        {true, 0.25, 0.25, nullptr},
        {false, 0.5, 0.5, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        Logged().clear();
        ASSERT_EQ((c.start ? VVAL_LoopSetStart : VVAL_LoopSetEnd)(snd, c.asked), VVAL_OK);
        double got = -9;
        (c.start ? VVAL_LoopGetStart : VVAL_LoopGetEnd)(snd, &got);
        EXPECT_EQ(got, c.stored);
        EXPECT_TRUE(c.warning ? LogHas(c.warning) : Logged().empty());
    }
    // A looping voice takes the sound's loop: frame 24000 follows 23999 with 12000.
    const int32_t id = Play(snd, true);
    uint8_t looping = 0;
    ASSERT_EQ(VVAL_LoopGetState(id, &looping), VVAL_OK);
    EXPECT_EQ(looping, 1);
    Period(23996);
    std::vector<float> b = Period(8);
    const uint32_t want[8] = {23996, 23997, 23998, 23999, 12000, 12001, 12002, 12003};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(Left(b, size_t(i)), RampSide(want[i])) << i;
    float at = 0;
    ASSERT_EQ(VVAL_AudioGetPlaybackPosition(id, &at), VVAL_OK);
    EXPECT_FLOAT_EQ(at, 12004 / 48000.0f);
    // Seek: the next period starts there.
    ASSERT_EQ(VVAL_AudioSetPlaybackPosition(id, 0.375f), VVAL_OK);
    b = Period(2);
    EXPECT_FLOAT_EQ(Left(b, 0), RampSide(18000));
    // Loop off: the voice runs out past the loop end.
    ASSERT_EQ(VVAL_LoopSetState(id, 0), VVAL_OK);
    Period(48000);
    EXPECT_EQ(Audio_FindNoise(id), nullptr);

    // The sound's start position: refused at its duration, taken below it,
    // read back by a pending voice and heard from there.
    EXPECT_EQ(VVAL_AudioSetPlaybackPosition(snd, 1.0f), VVAL_ERR_RANGE);
    EXPECT_STREQ(VVAL_GetLastError(), "Audio playback position cannot be greater than its duration\n");
    ASSERT_EQ(VVAL_AudioSetPlaybackPosition(snd, 0.125f), VVAL_OK);
    const int32_t late = Play(snd);
    ASSERT_EQ(VVAL_AudioGetPlaybackPosition(late, &at), VVAL_OK);
    EXPECT_EQ(at, 0.125f);
    b = Period(1);
    EXPECT_FLOAT_EQ(Left(b, 0), RampSide(6000));

    // Refusals of the loop entries.
    const int32_t unknown = AddSound("snd_unknown_length", 0, -1.0);
    int32_t queue = -1;
    VVAL_QueueCreate(0, 48000, 0, 0, &queue);
    struct Refusal {
        int32_t code;
        int32_t got;
        const char* text;
    } refusals[] = {
        {VVAL_ERR_FAILED, VVAL_LoopSetStart(unknown, 0.1), "Audio asset did not have a valid duration\n"},
        {VVAL_ERR_INVALID_HANDLE, VVAL_LoopSetEnd(queue, 0.1), "Audio queues do not support looping operations\n"},
        {VVAL_ERR_NO_VOICE, VVAL_LoopSetState(snd, 1), "Index did not map to an existing sound instance\n"},
        {VVAL_ERR_INVALID_HANDLE, VVAL_AudioSetPlaybackPosition(queue, 0), "Audio queues do not support seek operations\n"},
        {VVAL_ERR_NULL, VVAL_LoopGetStart(snd, nullptr), "A given parameter was nullptr\n"},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(r.got, r.code) << r.text;
    }
    EXPECT_EQ(VVAL_LoopSetStart(unknown, 0.1), VVAL_ERR_FAILED);
    EXPECT_STREQ(VVAL_GetLastError(), "Audio asset did not have a valid duration\n");
}

TEST_F(Voices, LookupsPitchGainAndRefusals)
{
    const int32_t snd = AddWaveAsset("snd_a", 4800, 8192);
    const int32_t id = Play(snd);
    // No table is indexed before its bound is checked.
    for (int32_t bad : {-1, 77, 100000, 199999, 250000, 300000, 399999, 400000, 1500000, 2147483647}) {
        EXPECT_EQ(Audio_GetSound(bad), nullptr) << bad;
        uint8_t exists = 9;
        ASSERT_EQ(VVAL_AudioExists(bad, &exists), VVAL_OK);
        EXPECT_EQ(exists, 0) << bad;
    }
    EXPECT_EQ(Audio_GetSound(snd)->name, "snd_a");
    uint8_t pausedOut = 9;
    struct Refusal {
        const char* what;
        int32_t got, code;
        const char* text;
    } refusals[] = {
        {"unknown voice", VVAL_AudioPause(499999), VVAL_ERR_NO_VOICE, "Index did not map to an existing sound instance\n"},
        {"unknown sound", VVAL_AudioPause(77), VVAL_ERR_INVALID_HANDLE, "Index did not map to an existing audio asset\n"},
        {"paused of an unknown sound", VVAL_AudioIsPaused(77, &pausedOut), VVAL_ERR_INVALID_HANDLE,
         "Index did not map to an existing audio asset\n"},
        {"null out", VVAL_AudioGetPitch(id, nullptr), VVAL_ERR_NULL, "A given parameter was nullptr\n"},
        {"mask of a sound", VVAL_AudioSetListenerMask(snd, 2), VVAL_ERR_NO_VOICE,
         "Index did not map to an existing sound instance\n"},
        {"unknown name", VVAL_AudioFind("snd_none", nullptr), VVAL_ERR_NULL, "A given parameter was nullptr\n"},
    };
    for (const Refusal& r : refusals) EXPECT_EQ(r.got, r.code) << r.what;
    EXPECT_EQ(pausedOut, 9); // untouched on refusal
    int32_t found = -1;
    EXPECT_EQ(VVAL_AudioFind("snd_none", &found), VVAL_ERR_RANGE);
    EXPECT_STREQ(VVAL_GetLastError(), "Name did not map to an existing audio asset\n");
    const int32_t twin = AddWaveAsset("snd_a", 10, 1);
    ASSERT_EQ(VVAL_AudioFind("snd_a", &found), VVAL_OK);
    EXPECT_EQ(found, snd); // the first of a name keeps it
    EXPECT_NE(twin, snd);
    // A polling call with nothing pending leaves the last text.
    VVAL_EndOfPlaybackEvent e{};
    EXPECT_EQ(VVAL_AudioPopEndedEvent(&e), VVAL_NOTHING_PENDING);
    EXPECT_STREQ(VVAL_GetLastError(), "Name did not map to an existing audio asset\n");

    // Pitch 0 is raised to the smallest normal float; the source gets 1/256 and the warning.
    Logged().clear();
    ASSERT_EQ(VVAL_AudioSetPitch(id, 0.0f), VVAL_OK);
    float p = 0;
    VVAL_AudioGetPitch(id, &p);
    EXPECT_EQ(p, FLT_MIN);
    vvalGetSourcef(SoundNoise_Source(Audio_FindNoise(id)), AL_PITCH, &p);
    EXPECT_EQ(p, 0.00390625f);
    EXPECT_TRUE(LogHas("Warning: Source pitch was clipped to 0.003906\n"));
    // Gain below 0 is 0.
    ASSERT_EQ(VVAL_AudioSetGain(id, -0.5f, 0), VVAL_OK);
    float g = 1;
    VVAL_AudioGetGain(id, &g);
    EXPECT_EQ(g, 0.0f);
    int32_t of = -1;
    ASSERT_EQ(VVAL_AudioGetIdFromVoice(id, &of), VVAL_OK);
    EXPECT_EQ(of, snd);
    // Pausing a pending voice keeps it pending, and it reads paused.
    const int32_t pending = Play(snd);
    VVAL_AudioPause(pending);
    EXPECT_EQ(Paused(pending), 1);
    EXPECT_EQ(Playing(pending), 1);

    // One debug record per source, in the context's order.
    Period(480);
    int32_t sources = 0;
    ASSERT_EQ(VVAL_EngineGetDebugInfoCount(&sources), VVAL_OK);
    EXPECT_EQ(sources, 128);
    std::vector<VVAL_DebugSourceInfo> info(static_cast<size_t>(sources));
    ASSERT_EQ(VVAL_EngineGetDebugInfo(info.data()), VVAL_OK);
    EXPECT_STREQ(info[0].label, "snd_a");
    EXPECT_EQ(info[0].gain, 0); // the gain set to 0 above
    EXPECT_EQ(info[0].cursor, 1); // 480 frames at the pitch floor 1/256
    EXPECT_FLOAT_EQ(info[0].progress, 1.0f / 4800);
    EXPECT_EQ(info[0].state, 2);
    EXPECT_EQ(info[1].state, 3); // started by the mixer into its pending state, paused
    EXPECT_EQ(info[2].state, 0);
    EXPECT_STREQ(info[2].label, "none");
    EXPECT_EQ(info[2].linked, -1);
}

TEST_F(Voices, BufferSoundsCopyTheirSamples)
{
    struct Case {
        int32_t type, rate, channels, bytes;
        float duration;
    } cases[] = {
        {0, 22050, 0, 44100, 1.0f}, {0, 22050, 1, 44100, 0.5f}, {0, 22050, 0, 44101, 1.0f}, {1, 8000, 0, 8000, 1.0f},
        {1, 8000, 1, 8001, 0.5f},
    };
    std::vector<uint8_t> data(44101, 0);
    for (const Case& c : cases) {
        int32_t id = -1;
        ASSERT_EQ(VVAL_BufferSoundCreate(data.data(), int64_t(data.size()), 7, c.type, c.rate, 0, c.bytes, c.channels, &id),
                  VVAL_OK);
        float d = 0;
        ASSERT_EQ(VVAL_AudioGetDuration(id, &d), VVAL_OK);
        EXPECT_EQ(d, c.duration) << c.bytes;
        int32_t buffer = -1;
        ASSERT_EQ(VVAL_BufferSoundFree(id, &buffer), VVAL_OK);
        EXPECT_EQ(buffer, 7);
    }
    struct Refusal {
        int32_t rate, offset, length;
        int32_t code;
    } refusals[] = {
        {0, 0, 100, VVAL_ERR_RANGE},        {7999, 0, 100, VVAL_ERR_RANGE},           {48001, 0, 100, VVAL_ERR_RANGE},
        {8000, -1, 10, VVAL_ERR_RANGE},     {8000, 2147483647, 2147483647, VVAL_ERR_RANGE},
        {8000, 44000, 102, VVAL_ERR_RANGE}, {8000, 0, 1, VVAL_ERR_FAILED}, // no whole frame
    };
    for (const Refusal& r : refusals) {
        int32_t id = -1;
        EXPECT_EQ(VVAL_BufferSoundCreate(data.data(), int64_t(data.size()), 7, 0, r.rate, r.offset, r.length, 0, &id), r.code)
            << r.rate << " " << r.offset << " " << r.length;
        EXPECT_EQ(id, -1);
    }

    // The samples are copied: the script's bytes may change or go at once.
    std::vector<int16_t> samples(4800, 8192);
    int32_t sound = -1;
    ASSERT_EQ(VVAL_BufferSoundCreate(samples.data(), int64_t(samples.size() * 2), 3, 0, 48000, 0, 9600, 0, &sound), VVAL_OK);
    EXPECT_EQ(sound, 100000);
    std::fill(samples.begin(), samples.end(), int16_t(0));
    samples.clear();
    samples.shrink_to_fit();
    const char* name = "x";
    ASSERT_EQ(VVAL_AudioGetName(sound, &name), VVAL_OK);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(Audio_GetSound(sound)->name, "buffer sound: 100000");
    const int32_t id = Play(sound);
    EXPECT_FLOAT_EQ(Left(Period(8), 4), kSide);
    // Freed while it plays: its voice stops at once, stopped; the id comes back.
    int32_t buffer = -1;
    ASSERT_EQ(VVAL_BufferSoundFree(sound, &buffer), VVAL_OK);
    EXPECT_EQ(buffer, 3);
    EXPECT_EQ(Audio_FindNoise(id), nullptr);
    VVAL_Tick();
    const std::vector<VVAL_EndOfPlaybackEvent> ended = Ended();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].stopped, 1);
    EXPECT_EQ(VVAL_BufferSoundFree(sound, &buffer), VVAL_ERR_INVALID_HANDLE);
    EXPECT_STREQ(VVAL_GetLastError(), "Index did not map to an existing buffer sound\n");
    int16_t one[2] = {1, 1};
    ASSERT_EQ(VVAL_BufferSoundCreate(one, 4, 0, 0, 8000, 0, 4, 0, &sound), VVAL_OK);
    EXPECT_EQ(sound, 100000);
}

} // namespace
} // namespace audio_test

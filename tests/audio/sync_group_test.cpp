// Sync groups: tracks held back until every one has data, then started in
// the same period; the state rules and their messages.
#include "audio/decoder_pool.h"
#include "audio/playback_end.h"
#include "audio/sound_noise.h"
#include "audio/sync_group.h"
#include "ogg_fixture.h"
#include "sound_fixture.h"

namespace audio_test {
namespace {

// Drives sync groups through their handle calls and checks the group's state number, its sources
// and the text left behind. Sounds are filed through the sound fixture, and decoding, mixing and
// library ticks advance when a test calls Render or Period, so starts, fades and ends fall in
// known periods. Play, pause, resume and stop answer VVAL_OK even in a wrong state and only log,
// while a bad handle or an unloaded audio group gives an error code with its text in
// VVAL_GetLastError. State numbers are 0 stopped, 1 playing, 2 paused and 3 stopping.
class SyncGroups : public SoundTest {
protected:
    int32_t State(uint32_t source) { return AudioTest::State(source); }
    // Play position in seconds: at 48000 Hz, one period of 480 frames moves it by 0.01.
    float Offset(uint32_t source)
    {
        float s = 0;
        vvalGetSourcef(source, AL_SEC_OFFSET, &s);
        return s;
    }
};

TEST_F(SyncGroups, TwoTracksStartInTheSamePeriod)
{
    HV_REQUIRE_OGG();
    const int32_t wav = AddWaveAsset("snd_pad", 48000, 8192);
    // The default kind keeps the image compressed and decodes it during play, so this track has no
    // samples until a decoder pass has run. The WAVE track beside it is ready from the start,
    // which makes it the one that must wait.
    const int32_t ogg = AddOggAsset("mus_lead", OggFixture(48000, 1, 48000));
    int32_t g = -1, track = -1;
    ASSERT_EQ(VVAL_SyncGroupCreate(0, &g), VVAL_OK);
    ASSERT_EQ(VVAL_SyncGroupAddSound(g, wav, &track), VVAL_OK);
    EXPECT_EQ(track, 0);
    ASSERT_EQ(VVAL_SyncGroupAddSound(g, ogg, &track), VVAL_OK);
    EXPECT_EQ(track, 1);
    ASSERT_EQ(VVAL_SyncGroupPlay(g), VVAL_OK);
    // Borrowed from the group table: the pointer must not be used once the group is freed.
    SyncGroup* group = SyncGroup_Find(g);
    ASSERT_EQ(group->Sources().size(), 2u);
    const uint32_t a = group->Sources()[0], b = group->Sources()[1];
    uint8_t playing = 0;
    EXPECT_EQ(VVAL_SyncGroupIsPlaying(g, &playing), VVAL_OK);
    EXPECT_TRUE(playing);

    // No decoded data yet: the in-memory track waits for the streamed one.
    std::vector<float> silent = Render(480);
    // Render alone runs no decoder pass, unlike Period. Silence here shows that the ready track is
    // held back whole, not merely marked as waiting.
    for (float v : silent) ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(State(a), int32_t(AL_WAITING));
    EXPECT_EQ(State(b), int32_t(AL_WAITING));

    // The decoder fills a chunk: both start in this period, together.
    Period(480);
    EXPECT_EQ(State(a), int32_t(AL_PLAYING));
    EXPECT_EQ(State(b), int32_t(AL_PLAYING));
    EXPECT_FLOAT_EQ(Offset(a), 0.01f);
    EXPECT_FLOAT_EQ(Offset(b), 0.01f);
    // Six periods have now played: 6 * 480 = 2880 frames, or 0.06 s at 48000 Hz, well inside the
    // one-second tracks.
    for (int i = 0; i < 5; ++i) Period(480);
    EXPECT_FLOAT_EQ(Offset(a), Offset(b));
    float pos = 0;
    EXPECT_EQ(VVAL_SyncGroupGetPlaybackPosition(g, &pos), VVAL_OK);
    EXPECT_FLOAT_EQ(pos, 0.06f);

    Logged().clear();
    VVAL_SyncGroupPlay(g);
    EXPECT_TRUE(LogHas("Error: Cannot play a sync group that isn't stopped\n"));
    VVAL_SyncGroupAddSound(g, wav, &track);
    EXPECT_TRUE(LogHas("Error: Cannot add assets to a sync group that isn't stopped\n"));
    // The refused add must leave the track list as it was.
    EXPECT_EQ(group->TrackCount(), 2);

    // Paused: the position is the first track's; a stop then ends at once.
    ASSERT_EQ(VVAL_SyncGroupPause(g), VVAL_OK);
    uint8_t paused = 0;
    VVAL_SyncGroupIsPaused(g, &paused);
    EXPECT_TRUE(paused);
    // A period passes while paused, so an unchanged 0.06 proves that the position stands still.
    Period(480);
    VVAL_SyncGroupGetPlaybackPosition(g, &pos);
    EXPECT_FLOAT_EQ(pos, 0.06f);
    ASSERT_EQ(VVAL_SyncGroupStop(g), VVAL_OK);
    // No period is rendered between the stop and this check: a paused group goes straight to 0,
    // while a playing one passes through state 3 first.
    EXPECT_EQ(group->GetState(), 0);
    VVAL_SyncGroupGetPlaybackPosition(g, &pos);
    EXPECT_EQ(pos, 0.0f);
    Logged().clear();
    VVAL_SyncGroupStop(g);
    EXPECT_TRUE(LogHas("Error: Cannot stop a sync group that isn't playing\n"));
}

TEST_F(SyncGroups, GroupsEndByThemselvesAndIdsAreReused)
{
    const int32_t shortWav = AddWaveAsset("snd_short", 960, 100);
    int32_t g = -1, track = -1;
    VVAL_SyncGroupCreate(0, &g);
    Logged().clear();
    VVAL_SyncGroupPlay(g);
    EXPECT_TRUE(LogHas("Error: Cannot play a sync group that contains no tracks\n"));
    VVAL_SyncGroupAddSound(g, shortWav, &track);
    // The same sound may be added twice; each add makes a track of its own.
    VVAL_SyncGroupAddSound(g, shortWav, &track);
    ASSERT_EQ(VVAL_SyncGroupPlay(g), VVAL_OK);
    // 960 frames fill exactly two periods; the further two leave room for the ends to be noticed
    // by the group.
    for (int i = 0; i < 4; ++i) Period(480); // both end after two periods
    uint8_t playing = 1;
    VVAL_SyncGroupIsPlaying(g, &playing);
    EXPECT_FALSE(playing);

    // A playing group destroyed: its sounds stop at once, its id comes back.
    ASSERT_EQ(VVAL_SyncGroupPlay(g), VVAL_OK);
    Period(480);
    // Read the source id before the free, because the group and its source list are gone
    // afterwards. The source belongs to a voice and can still be queried.
    const uint32_t first = SyncGroup_Find(g)->Sources()[0];
    EXPECT_EQ(VVAL_SyncGroupFree(g), VVAL_OK);
    EXPECT_EQ(State(first), int32_t(AL_STOPPED));
    EXPECT_EQ(SyncGroup_Find(g), nullptr);
    Logged().clear();
    EXPECT_EQ(VVAL_SyncGroupPlay(g), VVAL_ERR_INVALID_HANDLE);
    EXPECT_STREQ(VVAL_GetLastError(), "Index did not map to an existing audio sync group\n");
    int32_t again = -1;
    VVAL_SyncGroupCreate(1, &again);
    // The freed index is handed out again, so an old handle kept by a caller would now name the
    // new group.
    EXPECT_EQ(again, g);
    EXPECT_EQ(VVAL_SyncGroupAddSound(again, 99999, &track), VVAL_ERR_INVALID_HANDLE);
    EXPECT_STREQ(VVAL_GetLastError(), "Index did not map to an existing audio asset\n");
    // A sound of a group that is not loaded (group 0 always is).
    int32_t music = -1;
    ASSERT_EQ(VVAL_GroupCreate("music", &music), VVAL_OK);
    // The fixture hands over the data but skips preparing the sound, since its audio group is not
    // loaded.
    const int32_t unloaded = AddWaveAsset("mus_unloaded", 960, 100, 48000, music);
    EXPECT_EQ(VVAL_SyncGroupAddSound(again, unloaded, &track), VVAL_ERR_STATE);
    EXPECT_STREQ(VVAL_GetLastError(), "Audio group for asset has not been loaded\n");
}

TEST_F(SyncGroups, PlayOnAStoppingGroupStartsAgain)
{
    const int32_t wav = AddWaveAsset("snd_long", 48000, 100);
    int32_t g = -1, track = -1;
    VVAL_SyncGroupCreate(1, &g);
    VVAL_SyncGroupAddSound(g, wav, &track);
    VVAL_SyncGroupPlay(g);
    // Lets the source really start, so that the stop has a playing source to fade.
    Period(480);
    VVAL_SyncGroupStop(g); // playing sources fade out
    SyncGroup* group = SyncGroup_Find(g);
    EXPECT_EQ(group->GetState(), 3);
    VVAL_SyncGroupPlay(g);
    EXPECT_EQ(group->GetState(), 1);
    // The restart replaces the fading source in the list instead of adding to it: one track, one
    // source.
    EXPECT_EQ(group->Sources().size(), 1u);
    Period(480);
    EXPECT_EQ(State(group->Sources()[0]), int32_t(AL_PLAYING));
}

TEST_F(SyncGroups, AStoppingGroupTakesTracksAndHasNoPosition)
{
    const int32_t wav = AddWaveAsset("snd_long", 48000, 100);
    int32_t g = -1, track = -1;
    VVAL_SyncGroupCreate(1, &g);
    VVAL_SyncGroupAddSound(g, wav, &track);
    VVAL_SyncGroupPlay(g);
    Period(480);
    VVAL_SyncGroupStop(g);
    SyncGroup* group = SyncGroup_Find(g);
    ASSERT_EQ(group->GetState(), 3);
    // Preset to values the calls must overwrite, here -1 and below 1, so that a call which writes
    // nothing fails the checks.
    float pos = -1;
    EXPECT_EQ(VVAL_SyncGroupGetPlaybackPosition(g, &pos), VVAL_OK);
    EXPECT_EQ(pos, 0.0f);
    uint8_t playing = 1;
    VVAL_SyncGroupIsPlaying(g, &playing);
    EXPECT_FALSE(playing);
    Logged().clear();
    // State 3 counts as stopped for adding tracks: unlike in state 1, the add succeeds and logs
    // nothing.
    EXPECT_EQ(VVAL_SyncGroupAddSound(g, wav, &track), VVAL_OK);
    EXPECT_EQ(track, 1);
    EXPECT_EQ(group->TrackCount(), 2);
    EXPECT_TRUE(Logged().empty());
}

// A track that ended gave its voice back; the sound that took it next is not
// the group's to pause, stop or release.
TEST_F(SyncGroups, AVoiceTakenForAnotherSoundIsLeftAlone)
{
    const int32_t longWav = AddWaveAsset("snd_long", 48000, 100);
    const int32_t shortWav = AddWaveAsset("snd_short", 960, 100);
    const int32_t other = AddWaveAsset("snd_other", 48000, 100);
    struct Case {
        const char* what;
        int32_t (*call)(int32_t);
    };
    const Case cases[] = {{"pause", VVAL_SyncGroupPause}, {"stop", VVAL_SyncGroupStop}, {"free", VVAL_SyncGroupFree}};
    // All cases share one engine, so each pass must leave the voices free for the next.
    for (const Case& c : cases) {
        int32_t g = -1, track = -1;
        VVAL_SyncGroupCreate(0, &g);
        VVAL_SyncGroupAddSound(g, longWav, &track);
        VVAL_SyncGroupAddSound(g, shortWav, &track);
        ASSERT_EQ(VVAL_SyncGroupPlay(g), VVAL_OK);
        for (int i = 0; i < 4; ++i) Period(480); // the short track has ended
        SyncGroup* group = SyncGroup_Find(g);
        // The long track keeps the group playing after the short one has ended.
        ASSERT_EQ(group->GetState(), 1) << c.what;
        // The group still lists the ended track's source though its voice has been given back.
        // Acting on that list without checking who holds the voice now would hit the other sound.
        const uint32_t shortSource = group->Sources()[1];
        const int32_t voice = Play(other);
        SoundNoise* n = Audio_FindNoise(voice);
        ASSERT_NE(n, nullptr);
        // Without this match the checks below would prove nothing, as the group call could not
        // touch the new sound anyway.
        ASSERT_EQ(SoundNoise_Source(n), shortSource) << "the ended track's voice is reused";

        EXPECT_EQ(c.call(g), VVAL_OK);
        for (int i = 0; i < 3; ++i) Period(480); // any fade is over
        EXPECT_EQ(State(shortSource), int32_t(AL_PLAYING)) << c.what;
        EXPECT_EQ(Audio_FindNoise(voice), n) << c.what;
        EXPECT_TRUE(Audio_NoiseIsPlaying(n)) << c.what;
        VVAL_AudioStopAll(1);
        // In the "free" case the group is already gone, and freeing it again would be a call on a
        // dead handle.
        if (SyncGroup_Find(g)) VVAL_SyncGroupFree(g);
        Period(480);
    }
}

// A play that runs out of voices part-way gives back what it took: the
// sources leave the group's sync links, the started instances end as
// stopped, and the stream task stops; later sounds on those voices play.
TEST_F(SyncGroups, APlayThatFailsPartWayGivesBackItsVoices)
{
    HV_REQUIRE_OGG();
    // Two voices for three tracks: the first two start and the third finds none.
    ASSERT_EQ(VVAL_EngineSetNumVoices(2), VVAL_OK);
    const int32_t wav = AddWaveAsset("snd_pad", 48000, 100);
    const int32_t ogg = AddOggAsset("mus_lead", OggFixture(48000, 1, 48000));
    const int32_t other = AddWaveAsset("snd_other", 48000, 100);
    int32_t g = -1, track = -1;
    VVAL_SyncGroupCreate(0, &g);
    VVAL_SyncGroupAddSound(g, wav, &track);
    VVAL_SyncGroupAddSound(g, ogg, &track);
    VVAL_SyncGroupAddSound(g, wav, &track); // no third voice
    Logged().clear();
    // The call still answers VVAL_OK; the failure shows only in the log, the state and the empty
    // source list.
    ASSERT_EQ(VVAL_SyncGroupPlay(g), VVAL_OK);
    EXPECT_TRUE(LogHas("Error: Failed to play sync group - could not acquire voice for channel\n"));
    SyncGroup* group = SyncGroup_Find(g);
    EXPECT_EQ(group->GetState(), 0);
    EXPECT_TRUE(group->Sources().empty());

    // End records reach the finished list on a tick. Taking them here also empties the list, so
    // the count at the end of the test covers later sounds only.
    VVAL_Tick();
    const std::deque<PlaybackEndRecord> ended = PlaybackEndTracker_TakeFinished();
    ASSERT_EQ(ended.size(), 2u);
    EXPECT_EQ(ended[0].assetId, uint32_t(wav));
    EXPECT_EQ(ended[1].assetId, uint32_t(ogg));
    for (const PlaybackEndRecord& r : ended) EXPECT_EQ(r.wasStopped, 1);
    // Runs a decoder pass, giving the stream task the chance to act on its stop before it is
    // probed.
    Period(480);
    Logged().clear();
    // A probe: a command posted to an instance without a live stream task leaves a log line, so an
    // empty log would mean the task still runs.
    DecoderPool_PostCommand(ended[1].instanceId, DecoderCommand::Flag(0, true));
    EXPECT_FALSE(Logged().empty()) << "the stream task is finished or gone";

    // One sound alone on the first voice: no link to the group holds it back.
    const int32_t a = Play(other);
    const uint32_t sa = SoundNoise_Source(Audio_FindNoise(a));
    Period(480);
    EXPECT_EQ(State(sa), int32_t(AL_PLAYING));
    // The first sound still holds its voice, so this one gets the other of the two, which the
    // compressed track had used.
    const int32_t b = Play(other);
    const uint32_t sb = SoundNoise_Source(Audio_FindNoise(b));
    Period(480);
    EXPECT_EQ(State(sb), int32_t(AL_PLAYING));
    VVAL_AudioStopAll(1);
    VVAL_Tick();
    const std::deque<PlaybackEndRecord> stopped = PlaybackEndTracker_TakeFinished();
    // Exactly two, both from the later sound: a leftover record of the failed play would raise the
    // count.
    ASSERT_EQ(stopped.size(), 2u);
    EXPECT_EQ(stopped[0].assetId, uint32_t(other));
    EXPECT_EQ(stopped[1].assetId, uint32_t(other));
}

TEST_F(SyncGroups, WrongStateCallsLogAndChangeNothing)
{
    const int32_t wav = AddWaveAsset("snd_long", 48000, 100);
    int32_t g = -1, track = -1;
    VVAL_SyncGroupCreate(1, &g);
    VVAL_SyncGroupAddSound(g, wav, &track);
    SyncGroup* group = SyncGroup_Find(g);
    // One call made in a state that does not allow it, with the line it must log.
    struct Case {
        int32_t (*call)(int32_t);
        int fromState; // 0 stopped, 1 playing, 2 paused
        const char* message;
    };
    const Case cases[] = {
        {VVAL_SyncGroupPause, 0, "Error: Cannot pause a sync group that isn't playing\n"},
        {VVAL_SyncGroupPause, 2, "Error: Cannot pause a sync group that isn't playing\n"},
        {VVAL_SyncGroupResume, 0, "Error: Cannot resume a sync group that isn't paused\n"},
        {VVAL_SyncGroupResume, 1, "Error: Cannot resume a sync group that isn't paused\n"},
        {VVAL_SyncGroupStop, 0, "Error: Cannot stop a sync group that isn't playing\n"},
        {VVAL_SyncGroupPlay, 2, "Error: Cannot play a sync group that isn't stopped\n"},
    };
    for (const Case& c : cases) {
        // Brings the group to the wanted state from wherever the last case left it. For a pause
        // from state 2 the group is stopped, played and paused, and the refused pause leaves it at
        // 2; the next case then begins with a forced stop. ForceStop reaches 0 without a fade, so
        // no period is needed, and it is skipped at 0 because it logs an error there.
        if (group->GetState() != 0) group->ForceStop();
        if (c.fromState >= 1) {
            ASSERT_EQ(VVAL_SyncGroupPlay(g), VVAL_OK);
        }
        if (c.fromState == 2) {
            ASSERT_EQ(VVAL_SyncGroupPause(g), VVAL_OK);
        }
        ASSERT_EQ(group->GetState(), c.fromState);
        // Drops whatever the set-up calls logged, so the message found below comes from the tested
        // call.
        Logged().clear();
        EXPECT_EQ(c.call(g), VVAL_OK);
        EXPECT_TRUE(LogHas(c.message)) << c.message;
        EXPECT_EQ(group->GetState(), c.fromState) << c.message;
    }
    // The last case leaves the group paused; this stop succeeds, and the second one is the call
    // that must complain.
    group->ForceStop();
    Logged().clear();
    group->ForceStop();
    EXPECT_TRUE(LogHas("Error: Cannot force stop a sync group that is already stopped\n"));
}

} // namespace
} // namespace audio_test

// Play queues and streams through the library's entries: buffers played in
// order on one voice with their events, the bytes copied when queued, the
// shut-down events of a freed queue, id reuse, and a file stream.
#include <cmath>

#include "audio/play_queue.h"
#include "ogg_fixture.h"
#include "sound_fixture.h"

namespace audio_test {
namespace {

class PlayQueues : public SoundTest {
protected:
    std::vector<VVAL_QueueEvent> Events()
    {
        int32_t n = -1;
        EXPECT_EQ(VVAL_QueueGetEventCount(&n), VVAL_OK);
        std::vector<VVAL_QueueEvent> out(size_t(n > 0 ? n : 0));
        if (n > 0) {
            EXPECT_EQ(VVAL_QueueGetEvents(out.data()), VVAL_OK);
        }
        return out;
    }
    int32_t Queue(int32_t queue, std::vector<int16_t>& samples, int32_t scriptBuffer)
    {
        int32_t voice = -1;
        EXPECT_EQ(VVAL_QueueBuffer(queue, samples.data(), int64_t(samples.size() * 2), scriptBuffer, 0,
                                   int32_t(samples.size() * 2), &voice),
                  VVAL_OK);
        return voice;
    }
};

TEST_F(PlayQueues, BuffersPlayInOrderWithTheirEvents)
{
    int32_t q = -1;
    ASSERT_EQ(VVAL_QueueCreate(0, 48000, 0, 1, &q), VVAL_OK); // 16-bit mono, events on
    EXPECT_EQ(q, 200000);
    EXPECT_TRUE(LogHas("create queue 200000\n"));
    std::vector<std::vector<int16_t>> buffers = {std::vector<int16_t>(8, 4096), std::vector<int16_t>(8, 8192),
                                                 std::vector<int16_t>(8, 12288), std::vector<int16_t>(8, -4096)};
    int32_t voice = -1;
    for (int i = 0; i < 4; ++i) {
        const int32_t v = Queue(q, buffers[size_t(i)], 10 + i);
        if (i == 0) voice = v;
        EXPECT_EQ(v, voice); // one voice for the queue
        // The script's bytes may change at once: the queue holds its own copy.
        std::fill(buffers[size_t(i)].begin(), buffers[size_t(i)].end(), int16_t(0));
    }
    uint32_t queued = 0;
    ASSERT_EQ(VVAL_QueueGetNumBuffers(q, &queued), VVAL_OK);
    EXPECT_EQ(queued, 4u);
    const int32_t id = Play(q);
    ASSERT_GT(id, 0);
    EXPECT_EQ(Audio_FindNoise(id), Audio_GetSound(q)->queueVoice); // the queue's voice, filled again
    Logged().clear();
    EXPECT_EQ(Play(q), -1); // one voice per queue
    EXPECT_TRUE(LogHas("Warning: Can only play one instance of each audio queue.\n"));
    // Each period plays one buffer; the tick hands the played one back.
    const float side[3] = {0.125f * 0.70710677f, 0.25f * 0.70710677f, 0.375f * 0.70710677f};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::vector<float> b = Period(8);
        EXPECT_FLOAT_EQ(b[0], side[i]);
        EXPECT_FLOAT_EQ(b[14], side[i]);
        const std::vector<VVAL_QueueEvent> e = Events();
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].queueId, q);
        EXPECT_EQ(e[0].scriptBuffer, 10 + i);
        EXPECT_EQ(e[0].shutdown, 0);
    }
    // Voices of queues produce no end-of-playback records.
    VVAL_EndOfPlaybackEvent ended{};
    EXPECT_EQ(VVAL_AudioPopEndedEvent(&ended), VVAL_NOTHING_PENDING);
    // Freed with a buffer still queued: it comes back marked shut down.
    std::vector<int16_t> more(8, 100);
    Queue(q, more, 20);
    ASSERT_EQ(VVAL_QueueFree(q), VVAL_OK);
    const std::vector<VVAL_QueueEvent> e = Events();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].scriptBuffer, 13);
    EXPECT_EQ(e[1].scriptBuffer, 20);
    for (const auto& x : e) EXPECT_EQ(x.shutdown, 1);
    EXPECT_EQ(VVAL_QueueFree(q), VVAL_ERR_INVALID_HANDLE);
    EXPECT_STREQ(VVAL_GetLastError(), "Index did not map to an existing audio queue\n");
    int32_t buffers_left = -1;
    VVAL_AudioGetCount(&buffers_left);
    EXPECT_EQ(buffers_left, 0); // every buffer sound of the queue is gone
    // The id comes back; a queue without events frees its buffers silently.
    int32_t again = -1;
    ASSERT_EQ(VVAL_QueueCreate(0, 48000, 0, 0, &again), VVAL_OK);
    EXPECT_EQ(again, q);
    Queue(again, more, 30);
    Play(again);
    Period(8);
    Period(8);
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(VVAL_AudioGetCount(&buffers_left), VVAL_OK);
    EXPECT_EQ(buffers_left, 1); // only the queue itself
}

// A queue whose voice fades out takes a new voice for its next buffer; the
// queue's position is its voice's.
TEST_F(PlayQueues, AFadingVoiceIsReplaced)
{
    int32_t q = -1;
    ASSERT_EQ(VVAL_QueueCreate(0, 48000, 0, 0, &q), VVAL_OK);
    std::vector<int16_t> s(4800, 8192);
    const int32_t first = Queue(q, s, 1);
    const int32_t id = Play(q);
    Period(480);
    float at = 0;
    ASSERT_EQ(VVAL_AudioGetPlaybackPosition(q, &at), VVAL_OK);
    EXPECT_FLOAT_EQ(at, 0.01f);
    ASSERT_EQ(VVAL_AudioStop(id), VVAL_OK); // fades
    const SoundNoise* fading = Audio_GetSound(q)->queueVoice;
    ASSERT_TRUE(fading->stopped);
    const int32_t next = Queue(q, s, 2);
    EXPECT_GT(next, first);
    EXPECT_NE(Audio_GetSound(q)->queueVoice, fading);
}

// Once the queue's voice has ended and another sound took its record, the
// queue's next buffer takes a voice of its own and freeing it leaves that sound.
TEST_F(PlayQueues, ARecordTakenByAnotherSoundIsNoLongerTheQueues)
{
    const int32_t snd = AddWaveAsset("snd_tone", 48000, 8192);
    int32_t q = -1;
    ASSERT_EQ(VVAL_QueueCreate(0, 48000, 0, 0, &q), VVAL_OK);
    std::vector<int16_t> s(48, 8192);
    Queue(q, s, 1);
    ASSERT_GT(Play(q), 0);
    SoundNoise* record = Audio_GetSound(q)->queueVoice;
    for (int i = 0; i < 4 && record->active; ++i) Period(480);
    ASSERT_FALSE(record->active);
    const int32_t other = Play(snd);
    ASSERT_GT(other, 0);
    ASSERT_EQ(Audio_FindNoise(other), record) << "the ended record is the first one free";
    Queue(q, s, 2);
    EXPECT_NE(Audio_GetSound(q)->queueVoice, record);
    EXPECT_EQ(record->soundId, snd);
    ASSERT_EQ(VVAL_QueueFree(q), VVAL_OK);
    EXPECT_EQ(Audio_FindNoise(other), record);
    EXPECT_FALSE(record->stopped);
}

TEST_F(PlayQueues, RefusedBuffersLeaveTheQueueAsItWas)
{
    int32_t q = -1;
    ASSERT_EQ(VVAL_QueueCreate(0, 0, 0, 1, &q), VVAL_OK); // a rate no buffer sound takes
    std::vector<int16_t> s(8, 1);
    int32_t voice = -1;
    EXPECT_EQ(VVAL_QueueBuffer(q, s.data(), 16, 1, 0, 16, &voice), VVAL_ERR_FAILED);
    EXPECT_STREQ(VVAL_GetLastError(), "Failed to create a buffer sound from a given buffer\n");
    EXPECT_EQ(VVAL_QueueBuffer(q + 1, s.data(), 16, 1, 0, 16, &voice), VVAL_ERR_INVALID_HANDLE);
    EXPECT_EQ(VVAL_QueueBuffer(q, s.data(), 16, 1, 8, 16, &voice), VVAL_ERR_FAILED); // past the data
    EXPECT_EQ(voice, -1);
    uint32_t queued = 9;
    ASSERT_EQ(VVAL_QueueGetNumBuffers(q, &queued), VVAL_OK);
    EXPECT_EQ(queued, 0u);
}

TEST_F(PlayQueues, AStreamPlaysItsFile)
{
    HV_REQUIRE_OGG();
    int32_t st = -1;
    ASSERT_EQ(VVAL_StreamCreate(OggFixtureFile(48000, 1, 4800).c_str(), &st), VVAL_OK);
    EXPECT_EQ(st, 300000);
    float d = 0;
    ASSERT_EQ(VVAL_AudioGetDuration(st, &d), VVAL_OK);
    EXPECT_FLOAT_EQ(d, 0.1f);
    uint32_t type = 0;
    VVAL_AudioGetType(st, &type);
    EXPECT_EQ(type, 1u);
    const int32_t id = Play(st);
    ASSERT_GT(id, 0);
    double level = 0;
    for (int i = 0; i < 3; ++i)
        for (float v : Period(480)) level = std::max(level, double(std::fabs(v)));
    EXPECT_GT(level, 0.1);
    ASSERT_EQ(VVAL_StreamFree(st), VVAL_OK);
    EXPECT_EQ(Audio_FindNoise(id), nullptr);
    EXPECT_EQ(VVAL_StreamFree(st), VVAL_ERR_INVALID_HANDLE);
    EXPECT_STREQ(VVAL_GetLastError(), "Index did not map to an existing audio stream\n");
    // A file that cannot be opened still makes a stream, of unknown length.
    Logged().clear();
    ASSERT_EQ(VVAL_StreamCreate("/nonexistent/none.ogg", &st), VVAL_OK);
    EXPECT_EQ(st, 300000);
    VVAL_AudioGetDuration(st, &d);
    EXPECT_EQ(d, -1.0f);
    EXPECT_TRUE(LogHas("Error: Failed to open file stream\n"));
}

} // namespace
} // namespace audio_test

// Sources and buffers of the device layer, and playback-end tracking.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/audio_hooks.h"
#include "audio/buffer_queue.h"
#include "audio/playback_end.h"
#include "audio/voices.h"
#include "audio_fixture.h"

namespace audio_test {
namespace {

class Sources : public AudioTest {
protected:
    std::vector<float> data = std::vector<float>(480, 0.5f);
    uint32_t Tone() { return MakeBuffer(AL_FORMAT_MONO_FLOAT32, data.data(), int32_t(data.size() * 4), 48000); }
    uint32_t Voice(int i)
    {
        int32_t n = 0;
        return VVAL_VoiceSourceIds(&n)[i];
    }
};

TEST_F(Sources, DefaultsReadBack)
{
    uint32_t s = 0;
    vvalGenSources(1, &s);
    struct {
        uint32_t p;
        float v;
    } floats[] = {{AL_PITCH, 1},           {AL_GAIN, 1},           {AL_MIN_GAIN, 0},
                  {AL_MAX_GAIN, 1},        {AL_CONE_INNER_ANGLE, 360}, {AL_CONE_OUTER_ANGLE, 360},
                  {AL_REFERENCE_DISTANCE, 1}, {AL_MAX_DISTANCE, FLT_MAX}, {AL_ROLLOFF_FACTOR, 1}};
    for (auto& f : floats) {
        float v = -1;
        vvalGetSourcef(s, f.p, &v);
        EXPECT_EQ(v, f.v) << std::hex << f.p;
    }
    struct {
        uint32_t p;
        int32_t v;
    } ints[] = {{AL_DISTANCE_MODEL, 0xD002}, {AL_SOURCE_STATE, 0x1011}, {AL_SOURCE_TYPE, 0x1030}, {AL_SYNC_LEADER, -1},
                {AL_CONE_INNER_ANGLE, 360}, {AL_MAX_DISTANCE, INT32_MAX}}; // the largest float saturates
    for (auto& i : ints) {
        int32_t v = 0;
        vvalGetSourcei(s, i.p, &v);
        EXPECT_EQ(v, i.v) << std::hex << i.p;
    }
    EXPECT_EQ(vvalGetError(), 0u);
    int32_t v = 0;
    // Pitch and the gains have no integer reading.
    for (uint32_t p : {AL_DIRECT_GAIN_ONLY, AL_PITCH, AL_GAIN, AL_MIN_GAIN, AL_MAX_GAIN, AL_CONE_OUTER_GAIN}) {
        v = 77;
        vvalGetSourcei(s, p, &v);
        EXPECT_EQ(vvalGetError(), AL_INVALID_ENUM) << std::hex << p;
        EXPECT_EQ(v, 77) << std::hex << p;
    }
    vvalGetSourcei(9999, AL_SOURCE_STATE, &v);
    EXPECT_EQ(vvalGetError(), AL_INVALID_NAME);
    vvalGetSourcef(s, AL_PITCH, nullptr);
    EXPECT_EQ(vvalGetError(), AL_INVALID_VALUE);
    vvalSourcef(s, AL_MIN_GAIN, 2.0f);
    EXPECT_EQ(vvalGetError(), AL_INVALID_VALUE);
    vvalSourcef(s, AL_PITCH, NAN);
    EXPECT_EQ(vvalGetError(), AL_INVALID_VALUE);
    EXPECT_STREQ(vvalErrorName(AL_INVALID_ENUM), "Invalid enum");
    EXPECT_STREQ(vvalErrorName(77), "Unknown error");
}

TEST_F(Sources, BufferDataChecksAndLoopPoints)
{
    const int16_t pcm[6] = {};
    uint32_t b = 0;
    vvalGenBuffers(1, &b);
    vvalBufferData(b, AL_FORMAT_STEREO16, pcm, 10, 48000);
    EXPECT_EQ(vvalGetError(), AL_INVALID_VALUE);
    vvalBufferData(b, AL_FORMAT_51CHN16, pcm, 12, 48000);
    EXPECT_EQ(vvalGetError(), AL_INVALID_ENUM);
    vvalBufferData(0, AL_FORMAT_MONO16, pcm, 12, 48000);
    EXPECT_EQ(vvalGetError(), AL_INVALID_VALUE);
    std::vector<int16_t> big(48000);
    vvalBufferData(b, AL_FORMAT_MONO16, big.data(), int32_t(big.size() * 2), 48000);
    EXPECT_EQ(vvalGetError(), 0u);
    EXPECT_EQ(vvalIsBuffer(b), 1);
    EXPECT_EQ(vvalIsBuffer(0), 0);
    const uint32_t s = MakeSource(b);
    ALbuffer* buf = ALC_FindBuffer(GetCurrentContext(), b);
    vvalSourceLoopPoint(s, AL_LOOP_END_SEC, 0.5);
    EXPECT_EQ(buf->loopEnd, 24000u);
    vvalSourceLoopPoint(s, AL_LOOP_START_SEC, 0.9); // past the end: end - 1
    EXPECT_EQ(buf->loopStart, 23999u);
    vvalSourceLoopPoint(s, AL_LOOP_END_SEC, 0.0); // 0: the whole buffer
    EXPECT_EQ(buf->loopEnd, 48000u);
    vvalSourceLoopPoint(s, AL_LOOP_START_SEC, -1.0); // negative clips to end - 1
    EXPECT_EQ(buf->loopStart, 47999u);
    vvalSourceLoopPoint(s, AL_LOOP_END_SEC, 0.1); // not before loop start + 1
    EXPECT_EQ(buf->loopEnd, 48000u);
    vvalSourceLoopPoint(s, 0x1234, 0.1);
    EXPECT_EQ(vvalGetError(), AL_INVALID_ENUM);
}

TEST_F(Sources, StopPauseAndStates)
{
    const uint32_t s = MakeFlatSource(Tone());
    vvalSourcePlay(s);
    Render(10);
    vvalSourcePause(s);
    EXPECT_EQ(State(s), int32_t(AL_PAUSED));
    float off = 0;
    vvalGetSourcef(s, AL_SAMPLE_OFFSET, &off);
    EXPECT_EQ(off, 10.0f);
    uint8_t now = 9;
    vvalSourceStop(s, &now);
    EXPECT_EQ(now, 1);
    EXPECT_EQ(State(s), int32_t(AL_STOPPED));
    EXPECT_EQ(ALC_FindSource(GetCurrentContext(), s)->positionFrames, 0u);
    // The buffer is let go on stop (static sources): setting it again works.
    vvalSourcei(s, AL_BUFFER, int32_t(Tone()));
    EXPECT_EQ(vvalGetError(), 0u);
    vvalSourcePlay(s);
    vvalSourcei(s, AL_BUFFER, 0);
    EXPECT_EQ(vvalGetError(), AL_INVALID_VALUE); // only in initial or stopped
    vvalSourceStopNow(s);
    EXPECT_EQ(State(s), int32_t(AL_STOPPED));
}

TEST_F(Sources, SyncGroupStartsInOnePeriod)
{
    uint32_t ids[3] = {};
    vvalGenSources(3, ids);
    vvalSourcei(ids[1], AL_SYNC_LEADER, int32_t(ids[0]));
    vvalSourcei(ids[2], AL_SYNC_LEADER, int32_t(ids[0]));
    int32_t leader = 0;
    vvalGetSourcei(ids[2], AL_SYNC_LEADER, &leader);
    EXPECT_EQ(leader, int32_t(ids[0]));
    vvalSourcePlayv(3, ids);
    vvalSourcei(ids[0], AL_BUFFER, int32_t(Tone())); // not allowed while waiting
    EXPECT_EQ(vvalGetError(), AL_INVALID_VALUE);
    ALCcontext* c = GetCurrentContext();
    const uint32_t b0 = Tone(), b1 = Tone(), b2 = Tone();
    vvalSourceQueueBuffers(ids[0], 1, &b0);
    vvalSourceQueueBuffers(ids[1], 1, &b1);
    Render(4);
    EXPECT_EQ(State(ids[0]), int32_t(AL_WAITING));
    vvalSourceQueueBuffers(ids[2], 1, &b2);
    Render(4);
    for (uint32_t id : ids) EXPECT_EQ(State(id), int32_t(AL_PLAYING));
    for (uint32_t id : ids) EXPECT_EQ(ALC_FindSource(c, id)->positionFrames, 4u);
    // Naming the source itself clears its leader.
    vvalSourcei(ids[1], AL_SYNC_LEADER, int32_t(ids[1]));
    vvalGetSourcei(ids[1], AL_SYNC_LEADER, &leader);
    EXPECT_EQ(leader, -1);
}

// A buffer alone in one source's queue is not queued again on another: the
// first queue keeps it and the second stays empty.
TEST_F(Sources, ABufferAloneInAQueueIsNotQueuedTwice)
{
    uint32_t ids[2] = {};
    vvalGenSources(2, ids);
    const uint32_t b = Tone();
    vvalSourceQueueBuffers(ids[0], 1, &b);
    vvalSourceQueueBuffers(ids[1], 1, &b);
    ALCcontext* c = GetCurrentContext();
    const ALsource* first = ALC_FindSource(c, ids[0]);
    const ALsource* second = ALC_FindSource(c, ids[1]);
    EXPECT_EQ(first->queuedCount, 1u);
    EXPECT_EQ(first->queueHead, first->queueTail);
    EXPECT_EQ(second->queuedCount, 0u);
    EXPECT_EQ(second->queueHead, nullptr);
}

// Attaching a second decoded-chunk queue lets go of the first; attaching the
// same queue again takes no second hold.
TEST_F(Sources, AttachingAQueueLetsGoOfThePreviousOne)
{
    BufferQueuePool pool(2);
    BufferQueue* first = BufferQueuePool_Take(&pool);
    BufferQueue* second = BufferQueuePool_Take(&pool);
    uint32_t s = 0;
    vvalGenSources(1, &s);
    vvalSourcePointer(s, AL_SOURCE_BUFFER_QUEUE, first);
    vvalSourcePointer(s, AL_SOURCE_BUFFER_QUEUE, first);
    EXPECT_EQ(BufferQueue_RefCount(first), 1);
    vvalSourcePointer(s, AL_SOURCE_BUFFER_QUEUE, second);
    EXPECT_EQ(BufferQueue_RefCount(first), 0);
    EXPECT_EQ(BufferQueue_RefCount(second), 1);
    vvalSourceStopNow(s);
    vvalSourcei(s, AL_SOURCE_TYPE, int32_t(AL_STREAMING));
    vvalSourcePlay(s);
    vvalSourceStopNow(s); // a stop of a streaming source detaches its queue
    EXPECT_EQ(BufferQueue_RefCount(second), 0);
}

// New data for a buffer that owned its old data frees the old and leaves the
// new with its caller, so deleting the buffer does not free the caller's data.
TEST_F(Sources, NewDataForAnOwningBufferIsNotOwned)
{
    const uint32_t b = Tone();
    auto* owned = static_cast<float*>(VVAL_Alloc(16 * sizeof(float)));
    ASSERT_NE(owned, nullptr);
    vvalBufferData(b, AL_FORMAT_MONO_FLOAT32, owned, 16 * 4, 48000);
    vvalBufferOwnData(b);
    vvalBufferData(b, AL_FORMAT_MONO_FLOAT32, data.data(), int32_t(data.size() * 4), 48000);
    ASSERT_EQ(vvalGetError(), 0u);
    const ALbuffer* buf = ALC_FindBuffer(GetCurrentContext(), b);
    EXPECT_FALSE(buf->ownsData);
    EXPECT_EQ(buf->length, 480u);
    vvalDeleteBuffers(1, &b);
    EXPECT_EQ(vvalIsBuffer(b), 0);
}

// Deleting a source that still plays stops it and takes it out of the
// playing set; its record is reused unchanged.
TEST_F(Sources, DeletingAPlayingSourceStopsIt)
{
    const uint32_t s = MakeFlatSource(Tone());
    vvalSourcef(s, AL_PITCH, 0.5f);
    vvalSourcePlay(s);
    Render(4);
    ALCcontext* c = GetCurrentContext();
    ASSERT_EQ(c->playing.size(), 1u);
    vvalDeleteSources(1, &s);
    EXPECT_TRUE(c->playing.empty());
    EXPECT_EQ(ALC_FindSource(c, s), nullptr);
    EXPECT_EQ(Render(4)[0], 0.0f);
    EXPECT_EQ(c->sourceRecords[s - 1]->state, AL_STOPPED);
    uint32_t again = 0;
    vvalGenSources(1, &again);
    EXPECT_EQ(again, s);
    float pitch = 0;
    vvalGetSourcef(again, AL_PITCH, &pitch);
    EXPECT_EQ(pitch, 0.5f);
}

// Deleting a buffer a playing source holds stops the source first.
TEST_F(Sources, DeletingAHeldBufferStopsItsSource)
{
    const uint32_t b = Tone();
    const uint32_t s = MakeFlatSource(b);
    vvalSourcePlay(s);
    Render(4);
    vvalDeleteBuffers(1, &b);
    EXPECT_EQ(State(s), int32_t(AL_STOPPED));
    EXPECT_EQ(Render(4)[0], 0.0f);
}

// A streaming source moves to the next queued buffer and reports played
// buffers.
TEST_F(Sources, StreamingQueueWalksBuffers)
{
    const float a[4] = {0.1f, 0.1f, 0.1f, 0.1f}, b[4] = {0.2f, 0.2f, 0.2f, 0.2f};
    const uint32_t ids[2] = {MakeBuffer(AL_FORMAT_MONO_FLOAT32, a, 16, 48000), MakeBuffer(AL_FORMAT_MONO_FLOAT32, b, 16, 48000)};
    uint32_t s = 0;
    vvalGenSources(1, &s);
    vvalSourcei(s, AL_DIRECT_GAIN_ONLY, 1);
    vvalSourcei(s, AL_SOURCE_TYPE, int32_t(AL_STREAMING));
    vvalSourcei(s, AL_BUFFER_NOTIFICATIONS, 1);
    vvalSourceQueueBuffers(s, 2, ids);
    vvalSourcePlay(s);
    const std::vector<float> out = Render(6);
    const float expect[] = {0.1f, 0.1f, 0.1f, 0.1f, 0.2f, 0.2f};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[size_t(2 * i)], expect[i]) << i;
    int32_t queued = 0;
    vvalGetSourcei(s, AL_BUFFERS_QUEUED, &queued);
    EXPECT_EQ(queued, 1);
    EXPECT_EQ(GetCurrentContext()->finishedBuffers[s].front(), ids[0]);
    Render(4);
    EXPECT_EQ(State(s), int32_t(AL_STOPPED));
}

// ---- playback-end tracking ---------------------------------------------------------------

TEST_F(Sources, PlaybackEndRecordsArriveOncePerSource)
{
    const uint32_t v0 = Voice(0), v1 = Voice(1);
    vvalSourcei(v0, AL_BUFFER, int32_t(Tone()));
    vvalSourcei(v1, AL_BUFFER, int32_t(Tone()));
    PlaybackEndTracker_OnStart(0, 100, 5);
    PlaybackEndTracker_OnStart(1, 101, 6);
    vvalSourcePlay(v0);
    vvalSourcePlay(v1);
    Render(100);
    // Stopped from the game while the mixer also ends it in the next period.
    uint8_t now = 0;
    vvalSourceStop(v1, &now);
    PlaybackEndTracker_OnStop(1);
    Render(480);
    PlaybackEndTracker_OnStop(1); // a second report is dropped
    VVAL_Tick();
    VVAL_Tick();
    std::deque<PlaybackEndRecord> done = PlaybackEndTracker_TakeFinished();
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].instanceId, 101u);
    EXPECT_EQ(done[0].wasStopped, 1);
    EXPECT_EQ(done[1].instanceId, 100u);
    EXPECT_EQ(done[1].assetId, 5u);
    EXPECT_EQ(done[1].wasStopped, 0);
    // Two instances one after the other on one voice: two records in order.
    PlaybackEndTracker_OnStart(0, 200, 7);
    vvalSourcei(v0, AL_BUFFER, int32_t(Tone()));
    vvalSourcePlay(v0);
    Render(480);
    PlaybackEndTracker_OnStart(0, 201, 7);
    vvalSourcei(v0, AL_BUFFER, int32_t(Tone()));
    vvalSourcePlay(v0);
    Render(480);
    VVAL_Tick();
    done = PlaybackEndTracker_TakeFinished();
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].instanceId, 200u);
    EXPECT_EQ(done[1].instanceId, 201u);
    Render(480);
    VVAL_Tick();
    EXPECT_TRUE(PlaybackEndTracker_TakeFinished().empty());
}

TEST_F(Sources, PlaybackEndFlushMarksEverythingStopped)
{
    PlaybackEndTracker_OnStart(0, 1, 1);
    PlaybackEndTracker_OnStart(0, 2, 1);
    PlaybackEndTracker_OnStart(1, 3, 1);
    PlaybackEndTracker_FlushAll();
    const std::deque<PlaybackEndRecord> done = PlaybackEndTracker_TakeFinished();
    ASSERT_EQ(done.size(), 3u);
    for (const auto& r : done) EXPECT_EQ(r.wasStopped, 1);
    EXPECT_EQ(done[0].instanceId, 1u);
    EXPECT_EQ(done[2].instanceId, 3u);
}

// Deleting a playing voice source reports its end once.
TEST_F(Sources, DeletedPlayingSourceEndsOnce)
{
    const uint32_t v0 = Voice(0);
    vvalSourcei(v0, AL_BUFFER, int32_t(Tone()));
    PlaybackEndTracker_OnStart(0, 42, 9);
    vvalSourcePlay(v0);
    Render(10);
    vvalDeleteSources(1, &v0);
    Render(10);
    VVAL_Tick();
    const std::deque<PlaybackEndRecord> done = PlaybackEndTracker_TakeFinished();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].instanceId, 42u);
}

} // namespace
} // namespace audio_test

// Stream players and the decoder workers: commands before the first decode,
// players that finish when their source lets go, worker choice by load,
// command routing, the pool sizes of a voice-count change, and memory and
// file Ogg sounds played through the workers with loop points and pitch.
#include <chrono>
#include <thread>

#include "audio/buffer_queue.h"
#include "audio/decoder_pool.h"
#include "audio/vorbis_stream.h"
#include "ogg_fixture.h"
#include "sound_fixture.h"

namespace audio_test {
namespace {

class Decoders : public SoundTest {};

// A stream that records the commands it was given.
class RecordingStream : public CompressedAudioStream {
public:
    void Open() override { state = 2; }
    void Close() override { state = 0; }
    void Fail(const char* m) override { state = 4, errorMessage = m; }
    void DecodeInto(DecodedChunk& chunk) override
    {
        ++decodes;
        DecodedChunk_SetFormat(chunk, 48000, 1, 2);
        const uint64_t n = std::min<uint64_t>(DecodedChunk_FreeSpace(chunk), left);
        DecodedChunk_Commit(chunk, n);
        left -= n;
        if (DecodedChunk_FreeSpace(chunk) > 0) state = 3;
    }
    void Seek(double s) override { seeks.push_back(s); }
    uint64_t left = 1u << 30;
    int decodes = 0;
    std::vector<double> seeks;
};

TEST_F(Decoders, FirstStepAppliesTheStartCommandsBeforeDecoding)
{
    auto rs = std::make_unique<RecordingStream>();
    RecordingStream* r = rs.get();
    r->info.sampleRate = 100;
    r->length = 1000;
    r->loopEnd = 1000;
    StreamPlayer p;
    StreamPlayer_CreateWithStream(&p, std::move(rs), 7);
    p.commands.clear();
    StreamPlayer_PostCommand(&p, DecoderCommand::Flag(0, true));
    StreamPlayer_PostCommand(&p, DecoderCommand::Seconds(1, 2.0));
    StreamPlayer_PostCommand(&p, DecoderCommand::Seconds(2, 5.0));
    StreamPlayer_PostCommand(&p, DecoderCommand::Seconds(3, 1.5));
    StreamPlayer_PostCommand(&p, DecoderCommand::Seconds(7, 9.0)); // unknown: dropped
    BufferQueue_AddRef(p.queue); // the source's hold
    StreamPlayer_Open(&p);
    EXPECT_EQ(StreamPlayer_PollState(&p), 2);
    EXPECT_EQ(p.state, 2);
    StreamPlayer_Step(&p);
    EXPECT_TRUE(r->looping);
    EXPECT_EQ(r->loopStart, 200);
    EXPECT_EQ(r->loopEnd, 500);
    EXPECT_EQ(r->seeks, std::vector<double>{1.5});
    EXPECT_TRUE(p.commands.empty());
    EXPECT_EQ(r->decodes, 2); // both free chunks filled
    EXPECT_EQ(p.queue->filledList.size(), 2u);

    // The source lets go: the stream closes and the player finishes.
    BufferQueue_Release(p.queue);
    StreamPlayer_Step(&p);
    EXPECT_EQ(r->state, 0);
    EXPECT_TRUE(StreamPlayer_IsFinished(&p));
    EXPECT_EQ(p.state, 3);
}

TEST_F(Decoders, AnEndOnAChunkBoundaryGivesTheEmptyChunkBack)
{
    auto rs = std::make_unique<RecordingStream>();
    rs->left = kChunkBytes; // exactly one chunk
    StreamPlayer p;
    StreamPlayer_CreateWithStream(&p, std::move(rs), 8);
    BufferQueue_AddRef(p.queue);
    StreamPlayer_Open(&p);
    StreamPlayer_PollState(&p);
    StreamPlayer_Step(&p);
    EXPECT_EQ(p.queue->filledList.size(), 1u);
    EXPECT_EQ(p.queue->freeList.size(), 1u);
    BufferQueue_Release(p.queue);
}

TEST_F(Decoders, WorkersAreChosenByLoadAndCommandsRouted)
{
    DecoderPool* pool = AudioEngine_Decoders();
    ASSERT_NE(pool, nullptr);
    ASSERT_EQ(pool->workers.size(), 4u);
    const int loads[4] = {3, 1, 1, 2};
    int32_t next = 1;
    for (int w = 0; w < 4; ++w)
        for (int k = 0; k < loads[w]; ++k) {
            StreamPlayer p;
            p.instanceId = next++;
            pool->workers[size_t(w)]->incoming.push_back(std::move(p));
        }
    EXPECT_EQ(DecoderPool_ChooseWorker(pool), 1);
    for (auto& w : pool->workers) w->incoming.clear();
    for (int w = 0; w < 4; ++w)
        for (int k = 0; k < 2; ++k) pool->workers[size_t(w)]->incoming.emplace_back();
    EXPECT_EQ(DecoderPool_ChooseWorker(pool), 0);
    for (auto& w : pool->workers) w->incoming.clear();

    // A command for a player still incoming is delivered before its first step.
    auto rs = std::make_unique<RecordingStream>();
    RecordingStream* r = rs.get();
    StreamPlayer p;
    StreamPlayer_CreateWithStream(&p, std::move(rs), 4242);
    p.commands.clear();
    DecoderPool_AddTask(std::move(p));
    DecoderPool_PostCommand(4242, DecoderCommand::Seconds(3, 0.25));
    DecoderPool_RunPassesInline();
    EXPECT_EQ(r->seeks, std::vector<double>{0.25});
    // The queue has no source: the stream closes and the player finishes.
    Logged().clear();
    DecoderPool_PostCommand(4242, DecoderCommand::Flag(0, true));
    EXPECT_TRUE(LogHas("Warning: Message for sound with id 4242 was rejected as it has finished and is waiting to deinitialise\n"));
    EXPECT_EQ(DecoderPool_TakeFinished().size(), 1u);
    DecoderPool_PostCommand(4242, DecoderCommand::Flag(0, true));
    EXPECT_TRUE(LogHas("Error: Could not find decoding task for sound with id 4242\n"));
}

TEST_F(Decoders, VoiceCountResizesTheQueuePool)
{
    for (auto [voices, queues] : {std::pair{40u, 32u}, {100u, 50u}, {20u, 20u}}) {
        AudioEngine_SetNumVoices(voices);
        EXPECT_EQ(AudioEngine_Queues()->queues.size(), size_t(queues));
        EXPECT_EQ(AudioEngine_Decoders()->workers.size(), 4u);
        EXPECT_EQ(AudioEngine_GetNumVoices(), voices);
    }
}

// The mean absolute value of the left channel over a block.
double LeftChannelLevel(const std::vector<float>& block)
{
    double s = 0;
    for (size_t i = 0; i < block.size(); i += 2) s += std::fabs(block[i]);
    return s / double(block.size() / 2);
}

TEST_F(Decoders, CompressedSoundPlaysWithLoopPointsAndPitch)
{
    HV_REQUIRE_OGG();
    const int32_t ogg = AddOggAsset("mus_loop", OggFixture(48000, 1, 4800)); // 0.1 s
    SoundAsset* a = Audio_GetSound(ogg);
    ASSERT_TRUE(a->compressedInMemory);
    EXPECT_DOUBLE_EQ(a->length, 0.1);
    const int32_t id = Play(ogg, true, 5.0); // looping; pitch limited to 4
    ASSERT_GE(id, 0);
    EXPECT_TRUE(LogHas("Note: Compressed sounds have a lower pitch limit than uncompressed sounds\n"));
    SoundNoise* n = Audio_FindNoise(id);
    ASSERT_TRUE(n && n->streamPlayed);
    SetLoopStart(n, 0.02);
    SetLoopEnd(n, 0.05);
    // The first period starts the source once the decoder has filled a chunk.
    std::vector<float> first = Period(480);
    EXPECT_GT(LeftChannelLevel(first), 0.1);
    // At pitch 4, 0.1 s of sound is 1200 frames; looping keeps it going.
    for (int i = 0; i < 40; ++i) {
        std::vector<float> b = Period(480);
        ASSERT_GT(LeftChannelLevel(b), 0.1) << "period " << i;
    }
    float sec = 0;
    vvalGetSourcef(SoundNoise_Source(n), AL_SEC_OFFSET, &sec);
    EXPECT_GE(sec, 0.02f - 1e-4f);
    EXPECT_LT(sec, 0.05f + 1e-4f);
    // Looping off: the sound runs out and its voice is released.
    SetLoopState(n, false);
    for (int i = 0; i < 20; ++i) Period(480);
    EXPECT_EQ(Audio_FindNoise(id), nullptr);
    EXPECT_TRUE(Audio_GroupIsSilent(0));
}

// Kind 103: decoded once when prepared, then played from its own buffer.
TEST_F(Decoders, ASoundDecodedOnLoadPlaysFromItsBuffer)
{
    HV_REQUIRE_OGG();
    Logged().clear();
    const int32_t snd = AddOggAsset("mus_decoded", OggFixture(48000, 1, 4800), 103);
    EXPECT_TRUE(LogHas("Decoding mus_decoded...\n"));
    const SoundAsset* a = Audio_GetSound(snd);
    EXPECT_GT(a->bufferId, 0);
    EXPECT_FALSE(SoundAsset_IsStreamed(a));
    const int32_t id = Play(snd);
    ASSERT_GT(id, 0);
    EXPECT_FALSE(Audio_FindNoise(id)->streamPlayed);
    EXPECT_GT(LeftChannelLevel(Render(480)), 0.1);
}

// A plain request cannot steal a voice that decodes while it plays; a
// streamed request can steal any voice of lower priority.
TEST_F(Decoders, OnlyStreamedRequestsStealStreamedVoices)
{
    HV_REQUIRE_OGG();
    const int32_t ogg = AddOggAsset("mus_bed", OggFixture(48000, 1, 4800));
    const int32_t wav = AddWaveAsset("snd_hit", 4800, 1000);
    ASSERT_EQ(VVAL_EngineSetNumVoices(2), VVAL_OK);
    ASSERT_GT(Play(ogg, false, 1.0, 1.0), 0); // voice 0, priority 1
    ASSERT_GT(Play(wav, false, 1.0, 5.0), 0); // voice 1, priority 5
    struct Case {
        int32_t sound;
        double priority;
        int32_t voice; // the voice taken
    } cases[] = {{wav, 9.0, 1}, {wav, 9.0, -1}, {ogg, 9.0, 0}}; // the second finds only the streamed one below it
    for (const Case& c : cases) {
        const int32_t id = Play(c.sound, false, 1.0, c.priority);
        if (c.voice < 0) {
            EXPECT_EQ(id, -1) << c.priority;
            continue;
        }
        ASSERT_GT(id, 0);
        EXPECT_EQ(Audio_FindNoise(id)->voice, c.voice);
    }
}

TEST_F(Decoders, AFailedDecodeIsReportedAndStopsTheSound)
{
    const int32_t snd = AddSound("mus_broken", 102, 1.0);
    GiveData(snd, std::vector<uint8_t>(256, 7));
    const int32_t id = Play(snd);
    // The end of playback comes out stopped, once.
    Logged().clear();
    ASSERT_GE(id, 0);
    Period(480);
    Period(480);
    EXPECT_TRUE(LogHas("Error: Bitstream/page/packet is not Vorbis data.\n"));
    EXPECT_EQ(Audio_FindNoise(id), nullptr);
    VVAL_Tick();
    VVAL_EndOfPlaybackEvent e{};
    ASSERT_EQ(VVAL_AudioPopEndedEvent(&e), VVAL_OK);
    EXPECT_EQ(e.voiceId, id);
    EXPECT_EQ(e.stopped, 1);
    EXPECT_EQ(VVAL_AudioPopEndedEvent(&e), VVAL_NOTHING_PENDING);
}

class WorkerThreads : public SoundTest {
protected:
    bool DecoderThreads() const override { return true; }
    // Waits (a while at most) until the workers have a chunk ready beyond the
    // one playing, so a loaded machine does not starve the source.
    void WaitForDecodedChunk(uint32_t source)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            size_t ready = 0;
            {
                ContextLock g;
                ALsource* s = ALC_FindSource(GetCurrentContext(), source);
                if (!s || !s->bufferQueue) return;
                VvalLock q(s->bufferQueue->lock);
                ready = s->bufferQueue->filledList.size() + (s->queuedCount > 1 ? 1 : 0);
            }
            if (ready > 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

// Memory and file Ogg sounds decoded by the worker threads.
TEST_F(WorkerThreads, MemoryAndFileStreamsPlayThroughTheWorkers)
{
    HV_REQUIRE_OGG();
    const int32_t mem = AddOggAsset("mus_mem", OggFixture(48000, 2, 48000));
    const int32_t file = AddStreamAsset("mus_file", OggFixtureFile(48000, 2, 48000));
    EXPECT_DOUBLE_EQ(Audio_GetSound(file)->length, 1.0);
    for (int32_t snd : {mem, file}) {
        SCOPED_TRACE(snd);
        const int32_t id = Play(snd);
        ASSERT_GE(id, 0);
        SoundNoise* n = Audio_FindNoise(id);
        int32_t st = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::vector<float> block;
        while (std::chrono::steady_clock::now() < deadline) {
            block = Period(480);
            vvalGetSourcei(SoundNoise_Source(n), AL_SOURCE_STATE, &st);
            if (st == int32_t(AL_PLAYING)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(st, int32_t(AL_PLAYING));
        // The workers keep ahead: every period advances the position by its
        // own length, and the block carries the sine.
        float was = 0;
        vvalGetSourcef(SoundNoise_Source(n), AL_SEC_OFFSET, &was);
        double worst = 0;
        for (int i = 0; i < 20; ++i) {
            WaitForDecodedChunk(SoundNoise_Source(n));
            block = Period(480);
            float sec = 0;
            vvalGetSourcef(SoundNoise_Source(n), AL_SEC_OFFSET, &sec);
            ASSERT_NEAR(sec - was, 0.01f, 1e-4f) << "period " << i;
            was = sec;
            for (float v : block) worst = std::max(worst, double(std::fabs(v)));
        }
        EXPECT_GT(worst, 0.3);
        EXPECT_LT(worst, 0.75);
        VVAL_AudioStop(id);
    }
}

} // namespace
} // namespace audio_test

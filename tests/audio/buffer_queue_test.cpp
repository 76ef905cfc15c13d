// Buffer queues hand decoded chunks to a source and take them back; the
// compressed-stream root keeps its loop points inside the stream.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "audio/audio_engine.h"
#include "audio/buffer_queue.h"
#include "audio/compressed_stream.h"
#include "audio_fixture.h"

namespace audio_test {
namespace {

class Queues : public AudioTest {};

TEST_F(Queues, NewQueueAndReferenceRules)
{
    BufferQueuePool pool(2);
    BufferQueue* q = BufferQueuePool_Take(&pool);
    EXPECT_EQ(q->freeList.size(), 2u);
    EXPECT_TRUE(q->filledList.empty());
    EXPECT_NE(q->chunks[0].bufferId, q->chunks[1].bufferId);
    EXPECT_EQ(BufferQueue_RefCount(q), 0);
    BufferQueue_AddRef(q);
    EXPECT_EQ(BufferQueue_PopFree(q), nullptr); // the player alone: nothing decoded
    BufferQueue_PushFilled(q, &q->chunks[0]);   // goes back free
    EXPECT_TRUE(q->filledList.empty());
    const size_t before = q->freeList.size();
    BufferQueue_ReturnBuffer(q, 9999);
    EXPECT_EQ(q->freeList.size(), before);
    BufferQueue_Release(q);
    EXPECT_EQ(pool.freeList.size(), 2u);
}

// A process that ends without the library's shut-down (a script error's
// exit) frees the engine's queues after the context is gone: it still ends
// with its own code.
TEST_F(Queues, AnExitWithoutShutDownEndsWithItsCode)
{
    // A fresh process, so that the decoder workers exist in it as in a game.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            BufferQueue_AddRef(BufferQueuePool_Take(AudioEngine_Get()->queues.get()));
            std::exit(1);
        },
        ::testing::ExitedWithCode(1), "");
}

TEST_F(Queues, PoolResizeAndGrowth)
{
    BufferQueuePool pool;
    EXPECT_EQ(pool.queues.size(), 64u);
    BufferQueuePool_Resize(&pool, 10);
    EXPECT_EQ(pool.queues.size(), 10u);
    EXPECT_EQ(pool.freeList.size(), 10u);
    for (int i = 0; i < 11; ++i) ASSERT_NE(BufferQueuePool_Take(&pool), nullptr);
    EXPECT_EQ(pool.queues.size(), 11u);
}

TEST_F(Queues, ChunkFormats)
{
    DecodedChunk c;
    EXPECT_TRUE(DecodedChunk_SetFormat(c, 44100, 2, 2));
    EXPECT_EQ(c.format, 0x1103);
    EXPECT_FALSE(DecodedChunk_SetFormat(c, 44100, 3, 2));
    EXPECT_EQ(c.format, -1);
    EXPECT_TRUE(LogHas("Error: Failed to set buffer format\n"));
    EXPECT_EQ(ChunkFormatTable_Lookup(8, 4), 0x1212);
    EXPECT_EQ(ChunkFormatTable_Lookup(4, 8), -1);
}

// The streaming hand-over: decoded chunks reach the source each period, a
// played buffer's chunk comes back free, and the queue returns to the pool
// once both parties let go.
TEST_F(Queues, StreamingHandOver)
{
    BufferQueuePool pool(1);
    BufferQueue* q = BufferQueuePool_Take(&pool);
    BufferQueue_AddRef(q); // the decoder
    uint32_t s = 0;
    vvalGenSources(1, &s);
    vvalSourcei(s, AL_DIRECT_GAIN_ONLY, 1);
    vvalSourcei(s, AL_SOURCE_TYPE, int32_t(AL_STREAMING));
    vvalSourcePointer(s, AL_SOURCE_BUFFER_QUEUE, q);
    EXPECT_EQ(BufferQueue_RefCount(q), 2);
    auto fill = [&](float v) {
        DecodedChunk* c = BufferQueue_PopFree(q);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(DecodedChunk_SetFormat(*c, 48000, 1, 4));
        const float samples[4] = {v, v, v, v};
        std::memcpy(DecodedChunk_WritePointer(*c), samples, sizeof samples);
        DecodedChunk_Commit(*c, sizeof samples);
        DecodedChunk_AddMark(*c, 0, 1000);
        BufferQueue_PushFilled(q, c);
    };
    fill(0.25f);
    fill(0.5f);
    EXPECT_EQ(BufferQueue_PopFree(q), nullptr);
    vvalSourcePlay(s);
    std::vector<float> out = Render(6);
    EXPECT_EQ(out[0], 0.25f);
    EXPECT_EQ(out[8], 0.5f);
    EXPECT_EQ(q->freeList.size(), 1u); // the first chunk is back
    float sec = 0;
    vvalGetSourcef(s, AL_SEC_OFFSET, &sec);
    EXPECT_FLOAT_EQ(sec, (2 + 1000) / 48000.0f); // the mark's stream offset counts
    Render(4);
    EXPECT_EQ(State(s), int32_t(AL_STOPPED));
    EXPECT_EQ(BufferQueue_RefCount(q), 1); // the source let go
    BufferQueue_Release(q);
    EXPECT_EQ(pool.freeList.size(), 1u);
    EXPECT_EQ(q->freeList.size(), 2u);
}

class TestStream : public CompressedAudioStream {
public:
    void Open() override {}
    void Close() override {}
    void Fail(const char* m) override { errorMessage = m; }
    void DecodeInto(DecodedChunk&) override {}
    void Seek(double) override {}
};

TEST(CompressedStream, LoopPointsAndRearm)
{
    TestStream s;
    EXPECT_EQ(s.info.duration, -1.0);
    s.info.sampleRate = 100;
    s.length = 1000;
    s.loopEnd = 1000;
    CompressedAudioStream_SetLoopEnd(&s, 0);
    EXPECT_EQ(s.loopEnd, 1000);
    CompressedAudioStream_SetLoopStart(&s, 50); // beyond the length
    EXPECT_EQ(s.loopStart, 999);
    CompressedAudioStream_SetLoopStart(&s, 2);
    CompressedAudioStream_SetLoopEnd(&s, 1); // not before the start
    EXPECT_EQ(s.loopEnd, 201);
    s.state = 3;
    s.position = 1000;
    CompressedAudioStream_SetLooping(&s, true); // outside the loop: stays at the end
    EXPECT_EQ(s.state, 3);
    s.position = 200; // inside the loop [200, 201)
    s.length = 200;
    CompressedAudioStream_SetLooping(&s, true);
    EXPECT_EQ(s.state, 2);
    EXPECT_TRUE(CompressedAudioStream_AcceptsCommands(&s));
}

TEST(FileHooks, DefaultsOpenUtf8PathsAndPartialTablesAreRefused)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "hv_audio_hooks";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "kl\xc3\xa4ng \xe9\x9f\xb3.ogg").string();
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("OggS", f);
        std::fclose(f);
    }
    const VVAL_FileHookTable& h = VVAL_FileHooks();
    void* file = h.open(
        path.c_str(), nullptr, [](void* f, void*) { return f; }, [](void*) -> void* { return nullptr; });
    ASSERT_NE(file, nullptr);
    char head[4] = {};
    EXPECT_EQ(h.read(head, 1, 4, file), 4u);
    EXPECT_EQ(h.tell(file), 4);
    EXPECT_EQ(h.seek(file, 1, SEEK_SET), 0);
    // Positions are 64-bit, as the decoder hands them over.
    const int64_t far = int64_t(5) << 30;
    EXPECT_EQ(h.seek(file, far, SEEK_SET), 0);
    EXPECT_EQ(h.tell(file), far);
    EXPECT_EQ(h.close(file), 0);
    EXPECT_EQ(std::memcmp(head, "OggS", 4), 0);
    void* none = h.open(
        (dir / "missing").string().c_str(), nullptr, [](void* f, void*) { return f; },
        [](void*) -> void* { return nullptr; });
    EXPECT_EQ(none, nullptr);
    std::filesystem::remove_all(dir);

    InstallTestHooks();
    Logged().clear();
    VVAL_FileHookTable partial = VVAL_FileHooks();
    partial.tell = nullptr;
    EXPECT_EQ(VVAL_SetFileHooks(&partial), VVAL_ERR_NULL);
    EXPECT_STREQ(VVAL_GetLastError(), "Required filesystem function was not supplied\n");
    EXPECT_EQ(VVAL_SetFileHooks(nullptr), VVAL_OK);
    VVAL_SetHooks(nullptr);
}

} // namespace
} // namespace audio_test

// The video player over files made here with libavcodec's encoders: video_draw
// writes the decoder's own RGBA conversion into its surface, frame by frame
// with the clock; start and end events, loop, pause, seek and volume; the
// sound in 4096-byte buffers; and opens that must fail cleanly (missing
// files, URLs, devices, damaged files).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/builtin.h"
#include "draw/video_builtins.h"
#include "draw/video_player.h"
#include "gfx/builtin_call.h"
#include "gfx/gfx_harness.h"
#include "gfx/readback.h"
#include "gfx/surface.h"
#include "gfx/surface_table.h"
#include "gfx/texture_page.h"
#include "platform/frame_pacer.h"
#include "runner/async_events.h"
#include "runner/game_state.h"
#include "sound/audio_events.h"
#include "sound/audio_front.h"
#include "video_fixture.h"
#include "support/builtin_routine.h"

using namespace gfx_test;
using callbyname::Num;
using callbyname::Str;

namespace {

// Files live in the game folder (the working directory of the test).
struct TempFile {
    std::string name;
    explicit TempFile(std::string n) : name(std::move(n)) {}
    ~TempFile() { std::remove(name.c_str()); }
};

class VideoPlayerTest : public GfxTest {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        testsupport::RegisterOnce("video_open", &Video_RegisterBuiltins);
        VideoPlayer_Reset();
        GR_Surface_ResetAll();
        Game_State().fpsReal = 10;
        FramePacer::SetTargetFPS(10);
        // The player's clock is game time: a tenth of a second per frame.
        Game_State().deltaTime = 100000;
    }
    void TearDown() override
    {
        Video_ReleaseSurface();
        VideoPlayer_Reset();
        Async_FreeAll();
        GfxTest::TearDown();
    }
    // One game frame: draw, then the tick after drawing.
    BuiltinResult Draw() { return CallBuiltin("video_draw", {}); }
    static int32_t SurfaceOf(const BuiltinResult& r)
    {
        const RValue* v = r.value.get();
        return RValue_Kind(v) == RV_ARRAY ? RValue_AsInt32(v->arr->ItemAt(1)) : -1;
    }
    static std::vector<uint8_t> SurfacePixels(int32_t id)
    {
        const SurfaceRecord* rec = SurfaceTable_Find(id);
        if (!rec) return {};
        return Texture_ReadbackRect(Texture_GetNative(rec->colourTexture), 0, 0, rec->width, rec->height);
    }
};

TEST_F(VideoPlayerTest, FramesMatchTheDecoderAndFollowTheClock)
{
    TempFile file("video_test_frames.mp4");
    TestVideo want;
    ASSERT_TRUE(MakeTestVideo(file.name, want));
    const auto reference = DecodeReferenceFrames(file.name);
    ASSERT_EQ(reference.size(), size_t(want.frames));

    const int32_t pending = Async_PendingCount();
    CallBuiltin("video_open", {Str(file.name.c_str())});
    EXPECT_EQ(Async_PendingCount(), pending + 1); // "video_start"
    EXPECT_EQ(CallBuiltin("video_get_status", {}).number, 2);
    // One second of pictures; the sound's encoder padding may add a little.
    const double duration = CallBuiltin("video_get_duration", {}).number;
    EXPECT_GE(duration, 1000);
    EXPECT_LT(duration, 1100);
    EXPECT_EQ(VideoPlayer_GetWidth(), want.width);
    EXPECT_EQ(VideoPlayer_GetHeight(), want.height);

    for (int32_t i = 0; i < want.frames; ++i) {
        const BuiltinResult r = Draw();
        ASSERT_TRUE(r.isArray);
        EXPECT_EQ(r.items[0], 0) << "frame " << i;
        const int32_t surface = SurfaceOf(r);
        ASSERT_EQ(GR_Surface_GetWidth(surface), want.width);
        EXPECT_EQ(SurfacePixels(surface), reference[size_t(i)]) << "frame " << i;
        // A second draw in the same frame has nothing new: the frame stands.
        int32_t w = 0, h = 0;
        std::vector<uint8_t> scratch;
        EXPECT_EQ(VideoPlayer_GetFrame(scratch, &w, &h), 2);
        VideoPlayer_Tick();
    }
    // The end is found by the next read; "video_end" comes in the tick after.
    const BuiltinResult last = Draw();
    EXPECT_EQ(VideoPlayer_StateWord(), kVideoEnding);
    // Until the tick closes it, the ending video keeps its surface.
    const BuiltinResult ending = Draw();
    EXPECT_EQ(ending.items[0], 0);
    EXPECT_EQ(ending.items[1], last.items[1]);
    VideoPlayer_Tick();
    EXPECT_EQ(VideoPlayer_StateWord(), kVideoClosed);
    EXPECT_EQ(Async_PendingCount(), pending + 2);
    EXPECT_EQ(Draw().items[0], -1);
}

// The player's clock is game time: at half a video frame per game frame each
// picture stands for two steps, whatever the frame rate says.
TEST_F(VideoPlayerTest, FramesFollowGameTime)
{
    TempFile file("video_test_game_time.mp4");
    TestVideo want;
    want.frames = 4;
    want.audio = false;
    ASSERT_TRUE(MakeTestVideo(file.name, want));
    const auto reference = DecodeReferenceFrames(file.name);
    ASSERT_EQ(reference.size(), 4u);
    Game_State().deltaTime = 50000;
    CallBuiltin("video_open", {Str(file.name.c_str())});
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(SurfacePixels(SurfaceOf(Draw())), reference[size_t(i / 2)]) << "step " << i;
        VideoPlayer_Tick();
    }
}

// A decoder that holds frames back (B-frames in a pyramid) still has several
// at the file's end: each is shown in its own step, none skipped.
TEST_F(VideoPlayerTest, FramesHeldByTheDecoderAtTheEndAreShownInTurn)
{
    TempFile file("video_test_reordered.mp4");
    TestVideo want;
    want.frames = 10;
    want.audio = false;
    want.reordered = true;
    ASSERT_TRUE(MakeTestVideo(file.name, want));
    const auto reference = DecodeReferenceFrames(file.name);
    ASSERT_EQ(reference.size(), 10u);
    CallBuiltin("video_open", {Str(file.name.c_str())});
    for (int32_t i = 0; i < want.frames; ++i) {
        EXPECT_EQ(SurfacePixels(SurfaceOf(Draw())), reference[size_t(i)]) << "frame " << i;
        VideoPlayer_Tick();
    }
    Draw();
    EXPECT_EQ(VideoPlayer_StateWord(), kVideoEnding);
}

// A seek to a time that is not a number goes nowhere: it fails as a seek.
TEST_F(VideoPlayerTest, ASeekToNotANumberFailsAndKeepsThePosition)
{
    TempFile file("video_test_nan_seek.mp4");
    TestVideo want;
    want.frames = 4;
    want.audio = false;
    ASSERT_TRUE(MakeTestVideo(file.name, want));
    CallBuiltin("video_open", {Str(file.name.c_str())});
    Draw();
    VideoPlayer_Tick();
    Draw();
    const double at = CallBuiltin("video_get_position", {}).number;
    console.clear();
    CallBuiltin("video_seek_to", {Num(std::nan(""))});
    EXPECT_TRUE(ConsoleHas("Error seeking video")) << console;
    EXPECT_EQ(CallBuiltin("video_get_position", {}).number, at);
}

TEST_F(VideoPlayerTest, LoopPauseSeekAndClose)
{
    TempFile file("video_test_loop.mp4");
    TestVideo want;
    want.frames = 4;
    ASSERT_TRUE(MakeTestVideo(file.name, want));
    const auto reference = DecodeReferenceFrames(file.name);
    ASSERT_EQ(reference.size(), 4u);
    CallBuiltin("video_enable_loop", {Num(1)});
    EXPECT_EQ(CallBuiltin("video_is_looping", {}).number, 1);
    const int32_t pending = Async_PendingCount();
    CallBuiltin("video_open", {Str(file.name.c_str())});
    for (int32_t i = 0; i < 9; ++i) {
        const BuiltinResult r = Draw();
        EXPECT_EQ(SurfacePixels(SurfaceOf(r)), reference[size_t(i % 4)]) << "frame " << i;
        VideoPlayer_Tick();
    }
    EXPECT_EQ(Async_PendingCount(), pending + 1); // no "video_end" while looping

    // Pause freezes the clock and the picture; resume goes on from there.
    CallBuiltin("video_pause", {});
    EXPECT_EQ(CallBuiltin("video_get_status", {}).number, 3);
    const double at = CallBuiltin("video_get_position", {}).number;
    VideoPlayer_Tick();
    int32_t w = 0, h = 0;
    std::vector<uint8_t> scratch;
    EXPECT_EQ(VideoPlayer_GetFrame(scratch, &w, &h), 2);
    EXPECT_EQ(CallBuiltin("video_get_position", {}).number, at);
    CallBuiltin("video_resume", {});
    EXPECT_EQ(CallBuiltin("video_get_status", {}).number, 2);

    // A seek lands on the frame that covers the time.
    CallBuiltin("video_seek_to", {Num(200)});
    EXPECT_EQ(SurfacePixels(SurfaceOf(Draw())), reference[2]);
    EXPECT_EQ(CallBuiltin("video_get_position", {}).number, 300);

    CallBuiltin("video_set_volume", {Num(0.5)});
    EXPECT_EQ(VideoPlayer_AudioCounts().largest <= kVideoAudioBufferBytes, true);

    CallBuiltin("video_close", {});
    VideoPlayer_Tick();
    EXPECT_EQ(Async_PendingCount(), pending + 2);
    EXPECT_EQ(CallBuiltin("video_get_status", {}).number, 0);
}

// A close takes effect in the tick: the player still hands out the frame
// that is due in the same step.
TEST_F(VideoPlayerTest, AClosingVideoStillHandsOutTheFrameDueNow)
{
    TempFile file("video_test_closing.mp4");
    TestVideo want;
    want.frames = 4;
    want.audio = false;
    ASSERT_TRUE(MakeTestVideo(file.name, want));
    const auto reference = DecodeReferenceFrames(file.name);
    ASSERT_EQ(reference.size(), 4u);
    CallBuiltin("video_open", {Str(file.name.c_str())});
    EXPECT_EQ(SurfacePixels(SurfaceOf(Draw())), reference[0]);
    VideoPlayer_Tick();
    CallBuiltin("video_close", {});
    std::vector<uint8_t> pixels;
    int32_t w = 0, h = 0;
    EXPECT_EQ(VideoPlayer_GetFrame(pixels, &w, &h), 1);
    EXPECT_EQ(pixels, reference[1]);
    VideoPlayer_Tick();
    EXPECT_EQ(VideoPlayer_StateWord(), kVideoClosed);
}

TEST_F(VideoPlayerTest, ASecondOpenWhilePlayingIsRefused)
{
    TempFile file("video_test_twice.mp4");
    TestVideo want;
    want.audio = false;
    ASSERT_TRUE(MakeTestVideo(file.name, want));
    EXPECT_TRUE(VideoPlayer_Open(file.name.c_str()));
    EXPECT_EQ(VideoPlayer_GetVolume(), 1); // no sound: 1
    console.clear();
    EXPECT_FALSE(VideoPlayer_Open(file.name.c_str()));
    EXPECT_TRUE(ConsoleHas("Please close video player before attempting to play a new one"));
    EXPECT_EQ(VideoPlayer_GetStatus(), 2);
}

// A failed open leaves the player to be closed, like a played video.
TEST_F(VideoPlayerTest, AFailedOpenWaitsForClose)
{
    TempFile file("video_test_after_failure.mp4");
    TestVideo want;
    want.audio = false;
    ASSERT_TRUE(MakeTestVideo(file.name, want));
    EXPECT_FALSE(VideoPlayer_Open("video_test_not_there.mp4"));
    console.clear();
    EXPECT_FALSE(VideoPlayer_Open(file.name.c_str()));
    EXPECT_TRUE(ConsoleHas("Please close video player before attempting to play a new one"));
    EXPECT_EQ(VideoPlayer_GetStatus(), 0);
    VideoPlayer_Close();
    EXPECT_FALSE(VideoPlayer_Open(file.name.c_str())); // the close takes effect in the tick
    const int32_t pending = Async_PendingCount();
    VideoPlayer_Tick();
    EXPECT_EQ(Async_PendingCount(), pending + 1) << "the failed open ends with \"video_end\"";
    VideoPlayer_Close();
    VideoPlayer_Tick();
    EXPECT_EQ(Async_PendingCount(), pending + 1) << "a closed player ends nothing more";
    EXPECT_TRUE(VideoPlayer_Open(file.name.c_str()));
    EXPECT_EQ(VideoPlayer_GetStatus(), 2);
}

TEST_F(VideoPlayerTest, BadSourcesFailTheOpenCleanly)
{
    TempFile damaged("video_test_damaged.mp4");
    TempFile truncated("video_test_truncated.mp4");
    TestVideo want;
    ASSERT_TRUE(MakeTestVideo(truncated.name, want));
    {
        std::ofstream out(damaged.name, std::ios::binary);
        out << "not a video at all, only text";
    }
    std::filesystem::resize_file(truncated.name, 700);
    const struct {
        std::string name;
        const char* message;
    } cases[] = {
        {"video_test_missing.mp4", "Failed to create media source resolver for file."},
        {"http://127.0.0.1:1/test.mp4", "Failed to create media source resolver for file."},
        {"file:/etc/passwd", "Failed to create media source resolver for file."},
        {"/dev/zero", "Failed to create media source resolver for file."},
        {damaged.name, "Failed to create media file source."},
        {truncated.name, ""},
    };
    for (const auto& c : cases) {
        VideoPlayer_Reset();
        console.clear();
        const int32_t pending = Async_PendingCount();
        CallBuiltin("video_open", {Str(c.name.c_str())});
        EXPECT_TRUE(ConsoleHas(c.message)) << c.name << ": " << console;
        EXPECT_EQ(Async_PendingCount(), pending) << c.name;
        EXPECT_EQ(CallBuiltin("video_get_status", {}).number, 0) << c.name;
        EXPECT_EQ(Draw().items[0], -1) << c.name;
        // Close resets the player: the next open is not refused.
        CallBuiltin("video_close", {});
        VideoPlayer_Tick();
        EXPECT_EQ(Async_PendingCount(), pending + 1) << c.name << ": the close ends the failed open";
        EXPECT_EQ(VideoPlayer_StateWord(), kVideoClosed) << c.name;
    }
}

// Damaged bytes anywhere in a real file: the open fails or the video plays
// to its end, never a crash or a read outside a buffer (run under the
// sanitizer with the rest of the area).
TEST_F(VideoPlayerTest, FuzzedFilesNeverCrash)
{
    TempFile source("video_test_fuzz_source.mp4");
    TempFile fuzzed("video_test_fuzzed.mp4");
    TestVideo want;
    want.frames = 6;
    ASSERT_TRUE(MakeTestVideo(source.name, want));
    std::vector<char> bytes;
    {
        std::ifstream in(source.name, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(bytes.size(), 100u);
    uint32_t seed = 12345;
    for (int32_t round = 0; round < 40; ++round) {
        std::vector<char> copy = bytes;
        for (int32_t k = 0; k < 8; ++k) {
            seed = seed * 1103515245u + 12345u;
            copy[(seed >> 8) % copy.size()] = char(seed >> 24);
        }
        {
            std::ofstream out(fuzzed.name, std::ios::binary | std::ios::trunc);
            out.write(copy.data(), std::streamsize(copy.size()));
        }
        VideoPlayer_Reset();
        CallBuiltin("video_open", {Str(fuzzed.name.c_str())});
        for (int32_t f = 0; f < 10 && VideoPlayer_GetStatus() == 2; ++f) {
            Draw();
            VideoPlayer_Tick();
        }
        CallBuiltin("video_close", {});
        VideoPlayer_Tick();
        EXPECT_EQ(VideoPlayer_StateWord(), kVideoClosed);
    }
}

} // namespace

namespace {

// With the audio library running, the sound goes to a play queue in buffers
// of at most 4096 bytes; while all sixteen wait, samples are dropped and the
// pictures go on.
TEST_F(VideoPlayerTest, SoundGoesToThePlayQueueAndIsDroppedWhenFull)
{
    TempFile file("video_test_sound.mp4");
    TestVideo want;
    want.frames = 20;
    ASSERT_TRUE(MakeTestVideo(file.name, want));
    Audio_Init();
    ASSERT_TRUE(Audio_IsInitialised());
    ASSERT_TRUE(VideoPlayer_Open(file.name.c_str()));
    int32_t drawn = 0;
    for (int32_t i = 0; i < want.frames; ++i) {
        drawn += Draw().items[0] == 0 ? 1 : 0;
        VideoPlayer_Tick();
    }
    EXPECT_EQ(drawn, want.frames);
    const VideoAudioCounts counts = VideoPlayer_AudioCounts();
    EXPECT_EQ(counts.largest, kVideoAudioBufferBytes); // 1024 stereo 16-bit samples
    EXPECT_EQ(counts.queued, kVideoAudioBuffers);
    EXPECT_GT(counts.dropped, 0);
    EXPECT_EQ(VideoPlayer_GetVolume(), 1);
    VideoPlayer_SetVolume(0.25);
    EXPECT_EQ(VideoPlayer_GetVolume(), 0.25);
    VideoPlayer_Close();
    VideoPlayer_Tick();
    Audio_Quit();
}

} // namespace

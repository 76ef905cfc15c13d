// The front on its own, on the manual device: the guard before start-up and
// after shut-down, the throw-on-error flag from the game options, the checks
// of buffer sounds, and buffer use counts.
#include <gtest/gtest.h>

#include <string>

#include "audio/emitters.h"
#include "audio/output_device.h"
#include "audio/vval.h"
#include "core/debugger_service.h"
#include "core/error.h"
#include "core/ibuffer.h"
#include "files/buffer_table.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/main_thread.h"
#include "runner/game_options.h"
#include "sound/audio_events.h"
#include "sound/audio_front.h"

namespace {

// The console hook gets nothing but the text, so it reaches the running fixture's string through
// this pointer. It is set in SetUp and null again after TearDown.
std::string* s_console = nullptr;

// No game runs here. Each test starts the front itself with Audio_Init, so the state before
// start-up can be tested as well.
class AudioFront : public ::testing::Test {
protected:
    void SetUp() override
    {
        Thread_MarkMainThread();
        s_console = &console;
        g_ConsoleSettings.outputCallback = [](const char* text) { *s_console += text; };
        g_ConsoleSettings.stdoutOff = true;
        // The device is chosen before any test calls Audio_Init.
        OutputDevice_Choose(OutputDeviceKind::Manual, AL_FORMAT_STEREO_FLOAT32, 48000);
        VVAL_SetDecoderThreads(false);
        g_CommandLine.audio = true;
        Audio_ResetFront();
    }
    void TearDown() override
    {
        // Some tests end with the front running and others never start it, so it is shut down only
        // when it is up.
        if (Audio_IsInitialised()) Audio_Quit();
        Audio_ResetFront();
        FreeAllBuffers();
        // The throw-on-error test ends with this bit set. Clearing it here keeps the option from
        // leaking into the next test.
        g_GameOptions.flags &= ~(1ull << OPTION_AUDIO_ERRORS_PRINTED);
        OutputDevice_Choose(OutputDeviceKind::System);
        VVAL_SetDecoderThreads(true);
        // The hook goes before s_console is cleared, because the lambda follows that pointer
        // without a null check.
        g_ConsoleSettings.outputCallback = nullptr;
        g_ConsoleSettings.stdoutOff = false;
        s_console = nullptr;
    }
    size_t Count(const std::string& part) const
    {
        size_t n = 0;
        for (size_t at = console.find(part); at != std::string::npos; at = console.find(part, at + 1)) ++n;
        return n;
    }
    // Calls f and answers the script error it raised ("" for none).
    template <class F>
    static std::string ErrorOf(F&& f)
    {
        // Only script errors are caught; any other exception passes through to the test framework.
        // A script error with an empty message would look like no error.
        try {
            f();
        } catch (const VVHVLException& e) {
            return e.Message();
        }
        return "";
    }
    int32_t SampleBuffer(int32_t bytes)
    {
        const int32_t b = CreateBuffer(bytes, 0, 1);
        // Nothing is written to the buffer, so the used size is set by hand. The range check of
        // buffer sounds measures offset plus length against it.
        GetIBuffer(b)->usedSize = bytes;
        return b;
    }
    std::string console;
};

TEST_F(AudioFront, GuardWarnsAtEveryCallBeforeStartAndAfterShutDown)
{
    // The same call is made twice to show that the warning comes at each call, not just the first.
    EXPECT_FALSE(Audio_SoundIsPlaying(400001));
    EXPECT_FALSE(Audio_SoundIsPlaying(400001));
    EXPECT_EQ(Count("Warning: Prevented call into an uninitialised vval from Audio_SoundIsPlaying\n"), 2u);

    Audio_Init();
    ASSERT_TRUE(Audio_IsInitialised());
    // Emptied so that the totals below cover shut-down and the five calls after it: one play, two
    // playing queries, one mask query and one tick.
    console.clear();
    Audio_Quit();
    EXPECT_EQ(Audio_SoundPlay(SoundPlayParams{}), -1);
    EXPECT_FALSE(Audio_SoundIsPlaying(400001));
    EXPECT_EQ(Audio_EmitterGetListenerMask(0), 1u);
    EXPECT_FALSE(Audio_SoundIsPlaying(400001));
    Audio_Tick();
    // Each call after shut-down is marked with its own name.
    EXPECT_EQ(Count("Warning: Prevented call into an uninitialised vval from "), 5u) << console;
    EXPECT_EQ(Count("from Audio_SoundPlay\n"), 1u);
    EXPECT_EQ(Count("from Audio_SoundIsPlaying\n"), 2u);
    EXPECT_EQ(Count("from Audio_EmitterGetListenerMask\n"), 1u);
    EXPECT_EQ(Count("from Audio_Tick\n"), 1u);
}

// The engine's queries name themselves in the guard's warning and answer
// their defaults; running, the emitter count is that of the active emitters
// with the table's last index and length.
TEST_F(AudioFront, EngineQueriesAreGuardedUnderTheirOwnNames)
{
    // If neither query wrote these, the later check that size is last + 1 would fail, with 7
    // against 8.
    int32_t last = 7, size = 7;
    EXPECT_EQ(Audio_EngineGetNumEmitters(&last, &size), 0);
    EXPECT_TRUE(Audio_EngineGetDebugInfo().empty());
    EXPECT_TRUE(Audio_SoundList().empty());
    for (const char* name : {"Audio_EngineGetNumEmitters", "Audio_EngineGetDebugInfo", "Audio_SoundList"})
        EXPECT_EQ(Count((std::string("Warning: Prevented call into an uninitialised vval from ") + name + "\n").c_str()),
                  1u)
            << name;
    Audio_Init();
    int32_t a = -1, b = -1;
    ASSERT_EQ(VVAL_EmitterCreate(&a), VVAL_OK);
    ASSERT_EQ(VVAL_EmitterCreate(&b), VVAL_OK);
    // Freeing b leaves one active emitter, yet the table still reaches b's index. That separates
    // the returned count from the last index and length.
    ASSERT_EQ(VVAL_EmitterFree(b), VVAL_OK);
    EXPECT_EQ(Audio_EngineGetNumEmitters(&last, &size), 1);
    EXPECT_EQ(size, last + 1);
    EXPECT_GE(last, b);
}

// Starts as all ones, which neither switching on (0x40000010) nor switching off (0) produces, so
// an unchanged word proves that the overlay was not called.
uint32_t s_overlayWord = 0xFFFFFFFFu;

// audio_debug's operation: the overlay's visibility word once audio runs, the
// guard's warning (and nothing else) before.
TEST_F(AudioFront, EngineDebugSetsTheOverlaysWord)
{
    // A copy of the service is changed in one entry and put in place whole, so its other entries
    // stay as they were until the reset at the end.
    DebuggerService debugger = DebuggerService_Get();
    debugger.overlaySetVisibility = [](uint32_t word) { s_overlayWord = word; };
    DebuggerService_ReplaceForTest(debugger);
    Audio_EngineDebug(true);
    EXPECT_EQ(s_overlayWord, 0xFFFFFFFFu);
    EXPECT_EQ(Count("Warning: Prevented call into an uninitialised vval from Audio_EngineDebug\n"), 1u);
    Audio_Init();
    Audio_EngineDebug(true);
    EXPECT_EQ(s_overlayWord, 0x40000010u);
    Audio_EngineDebug(false);
    EXPECT_EQ(s_overlayWord, 0u);
    DebuggerService_Reset();
}

TEST_F(AudioFront, NoAudioAnswersDefaultsSilently)
{
    // With audio switched off, Audio_Init leaves the front uninitialised. The calls then answer
    // the same defaults as the guard does, but without its warning.
    g_CommandLine.audio = false;
    Audio_Init();
    EXPECT_FALSE(Audio_IsInitialised());
    EXPECT_EQ(Audio_SoundPlay(SoundPlayParams{.sound = 0}), -1);
    EXPECT_EQ(Audio_EmitterGetListenerMask(0), 1u);
    EXPECT_EQ(console, "");
    g_CommandLine.audio = true;
}

TEST_F(AudioFront, ThrowOnErrorFollowsTheOptionsBit)
{
    // The bit works in reverse: set, a failure is printed and the script goes on; clear, the
    // failure is thrown.
    struct Case {
        bool printedBit;
        bool throws;
    };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.printedBit);
        if (c.printedBit)
            g_GameOptions.flags |= 1ull << OPTION_AUDIO_ERRORS_PRINTED;
        else
            g_GameOptions.flags &= ~(1ull << OPTION_AUDIO_ERRORS_PRINTED);
        Audio_Init();
        EXPECT_EQ(Audio_ThrowOnError(), c.throws);
        console.clear();
        // No emitter 12345 was made, so the free fails. Exactly one outcome is expected for each
        // case: a thrown error or an "Error: " text in the console.
        const std::string error = ErrorOf([] { Audio_CheckResult(VVAL_EmitterFree(12345)); });
        EXPECT_EQ(!error.empty(), c.throws) << error;
        EXPECT_EQ(console.find("Error: ") != std::string::npos, !c.throws) << console;
        Audio_Quit();
        // Resets the front so that the second case starts up afresh with the changed bit.
        Audio_ResetFront();
    }
}

TEST_F(AudioFront, BufferSoundChecks)
{
    Audio_Init();
    // With 960 used bytes, 480 + 480 just fits. Twice 2147483647 would wrap to -2 in 32 bits and
    // slip under that limit.
    const int32_t b = SampleBuffer(960);
    struct Case {
        int32_t rate, offset, length, channels;
        const char* error; // null: accepted
    };
    const Case cases[] = {
        {8000, 0, 960, 0, nullptr},
        {48000, 480, 480, 1, nullptr}, // offset + length is exactly the used size
        {7999, 0, 960, 0, "unsupported sample rate"},
        {48001, 0, 960, 0, "unsupported sample rate"},
        {48000, -1, 10, 0, "offset cannot be a negative value"},
        {48000, 2147483647, 2147483647, 0, "not enough data in buffer"}, // no 32-bit wrap
        {48000, 0, 960, 3, "channels should be"},
        {48000, 0, 0, 0, "length must be greater than zero"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " " + std::to_string(c.offset) + " " + std::to_string(c.length));
        // The value -2 is no valid id, so an accepted case must have assigned a new one.
        int32_t id = -2;
        const std::string error = ErrorOf([&] { id = Audio_BufferSoundCreate(b, 4, c.rate, c.offset, c.length, c.channels); });
        if (!c.error) {
            EXPECT_EQ(error, "");
            EXPECT_GE(id, 100000);
            EXPECT_TRUE(Audio_BufferSoundFree(id));
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
        // Checked after both outcomes: a refused sound must not keep a use of the buffer, and a
        // freed one must give its use back.
        EXPECT_EQ(GetIBuffer(b)->userCount, 0);
    }
    EXPECT_NE(ErrorOf([&] { Audio_BufferSoundCreate(b, 2, 48000, 0, 960, 0); }).find("unsupported format"),
              std::string::npos);
    EXPECT_NE(ErrorOf([&] { Audio_BufferSoundCreate(999, 4, 48000, 0, 960, 0); }).find("invalid buffer id: 999"),
              std::string::npos);
}

TEST_F(AudioFront, UseCountBelowZeroIsCorrected)
{
    const int32_t b = SampleBuffer(16);
    // A release with no use before it would bring the count to -1; it is put back to 0 and
    // reported.
    Audio_BufferUseRelease(b);
    EXPECT_EQ(GetIBuffer(b)->userCount, 0);
    EXPECT_EQ(Count("Decrementing buffer ref count to less than zero\n"), 1u);
    // A buffer that audio reads cannot be deleted; once released it can.
    Audio_BufferUseAdd(b);
    // The "1 others" also proves the correction: from -1, the added use would have given 0 and the
    // buffer would not count as in use.
    EXPECT_NE(ErrorOf([&] { Buffer_Delete(b); }).find("in use by 1 others"), std::string::npos);
    EXPECT_NE(GetIBuffer(b), nullptr);
    Audio_BufferUseRelease(b);
    EXPECT_TRUE(Buffer_Delete(b));
}

} // namespace

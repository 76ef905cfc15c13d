// Input recorded and played back: the -record / -playback input file and the
// replay recorder behind the kwp_ builtins both give a second run the same
// event trace as the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <vector>
#include <zlib.h>

#include "builtins/random.h"
#include "io/input_poll.h"
#include "io/input_replay.h"
#include "io_game.h"
#include "platform/input_event.h"
#include "runner/event.h"
#include "runner/program_entry.h"

using namespace iotest;
using Lines = std::vector<std::string>;

namespace {

// PlayScript must run exactly this many frames: five single ones and then 9 - 5 = 4 more. The file
// size, the trace comparisons and the "9 frames" message checked below all depend on it, and a
// value under 5 would make the last count negative.
constexpr int32_t kScriptFrames = 9;

// Keys, text, the left button and the wheel over nine frames, with the
// pointer kept over M1 and G1.
void PlayScript(GameRun& run)
{
    // Posted events count in the next frame that runs. So frame 1 is idle, frame 2 has A down,
    // frame 3 the move and the left button down, frame 4 both released, frame 5 Enter down and the
    // text, frame 6 Enter up and the wheel, and frames 7 to 9 are idle again.
    run.Frames(1);
    run.Post(InputEvent_Key(true, 'A', false));
    run.Frames(1);
    run.Post(InputEvent_Motion(12, 12));
    run.Post(InputEvent_Button(true, 1, 12, 12));
    run.Frames(1);
    run.Post(InputEvent_Button(false, 1, 12, 12));
    run.Post(InputEvent_Key(false, 'A', false));
    run.Frames(1);
    run.Post(InputEvent_Key(true, VK_RETURN, false));
    run.Post(InputEvent_Text('x'));
    run.Frames(1);
    run.Post(InputEvent_Key(false, VK_RETURN, false));
    run.Post(InputEvent_Wheel(-1, 12, 12));
    run.Frames(kScriptFrames - 5);
}

// The input events of the trace (the no-key and no-button events included).
Lines InputTrace()
{
    // rfind with position 0 matches only at the start of an entry, and the comma closes the
    // number: "5," takes neither "50,..." nor "15,...". The order of the trace is kept, since the
    // tests compare whole lists.
    Lines out;
    for (const std::string& e : g_trace)
        if (e.rfind("5,", 0) == 0 || e.rfind("9,", 0) == 0 || e.rfind("10,", 0) == 0 || e.rfind("6,", 0) == 0 ||
            e.rfind("13,", 0) == 0)
            out.push_back(e);
    return out;
}

} // namespace

TEST(InputRecording, ThePlaybackFileGivesTheSameEventTrace)
{
    runner_test::TempFolder files;
    const std::string file = files / "input.rec";
    Lines recorded;
    {
        GameRun run;
        ASSERT_TRUE(run.Start("-record \"" + file + "\""));
        PlayScript(run);
        // The trace is copied while this run lives, because the constructor of the next GameRun
        // clears g_trace. The block then ends the recording run before its file is read.
        recorded = InputTrace();
    }
    // Idle frames are written too, and nothing is added around the records: nine frames give
    // exactly nine times kInputRecordBytes.
    EXPECT_EQ(runner_test::ReadFile(file).size(), size_t(kScriptFrames) * kInputRecordBytes);
    // More than 36 entries are required, so the comparison below cannot pass on two empty traces.
    ASSERT_GT(recorded.size(), size_t(kScriptFrames) * 4);
    {
        GameRun run;
        ASSERT_TRUE(run.Start("-playback \"" + file + "\""));
        run.Post(InputEvent_Key(true, 'Z', false)); // live input is not read while playing back
        run.Frames(kScriptFrames);
        EXPECT_EQ(InputTrace(), recorded);
        // After the file's end the held state stays and nothing is pressed again.
        g_trace.clear();
        run.Frames(2);
        EXPECT_EQ(Call("keyboard_check_pressed", {1}), 0);
    }
    {
        // -record then -playback: the playback wins and nothing is written.
        GameRun run;
        const std::string other = files / "other.rec";
        ASSERT_TRUE(run.Start("-record \"" + other + "\" -playback \"" + file + "\""));
        run.Frames(kScriptFrames);
        EXPECT_EQ(InputTrace(), recorded);
    }
}

TEST(InputRecording, ACutInputFileStopsPlaybackWithAMessage)
{
    runner_test::TempFolder files;
    const std::string file = files / "cut.rec";
    {
        GameRun run;
        ASSERT_TRUE(run.Start("-record \"" + file + "\""));
        PlayScript(run);
    }
    std::string bytes = runner_test::ReadFile(file);
    // Keeps two whole records and the first 100 bytes of the third. The third poll therefore meets
    // the cut, well within the five frames that run.
    runner_test::WriteFile(file, bytes.substr(0, kInputRecordBytes * 2 + 100));
    GameRun run;
    ASSERT_TRUE(run.Start("-playback \"" + file + "\""));
    run.Frames(5);
    EXPECT_TRUE(run.Console().Has("ends inside a frame record; playback stops"));
}

TEST(InputRecording, APlaybackFileThatIsNotARegularFileGivesNoInputAndNeverBlocks)
{
    runner_test::TempFolder files;
    const std::string fifo = files / "input.fifo";
    // Opening a FIFO for reading normally waits until some process opens it for writing. Nobody
    // does here, so a plain blocking open would hang the test in Start.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    GameRun run;
    ASSERT_TRUE(run.Start("-playback \"" + fifo + "\""));
    run.Post(InputEvent_Key(true, 'A', false));
    run.Frames(3);
    EXPECT_EQ(Call("keyboard_check", {65}), 0) << "playing back, the window's keys do not count";
    const Lines presses = TraceOf(EVENT_KEYPRESS);
    // The subtype 0 entry comes once in each frame without a key press. Exactly three of them show
    // that the handlers ran, since the zero count for key 65 below would also hold if no frame had
    // run.
    EXPECT_EQ(std::count(presses.begin(), presses.end(), Entry(EVENT_KEYPRESS, 0, K1)), 3) << "three frames ran";
    EXPECT_EQ(std::count(presses.begin(), presses.end(), Entry(EVENT_KEYPRESS, 65, K1)), 0);
}

TEST(InputRecording, TheReplayRecorderPlaysTheSameTraceAndItsRandomState)
{
    std::string replay;
    Lines recorded;
    RandomState atStart{};
    {
        GameRun run;
        ASSERT_TRUE(run.Start());
        Random_SetSeed(1234);
        // Taken right before the recording starts, so it is the state the replay must bring back.
        // The second run sets no seed of its own.
        Random_GetState(atStart);
        ASSERT_TRUE(InputReplay_StartRecording(kReplayMouse | kReplayKeyboard));
        EXPECT_FALSE(InputReplay_StartRecording(kReplayMouse)) << "one recording at a time";
        EXPECT_TRUE(run.Console().Has("Input already recording, can't record"));
        PlayScript(run);
        recorded = InputTrace();
        ASSERT_TRUE(InputReplay_Save("input.rpl"));
        // The file must be read before this block ends: the save folder is the run's own temporary
        // one, and ~GameRun unsets the variable that points to it.
        replay = runner_test::ReadFile(std::string(Platform_GetSavePrefix()) + "input.rpl");
    }
    ASSERT_FALSE(replay.empty());
    GameRun run;
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(InputReplay_LoadBytes(reinterpret_cast<const uint8_t*>(replay.data()), replay.size()));
    EXPECT_TRUE(run.Console().Has("Found input playback of 9 frames"));
    RandomState loaded{};
    // Read before the playback starts, so it is the load itself that has to restore the random
    // state.
    Random_GetState(loaded);
    EXPECT_EQ(std::memcmp(&loaded, &atStart, sizeof loaded), 0) << "playback draws the recording's numbers";
    ASSERT_TRUE(InputReplay_StartPlayback());
    run.Frames(kScriptFrames);
    EXPECT_EQ(InputTrace(), recorded);
    // The nine recorded frames are used up, so by the poll of a tenth the playback must have ended
    // and said so.
    run.Frames(1);
    EXPECT_FALSE(InputReplay_Playing());
    EXPECT_TRUE(run.Console().Has("Ending playback as we have reached the end of the buffer"));
}

// The blocks a frame carries by the flags: one mouse device (84 bytes), all
// ten (840, also with bit 0), the keyboard (3092), or none.
TEST(InputRecording, TheReplayFlagsChooseTheBlocksOfAFrame)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    // Measures the stream after decompression, because the packed size does not tell which blocks
    // are in it. size goes in as the room of 65536 bytes and comes back as the real length; a
    // stream that did not fit would fail the Z_OK check.
    auto streamSize = [&](int32_t flags) {
        EXPECT_TRUE(InputReplay_StartRecording(flags)) << flags;
        run.Frames(3);
        EXPECT_TRUE(InputReplay_Save("flags.rpl")) << flags;
        const std::string packed = runner_test::ReadFile(std::string(Platform_GetSavePrefix()) + "flags.rpl");
        std::vector<Bytef> stream(1 << 16);
        uLongf size = stream.size();
        EXPECT_EQ(uncompress(stream.data(), &size, reinterpret_cast<const Bytef*>(packed.data()), packed.size()), Z_OK);
        return size_t(size);
    };
    // Flags of 0 put no block in a frame, so this size is the fixed part alone. With flags 5,
    // three frames must add 3 * (84 + 3092) = 9528 bytes to it.
    const size_t header = streamSize(0);
    const struct {
        int32_t flags;
        size_t perFrame;
    } cases[] = {{1, 84}, {2, 840}, {3, 840}, {4, 3092}, {5, 84 + 3092}};
    for (const auto& c : cases) EXPECT_EQ(streamSize(c.flags), header + 3 * c.perFrame) << c.flags;
}

// The recorder's frame count goes on from one recording to the next.
TEST(InputRecording, ASecondRecordingCountsOnFromTheFirst)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(InputReplay_StartRecording(kReplayMouse));
    run.Frames(3);
    ASSERT_TRUE(InputReplay_Save("first.rpl"));
    ASSERT_TRUE(InputReplay_StartRecording(kReplayMouse));
    run.Frames(2);
    ASSERT_TRUE(InputReplay_Save("second.rpl"));
    const std::string second = runner_test::ReadFile(std::string(Platform_GetSavePrefix()) + "second.rpl");
    ASSERT_TRUE(InputReplay_LoadBytes(reinterpret_cast<const uint8_t*>(second.data()), second.size()));
    // 3 + 2 = 5: the count stored with the second replay includes the frames of the first
    // recording, though only two frames ran after the second start.
    EXPECT_TRUE(run.Console().Has("Found input playback of 5 frames"));
}

TEST(InputRecording, ReplayLoadFailuresAreMessages)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    // Through the builtins: a missing file, then a playback of nothing that ends at once.
    CallWithText("kwp_input_playback", "missing.rpl");
    EXPECT_TRUE(run.Console().Has("Unable to load file unable to playback input missing.rpl"));
    run.Frames(1);
    EXPECT_TRUE(run.Console().Has("Unable to find PlayBuffer, can't playback frame"));
    EXPECT_FALSE(InputReplay_Playing());
    CallWithText("kwp_save_input_playback", "x.rpl");
    EXPECT_TRUE(run.Console().Has("Unable to find RecordBuffer, can't save recording"));
    // Not a zlib stream: its first two bytes, read as 0x0102 = 258, are no multiple of 31 as the
    // zlib header requires.
    const uint8_t junk[] = {1, 2, 3, 4, 5};
    EXPECT_FALSE(InputReplay_LoadBytes(junk, sizeof junk));
    // A replay flagged with no blocks ends at the first poll.
    Call("kwp_record_input_playback", {0});
    run.Frames(2);
    ASSERT_TRUE(InputReplay_Save("empty.rpl"));
    const std::string bytes = runner_test::ReadFile(std::string(Platform_GetSavePrefix()) + "empty.rpl");
    // Having no frame data is no load error: the replay loads and starts, and only the poll ends
    // it.
    ASSERT_TRUE(InputReplay_LoadBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(InputReplay_StartPlayback());
    run.Frames(1);
    EXPECT_FALSE(InputReplay_Playing());
}

TEST(InputRecording, AReplayOfAnotherVersionStillStartsAndEndsAtTheNextPoll)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    // A stream whose first value is 1, compressed as the recorder stores it.
    const uint8_t stream[] = {1, 0, 0, 0, 0, 0, 0, 0};
    uLongf size = compressBound(sizeof stream);
    std::vector<Bytef> packed(size);
    ASSERT_EQ(compress2(packed.data(), &size, stream, sizeof stream, Z_DEFAULT_COMPRESSION), Z_OK);
    // compress2 has set size to the real length, so only that much is written and not the whole
    // compressBound allocation.
    runner_test::WriteFile(std::string(Platform_GetSavePrefix()) + "old.rpl",
                           std::string(reinterpret_cast<const char*>(packed.data()), size));
    CallWithText("kwp_input_playback", "old.rpl");
    // The 1 is the stream's first four bytes, 1 0 0 0, read as a little-endian integer.
    EXPECT_TRUE(run.Console().Has("Version mismatch in input playback 1 to 20817 \n"));
    EXPECT_TRUE(InputReplay_Playing()) << "the builtin starts the playback whatever the load gave";
    // The first poll is enough to end the playback; the further frames would show a second end
    // message if the ending were repeated.
    run.Frames(3);
    EXPECT_FALSE(InputReplay_Playing());
    const std::string& text = run.Console().Text();
    const std::string end = "Ending playback as we have reached the end of the buffer 0\n";
    // Must come before the comparison below: if the message were missing, find and rfind would
    // both give npos and compare as equal.
    ASSERT_NE(text.find(end), std::string::npos);
    EXPECT_EQ(text.find(end), text.rfind(end)) << "one end, one stopped event";
}

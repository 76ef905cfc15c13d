// Input scripts (tools/inputscript) over the runtime's own frame records: a
// run recorded with -record reads as text, and the records built from that
// text play back as the keys, buttons and pointer that were recorded.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "input_script.h"
#include "io_game.h"
#include "platform/input_event.h"

using namespace iotest;

namespace {

std::string Text(const std::string& file, std::string& error)
{
    std::string text;
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (!in || !InputScript::RecordsToText(in, text, error)) text = "(refused)";
    if (in) std::fclose(in);
    return text;
}

TEST(InputScriptRecords, ARecordedRunReadsAsTextAndPlaysBackFromIt)
{
    runner_test::TempFolder files;
    const std::string recorded = files / "recorded.rec", built = files / "built.rec";
    {
        GameRun run;
        ASSERT_TRUE(run.Start("-record \"" + recorded + "\""));
        run.Frames(1);
        run.Post(InputEvent_Key(true, 'D', false));
        run.Post(InputEvent_Motion(40, 30));
        run.Post(InputEvent_Button(true, 1, 40, 30));
        run.Frames(2);
        run.Post(InputEvent_Key(false, 'D', false));
        run.Frames(1);
    }
    std::string error;
    const std::string text = Text(recorded, error);
    EXPECT_EQ(text, "2-3 D mouse1 mouse 40 30\n4-4 mouse1 mouse 40 30\n") << error;

    InputScript::Script script;
    ASSERT_TRUE(InputScript::Parse(text, script, error)) << error;
    std::FILE* out = std::fopen(built.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(InputScript::WriteRecords(script, out, error)) << error;
    std::fclose(out);
    GameRun run;
    ASSERT_TRUE(run.Start("-playback \"" + built + "\""));
    run.Frames(2); // frame 2: D and the button go down
    EXPECT_EQ(Call("keyboard_check_pressed", {'D'}), 1);
    EXPECT_EQ(Call("mouse_check_button_pressed", {1}), 1);
    run.Frames(1);
    EXPECT_EQ(Call("keyboard_check", {'D'}), 1);
    EXPECT_EQ(Call("keyboard_check_pressed", {'D'}), 0);
    run.Frames(1);
    EXPECT_EQ(Call("keyboard_check_released", {'D'}), 1);
    EXPECT_EQ(Call("keyboard_check", {'D'}), 0);
    EXPECT_EQ(Call("mouse_check_button", {1}), 1);
}

} // namespace

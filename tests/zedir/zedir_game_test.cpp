// The input library in a game: the controller made by the watchdog, the
// system tick before every Step, hotswap to the keyboard, the mouse verbs,
// focus, restart and the watchdog's repairs, frame by frame.
#include <gtest/gtest.h>

#include "platform/messages.h"
#include "zedir_game.h"

namespace {

using zedirtest::GameRun;

TEST(ZedirGame, TheWatchdogMakesTheControllerAndTheFirstTickRunsInFrameTwo)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(1);
    ASSERT_EQ(zedirtest::g_frames.size(), 1u);
    EXPECT_EQ(run.Last().clock, 0); // no controller yet in frame 1's Step
    run.Frames(1);
    EXPECT_EQ(run.Last().clock, 1);
    EXPECT_FALSE(run.Console().Has("Warning! input_controller_object")) << run.Console().Text();
}

} // namespace

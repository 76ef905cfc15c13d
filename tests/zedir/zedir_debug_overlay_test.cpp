// The input library under the debug overlay: while the overlay is shown the
// tick asks the gamepad tester whether it blocks the game's input. These games
// have no overlay builtins, so no tester is made and the global state holds
// no tester state: the tick asks nothing of it, and nothing is raised.
#include <gtest/gtest.h>

#include "zedir_game.h"

namespace
{

using zedirtest::GameRun;

TEST(ZedirDebugOverlay, TheTickTakesTheOverlaysFocusWithoutATester)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(3);
    zedirtest::Builtin("show_debug_overlay", {1});
    EXPECT_EQ(run.Frames(3), 3);
    EXPECT_TRUE(hvl::Truthy(zedirtest::Member("__overlay_focus")));
    EXPECT_FALSE(run.Console().Has("Unable to get variable")) << run.Console().Text();
    zedirtest::Builtin("show_debug_overlay", {0});
    EXPECT_EQ(run.Frames(2), 2);
    EXPECT_FALSE(hvl::Truthy(zedirtest::Member("__overlay_focus")));
}

} // namespace

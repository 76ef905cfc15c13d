// The input library under the debug overlay: while the overlay is shown the
// tick asks the gamepad tester whether it blocks the game's input. These games
// have no overlay builtins, so no tester is made and the global state holds
// no tester state: the tick asks nothing of it, and nothing is raised.
#include <gtest/gtest.h>

#include "platform/input_event.h"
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

// While the overlay holds the input the pointer is not read: it stays where
// it was with no movement; closed again, the next tick reads it.
TEST(ZedirDebugOverlay, ThePointerStaysStillUnderTheOverlay)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Backend().Inject(InputEvent_Motion(40, 30));
    run.Frames(12);
    auto device = [](const char* member) { return hvl::Num(hvl::Index(zedirtest::Member(member), 2)); };
    ASSERT_EQ(device("__pointer_x"), 40);
    zedirtest::Builtin("show_debug_overlay", {1});
    run.Backend().Inject(InputEvent_Motion(90, 70));
    run.Frames(1);
    EXPECT_EQ(device("__pointer_x"), 40);
    EXPECT_EQ(device("__pointer_y"), 30);
    EXPECT_EQ(device("__pointer_dx"), 0);
    EXPECT_FALSE(hvl::Truthy(zedirtest::Member("__pointer_moved")));
    zedirtest::Builtin("show_debug_overlay", {0});
    run.Frames(1);
    EXPECT_EQ(device("__pointer_x"), 90);
    EXPECT_EQ(device("__pointer_dx"), 50);
    EXPECT_TRUE(hvl::Truthy(zedirtest::Member("__pointer_moved")));
}

} // namespace

// The input library in a game: the controller made by the watchdog, the
// system tick before every Step, hotswap to the keyboard, the mouse verbs,
// focus, restart and the watchdog's repairs, frame by frame.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/input_event.h"
#include "zedir/library.h"
#include "zedir/zedir.h"
#include "zedir_game.h"

int g_hotswaps = 0;

// function zedir_count_hotswap() { hotswaps++; }
HVL_SCRIPT(zedir_count_hotswap)
{
    ++g_hotswaps;
    return result;
}

namespace
{

using zedirtest::GameRun;

constexpr uint32_t kW = 'W';

size_t Count(const std::string& text, const std::string& piece)
{
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

TEST(ZedirGame, TheWatchdogMakesTheControllerAndTheFirstTickRunsInFrameTwo)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(1);
    ASSERT_EQ(zedirtest::g_frames.size(), 1u);
    EXPECT_EQ(run.Last().clock, 0); // frame 1's Step: no controller yet
    EXPECT_EQ(zedirtest::Controllers(), 1);
    run.Frames(1);
    EXPECT_EQ(run.Last().clock, 1);
    run.Frames(3);
    EXPECT_EQ(run.Last().clock, 4);
    EXPECT_EQ(zedirtest::Controllers(), 1);
    EXPECT_FALSE(run.Console().Has("Warning! input_controller_object")) << run.Console().Text();
    EXPECT_FALSE(run.Console().Has("Warning! Please consider"));
}

// W goes down in frame f: the hotswap step of frame f gives player 0 the
// keyboard after the players were ticked, so "up" reads pressed in f + 1.
TEST(ZedirGame, AKeyHotswapsToTheKeyboardAndItsVerbReadsOneFrameLater)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(3);
    EXPECT_TRUE(zedirtest::Member("__players").Kind() == RV_ARRAY);
    run.Key(kW, true);
    run.Frames(1); // frame f
    EXPECT_EQ(run.Flags("up"), "---");
    EXPECT_TRUE(run.Console().Has("Zedir: Hotswapping on keyboard press"));
    EXPECT_TRUE(run.Console().Has("Setting player 0 profile to \"keyboard_and_mouse\""));
    const std::string expected[] = {"HP-", "H--", "H--"};
    for (const std::string& flags : expected) {
        run.Frames(1);
        EXPECT_EQ(run.Flags("up"), flags) << "clock " << run.Last().clock;
    }
    run.Key(kW, false);
    run.Frames(1);
    EXPECT_EQ(run.Flags("up"), "--R");
    run.Frames(1);
    EXPECT_EQ(run.Flags("up"), "---");
}

// Mouse buttons 1, 3 and 2 drive shoot, charge and blast; Enter drives both
// action and select.
TEST(ZedirGame, MouseButtonsAndEnterDriveTheirVerbs)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(3);
    run.Button(1, true); // hotswaps to the keyboard-and-mouse source
    run.Frames(1);
    EXPECT_TRUE(run.Console().Has("Zedir: Hotswapping on mouse button press"));
    run.Frames(1);
    EXPECT_EQ(run.Flags("shoot"), "HP-");
    run.Button(1, false);
    run.Frames(1);
    EXPECT_EQ(run.Flags("shoot"), "--R");
    struct Case {
        int button;
        const char* verb;
    };
    for (const Case c : {Case{1, "shoot"}, Case{3, "charge"}, Case{2, "blast"}}) {
        run.Button(c.button, true);
        run.Frames(1);
        for (const char* verb : {"shoot", "charge", "blast"})
            EXPECT_EQ(run.Flags(verb), std::string(verb) == c.verb ? "HP-" : "---")
                << c.button << " " << verb;
        run.Button(c.button, false);
        run.Frames(1);
        EXPECT_EQ(run.Flags(c.verb), "--R");
    }
    run.Key(hvl::vk_enter, true);
    run.Frames(1);
    EXPECT_EQ(run.Flags("action"), "HP-");
    EXPECT_EQ(run.Flags("select"), "HP-");
    run.Key(hvl::vk_enter, false);
    run.Frames(1);
    EXPECT_EQ(run.Flags("action"), "--R");
    EXPECT_EQ(run.Flags("select"), "--R");
}

// Without focus every verb reads 0; a key brings focus back, and a mouse
// button that brought it back is blocked until every button is let go.
TEST(ZedirGame, FocusLossBlanksEveryVerbAndTheMouseWaitsForItsRelease)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(3);
    run.Key(kW, true);
    run.Frames(2);
    EXPECT_EQ(run.Flags("up"), "HP-");
    auto loseFocus = [&run] {
        // Deactivated (the pause event too); lost again while the backend
        // still reports no focus, the event comes on its own.
        if (run.Backend().HasFocus()) run.Backend().SetFocus(false);
        else run.Backend().Inject(InputEvent_Focus(false));
        run.Frames(1);
    };
    loseFocus();
    EXPECT_FALSE(hvl::Truthy(zedirtest::Member("__window_focus")));
    for (int32_t i = 0; i < 3; ++i) {
        run.Frames(1);
        EXPECT_FALSE(hvl::Truthy(zedirtest::Member("__game_input_allowed")));
        for (const std::string& verb : zedirtest::g_probed)
            EXPECT_EQ(run.Last().verbs.at(verb)[0], '-') << verb;
    }
    // A mouse button brings focus back and stays blocked until it is let go.
    run.Button(1, true);
    run.Frames(1);
    EXPECT_TRUE(hvl::Truthy(zedirtest::Member("__window_focus")));
    EXPECT_TRUE(hvl::Truthy(zedirtest::Member("__window_focus_block_mouse")));
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(run.Flags("shoot"), "---");
        run.Frames(1);
    }
    run.Button(1, false);
    run.Frames(1);
    EXPECT_FALSE(hvl::Truthy(zedirtest::Member("__window_focus_block_mouse")));
    run.Button(1, true);
    run.Frames(1);
    EXPECT_EQ(run.Flags("shoot"), "HP-");
    run.Button(1, false);
    // A key brings focus back in the tick that sees it.
    loseFocus();
    run.Frames(2);
    EXPECT_FALSE(hvl::Truthy(zedirtest::Member("__window_focus")));
    run.Key(kW, true);
    run.Frames(1);
    EXPECT_TRUE(hvl::Truthy(zedirtest::Member("__window_focus")));
    EXPECT_EQ(run.Flags("up"), "HP-");
}

// game_restart: every verb is consumed for the ticks of the next 1000 ms of
// current_time, and afterwards not.
TEST(ZedirGame, AfterARestartEveryVerbIsConsumedForOneSecond)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(3);
    run.Key(kW, true);
    run.Frames(3);
    EXPECT_EQ(run.Flags("up"), "H--");
    run.Key(kW, false);
    run.Frames(1);
    zedirtest::Builtin("game_restart");
    run.Frames(1);
    const double restart = hvl::Num(zedirtest::Member("__restart_time"));
    // W tapped every other frame: no press counts until 1000 ms have passed.
    bool pressedAfter = false;
    for (int32_t i = 0; i < 100 && !pressedAfter; ++i) {
        run.Key(kW, i % 2 == 0);
        run.Frames(1);
        const double since = hvl::Num(zedirtest::Member("__current_time")) - restart;
        const std::string flags = run.Flags("up");
        if (since < 1000)
            EXPECT_EQ(flags, "---") << "at " << since << " ms";
        else if (flags[1] == 'P')
            pressedAfter = true;
    }
    EXPECT_TRUE(pressedAfter);
    EXPECT_TRUE(
        run.Console().Has("Warning! Please consider an alternative method to reset game state: avoid using "
                          "\"game_restart()\""));
    EXPECT_EQ(zedirtest::Controllers(), 1);
}

// The watchdog: a destroyed controller comes back the next frame, a
// deactivated one is activated again, a duplicate raises the library error.
TEST(ZedirGame, TheWatchdogRepairsTheController)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(2);
    zedirtest::Builtin("instance_destroy", {zedirtest::OBJ_CONTROLLER});
    run.Frames(1);
    EXPECT_TRUE(run.Console().Has("Warning! input_controller_object has been destroyed. Please ensure that "
                                  "input_controller_object is never destroyed"));
    EXPECT_EQ(zedirtest::Controllers(), 1);

    zedirtest::g_probeAction = [](CInstance*) {
        zedirtest::Builtin("instance_deactivate_object", {zedirtest::OBJ_CONTROLLER});
    };
    run.Frames(2);
    EXPECT_TRUE(run.Console().Has("Warning! input_controller_object has been deactivated. Please ensure that "
                                  "input_controller_object is never deactivated. You may need to use "
                                  "instance_activate_object(input_controller_object)"));
    EXPECT_EQ(Count(run.Console().Text(), "has been destroyed"), 1u); // reactivated, not made again
    EXPECT_EQ(zedirtest::Controllers(), 1);

    // A second controller made by the game raises the library error in its
    // Create event, which ends the game through the runtime's error path.
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // the game runs threads: the child starts afresh
    EXPECT_EXIT(zedirtest::Builtin("instance_create_depth", {0, 0, 0, zedirtest::OBJ_CONTROLLER}),
                ::testing::ExitedWithCode(1), ""); // (the game's console takes the report)
}

// A room that also places the controller: the watchdog puts its depth right.
TEST(ZedirGame, APlacedControllerIsKeptAndItsDepthPutRight)
{
    GameRun run;
    ASSERT_TRUE(run.Start(true));
    run.Frames(2);
    EXPECT_EQ(zedirtest::Controllers(), 1);
    EXPECT_TRUE(
        run.Console().Has("Warning! input_controller_object depth has been changed (expected 16001, got 0)\n"
                          "Please ensure that input_controller_object is never manually created and depth is "
                          "not manually set"));
    EXPECT_FALSE(run.Console().Has("has been destroyed"));
}

// The hotswap callback: a script id runs through script_exists and
// script_execute after player 0 moved; a value of another kind is refused.
TEST(ZedirGame, TheHotswapCallbackRunsAfterTheMove)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(2);
    g_hotswaps = 0;
    CInstance* g = zedirtest::GlobalSelf();
    hvl::Call(hvl_Script_input_hotswap_params_set, g, g, hvl::Value(HVL_SCRIPT_ID(zedir_count_hotswap)));
    EXPECT_EQ(
        hvl::Num(hvl::GetOn(hvl::Call(hvl_Script_input_hotswap_params_get, g, g), HVL_VAR("__callback"))),
        HVL_SCRIPT_ID(zedir_count_hotswap));
    run.Key(kW, true);
    run.Frames(1);
    EXPECT_EQ(g_hotswaps, 1);
    std::string error;
    try {
        hvl::Call(hvl_Script_input_hotswap_params_set, g, g, HVL_STR("not a callback"));
    } catch (const VVHVLException& e) {
        error = e.Message();
    }
    EXPECT_EQ(error, "Zedir 7.0.1:\nHotswap callback must be a function, a script, or <undefined>\n ");
    hvl::Call(hvl_Script_input_hotswap_params_set, g, g, hvl::Undefined());
    EXPECT_TRUE(hvl::IsUndefined(zedirtest::Member("__hotswap_callback")));
}

// Player 0's last input holds it on its source for the hotswap delay only when
// it is a recorded time (0 or more); a time below 0 never holds it. A callback
// that no longer names a script raises the library error after the move.
TEST(ZedirGame, TheHotswapDelayCountsOnlyARecordedInput)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(3);
    CInstance* g = zedirtest::GlobalSelf();
    hvl::Call(hvl_Script_input_source_mode_set, g, g, 0); // the frames' own hotswap off
    run.Key(kW, true);
    run.Frames(1);
    const hvl::Value global = zedirtest::Global();
    const hvl::Value player = hvl::Index(zedirtest::Member("__players"), 0);
    const std::string moved = "Zedir: Hotswapping on keyboard press";
    struct Case {
        double last, now;
        bool moves;
    } cases[] = {{0, 33, false}, {0, 34, true}, {10, 20, false}, {-5, 10, true}, {-INFINITY, 0, true}};
    for (const Case& c : cases) {
        hvl::Call(hvl_Script_input_source_clear, g, g, 0);
        hvl::SetOn(player, HVL_VAR("__last_input_time"), c.last);
        hvl::SetOn(global, HVL_VAR("__current_time"), c.now);
        const size_t before = Count(run.Console().Text(), moved);
        hvl::Call(hvl_Script___input_hotswap_tick, g, g);
        EXPECT_EQ(Count(run.Console().Text(), moved), before + (c.moves ? 1 : 0)) << c.last << " " << c.now;
    }
    hvl::Call(hvl_Script_input_source_clear, g, g, 0);
    hvl::SetOn(player, HVL_VAR("__last_input_time"), -INFINITY);
    hvl::SetOn(global, HVL_VAR("__hotswap_callback"), 123456.0);
    EXPECT_EQ(zedirtest::RaisedMessage([&] { hvl::Call(hvl_Script___input_hotswap_tick, g, g); }),
              "Zedir 7.0.1:\nHotswap callback set to an illegal value (typeof=number)");
    EXPECT_TRUE(hvl::Truthy(hvl::Call(hvl_Script_input_source_using, g, g, zedirtest::Member("__source_keyboard"))));
}

// The two focus queries; the deprecated one warns once per run.
TEST(ZedirGame, FocusQueriesAndTheDeprecationWarningOnce)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(2);
    CInstance* g = zedirtest::GlobalSelf();
    EXPECT_TRUE(hvl::Truthy(hvl::Call(hvl_Script_input_game_has_focus, g, g)));
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(hvl::Truthy(hvl::Call(hvl_Script_input_window_has_focus, g, g)));
    EXPECT_EQ(Count(run.Console().Text(), "Warning! input_window_has_focus() has been deprecated. Please use "
                                          "input_game_has_focus()"),
              1u);
    EXPECT_EQ(hvl::Num(hvl::Call(hvl_Script___input_get_time, g, g)), 1);
    EXPECT_EQ(hvl::Num(hvl::Call(hvl_Script___input_get_previous_time, g, g)), 0);
}

} // namespace

namespace
{

// Alt held while Space goes down: the tick lets go of Alt, Space and both
// Alts in that frame; Alt alone or Space alone stays held.
TEST(ZedirGame, AltWithSpaceIsReleasedAndEachAloneIsNot)
{
    struct Row {
        const char* what;
        bool alt, space;
        bool altHeld, spaceHeld; // in the frame after Space went down
    } rows[] = {
        {"alt and space", true, true, false, false},
        {"alt alone", true, false, true, false},
        {"space alone", false, true, false, true},
    };
    for (const Row& r : rows) {
        GameRun run;
        ASSERT_TRUE(run.Start());
        run.Frames(3);
        if (r.alt) run.Key(hvl::vk_alt, true);
        run.Frames(1);
        if (r.space) run.Key(hvl::vk_space, true);
        run.Frames(2); // the releases reach the keyboard's state with the next frame's input
        EXPECT_EQ(hvl::Truthy(zedirtest::Builtin("keyboard_check", {double(hvl::vk_alt)})), r.altHeld) << r.what;
        EXPECT_EQ(hvl::Truthy(zedirtest::Builtin("keyboard_check", {double(hvl::vk_space)})), r.spaceHeld) << r.what;
    }
}

} // namespace

namespace
{

// Game input lost: the tick shows the on-screen keyboard once; back: hides it.
TEST(ZedirGame, TheVirtualKeyboardFollowsGameInputOnItsFlips)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(3);
    auto shown = [] { return hvl::Truthy(zedirtest::Builtin("keyboard_virtual_status")); };
    zedirtest::Builtin("keyboard_virtual_hide"); // a known state (the runtime starts with it shown)
    run.Frames(1);
    EXPECT_FALSE(shown()); // no flip, no call
    run.Backend().SetFocus(false);
    run.Frames(1);
    ASSERT_FALSE(hvl::Truthy(zedirtest::Member("__game_input_allowed")));
    EXPECT_TRUE(shown());
    zedirtest::Builtin("keyboard_virtual_hide"); // the library's flip only: the next unfocused tick leaves it
    run.Frames(1);
    EXPECT_FALSE(shown());
    zedirtest::Builtin("keyboard_virtual_show", {0, 0, 0, 0});
    run.Backend().SetFocus(true);
    run.Key(kW, true);
    run.Frames(1);
    ASSERT_TRUE(hvl::Truthy(zedirtest::Member("__game_input_allowed")));
    EXPECT_FALSE(shown());
}

} // namespace

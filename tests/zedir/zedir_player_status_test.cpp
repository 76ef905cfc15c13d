// A player's status and the source queries in the 1-player game: active,
// ghost, connected and disconnected players frame by frame, the status
// report, which players use a source, and which source shows input.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "zedir/library.h"
#include "zedir/zedir.h"
#include "zedir_game.h"

namespace zedir_player_status
{

using zedirtest::GameRun;
using zedirtest::GlobalSelf;
using zedirtest::Member;
using zedirtest::Raised;

hvl::Value Call(ScriptFunction fn, std::initializer_list<hvl::Value> args = {})
{
    std::vector<hvl::Value> v(args);
    CInstance* g = GlobalSelf();
    switch (v.size()) {
    case 0: return hvl::Call(fn, g, g);
    case 1: return hvl::Call(fn, g, g, v[0]);
    case 2: return hvl::Call(fn, g, g, v[0], v[1]);
    case 3: return hvl::Call(fn, g, g, v[0], v[1], v[2]);
    default: return hvl::Call(fn, g, g, v[0], v[1], v[2], v[3]);
    }
}
bool True(ScriptFunction fn, std::initializer_list<hvl::Value> args = {})
{
    return hvl::Truthy(Call(fn, args));
}
hvl::Value Player0()
{
    return hvl::Index(Member("__players"), 0);
}
int32_t SourceCount()
{
    return hvl::Length(hvl::GetOn(Player0(), HVL_VAR("__source_array")));
}
// The status report as "players new-connections new-disconnections changed".
std::string Status()
{
    const hvl::Value s = Call(hvl_Script_input_players_get_status);
    return zedirtest::Describe(hvl::GetOn(s, HVL_VAR("__players"))) + " " +
           zedirtest::Describe(hvl::GetOn(s, HVL_VAR("__new_connections"))) + " " +
           zedirtest::Describe(hvl::GetOn(s, HVL_VAR("__new_disconnections"))) + " " +
           (hvl::Truthy(hvl::GetOn(s, HVL_VAR("__any_changed"))) ? "changed" : "same");
}

// A game in the manual source mode, past its first frames.
void Start(GameRun& run)
{
    ASSERT_TRUE(run.Start());
    run.Frames(3);
    Call(hvl_Script_input_source_mode_set, {0});
}

TEST(ZedirPlayerStatus, ConnectionsGhostsAndDisconnectionsFrameByFrame)
{
    GameRun run;
    Start(run);
    const hvl::Value keyboard = Member("__source_keyboard");
    EXPECT_FALSE(True(hvl_Script_input_player_connected));
    Call(hvl_Script_input_source_set, {keyboard});
    run.Frames(1);
    EXPECT_EQ(Status(), "[1] [0] [] changed");
    run.Frames(1);
    EXPECT_EQ(Status(), "[2] [] [] same");
    EXPECT_TRUE(True(hvl_Script_input_player_connected));
    EXPECT_EQ(hvl::Num(Call(hvl_Script_input_player_connected_count)), 1);
    // The same array, refilled: the keyboard's user, then nobody for the gamepads.
    const hvl::Value users = Call(hvl_Script_input_players_using_source, {keyboard});
    EXPECT_EQ(zedirtest::Describe(users), "[0]");
    EXPECT_EQ(hvl::Num(Call(hvl_Script_input_players_using_source, {keyboard, true})), 0);
    Call(hvl_Script_input_players_using_source, {hvl::NewArray(Member("__source_gamepad"))});
    EXPECT_EQ(hvl::Length(users), 0);
    // Without touch on this platform the touch question is asked of the mouse, which is the keyboard.
    EXPECT_TRUE(True(hvl_Script_input_player_using_keyboard));
    EXPECT_TRUE(True(hvl_Script_input_player_using_mouse));
    EXPECT_TRUE(True(hvl_Script_input_player_using_touch));
    EXPECT_FALSE(True(hvl_Script_input_player_using_gamepad));
    // Inactive: the verbs answer nothing while the player keeps its source.
    run.Key('W', true);
    run.Frames(1);
    EXPECT_EQ(run.Flags("up"), "HP-");
    Call(hvl_Script_input_player_active_set, {false});
    run.Frames(1);
    EXPECT_EQ(run.Flags("up"), "---");
    EXPECT_FALSE(True(hvl_Script_input_player_active_get));
    EXPECT_EQ(SourceCount(), 1);
    Call(hvl_Script_input_player_active_set, {true});
    run.Key('W', false);
    // A ghost holds nothing and counts as connected unless told not to.
    Call(hvl_Script_input_player_ghost_set, {true});
    EXPECT_EQ(SourceCount(), 0);
    EXPECT_TRUE(True(hvl_Script_input_player_ghost_get));
    run.Frames(1);
    EXPECT_TRUE(True(hvl_Script_input_player_connected));
    EXPECT_FALSE(True(hvl_Script_input_player_connected, {0, false}));
    EXPECT_EQ(hvl::Num(Call(hvl_Script_input_player_connected_count, {false})), 0);
    EXPECT_EQ(Status(), "[2] [] [] same");
    // Made a ghost again: the source added since stays.
    Call(hvl_Script_input_source_add, {keyboard});
    Call(hvl_Script_input_player_ghost_set, {true, hvl::all});
    EXPECT_EQ(SourceCount(), 1);
    Call(hvl_Script_input_player_ghost_set, {false});
    // Disconnected: -1 in the next frame, 0 after.
    Call(hvl_Script_input_player_disconnect);
    EXPECT_EQ(SourceCount(), 0);
    run.Frames(1);
    EXPECT_EQ(Status(), "[-1] [] [0] changed");
    run.Frames(1);
    EXPECT_EQ(Status(), "[0] [] [] same");
    EXPECT_TRUE(hvl::IsUndefined(Call(hvl_Script_input_players_using_source, {keyboard, true})));
}

TEST(ZedirPlayerStatus, PlayerAndSourceArgumentsAreChecked)
{
    GameRun run;
    Start(run);
    const hvl::Value keyboard = Member("__source_keyboard");
    const hvl::Value gamepads = Member("__source_gamepad");
    const std::string tooLarge = "Player index too large (1 must be less than 1)\nIncrease INPUT_MAX_PLAYERS";
    struct Refused {
        std::function<void()> call;
        std::string message;
    } refused[] = {
        {[&] { Call(hvl_Script_input_player_disconnect, {1}); }, tooLarge},
        {[&] { Call(hvl_Script_input_source_clear, {-1}); }, "Invalid player index provided (-1)"},
        {[&] { Call(hvl_Script_input_player_active_set, {false, 1}); }, tooLarge},
        {[&] { Call(hvl_Script_input_player_ghost_set, {true, -2}); }, "Invalid player index provided (-2)"},
        {[&] { Call(hvl_Script_input_player_connected, {1}); }, tooLarge},
        {[&] { Call(hvl_Script_input_source_using, {keyboard, 1}); }, tooLarge},
        {[&] { Call(hvl_Script_input_source_get_array, {-3}); }, "Invalid player index provided (-3)"},
        {[&] { Call(hvl_Script_input_source_add, {gamepads}); },
         "Cannot use INPUT_GAMEPAD for a source\nPlease use a specific gamepad e.g. INPUT_GAMEPAD[1]"},
        {[&] { Call(hvl_Script_input_source_add, {hvl::all}); }, "Invalid source provided (-3)"},
        {[&] { Call(hvl_Script_input_source_share, {hvl::String("pad"), hvl::NewArray(0)}); },
         "Invalid source provided (pad)"},
        {[&] { Call(hvl_Script_input_source_share, {keyboard, hvl::NewArray(0, 1)}); }, tooLarge},
        {[&] { Call(hvl_Script_input_player_swap, {-1, 5}); }, "Invalid player index A provided (-1)"},
        {[&] { Call(hvl_Script_input_player_swap, {0, 1}); }, "Player index B too large (1 must be less than 1)"},
    };
    for (const Refused& r : refused) EXPECT_NE(Raised(r.call).find(r.message), std::string::npos) << r.message;
    // The share handled player 0 before the bad index.
    EXPECT_EQ(SourceCount(), 1);
    run.Frames(1);
    EXPECT_NE(Raised([&] { Call(hvl_Script_input_players_using_source, {hvl::NewArray(7, keyboard)}); })
                  .find("Invalid source provided (7)"),
              std::string::npos);
    // The player's own array, which follows its sources.
    const hvl::Value own = Call(hvl_Script_input_source_get_array);
    Call(hvl_Script_input_source_clear, {hvl::all});
    EXPECT_EQ(hvl::Length(own), 0);
    Call(hvl_Script_input_player_swap, {0, 0});
    EXPECT_EQ(hvl::Num(hvl::GetOn(Player0(), HVL_VAR("__index"))), 0);
}

// A pad plugged in a slot, connected and past its first 250 ms.
void Plug(GameRun& run, int slot, uint16_t buttons = 0, int16_t thumbLX = 0)
{
    GamepadState pad;
    pad.connected = true;
    pad.buttons = buttons;
    pad.thumbLX = thumbLX;
    run.Backend().SetGamepad(slot, pad, "Standard Test Pad");
}

std::string Detected()
{
    const hvl::Value source = Call(hvl_Script_input_source_detect_new);
    return hvl::IsUndefined(source) ? "none" : RValue_GetText(hvl::GetOn(source, HVL_VAR("__name")).Ptr());
}

TEST(ZedirPlayerStatus, SourceInputDetectionOverEachDevice)
{
    GameRun run;
    Start(run);
    Plug(run, 0);
    Plug(run, 3);
    run.Frames(30);
    const hvl::Value keyboard = Member("__source_keyboard");
    const hvl::Value pad0 = hvl::Index(Member("__source_gamepad"), 0);
    const hvl::Value pad3 = hvl::Index(Member("__source_gamepad"), 3);
    EXPECT_EQ(Detected(), "none");
    // Two pads pressed in one frame: the higher slot first without Steam Input.
    Plug(run, 0, kPadA);
    Plug(run, 3, kPadA);
    run.Frames(1);
    EXPECT_EQ(Detected(), "gamepad 3");
    // With Steam Input the slots are searched from 0 up.
    hvl::SetOn(zedirtest::Global(), HVL_VAR("__using_steamworks"), true);
    EXPECT_EQ(Detected(), "gamepad 0");
    hvl::SetOn(zedirtest::Global(), HVL_VAR("__using_steamworks"), false);
    EXPECT_TRUE(True(hvl_Script_input_source_detect_input, {hvl::NewArray(hvl::NewArray(pad0))}));
    EXPECT_TRUE(True(hvl_Script_input_source_detect_input, {hvl::all}));
    // A pad held by a player is passed over, unless any source may count.
    Call(hvl_Script_input_source_set, {pad3});
    EXPECT_EQ(Detected(), "gamepad 0");
    EXPECT_FALSE(True(hvl_Script_input_source_detect_input, {pad3}));
    EXPECT_TRUE(True(hvl_Script_input_source_detect_input, {pad3, false}));
    // Held buttons and a thumbstick alone show nothing.
    Plug(run, 0, kPadA, 30000);
    run.Frames(1);
    EXPECT_EQ(Detected(), "none");
    Plug(run, 0);
    Plug(run, 3);
    // A key counts in the frame it goes down; a mouse button while it is held.
    run.Key('W', true);
    run.Frames(1);
    EXPECT_EQ(Detected(), "keyboard and mouse");
    run.Frames(1);
    EXPECT_EQ(Detected(), "none");
    run.Key('W', false);
    run.Button(5, true); // an extra button
    run.Frames(2);
    EXPECT_EQ(Detected(), "keyboard and mouse");
    run.Button(5, false);
    run.Frames(1);
    // An ignored key is not input.
    Call(hvl_Script_input_ignore_key_add, {hvl::String("S")});
    run.Key('S', true);
    run.Frames(1);
    EXPECT_FALSE(True(hvl_Script_input_source_detect_input, {keyboard}));
    run.Key('S', false);
    // Without a keyboard binding in the default profiles keys are no input; mouse buttons still are.
    hvl::SetOn(zedirtest::Global(), HVL_VAR("__any_keyboard_binding_defined"), false);
    run.Key('W', true);
    run.Frames(1);
    EXPECT_EQ(Detected(), "none");
    run.Key('W', false);
    run.Button(5, true);
    run.Frames(1);
    EXPECT_EQ(Detected(), "keyboard and mouse");
    run.Button(5, false);
    run.Frames(1);
    hvl::SetOn(zedirtest::Global(), HVL_VAR("__any_keyboard_binding_defined"), true);
    // No game input: nothing shows input.
    run.Key('W', true);
    run.Frames(1);
    hvl::SetOn(zedirtest::Global(), HVL_VAR("__game_input_allowed"), false);
    EXPECT_FALSE(True(hvl_Script_input_source_detect_input, {hvl::all, false}));
    EXPECT_EQ(Detected(), "none");
    hvl::SetOn(zedirtest::Global(), HVL_VAR("__game_input_allowed"), true);
    EXPECT_EQ(Detected(), "keyboard and mouse");
    // An array that holds itself is refused, not searched for ever.
    hvl::Value loop = hvl::NewArray(0);
    hvl::SetIndex(loop, 0, loop);
    EXPECT_NE(Raised([&] { Call(hvl_Script_input_source_detect_input, {loop}); }).find("Source arrays nest deeper"),
              std::string::npos);
}

// The touch player follows the pointer source (the mouse, which is the
// keyboard here); relinquishing a source nobody holds changes nothing.
TEST(ZedirPlayerStatus, TheTouchPlayerFollowsThePointerSourceAndRelinquishTakesFromItsHolder)
{
    GameRun run;
    Start(run);
    const hvl::Value keyboard = Member("__source_keyboard");
    const hvl::Value pad = hvl::Index(Member("__source_gamepad"), 2);
    EXPECT_TRUE(hvl::IsUndefined(Member("__touch_player")));
    Call(hvl_Script_input_source_set, {keyboard});
    EXPECT_EQ(hvl::Num(hvl::GetOn(Member("__touch_player"), HVL_VAR("__index"))), 0);
    Call(hvl_Script___input_source_relinquish, {pad});
    EXPECT_EQ(SourceCount(), 1);
    Call(hvl_Script___input_source_relinquish, {keyboard});
    EXPECT_EQ(SourceCount(), 0);
    EXPECT_TRUE(hvl::IsUndefined(Member("__touch_player")));
    EXPECT_TRUE(True(hvl_Script_input_source_is_available, {keyboard}));
}

// A source is claimed only when a default profile binds its kind: a pad needs a
// gamepad binding, the keyboard and mouse a key or a mouse binding, touch nothing.
TEST(ZedirPlayerStatus, TheClaimCheckAsksForADefaultBindingOfTheSourcesKind)
{
    GameRun run;
    Start(run);
    const hvl::Value global = zedirtest::Global();
    const hvl::Value keyboard = Member("__source_keyboard");
    const hvl::Value pad = hvl::Index(Member("__source_gamepad"), 2);
    const std::string see = " have been created in a default profile (see __input_config_verbs())";
    struct Row {
        bool keys, mouse, pads;
        std::string keyboardError, padError;
    } rows[] = {
        {true, true, true, "", ""},
        {false, true, true, "", ""},
        {true, false, true, "", ""},
        {false, false, true, "Cannot claim keyboard and mouse, no keyboard or mouse bindings" + see, ""},
        {true, true, false, "", "Cannot claim gamepad 2, no gamepad bindings" + see},
    };
    for (const Row& r : rows) {
        hvl::SetOn(global, HVL_VAR("__any_keyboard_binding_defined"), r.keys);
        hvl::SetOn(global, HVL_VAR("__any_mouse_binding_defined"), r.mouse);
        hvl::SetOn(global, HVL_VAR("__any_gamepad_binding_defined"), r.pads);
        for (ScriptFunction give : {hvl_Script_input_source_set, hvl_Script_input_source_add}) {
            EXPECT_EQ(zedirtest::RaisedMessage([&] { Call(give, {keyboard}); }),
                      r.keyboardError.empty() ? "" : "Zedir 7.0.1:\n" + r.keyboardError);
            EXPECT_EQ(zedirtest::RaisedMessage([&] { Call(give, {pad}); }),
                      r.padError.empty() ? "" : "Zedir 7.0.1:\n" + r.padError);
        }
        EXPECT_EQ(zedirtest::RaisedMessage([&] { Call(hvl_Script_input_source_share, {pad, hvl::NewArray(0)}); }),
                  r.padError.empty() ? "" : "Zedir 7.0.1:\n" + r.padError);
    }
    hvl::SetOn(global, HVL_VAR("__any_keyboard_binding_defined"), false);
    hvl::SetOn(global, HVL_VAR("__any_mouse_binding_defined"), false);
    hvl::SetOn(global, HVL_VAR("__any_gamepad_binding_defined"), false);
    EXPECT_EQ(zedirtest::RaisedMessage([&] { Call(hvl_Script_input_source_set, {Member("__source_touch")}); }), "");
}

// An exclusive add takes the source from every player first, the adding one
// too: a source the player held moves to the end of its list. Without
// exclusivity a held source stays where it is.
TEST(ZedirPlayerStatus, AnExclusiveAddOfAHeldSourceMovesItToTheEnd)
{
    GameRun run;
    Start(run);
    const hvl::Value keyboard = Member("__source_keyboard");
    const hvl::Value pad = hvl::Index(Member("__source_gamepad"), 0);
    auto order = [] {
        const hvl::Value sources = Call(hvl_Script_input_source_get_array);
        std::string names;
        for (int32_t i = 0; i < hvl::Length(sources); ++i)
            names += (i ? "," : "") + std::string(RValue_GetText(hvl::GetOn(hvl::Index(sources, i), HVL_VAR("__name")).Ptr()));
        return names;
    };
    Call(hvl_Script_input_source_set, {keyboard});
    Call(hvl_Script_input_source_add, {pad});
    EXPECT_EQ(order(), "keyboard and mouse,gamepad 0");
    Call(hvl_Script_input_source_add, {keyboard, 0, false});
    EXPECT_EQ(order(), "keyboard and mouse,gamepad 0");
    Call(hvl_Script_input_source_add, {keyboard});
    EXPECT_EQ(order(), "gamepad 0,keyboard and mouse");
}

// The source mode: the mode left is kept as the previous one, unchanged
// modes trace nothing, and a mode outside the five is stored all the same.
TEST(ZedirPlayerStatus, SourceModeChangesKeepThePreviousMode)
{
    GameRun run;
    Start(run); // manual mode 0, entered from hotswap 2
    EXPECT_EQ(hvl::Num(Member("__previous_source_mode")), zedir::kModeHotswap);
    Call(hvl_Script_input_source_mode_set, {0});
    EXPECT_EQ(hvl::Num(Member("__previous_source_mode")), zedir::kModeHotswap);
    Call(hvl_Script_input_join_params_set, {1, 1, hvl::String("back"), hvl::Undefined()});
    Call(hvl_Script_input_source_mode_set, {zedir::kModeJoin});
    EXPECT_TRUE(run.Console().Has("Zedir: Storing previous source mode (0)\n"));
    Call(hvl_Script_input_source_mode_set, {7});
    EXPECT_EQ(hvl::Num(Call(hvl_Script_input_source_mode_get)), 7);
    EXPECT_EQ(hvl::Num(Member("__previous_source_mode")), zedir::kModeJoin);
    run.Frames(2); // neither the join nor the hotswap step runs
    // Mixed: player 0 holds every allowed source and keeps its profile.
    Call(hvl_Script_input_source_mode_set, {zedir::kModeMixed});
    EXPECT_EQ(SourceCount(), 13);
    EXPECT_TRUE(hvl::IsUndefined(Call(hvl_Script_input_profile_get)));
}

} // namespace zedir_player_status

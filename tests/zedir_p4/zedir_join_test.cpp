// The 4-player variant's sources and joining: which sources each player
// holds, frame by frame, under each source mode with a keyboard and two pads;
// pads joining players 0 to 3, leaving, the minimum-player abort and the
// drop-down of a player above a free slot.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "zedir/library.h"
#include "zedir/zedir.h"
#include "zedir_game.h"

int g_joinAborts = 0;

// function zedir_join_aborted() { aborts++; }
HVL_SCRIPT(zedir_join_aborted)
{
    ++g_joinAborts;
    return result;
}

namespace
{

using zedirtest::GameRun;
using zedirtest::GlobalSelf;
using zedirtest::Member;

hvl::Value Player(int32_t i)
{
    return hvl::Index(Member("__players"), i);
}

// Each player's sources: "k" keyboard and mouse, "t" touch, "p<slot>" a pad;
// players separated by " | ", "-" for none.
std::string Holdings()
{
    std::string text;
    for (int32_t p = 0; p < 4; ++p) {
        const hvl::Value sources = hvl::GetOn(Player(p), HVL_VAR("__source_array"));
        std::string own;
        for (int32_t i = 0; i < hvl::Length(sources); ++i) {
            const hvl::Value source = hvl::Index(sources, i);
            const int32_t kind = hvl::Int(hvl::GetOn(source, HVL_VAR("__source")));
            if (!own.empty()) own += ",";
            own += kind == 2 ? "p" + std::to_string(hvl::Int(hvl::GetOn(source, HVL_VAR("__gamepad"))))
                             : kind == 3 ? "t" : "k";
        }
        text += (p ? " | " : "") + (own.empty() ? std::string("-") : own);
    }
    return text;
}

std::string ProfileOf(int32_t p)
{
    const hvl::Value name = hvl::GetOn(Player(p), HVL_VAR("__profile_name"));
    return hvl::KindOf(name) == RV_STRING ? RValue_GetText(name.Ptr()) : "undefined";
}

hvl::Value Call(ScriptFunction fn, std::initializer_list<hvl::Value> args = {})
{
    std::vector<hvl::Value> values(args);
    CInstance* g = GlobalSelf();
    switch (values.size()) {
    case 0: return hvl::Call(fn, g, g);
    case 1: return hvl::Call(fn, g, g, values[0]);
    case 2: return hvl::Call(fn, g, g, values[0], values[1]);
    case 3: return hvl::Call(fn, g, g, values[0], values[1], values[2]);
    case 4: return hvl::Call(fn, g, g, values[0], values[1], values[2], values[3]);
    default: return hvl::Call(fn, g, g, values[0], values[1], values[2], values[3], values[4]);
    }
}

hvl::Value Pad(int32_t slot)
{
    return hvl::Index(Member("__source_gamepad"), slot);
}

// A game with standard pads in the given slots, connected and settled.
struct PadGame {
    GameRun run;
    explicit PadGame(int pads)
    {
        EXPECT_TRUE(run.Start());
        // Pads connect after the library's first ten ticks and read their
        // entries 250 ms after connecting.
        for (int slot = 0; slot < pads; ++slot) Press(slot, 0);
        run.Frames(32);
    }
    void Press(int slot, uint16_t buttons)
    {
        GamepadState pad;
        pad.connected = true;
        pad.buttons = buttons;
        run.Backend().SetGamepad(slot, pad, "Standard Test Pad");
    }
    // A press of the pad's buttons held for two frames (the pad reads the
    // backend a frame late), then released.
    void Tap(int slot, uint16_t buttons)
    {
        Press(slot, buttons);
        run.Frames(2);
        Press(slot, 0);
        run.Frames(3);
    }
    // A key pressed and released; the pause lets the hotswap delay pass.
    void TapKey(uint32_t vk)
    {
        run.Key(vk, true);
        run.Frames(1);
        run.Key(vk, false);
        run.Frames(3);
    }
};

struct ModeCase {
    int mode;
    const char* afterEntering;
    const char* afterKey;
    const char* afterPad0;
    const char* afterPad1;
    const char* profile0; // player 0's profile at the end
};

constexpr const char* kAllSources = "k,p0,p1,p2,p3,p4,p5,p6,p7,p8,p9,p10,p11 | - | - | -";

TEST(ZedirFourPlayersSources, EachSourceModeAssignsTheKeyboardAndTwoPadsFrameByFrame)
{
    const ModeCase cases[] = {
        {0, "- | - | - | -", "- | - | - | -", "- | - | - | -", "- | - | - | -", "undefined"},
        {1, "- | - | - | -", "k | - | - | -", "k | p0 | - | -", "k | p0 | p1 | -", "keyboard_and_mouse"},
        {2, "- | - | - | -", "k | - | - | -", "p0 | - | - | -", "p1 | - | - | -", "gamepad"},
        {3, kAllSources, kAllSources, kAllSources, kAllSources, "undefined"},
        {4, kAllSources, kAllSources, kAllSources, kAllSources, "undefined"},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.mode);
        PadGame game(2);
        if (c.mode == 1) Call(hvl_Script_input_join_params_set, {1, 4, hvl::String("back"), hvl::Undefined()});
        Call(hvl_Script_input_source_mode_set, {c.mode});
        game.run.Frames(1);
        EXPECT_EQ(Holdings(), c.afterEntering);
        game.TapKey('W');
        EXPECT_EQ(Holdings(), c.afterKey);
        game.Tap(0, kPadA);
        EXPECT_EQ(Holdings(), c.afterPad0);
        game.Tap(1, kPadA);
        EXPECT_EQ(Holdings(), c.afterPad1);
        EXPECT_EQ(ProfileOf(0), c.profile0);
        EXPECT_EQ(hvl::Num(Call(hvl_Script_input_source_mode_get)), c.mode);
    }
}

TEST(ZedirFourPlayersSources, ShareClearAndExclusiveSetMoveSourcesAndTheAutomaticProfileFollows)
{
    PadGame game(2);
    Call(hvl_Script_input_source_mode_set, {0});
    const hvl::Value keyboard = Member("__source_keyboard");
    // Shared: each listed player holds the keyboard alone.
    Call(hvl_Script_input_source_share, {keyboard, hvl::NewArray(0, 2)});
    EXPECT_EQ(Holdings(), "k | - | k | -");
    EXPECT_EQ(ProfileOf(2), "keyboard_and_mouse");
    // Added without exclusivity: player 2 keeps the keyboard and gains pad 0.
    Call(hvl_Script_input_source_add, {Pad(0), 2, false});
    EXPECT_EQ(Holdings(), "k | - | k,p0 | -");
    EXPECT_EQ(ProfileOf(2), "keyboard_and_mouse"); // an add chooses no profile
    Call(hvl_Script_input_source_set, {Pad(1), 2, true, false});
    EXPECT_EQ(Holdings(), "k | - | p1 | -");
    EXPECT_EQ(ProfileOf(2), "gamepad");
    // An exclusive set takes the source from its holder.
    Call(hvl_Script_input_source_set, {Pad(1), 3});
    EXPECT_EQ(Holdings(), "k | - | - | p1");
    EXPECT_TRUE(hvl::Truthy(Call(hvl_Script_input_source_using, {Pad(1), 3})));
    EXPECT_TRUE(hvl::Truthy(Call(hvl_Script_input_source_using, {Member("__source_gamepad"), 3})));
    EXPECT_FALSE(hvl::Truthy(Call(hvl_Script_input_source_is_available, {Member("__source_gamepad")})));
    EXPECT_TRUE(hvl::Truthy(Call(hvl_Script_input_source_is_available, {Pad(0)})));
    // Two sources: the automatic profile is "mixed"; the multidevice mode gives player 0 "multidevice".
    CInstance* g = GlobalSelf();
    for (int32_t p : {0, 3}) {
        hvl::CallMember(g, g, Player(p), HVL_VAR("__profile_ensure"), HVL_STR("mixed"));
        hvl::CallMember(g, g, Player(p), HVL_VAR("__profile_ensure"), HVL_STR("multidevice"));
    }
    Call(hvl_Script_input_source_share, {Pad(0), hvl::NewArray(3)});
    Call(hvl_Script_input_source_add, {Pad(1), 3});
    hvl::CallMember(g, g, Player(3), HVL_VAR("__profile_set_auto"));
    EXPECT_EQ(Holdings(), "k | - | - | p0,p1");
    EXPECT_EQ(ProfileOf(3), "mixed");
    Call(hvl_Script_input_source_mode_set, {zedir::kModeMultidevice});
    hvl::CallMember(g, g, Player(0), HVL_VAR("__profile_set_auto"));
    EXPECT_EQ(ProfileOf(0), "multidevice");
    EXPECT_EQ(Holdings(), kAllSources);
    Call(hvl_Script_input_source_clear, {hvl::all});
    EXPECT_EQ(Holdings(), "- | - | - | -");
    Call(hvl_Script_input_source_share, {keyboard, 0});
    EXPECT_EQ(Holdings(), "- | - | - | -"); // not an array: given to nobody
}

} // namespace

namespace
{

size_t Count(const std::string& text, const std::string& piece)
{
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

std::string JoinParams()
{
    return zedirtest::Describe(Call(hvl_Script_input_join_params_get));
}

TEST(ZedirFourPlayersJoin, PadsJoinInTurnALeaverDropsTheOthersDownAndFreesTheSlot)
{
    PadGame game(4);
    Call(hvl_Script_input_join_params_set, {1, 4, hvl::String("back"), hvl::Undefined()});
    Call(hvl_Script_input_source_mode_set, {zedir::kModeJoin});
    EXPECT_FALSE(hvl::Truthy(Call(hvl_Script_input_join_is_finished)));
    const char* joined[] = {"p0 | - | - | -", "p0 | p1 | - | -", "p0 | p1 | p2 | -", "p0 | p1 | p2 | p3"};
    for (int slot = 0; slot < 4; ++slot) {
        game.Tap(slot, kPadA);
        EXPECT_EQ(Holdings(), joined[slot]) << slot;
        EXPECT_TRUE(game.run.Console().Has("Zedir: Assignment: Player " + std::to_string(slot) + " joined\n"));
        EXPECT_EQ(ProfileOf(slot), "gamepad");
    }
    EXPECT_TRUE(hvl::Truthy(Call(hvl_Script_input_join_is_finished)));
    // The press that joined is consumed: it neither leaves nor reaches the game.
    game.Tap(1, kPadB);
    EXPECT_TRUE(game.run.Console().Has("Zedir: Assignment: Player 1 left\n"));
    // Players 2 and 3 dropped into the free slot, each with its index.
    EXPECT_EQ(Holdings(), "p0 | p2 | p3 | -");
    for (int32_t p = 0; p < 4; ++p) EXPECT_EQ(hvl::Num(hvl::GetOn(Player(p), HVL_VAR("__index"))), p);
    // The last slot is free again: the left pad joins into it.
    game.Tap(1, kPadA);
    EXPECT_EQ(Holdings(), "p0 | p2 | p3 | p1");
}

TEST(ZedirFourPlayersJoin, WithoutDropDownTheSlotStaysFreeForTheNextDevice)
{
    PadGame game(2);
    Call(hvl_Script_input_join_params_set, {1, 3, hvl::String("back"), hvl::Undefined(), false});
    Call(hvl_Script_input_source_mode_set, {zedir::kModeJoin});
    game.Tap(0, kPadA);
    game.Tap(1, kPadA);
    game.Tap(0, kPadB);
    EXPECT_EQ(Holdings(), "- | p1 | - | -");
    game.TapKey('W');
    EXPECT_EQ(Holdings(), "k | p1 | - | -");
    EXPECT_EQ(ProfileOf(0), "keyboard_and_mouse");
}

TEST(ZedirFourPlayersJoin, TheLeaveVerbAsFirstPressBelowTheMinimumAbortsAndRestoresTheMode)
{
    g_joinAborts = 0;
    PadGame game(2);
    Call(hvl_Script_input_join_params_set,
         {2, 4, hvl::String("back"), hvl::Value(HVL_SCRIPT_ID(zedir_join_aborted))});
    Call(hvl_Script_input_source_mode_set, {zedir::kModeJoin});
    game.Tap(0, kPadB);
    const std::string& log = game.run.Console().Text();
    EXPECT_EQ(Count(log, "Zedir: Assignment: Player 0 aborted source assignment\n"), 1u) << log;
    EXPECT_FALSE(game.run.Console().Has("Assignment: Player 0 joined"));
    EXPECT_TRUE(game.run.Console().Has("Zedir: Assignment: Restoring source mode 2\n"));
    EXPECT_EQ(g_joinAborts, 1);
    EXPECT_EQ(hvl::Num(Call(hvl_Script_input_source_mode_get)), zedir::kModeHotswap);
    EXPECT_EQ(hvl::Num(Member("__previous_source_mode")), zedir::kModeHotswap);
    // The player keeps the pad it was given.
    EXPECT_EQ(Holdings(), "p0 | - | - | -");
}

// With a minimum of one nobody aborts: a pad whose first press is the leave
// verb joins, and the press, consumed, does not make it leave in that frame.
// The join is finished only between the minimum and the maximum.
TEST(ZedirFourPlayersJoin, AFirstPressOfTheLeaveVerbJoinsWhenOnePlayerIsEnough)
{
    g_joinAborts = 0;
    PadGame game(2);
    Call(hvl_Script_input_join_params_set,
         {1, 4, hvl::String("back"), hvl::Value(HVL_SCRIPT_ID(zedir_join_aborted))});
    Call(hvl_Script_input_source_mode_set, {zedir::kModeJoin});
    game.Tap(0, kPadB);
    EXPECT_EQ(Holdings(), "p0 | - | - | -");
    EXPECT_TRUE(game.run.Console().Has("Zedir: Assignment: Player 0 joined\n"));
    EXPECT_FALSE(game.run.Console().Has("Assignment: Player 0 left"));
    EXPECT_EQ(g_joinAborts, 0);
    EXPECT_TRUE(hvl::Truthy(Call(hvl_Script_input_join_is_finished)));
    game.Tap(1, kPadA);
    EXPECT_EQ(Holdings(), "p0 | p1 | - | -");
    Call(hvl_Script_input_join_params_set, {1, 1, hvl::String("back"), hvl::Undefined()});
    EXPECT_FALSE(hvl::Truthy(Call(hvl_Script_input_join_is_finished)));
    Call(hvl_Script_input_join_params_set, {3, 4, hvl::String("back"), hvl::Undefined()});
    EXPECT_FALSE(hvl::Truthy(Call(hvl_Script_input_join_is_finished)));
}

// Slots at and above the maximum hold no sources while the join mode runs.
TEST(ZedirFourPlayersJoin, PlayersAboveTheMaximumLoseTheirSources)
{
    PadGame game(2);
    Call(hvl_Script_input_source_mode_set, {0});
    Call(hvl_Script_input_source_set, {Pad(0), 1});
    Call(hvl_Script_input_source_set, {Pad(1), 3});
    EXPECT_EQ(Holdings(), "- | p0 | - | p1");
    Call(hvl_Script_input_join_params_set, {1, 2, hvl::String("back"), hvl::Undefined()});
    Call(hvl_Script_input_source_mode_set, {zedir::kModeJoin});
    game.run.Frames(1);
    EXPECT_EQ(Holdings(), "p0 | - | - | -"); // dropped into slot 0, slot 3 cleared
}

TEST(ZedirFourPlayersJoin, TheParametersAreCheckedWholeAndALeaveVerbMustExist)
{
    PadGame game(0);
    const std::string before = JoinParams();
    EXPECT_EQ(before, "{__abort_callback: __drop_down: __leave_verb:cancel __max_players:4 __min_players:1}");
    const hvl::Value none = hvl::Undefined();
    const hvl::Value back = hvl::String("back");
    struct Refused {
        std::function<void()> call;
        const char* message;
    } refused[] = {
        {[&] { Call(hvl_Script_input_join_params_set, {1, 0, back, none}); }, "Invalid maximum player count provided (0)"},
        {[&] { Call(hvl_Script_input_join_params_set, {1, 5, back, none}); },
         "Maximum player count too large (5 must not be greater than 4)\nIncrease INPUT_MAX_PLAYERS"},
        {[&] { Call(hvl_Script_input_join_params_set, {0, 2, back, none}); }, "Invalid minimum player count provided (0)"},
        {[&] { Call(hvl_Script_input_join_params_set, {3, 2, back, none}); },
         "Minimum player count larger than maximum (3 must be less than 2)"},
        {[&] { Call(hvl_Script_input_join_params_set, {hvl::String("two"), 2, back, none}); },
         "Minimum player count must be a number"},
        {[&] { Call(hvl_Script_input_join_params_set, {1, 2, 5, none}); },
         "Multiplayer leave verb must be a string or <undefined>"},
        {[&] { Call(hvl_Script_input_join_params_set, {1, 2, back, hvl::String("f")}); },
         "Multiplayer abort callback must be a function, a script, or <undefined>"},
        {[&] { Call(hvl_Script_input_join_params_set, {1, 2, back}); },
         "input_join_params_set() must be given at least 4 arguments"},
        {[&] { Call(hvl_Script_input_join_params_set, {1, 2, hvl::String("cancel"), none}); },
         "Multiplayer leave verb \"cancel\" doesn't exist\n(You should call input_join_params_set() to set the leave verb)"},
        // The default leave verb "cancel" names no verb of this game: the join mode is refused.
        {[&] { Call(hvl_Script_input_source_mode_set, {zedir::kModeJoin}); },
         "Multiplayer leave verb \"cancel\" doesn't exist"},
    };
    for (const Refused& r : refused) {
        EXPECT_NE(zedirtest::Raised(r.call).find(r.message), std::string::npos) << r.message;
        EXPECT_EQ(JoinParams(), before) << r.message;
    }
    EXPECT_EQ(hvl::Num(Call(hvl_Script_input_source_mode_get)), zedir::kModeHotswap);
    // A leave verb the game lost on the way is traced once and read as none.
    Call(hvl_Script_input_join_params_set, {1, 4, none, none});
    Call(hvl_Script_input_source_mode_set, {zedir::kModeJoin});
    hvl::SetOn(zedirtest::Global(), HVL_VAR("__join_leave_verb"), hvl::String("nonesuch"));
    game.run.Frames(3);
    EXPECT_EQ(Count(game.run.Console().Text(), "Warning! Multiplayer leave verb \"nonesuch\" doesn't exist"), 1u);
    game.TapKey('W');
    EXPECT_EQ(Holdings(), "k | - | - | -");
}

} // namespace

namespace
{

std::string Text(const hvl::Value& v)
{
    return hvl::KindOf(v) == RV_STRING ? RValue_GetText(v.Ptr()) : "";
}

// Four players' settings through the struct and both texts: each player's own
// change comes back to that player, and a record for another player count is refused.
TEST(ZedirFourPlayersSettings, FourPlayersRecordsComeBackPlayerForPlayer)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(3);
    for (int32_t p = 0; p < 4; ++p) {
        Call(hvl_Script_input_vibrate_set_strength, {0.125 * (p + 1), p});
        Call(hvl_Script_input_profile_create, {hvl::String(("player " + std::to_string(p)).c_str()), p});
    }
    const std::string expected = Text(Call(hvl_Script_input_system_export, {true, true}));
    const hvl::Value forms[] = {Call(hvl_Script_input_system_export, {false}), Call(hvl_Script_input_system_export),
                                hvl::String(expected.c_str())};
    for (const hvl::Value& form : forms) {
        Call(hvl_Script_input_system_reset);
        Call(hvl_Script_input_system_import, {form});
        EXPECT_EQ(Text(Call(hvl_Script_input_system_export, {true, true})), expected);
    }
    EXPECT_EQ(hvl::Num(hvl::GetOn(Player(2), HVL_VAR("__vibration_strength"))), 0.375);
    EXPECT_TRUE(hvl::Truthy(Call(hvl_Script_input_profile_exists, {hvl::String("player 3"), 3})));
    EXPECT_FALSE(hvl::Truthy(Call(hvl_Script_input_profile_exists, {hvl::String("player 3"), 2})));
    // A profile copied between players, and a player's settings copied whole.
    Call(hvl_Script_input_profile_copy, {3, hvl::String("player 3"), 1, hvl::String("from 3")});
    EXPECT_EQ(Text(Call(hvl_Script_input_profile_export, {hvl::String("from 3"), 1})),
              Text(Call(hvl_Script_input_profile_export, {hvl::String("player 3"), 3})));
    const hvl::Value record = Call(hvl_Script_input_system_export, {false});
    hvl::Call(hvl_Script_input_player_copy, GlobalSelf(), GlobalSelf(), 3, 0);
    EXPECT_TRUE(hvl::Truthy(Call(hvl_Script_input_profile_exists, {hvl::String("player 3"), 0})));
    hvl::SetOn(record, HVL_VAR("__players"), hvl::NewArray(Player(0)));
    EXPECT_NE(zedirtest::Raised([&] { Call(hvl_Script_input_system_import, {record}); })
                  .find("Player settings length mismatch\nFound 1 players in JSON but we are expecting 4 players"),
              std::string::npos);
}

} // namespace

// The input library's 4-player variant (hv_zedir_p4): four players made at
// start, the player index checks at the new bound, hotswap moving player 0
// only, a source given to another player, and the players without sources.
#include <gtest/gtest.h>

#include "zedir/library.h"
#include "zedir/zedir.h"
#include "zedir_game.h"

namespace
{

using zedirtest::GameRun;
using zedirtest::GlobalSelf;

// The array is read anew at each use, so checks made after a call see the library's current
// players. Valid indices are 0 to 3 here; the first test proves the length before it loops over
// them.
hvl::Value Player(int32_t i)
{
    return hvl::Index(zedirtest::Member("__players"), i);
}
// A count of 0 means that the player has no input source; the hotswap test follows the keyboard by
// these counts.
int32_t SourceCount(int32_t i)
{
    return hvl::Length(hvl::GetOn(Player(i), HVL_VAR("__source_array")));
}

// The players' own __index values must match their places in the array, and the check function
// must accept 3 and refuse 4.
TEST(ZedirFourPlayers, FourPlayersAndTheIndexChecksAtTheNewBound)
{
    GameRun run;
    // An ASSERT ends the test at once, since no later line means anything if the library did not
    // start.
    ASSERT_TRUE(run.Start());
    run.Frames(2);
    // This has to be an ASSERT too: the loop below indexes 0 to 3, so a shorter array must stop
    // the test first.
    ASSERT_EQ(hvl::Length(zedirtest::Member("__players")), 4);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(hvl::Num(hvl::GetOn(Player(i), HVL_VAR("__index"))), i);
    EXPECT_EQ(hvl::Num(zedirtest::Member("__join_player_max")), 4);
    // The status record keeps a player array of its own, which must have the same length as the
    // main one.
    EXPECT_EQ(hvl::Length(hvl::GetOn(zedirtest::Member("__players_status"), HVL_VAR("__players"))), 4);
    // Index 3 is the last valid one. With no key pressed the answer is plain false, and an
    // exception here would fail the test.
    EXPECT_FALSE(
        hvl::Truthy(hvl::Call(hvl_Script_input_check, GlobalSelf(), GlobalSelf(), HVL_STR("up"), 3)));
    // The string stays empty if nothing is thrown, so the comparison below also fails when index 4
    // is wrongly accepted.
    std::string error;
    try {
        hvl::Call(hvl_Script_input_check, GlobalSelf(), GlobalSelf(), HVL_STR("up"), 4);
    } catch (const VVHVLException& e) {
        error = e.Message();
    }
    // The whole text is compared, down to the line break and the space at its end, so a change of
    // wording or of the version in the message needs a change here.
    EXPECT_EQ(error,
              "Zedir 7.0.1:\nPlayer index too large (4 must be less than 4)\nIncrease INPUT_MAX_PLAYERS to "
              "support more players\n ");
}

TEST(ZedirFourPlayers, HotswapMovesPlayerZeroOnlyAndASourceMovesBetweenPlayers)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(2);
    // W is never released in this test. The key is therefore still down when the last line asks
    // whether "up" is held for player 2.
    run.Key('W', true);
    run.Frames(2);
    EXPECT_EQ(run.Flags("up"), "HP-");
    EXPECT_EQ(SourceCount(0), 1);
    // The loop starts at 1 because player 0 has just taken the source; the index added to each
    // check names the failing player.
    for (int32_t i = 1; i < 4; ++i) {
        EXPECT_EQ(SourceCount(i), 0) << i;
        // Players without a source: one full tick, then they rest.
        EXPECT_FALSE(hvl::Truthy(hvl::GetOn(Player(i), HVL_VAR("__connected")))) << i;
        EXPECT_TRUE(hvl::Truthy(hvl::GetOn(Player(i), HVL_VAR("__post_disconnection_tick")))) << i;
    }
    // The keyboard given to player 2 is taken from player 0.
    hvl::Call(hvl_Script_input_source_set, GlobalSelf(), GlobalSelf(), zedirtest::Member("__source_keyboard"),
              2);
    // The counts of players 0 and 2 go from 1 and 0 to 0 and 1, which shows a move and not a
    // shared source.
    EXPECT_EQ(SourceCount(0), 0);
    EXPECT_EQ(SourceCount(2), 1);
    // The copy into a std::string makes this a comparison of the characters, not of two pointers.
    EXPECT_EQ(std::string(RValue_GetText(hvl::GetOn(Player(2), HVL_VAR("__profile_name")).Ptr())),
              "keyboard_and_mouse");
    // A frame passes between the handover and the check, so that player 2's verbs can be worked
    // out from the keyboard.
    run.Frames(1);
    EXPECT_TRUE(hvl::Truthy(hvl::Call(hvl_Script_input_check, GlobalSelf(), GlobalSelf(), HVL_STR("up"), 2)));
}

} // namespace

namespace
{

// The initialisation's steps in their order: a change to one step cannot
// move another.
TEST(ZedirFourPlayers, TheInitialisationStepsInTheirOrder)
{
    // The trace outlives a single run, so steps recorded by earlier tests in the same process must
    // go before Start adds new ones.
    zedir::StepTrace().clear();
    GameRun run;
    ASSERT_TRUE(run.Start());
    // The order is compared as a whole: a missing, extra, renamed or swapped step fails. A new
    // step must be entered here at the place where it runs.
    const std::vector<std::string> expected = {"1 re-entry guard",
                                               "2 global state",
                                               "3 debug log",
                                               "4 banner",
                                               "5.1 infinity",
                                               "5.2 extended strings",
                                               "5.3 is_instanceof",
                                               "5.4 extended gamepad constants",
                                               "5.5 debug overlay status",
                                               "5.6 gamepad tester",
                                               "5.7 gamepad enumeration",
                                               "6 controller time source",
                                               "7 local testing notice",
                                               "8 clock and focus",
                                               "9 accessibility and pointer",
                                               "10 combos",
                                               "11 platform and devices",
                                               "12 verb registries",
                                               "13 key and type registries",
                                               "14 virtual buttons",
                                               "15 status records",
                                               "16 players",
                                               "17 source mode and options",
                                               "18 gamepad slots",
                                               "19 gamepad data",
                                               "20 keyboard locale",
                                               "21 key names",
                                               "22 ignored keys",
                                               "23 Steam and platform",
                                               "24 device mouse double click",
                                               "25 profiles and groups",
                                               "26 sources",
                                               "27 default profiles and verb groups",
                                               "28 hotswap source mode",
                                               "29 configuration check",
                                               "30 done"};
    // The copy gives both sides of the comparison the same type and is not touched by the second
    // call below.
    const std::vector<std::string> steps(zedir::StepTrace().begin(), zedir::StepTrace().end());
    EXPECT_EQ(steps, expected);
    // A second call does nothing.
    hvl::Call(hvl_Script___input_initialize, GlobalSelf(), GlobalSelf());
    // The trace was not cleared in between, so a step that ran again would make it longer. Not
    // even the label of step 1 may be added twice.
    EXPECT_EQ(zedir::StepTrace().size(), expected.size());
}

} // namespace

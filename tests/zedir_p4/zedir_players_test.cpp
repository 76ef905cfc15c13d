// The input library's 4-player variant (hv_zedir_p4): four players made at
// start, the player index checks at the new bound, hotswap moving player 0
// only, a source given to another player, and the players without sources.
#include <gtest/gtest.h>

#include "zedir/zedir.h"
#include "zedir_game.h"

namespace
{

using zedirtest::GameRun;
using zedirtest::GlobalSelf;

hvl::Value Player(int32_t i)
{
    return hvl::Index(zedirtest::Member("__players"), i);
}
int32_t SourceCount(int32_t i)
{
    return hvl::Length(hvl::GetOn(Player(i), HVL_VAR("__source_array")));
}

TEST(ZedirFourPlayers, FourPlayersAndTheIndexChecksAtTheNewBound)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(2);
    ASSERT_EQ(hvl::Length(zedirtest::Member("__players")), 4);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(hvl::Num(hvl::GetOn(Player(i), HVL_VAR("__index"))), i);
    EXPECT_EQ(hvl::Num(zedirtest::Member("__join_player_max")), 4);
    EXPECT_EQ(hvl::Length(hvl::GetOn(zedirtest::Member("__players_status"), HVL_VAR("__players"))), 4);
    EXPECT_FALSE(
        hvl::Truthy(hvl::Call(hvl_Script_input_check, GlobalSelf(), GlobalSelf(), HVL_STR("up"), 3)));
    std::string error;
    try {
        hvl::Call(hvl_Script_input_check, GlobalSelf(), GlobalSelf(), HVL_STR("up"), 4);
    } catch (const VVHVLException& e) {
        error = e.Message();
    }
    EXPECT_EQ(error,
              "Zedir 7.0.1:\nPlayer index too large (4 must be less than 4)\nIncrease INPUT_MAX_PLAYERS to "
              "support more players\n ");
}

TEST(ZedirFourPlayers, HotswapMovesPlayerZeroOnlyAndASourceMovesBetweenPlayers)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(2);
    run.Key('W', true);
    run.Frames(2);
    EXPECT_EQ(run.Flags("up"), "HP-");
    EXPECT_EQ(SourceCount(0), 1);
    for (int32_t i = 1; i < 4; ++i) {
        EXPECT_EQ(SourceCount(i), 0) << i;
        // Players without a source: one full tick, then they rest.
        EXPECT_FALSE(hvl::Truthy(hvl::GetOn(Player(i), HVL_VAR("__connected")))) << i;
        EXPECT_TRUE(hvl::Truthy(hvl::GetOn(Player(i), HVL_VAR("__post_disconnection_tick")))) << i;
    }
    // The keyboard given to player 2 is taken from player 0.
    hvl::Call(hvl_Script_input_source_set, GlobalSelf(), GlobalSelf(), zedirtest::Member("__source_keyboard"),
              2);
    EXPECT_EQ(SourceCount(0), 0);
    EXPECT_EQ(SourceCount(2), 1);
    EXPECT_EQ(std::string(RValue_GetText(hvl::GetOn(Player(2), HVL_VAR("__profile_name")).Ptr())),
              "keyboard_and_mouse");
    run.Frames(1);
    EXPECT_TRUE(hvl::Truthy(hvl::Call(hvl_Script_input_check, GlobalSelf(), GlobalSelf(), HVL_STR("up"), 2)));
}

} // namespace

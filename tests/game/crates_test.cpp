// The gate crates and the wooden crate: the courage they ask for, opening at
// the kill count, the hits, the break into one courage pickup, and the end of
// a roll that runs into one.
#include <cmath>

#include "level_game.h"

namespace {

using namespace zindle;
using leveltest::LevelGame;

using Crates = LevelGame;

TEST_F(Crates, GateCratesAskForCourageAndOpenAtTheirKillCounts)
{
    // The three gate crates of the last level, with its per-instance settings: 20, 10 and 5 kills.
    Start(leveltest::WalledRoom({"obj_crate_missing 60 60 precode hvl_RoomCC_rm_lvl_1_3_2_PreCreate",
                     "obj_crate_missing 60 100 precode hvl_RoomCC_rm_lvl_1_3_3_PreCreate",
                     "obj_crate_missing 60 140 precode hvl_RoomCC_rm_lvl_1_3_4_PreCreate"}));
    EXPECT_EQ(Num(Obj::obj_zindle, HVL_VAR("courageReq")), 3);
    const struct {
        double kills;
        int32_t closed;
    } steps[] = {{4, 3}, {5, 2}, {9, 2}, {10, 1}, {19, 1}, {20, 0}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.kills);
        SetVar(Obj::obj_zindle, HVL_VAR("killscore"), step.kills);
        Frames(1);
        EXPECT_EQ(Count(Obj::obj_crate_missing), step.closed);
        EXPECT_EQ(Count(Obj::obj_crate_wooden), 3 - step.closed);
        EXPECT_EQ(Sounds(Snd::crate_gate_open).size(), size_t(3 - step.closed));
    }
    // Opened crates start with 15 hit points and keep the gate's variables.
    EXPECT_EQ(Num(Obj::obj_crate_wooden, HVL_VAR("hp")), 15);
    EXPECT_EQ(Num(Obj::obj_crate_wooden, HVL_VAR("kill_req")), 20);
    for (const leveltest::SoundCall& s : Sounds(Snd::crate_gate_open)) EXPECT_EQ(s.gain, 0.5);
}

TEST_F(Crates, AGateCrateWithoutRequirementOpensInItsFirstStep)
{
    Start(leveltest::WalledRoom({"obj_crate_missing 60 60"}));
    EXPECT_EQ(Num(Obj::obj_zindle, HVL_VAR("courageReq")), 1);
    EXPECT_EQ(Count(Obj::obj_crate_missing), 0);
    EXPECT_EQ(Count(Obj::obj_crate_wooden), 1);
    EXPECT_EQ(Sounds(Snd::crate_gate_open).size(), 1u);
    TearDown();
    // Without a gate crate the requirement stays at -1.
    Start(leveltest::WalledRoom({}));
    EXPECT_EQ(Num(Obj::obj_zindle, HVL_VAR("courageReq")), -1);
}

TEST_F(Crates, BulletsHitTheWoodenCrateAndABrokenCrateLeavesOneCouragePickup)
{
    Start(leveltest::WalledRoom());
    CInstance* crate = Create(200, 60, "Friend_Foe", Obj::obj_crate_wooden);
    // A bullet facing right, one step short of the crate: its own event takes 1 hit point.
    SetVar(Obj::obj_zindle, HVL_VAR("image_angle"), 0);
    Create(180, 60, "Bullet", Obj::obj_bullet);
    Frames(1);
    EXPECT_EQ(Count(Obj::obj_bullet), 0);
    EXPECT_EQ(Num(Obj::obj_crate_wooden, HVL_VAR("hp")), 14);
    // Both events of the contact run: the bullet's first (it moved into the
    // crate, so it is the pair's candidate) takes a hit point and ends the
    // bullet; the crate's own then judges by the hit points left: a hit, then
    // a break.
    const struct {
        double hp, left;
        int32_t sound, burst;
        double low, high; // the pitch's range
    } hits[] = {{15, 14, Snd::crate_hit, Psys::hit, 0.5, 2},
                {1, 0, Snd::crate_broken, Psys::death_bullet, 0.6, 1}};
    for (const auto& h : hits) {
        SCOPED_TRACE(h.hp);
        hvl::Set(crate, HVL_VAR("hp"), h.hp);
        Create(180, 60, "Bullet", Obj::obj_bullet);
        leveltest::g_sounds.clear();
        leveltest::g_bursts.clear();
        Frames(1);
        EXPECT_EQ(Count(Obj::obj_bullet), 0);
        ASSERT_EQ(Sounds(h.sound).size(), 1u);
        const leveltest::SoundCall crateSound = Sounds(h.sound)[0];
        EXPECT_EQ(crateSound.gain, 0.5);
        EXPECT_GE(crateSound.pitch, h.low);
        EXPECT_LE(crateSound.pitch, h.high);
        EXPECT_EQ(leveltest::g_sounds.size(), 1u); // the shot sound came earlier, with the bullet
        ASSERT_EQ(leveltest::g_bursts.size(), 1u);
        EXPECT_EQ(leveltest::g_bursts[0].asset, h.burst);
        EXPECT_EQ(leveltest::g_bursts[0].x, 200);
        EXPECT_EQ(hvl::Num(hvl::Get(crate, HVL_VAR("hp"))), h.left);
    }
    // At 0 hit points the next Step leaves one courage pickup where the crate stood.
    Frames(1);
    EXPECT_EQ(Count(Obj::obj_crate_wooden), 0);
    EXPECT_EQ(Count(Obj::obj_aura_courage), 1);
    EXPECT_EQ(Num(Obj::obj_aura_courage, HVL_VAR("x")), 200);
    EXPECT_EQ(Num(Obj::obj_aura_courage, HVL_VAR("y")), 60);
    const hvl::Value drops = hvl::CallBuiltin(G(), G(), HVL_FUNC("layer_get_id"), HVL_STR("Auras_and_Foods"));
    EXPECT_TRUE(hvl::Eq(Var(Obj::obj_aura_courage, HVL_VAR("layer")), drops));
    Frames(2);
    EXPECT_EQ(Count(Obj::obj_aura_courage), 1);
}

TEST_F(Crates, SeveralBulletsInTheBreakingStepEachPlayTheBreakAndOnePickupFollows)
{
    Start(leveltest::WalledRoom());
    CInstance* crate = Create(200, 60, "Friend_Foe", Obj::obj_crate_wooden);
    hvl::Set(crate, HVL_VAR("hp"), 1);
    SetVar(Obj::obj_zindle, HVL_VAR("image_angle"), 0);
    Create(180, 60, "Bullet", Obj::obj_bullet);
    Create(180, 62, "Bullet", Obj::obj_bullet);
    leveltest::g_sounds.clear();
    leveltest::g_bursts.clear();
    Frames(1);
    EXPECT_EQ(Count(Obj::obj_bullet), 0);
    EXPECT_EQ(hvl::Num(hvl::Get(crate, HVL_VAR("hp"))), -1);
    EXPECT_EQ(Sounds(Snd::crate_broken).size(), 2u);
    EXPECT_TRUE(Sounds(Snd::crate_hit).empty());
    ASSERT_EQ(leveltest::g_bursts.size(), 2u);
    for (const leveltest::BurstCall& b : leveltest::g_bursts) EXPECT_EQ(b.asset, Psys::death_bullet);
    Frames(3);
    EXPECT_EQ(Count(Obj::obj_crate_wooden), 0);
    EXPECT_EQ(Count(Obj::obj_aura_courage), 1);
}

// The miniboss count is a second requirement: met kills alone keep the gate
// closed until it too is reached. The opening sound takes four arguments.
TEST_F(Crates, AGateCrateWaitsForItsMinibossKillsToo)
{
    Start(leveltest::WalledRoom({"obj_crate_missing 60 60 precode hvl_RoomCC_rm_lvl_1_1_2_PreCreate"}));
    SetVar(Obj::obj_crate_missing, HVL_VAR("kill_req_miniboss"), 1);
    SetVar(Obj::obj_zindle, HVL_VAR("killscore"), 3);
    Frames(2);
    EXPECT_EQ(Count(Obj::obj_crate_missing), 1);
    EXPECT_TRUE(Sounds(Snd::crate_gate_open).empty());
    SetVar(Obj::obj_zindle, HVL_VAR("killscore_miniboss"), 1);
    Frames(1);
    EXPECT_EQ(Count(Obj::obj_crate_missing), 0);
    EXPECT_EQ(Count(Obj::obj_crate_wooden), 1);
    ASSERT_EQ(Sounds(Snd::crate_gate_open).size(), 1u);
    const leveltest::SoundCall open = Sounds(Snd::crate_gate_open)[0];
    EXPECT_EQ(open.priority, 0);
    EXPECT_EQ(open.loop, 0);
    EXPECT_EQ(open.gain, 0.5);
    EXPECT_TRUE(std::isnan(open.offset));
}

// A gate crate's surprise is created where it stands, on "Friend_Foe", when
// it opens; one left at -4 creates nothing.
TEST_F(Crates, AnOpeningGateCrateCreatesItsSurprise)
{
    Start(leveltest::WalledRoom({"obj_crate_missing 60 60 precode hvl_RoomCC_rm_lvl_1_1_2_PreCreate",
                                 "obj_crate_missing 200 200 precode hvl_RoomCC_rm_lvl_1_1_2_PreCreate"}));
    hvl::Set(First(Obj::obj_crate_missing), HVL_VAR("special_surprise"), Obj::obj_dummy);
    SetVar(Obj::obj_zindle, HVL_VAR("killscore"), 3);
    Frames(1);
    EXPECT_EQ(Count(Obj::obj_crate_wooden), 2);
    ASSERT_EQ(Count(Obj::obj_dummy), 1);
    CInstance* surprise = First(Obj::obj_dummy);
    EXPECT_EQ(hvl::Num(hvl::Get(surprise, HVL_VAR("x"))), 60);
    EXPECT_EQ(hvl::Num(hvl::Get(surprise, HVL_VAR("y"))), 60);
    const hvl::Value layer = hvl::CallBuiltin(G(), G(), HVL_FUNC("layer_get_id"), HVL_STR("Friend_Foe"));
    EXPECT_TRUE(hvl::Eq(hvl::Get(surprise, HVL_VAR("layer")), layer));
}

// Every step of contact clears both, also for a body that is not rolling but
// kept the direction of a dash that a wall ended.
TEST_F(Crates, TouchingAWoodenCrateEndsTheRoll)
{
    for (const double roll : {1, 0}) {
        SCOPED_TRACE(roll);
        Start(leveltest::WalledRoom({}));
        Create(136, 128, "Friend_Foe", Obj::obj_crate_wooden);
        SetVar(Obj::obj_zindle, HVL_VAR("stateRoll"), roll);
        SetVar(Obj::obj_collision_zindle, HVL_VAR("dash_dir"), 2);
        Frames(1);
        EXPECT_EQ(Num(Obj::obj_zindle, HVL_VAR("stateRoll")), 0);
        EXPECT_EQ(Num(Obj::obj_collision_zindle, HVL_VAR("dash_dir")), 0);
        TearDown();
    }
}

} // namespace

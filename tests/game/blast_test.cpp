// The blast: its launch with and without blast points, seven kills and the
// end of its hit points (also past 0 in one pass), and the training dummy
// it ends on, whose recovery starts when a hit leaves it at exactly 0.
#include "level_game.h"

namespace blast_test {

using namespace zindle;
using leveltest::LevelGame;

double Of(CInstance* inst, const VariableSlot& slot) { return hvl::Num(hvl::Get(inst, slot)); }

class Blast : public LevelGame {
protected:
    // A blast launched to the right from (x, y) with 3 blast points.
    CInstance* Launch(double x, double y)
    {
        SetVar(Obj::obj_zindle, HVL_VAR("image_angle"), 0);
        SetVar(Obj::obj_aura, HVL_VAR("auraBLAST"), 3);
        return Create(x, y, "Bullet", Obj::obj_zindleblast);
    }
    size_t Bursts(double asset)
    {
        size_t n = 0;
        for (const leveltest::BurstCall& b : leveltest::g_bursts) n += b.asset == asset;
        return n;
    }
};

TEST_F(Blast, ItLaunchesOnlyWithBlastPoints)
{
    struct Case {
        double points, pointsAfter, speed, sprite;
        size_t sounds, envelopes;
    };
    const Case cases[] = {
        {3, 0, 15, Spr::zindleblast, 1, 1}, // the controller's blast
        {2, 0, 15, Spr::zindleblast, 1, 1}, // made with fewer: it launches, the counter stops at 0
        {0, 0, 0, leveltest::kSmallSprite, 0, 0},
        {-1, 0, 0, leveltest::kSmallSprite, 0, 0},
    };
    Start(leveltest::WalledRoom());
    SetVar(Obj::obj_zindle, HVL_VAR("image_angle"), 90);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        SetVar(Obj::obj_aura, HVL_VAR("auraBLAST"), c.points);
        leveltest::g_sounds.clear();
        leveltest::g_bursts.clear();
        const int32_t envelopes = Envelopes();
        CInstance* blast = Create(60, 200, "Bullet", Obj::obj_zindleblast);
        EXPECT_EQ(Of(blast, HVL_VAR("hp")), 7);
        EXPECT_EQ(Of(blast, HVL_VAR("direction")), 90);
        EXPECT_EQ(Of(blast, HVL_VAR("image_angle")), 90);
        EXPECT_EQ(Of(blast, HVL_VAR("speed")), c.speed);
        EXPECT_EQ(Of(blast, HVL_VAR("sprite_index")), c.sprite);
        EXPECT_EQ(Sounds(Snd::blast_launch).size(), c.sounds);
        EXPECT_EQ(size_t(Envelopes() - envelopes), c.envelopes);
        // The launch ring is left in every case, where the blast was made.
        ASSERT_EQ(leveltest::g_bursts.size(), 1u);
        EXPECT_EQ(leveltest::g_bursts[0].asset, Psys::blast_launch);
        EXPECT_EQ(leveltest::g_bursts[0].x, 60);
        EXPECT_EQ(leveltest::g_bursts[0].y, 200);
        Frames(1);
        EXPECT_EQ(Num(Obj::obj_aura, HVL_VAR("auraBLAST")), c.pointsAfter);
        EXPECT_EQ(Of(blast, HVL_VAR("y")), 200 - c.speed);
        hvl::CallBuiltin(blast, blast, HVL_FUNC("instance_destroy"));
    }
    // Blast points typed in as text launch nothing and are left as they are.
    SetVar(Obj::obj_aura, HVL_VAR("auraBLAST"), hvl::String("x"));
    leveltest::g_sounds.clear();
    CInstance* blast = Create(60, 200, "Bullet", Obj::obj_zindleblast);
    EXPECT_EQ(Of(blast, HVL_VAR("speed")), 0);
    EXPECT_TRUE(Sounds(Snd::blast_launch).empty());
    EXPECT_EQ(Var(Obj::obj_aura, HVL_VAR("auraBLAST")).Kind(), RV_STRING);
    EXPECT_EQ(m_console.Text().find("ERROR"), std::string::npos);
}

TEST_F(Blast, SevenEnemiesInARowSpendItAndItGoesTheNextStep)
{
    Start(leveltest::WalledRoom());
    SetVar(Obj::obj_pause, HVL_VAR("pause"), 1); // the enemies stand
    for (int i = 0; i < 7; ++i) Create(60 + 24 * i, 60, "Friend_Foe", Obj::obj_rogut_regular);
    CInstance* blast = Launch(36, 60);
    int32_t frames = 0;
    while (Sounds(Snd::blast_spent).empty() && frames < 16) {
        Frames(1);
        ++frames;
        // Each contact costs one point until the seventh.
        EXPECT_EQ(Of(blast, HVL_VAR("hp")), 7 - double(Bursts(Psys::death_blast)));
    }
    ASSERT_EQ(Sounds(Snd::blast_spent).size(), 1u);
    EXPECT_EQ(Sounds(Snd::blast_spent)[0].pitch, 1);
    EXPECT_EQ(Bursts(Psys::death_blast), 7u);
    EXPECT_EQ(Sounds(Snd::rogut_death).size(), 7u);
    EXPECT_EQ(Of(blast, HVL_VAR("hp")), 0);
    EXPECT_EQ(Num(Obj::obj_zindle, HVL_VAR("killscore")), 0);
    EXPECT_EQ(Count(Obj::obj_zindleblast), 1);
    Frames(1);
    EXPECT_EQ(Count(Obj::obj_zindleblast), 0);
    EXPECT_EQ(Count(Obj::obj_rogut_regular), 0);
}

TEST_F(Blast, TwoEnemiesAtItsLastPointEndItOnce)
{
    Start(leveltest::WalledRoom());
    SetVar(Obj::obj_pause, HVL_VAR("pause"), 1);
    Create(80, 60, "Friend_Foe", Obj::obj_rogut_regular);
    Create(80, 62, "Friend_Foe", Obj::obj_rogut_regular);
    CInstance* blast = Launch(60, 60);
    hvl::Set(blast, HVL_VAR("hp"), 1);
    Frames(1);
    EXPECT_EQ(Of(blast, HVL_VAR("hp")), -1);
    EXPECT_EQ(Bursts(Psys::death_blast), 2u);
    EXPECT_EQ(Sounds(Snd::blast_spent).size(), 1u);
    Frames(1);
    EXPECT_EQ(Count(Obj::obj_zindleblast), 0);
    EXPECT_EQ(Count(Obj::obj_rogut_regular), 0);
    EXPECT_EQ(Sounds(Snd::blast_spent).size(), 1u);
}

TEST_F(Blast, TheDummyNeedsTenBlastsAndRecoversFromAHitThatLandsOnZero)
{
    Start(leveltest::WalledRoom());
    CInstance* dummy = Create(200, 60, "Friend_Foe", Obj::obj_dummy);
    EXPECT_EQ(Of(dummy, HVL_VAR("hp")), 100);
    // Blasts without points stand where they are made: each one made on the dummy hits it once and ends.
    SetVar(Obj::obj_aura, HVL_VAR("auraBLAST"), 0);
    const auto hit = [&] {
        Create(200, 60, "Bullet", Obj::obj_zindleblast);
        Frames(1);
        EXPECT_EQ(Count(Obj::obj_zindleblast), 0);
    };
    for (int i = 1; i <= 9; ++i) hit();
    EXPECT_EQ(Of(dummy, HVL_VAR("hp")), 10);
    EXPECT_EQ(AlarmOf(dummy), -1);
    hit();
    EXPECT_EQ(Of(dummy, HVL_VAR("hp")), 0);
    EXPECT_EQ(AlarmOf(dummy), 300);
    // An eleventh blast before the recovery goes below 0 and does not put it back.
    Frames(5);
    hit();
    EXPECT_EQ(Of(dummy, HVL_VAR("hp")), -10);
    EXPECT_EQ(AlarmOf(dummy), 294);
    hvl::CallBuiltin(dummy, dummy, HVL_FUNC("alarm_set"), 0, 1);
    Frames(1);
    EXPECT_EQ(Of(dummy, HVL_VAR("hp")), 100);
    // From 5, a blast jumps past 0: no recovery starts, the dummy stays below 0.
    hvl::Set(dummy, HVL_VAR("hp"), 5);
    hit();
    EXPECT_EQ(Of(dummy, HVL_VAR("hp")), -5);
    EXPECT_EQ(AlarmOf(dummy), -1);
}

TEST_F(Blast, ItGoesOutsideTheRoom)
{
    Start(leveltest::WalledRoom());
    Launch(240, 20);
    Frames(1);
    EXPECT_EQ(Count(Obj::obj_zindleblast), 1);
    Frames(2);
    EXPECT_EQ(Count(Obj::obj_zindleblast), 0);
}

} // namespace blast_test

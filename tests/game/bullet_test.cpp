// The player's bullet: normal and charged shots, the damage of a hit by the
// charge counter at that moment, the creature's roar, and a counter that is
// not a number.
#include <cmath>

#include "level_game.h"

namespace {

using namespace zindle;
using leveltest::LevelGame;

// Each test has to call Start before anything else: FireAt writes to obj_zindle and the tests
// write to obj_aura, and neither is created here.
class Bullets : public LevelGame {
protected:
    // A bullet facing right, one step (20.5 pixels) short of the target.
    void FireAt(int32_t target, double hp)
    {
        // The target stands at x 120 and the bullet starts at x 100, so one frame at speed 20.5
        // carries it to 120.5, onto the target.
        Create(120, 60, "Friend_Foe", target);
        SetVar(target, HVL_VAR("hp"), hp);
        // The bullet takes its direction from obj_zindle's image_angle when it is created, so the
        // angle has to be set before the Create below.
        SetVar(Obj::obj_zindle, HVL_VAR("image_angle"), 0);
        Create(100, 60, "Bullet", Obj::obj_bullet);
    }
};

TEST_F(Bullets, DamageFollowsTheChargeCounterAtTheHit)
{
    struct Case {
        int32_t target;
        double charge, hp, hpAfter, alarm; // alarm 0 of the target afterwards
    };
    // At charge 3 the regular rogut loses 2 instead of 1, the dummy still loses 1 and the wooden
    // crate only 0.2. A dummy going from 1 to 0 gets alarm 0 set to 300, while one that is already
    // below zero goes from -2 to -3 with the alarm still at -1, not running.
    const Case cases[] = {
        {Obj::obj_rogut_regular, 0, 5, 4, -1},  {Obj::obj_rogut_regular, 3, 5, 3, -1},
        {Obj::obj_dummy, 0, 5, 4, -1},          {Obj::obj_dummy, 3, 5, 4, -1},
        {Obj::obj_dummy, 0, 1, 0, 300},         {Obj::obj_dummy, 0, -2, -3, -1},
        {Obj::obj_crate_wooden, 0, 15, 14, -1}, {Obj::obj_crate_wooden, 3, 15, 14.8, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.target << " charge " << c.charge << " hp " << c.hp);
        // Every case gets a fresh room, so no target or counter carries over. The TearDown at the
        // end of the loop body pairs with this call; GoogleTest calls TearDown once more after the
        // test, so it has to stand two calls in a row.
        Start(leveltest::WalledRoom());
        SetVar(Obj::obj_aura, HVL_VAR("auraCHARGE"), c.charge);
        FireAt(c.target, c.hp);
        Frames(1);
        EXPECT_EQ(Count(Obj::obj_bullet), 0);
        // A tolerance is needed because 14.8 has no exact binary form.
        EXPECT_NEAR(Num(c.target, HVL_VAR("hp")), c.hpAfter, 1e-9);
        // First needs a living instance, so this also relies on the target staying in the room
        // after its hp has reached 0 or less.
        EXPECT_EQ(AlarmOf(First(c.target)), c.alarm);
        TearDown();
    }
}

TEST_F(Bullets, TheCreatureIsNeverHurtAndRoarsAtEveryHit)
{
    Start(leveltest::WalledRoom());
    FireAt(Obj::obj_soober, 7);
    Frames(1);
    EXPECT_EQ(Num(Obj::obj_soober, HVL_VAR("angerstate")), 1);
    EXPECT_EQ(Num(Obj::obj_soober, HVL_VAR("hp")), 7);
    EXPECT_EQ(Count(Obj::obj_bullet), 0);
    ASSERT_EQ(Count(Obj::obj_soober_roar_thing), 1);
    EXPECT_EQ(Num(Obj::obj_soober_roar_thing, HVL_VAR("x")), 120);
    // Only a bullet is added here, as FireAt would create a second creature too. The first roar is
    // still in the room, so the count goes to 2.
    Create(100, 60, "Bullet", Obj::obj_bullet);
    Frames(1);
    EXPECT_EQ(Count(Obj::obj_soober_roar_thing), 2);
}

TEST_F(Bullets, ShotsAreNormalOrChargedByTheChargeVerbAndTheCounter)
{
    Start(leveltest::WalledRoom());
    // An angle other than 0 shows that the bullet copies it and does not just keep a default
    // direction.
    SetVar(Obj::obj_zindle, HVL_VAR("image_angle"), 30);
    // The count before the shot is also the index of the envelope that the shot adds, which is how
    // Envelope(envelopes) finds it below.
    int32_t envelopes = Envelopes();
    CInstance* normal = Create(128, 128, "Bullet", Obj::obj_bullet);
    EXPECT_EQ(hvl::Num(hvl::Get(normal, HVL_VAR("direction"))), 30);
    EXPECT_EQ(hvl::Num(hvl::Get(normal, HVL_VAR("image_angle"))), 30);
    EXPECT_EQ(hvl::Num(hvl::Get(normal, HVL_VAR("speed"))), 20.5);
    ASSERT_EQ(Sounds(Snd::shot).size(), 1u);
    EXPECT_GE(Sounds(Snd::shot)[0].pitch, 0.7);
    EXPECT_LE(Sounds(Snd::shot)[0].pitch, 1);
    EXPECT_EQ(Envelopes(), envelopes + 1);
    EXPECT_EQ(hvl::Num(hvl::GetOn(Envelope(envelopes), HVL_VAR("__decay"))), 5);

    // "charge" held (the middle button) without charge points: silent, plain, 20.5.
    Button(3, true);
    // The press needs a frame to reach the charge verb, which the bullet consults while it is
    // being created. The envelopes are counted again afterwards because that frame may have
    // changed their number.
    Frames(1);
    envelopes = Envelopes();
    CInstance* flat = Create(128, 128, "Bullet", Obj::obj_bullet);
    EXPECT_EQ(hvl::Num(hvl::Get(flat, HVL_VAR("speed"))), 20.5);
    EXPECT_EQ(hvl::Num(hvl::Get(flat, HVL_VAR("sprite_index"))), leveltest::kSmallSprite);
    EXPECT_EQ(Sounds(Snd::shot).size(), 1u);
    EXPECT_EQ(Envelopes(), envelopes);

    // With charge points: the charged sprite, 24.5, the high pitch, a point spent.
    SetVar(Obj::obj_aura, HVL_VAR("auraCHARGE"), 1);
    CInstance* charged = Create(128, 128, "Bullet", Obj::obj_bullet);
    EXPECT_EQ(hvl::Num(hvl::Get(charged, HVL_VAR("speed"))), 24.5);
    EXPECT_EQ(hvl::Num(hvl::Get(charged, HVL_VAR("sprite_index"))), Spr::bullet_charged);
    ASSERT_EQ(Sounds(Snd::shot).size(), 2u);
    // The charged range, 1.5 to 1.8, does not overlap the normal one, 0.7 to 1, so the pitch alone
    // tells the two shots apart.
    EXPECT_GE(Sounds(Snd::shot)[1].pitch, 1.5);
    EXPECT_LE(Sounds(Snd::shot)[1].pitch, 1.8);
    // No frame has run since the Create, so the point is spent by the creation of the bullet and
    // not by a hit.
    EXPECT_EQ(Num(Obj::obj_aura, HVL_VAR("auraCHARGE")), 0);
    EXPECT_EQ(Envelopes(), envelopes + 1);
    EXPECT_EQ(hvl::Num(hvl::GetOn(Envelope(envelopes), HVL_VAR("__decay"))), 3);
    Button(3, false);
}

TEST_F(Bullets, ACounterThatIsNotANumberDealsNoDamageAndTheBulletStillGoes)
{
    Start(leveltest::WalledRoom());
    SetVar(Obj::obj_aura, HVL_VAR("auraCHARGE"), hvl::String("x"));
    FireAt(Obj::obj_rogut_regular, 5);
    Frames(1);
    EXPECT_EQ(Num(Obj::obj_rogut_regular, HVL_VAR("hp")), 5);
    EXPECT_EQ(Count(Obj::obj_bullet), 0);
    // The counter is still the text, so neither the shot nor the hit replaced it with a number.
    EXPECT_EQ(Var(Obj::obj_aura, HVL_VAR("auraCHARGE")).Kind(), RV_STRING);
}

// Text that reads as a number is compared as that number.
TEST_F(Bullets, ACounterWrittenAsTextOfANumberCountsAsThatNumber)
{
    const struct {
        const char* charge;
        // Starting from 5 hp, "2" costs two points, while "0" and "-1" cost the normal one: only a
        // counter above zero strengthens the hit.
        double hpAfter;
    } cases[] = {{"2", 3}, {"-1", 4}, {"0", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charge);
        Start(leveltest::WalledRoom());
        SetVar(Obj::obj_aura, HVL_VAR("auraCHARGE"), hvl::String(c.charge));
        FireAt(Obj::obj_rogut_regular, 5);
        Frames(1);
        EXPECT_EQ(Num(Obj::obj_rogut_regular, HVL_VAR("hp")), c.hpAfter);
        EXPECT_EQ(m_console.Text().find("ERROR"), std::string::npos);
        TearDown();
    }
}

} // namespace

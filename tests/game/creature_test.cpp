// The creature and its roar: anger from a bullet's hit and its 60 steps,
// the roar's flight, what it costs the player and when it costs nothing,
// the creature sent back to its start by the player's touch, and both held
// still by the pause screen.
#include <cmath>

#include "level_game.h"
#include "world/instance.h"

namespace {

using namespace zindle;
using leveltest::LevelGame;

class Creature : public LevelGame {
protected:
    double Sprite() { return Num(Obj::obj_soober, HVL_VAR("sprite_index")); }
    double Hearts() { return Num(Obj::obj_aura, HVL_VAR("auraHEART")); }
    // A bullet facing right, one step short of the creature at (60, 200).
    void Shoot()
    {
        SetVar(Obj::obj_zindle, HVL_VAR("image_angle"), 0);
        Create(40, 200, "Bullet", Obj::obj_bullet);
    }
    static double BodyAlarm(int alarm)
    {
        CInstance* body = First(Obj::obj_collision_zindle);
        return hvl::Num(hvl::CallBuiltin(body, body, HVL_FUNC("alarm_get"), alarm));
    }
};

TEST_F(Creature, ThreeQuickHitsLaunchThreeRoarsAndOneAngerPeriod)
{
    Start(leveltest::WalledRoom({"obj_soober 60 200"}));
    EXPECT_EQ(Sprite(), Spr::soober_calm);
    EXPECT_EQ(Num(Obj::obj_soober, HVL_VAR("angerstate")), 0);
    SetVar(Obj::obj_collision_zindle, HVL_VAR("invin"), 1000); // the roars cost nothing here
    Shoot();
    Frames(1);
    // Hit in the collision pass: angry, shown from the next Step.
    EXPECT_EQ(Num(Obj::obj_soober, HVL_VAR("angerstate")), 1);
    EXPECT_EQ(Sprite(), Spr::soober_calm);
    EXPECT_EQ(Count(Obj::obj_soober_roar_thing), 1);
    Shoot();
    Frames(1);
    EXPECT_EQ(Sprite(), Spr::soober_angry);
    const double alarm = AlarmOf(First(Obj::obj_soober));
    EXPECT_EQ(alarm, 60);
    Shoot();
    Frames(1);
    EXPECT_EQ(Count(Obj::obj_soober_roar_thing), 3);
    EXPECT_EQ(Count(Obj::obj_bullet), 0);
    EXPECT_EQ(AlarmOf(First(Obj::obj_soober)), 59); // not renewed by the later hits
    Frames(58);
    EXPECT_EQ(Sprite(), Spr::soober_angry);
    Frames(1);
    EXPECT_EQ(Sprite(), Spr::soober_calm);
    EXPECT_EQ(Num(Obj::obj_soober, HVL_VAR("angerstate")), 0);
    EXPECT_EQ(Hearts(), 5);
}

TEST_F(Creature, TheRoarFliesStraightAtWhereThePlayerStoodAndVanishesAtItsAlarm)
{
    Start(leveltest::WalledRoom());
    CInstance* roar = Create(48, 48, "Bullet", Obj::obj_soober_roar_thing); // the controller at (128, 128)
    EXPECT_NEAR(hvl::Num(hvl::Get(roar, HVL_VAR("direction"))), 315, 1e-9);
    EXPECT_NEAR(hvl::Num(hvl::Get(roar, HVL_VAR("image_angle"))), 315, 1e-9);
    EXPECT_EQ(hvl::Num(hvl::Get(roar, HVL_VAR("speed"))), 7.5);
    EXPECT_EQ(AlarmOf(roar), 200);
    // Sent away from the player it flies on, unturned, until its alarm.
    hvl::Set(roar, HVL_VAR("direction"), 135);
    Frames(10);
    EXPECT_NEAR(hvl::Num(hvl::Get(roar, HVL_VAR("x"))), 48 - 75 * std::sqrt(0.5), 1e-4); // positions are single precision
    EXPECT_EQ(AlarmOf(roar), 190);
    hvl::CallBuiltin(roar, roar, HVL_FUNC("alarm_set"), 0, 2);
    Frames(1);
    EXPECT_EQ(Count(Obj::obj_soober_roar_thing), 1);
    Frames(1);
    EXPECT_EQ(Count(Obj::obj_soober_roar_thing), 0);
    EXPECT_EQ(Hearts(), 5);
}

TEST_F(Creature, ARoarCostsThreeHeartsUnlessThePlayerIsInvincibleAndSchedulesNoRestart)
{
    struct Case {
        double invin, hearts, heartsAfter;
    };
    // The body counts its invincibility down before the contact is seen.
    const Case cases[] = {{0, 5, 2}, {1, 5, 2}, {2, 5, 5}, {10, 5, 5}, {0, 3, 0}, {0, 2, 0}};
    Start(leveltest::WalledRoom());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "invin " << c.invin << " hearts " << c.hearts);
        SetVar(Obj::obj_collision_zindle, HVL_VAR("invin"), c.invin);
        SetVar(Obj::obj_aura, HVL_VAR("auraHEART"), c.hearts);
        Create(128, 128, "Bullet", Obj::obj_soober_roar_thing);
        Frames(1);
        EXPECT_EQ(Count(Obj::obj_soober_roar_thing), 0);
        Frames(1); // the counters' clamp
        EXPECT_EQ(Hearts(), c.heartsAfter);
        EXPECT_EQ(BodyAlarm(1), -1);
    }
    EXPECT_EQ(Num(Obj::obj_collision_zindle, HVL_VAR("invin")), 0); // no roar sets it
}

TEST_F(Creature, TouchingThePlayerSendsItBackToItsStart)
{
    Start(leveltest::WalledRoom({"obj_soober 60 200", "obj_soober 134 120"}));
    CInstance* moved = First(Obj::obj_soober);
    hvl::Set(moved, HVL_VAR("x"), 130);
    hvl::Set(moved, HVL_VAR("y"), 130);
    Frames(1);
    EXPECT_EQ(hvl::Num(hvl::Get(moved, HVL_VAR("x"))), 60);
    EXPECT_EQ(hvl::Num(hvl::Get(moved, HVL_VAR("y"))), 200);
    // One that has not moved since the room started stays where it is.
    CInstance* still = Instance_FindById(hvl::Int(hvl::CallBuiltin(G(), G(), HVL_FUNC("instance_find"), Obj::obj_soober, 1)));
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(hvl::Num(hvl::Get(still, HVL_VAR("x"))), 134);
    EXPECT_EQ(hvl::Num(hvl::Get(still, HVL_VAR("y"))), 120);
}

// The pause screen deactivates the creature and its roars (and the open
// teleporter): no event runs, nothing moves, the alarms wait; resuming puts
// them back as they were.
TEST_F(Creature, ThePauseScreenHoldsTheCreatureAndItsRoar)
{
    Start(leveltest::WalledRoom({"obj_soober 60 200", "obj_teleporter_active 200 60"}));
    SetVar(Obj::obj_soober, HVL_VAR("angerstate"), 1);
    CInstance* roar = Create(48, 48, "Bullet", Obj::obj_soober_roar_thing);
    hvl::Set(roar, HVL_VAR("direction"), 135); // away from the player
    Frames(1);
    const double x = hvl::Num(hvl::Get(roar, HVL_VAR("x"))), angle = Num(Obj::obj_teleporter_active, HVL_VAR("image_angle"));
    const double alarm = AlarmOf(roar);
    Tap(hvl::vk_tab); // "menu"
    ASSERT_EQ(Num(Obj::obj_pause, HVL_VAR("pause")), 1);
    for (int32_t o : {Obj::obj_soober, Obj::obj_soober_roar_thing, Obj::obj_teleporter_active}) EXPECT_EQ(Count(o), 0) << o;
    Frames(60); // longer than the anger's 60 steps
    Tap(hvl::vk_tab);
    ASSERT_EQ(Num(Obj::obj_pause, HVL_VAR("pause")), 0);
    for (int32_t o : {Obj::obj_soober, Obj::obj_soober_roar_thing, Obj::obj_teleporter_active}) EXPECT_EQ(Count(o), 1) << o;
    // The frames of the two taps around the pause count as paused or not by
    // when the verb was seen; the 60 between them moved nothing.
    EXPECT_GT(AlarmOf(roar), alarm - 10);
    EXPECT_GT(hvl::Num(hvl::Get(roar, HVL_VAR("x"))), x - 7.5 * 10);
    EXPECT_LT(Num(Obj::obj_teleporter_active, HVL_VAR("image_angle")), angle + 3 * 10);
    EXPECT_EQ(Sprite(), Spr::soober_angry);
}

} // namespace

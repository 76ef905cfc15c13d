// The player controller: fire intervals, the shot verbs against each other,
// blasts, the roll mode, the shield, the dead look, aiming by the stick and
// by the arrow keys, and the developer keys F5 and N.
#include <cmath>

#include "core/compiled_constants.h"
#include "level_game.h"

namespace controller_test {

using namespace zindle;
using leveltest::LevelGame;

class Controller : public LevelGame {
protected:
    // Members, not names of the file: another test of the same unity unit may have its own.
    static constexpr int kLeftButton = 1, kRightButton = 2, kMiddleButton = 3;
    double Alarm() { return AlarmOf(First(Obj::obj_zindle)); }
    double Angle() { return std::fmod(std::fmod(Num(Obj::obj_zindle, HVL_VAR("image_angle")), 360) + 360, 360); }
    double Cooldown() { return Num(Obj::obj_zindle, HVL_VAR("bullet_cooldown")); }
};

TEST_F(Controller, EachShotSetsItsFireInterval)
{
    struct Case {
        const char* name;
        int button;
        double charge, blast;
        int32_t object;
        double interval;
    };
    const Case cases[] = {
        {"normal shot", kLeftButton, 0, 0, Obj::obj_bullet, 10},
        {"charged shot", kMiddleButton, 5, 0, Obj::obj_bullet, 6},
        {"blast without charge points", kRightButton, 0, 3, Obj::obj_zindleblast, 24},
        {"blast with charge points", kRightButton, 1, 3, Obj::obj_zindleblast, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(leveltest::WalledRoom());
        SetVar(Obj::obj_aura, HVL_VAR("auraCHARGE"), c.charge);
        SetVar(Obj::obj_aura, HVL_VAR("auraBLAST"), c.blast);
        Button(c.button, true);
        Frames(1);
        EXPECT_EQ(Cooldown(), 1);
        EXPECT_EQ(Alarm(), c.interval);
        EXPECT_EQ(Count(c.object), 1);
        Button(c.button, false);
        TearDown();
    }
}

TEST_F(Controller, AHeldShootFiresEveryTenSteps)
{
    Start(leveltest::WalledRoom());
    Button(kLeftButton, true);
    Frames(20);
    EXPECT_EQ(Sounds(Snd::shot).size(), 2u);
    Frames(1);
    EXPECT_EQ(Sounds(Snd::shot).size(), 3u);
    for (size_t i = 1; i < 3; ++i) EXPECT_EQ(Sounds(Snd::shot)[i].frame - Sounds(Snd::shot)[i - 1].frame, 10);
}

TEST_F(Controller, ShootAndChargeTogetherFireNothingAndBlastsNeedThreePoints)
{
    struct Case {
        const char* name;
        std::initializer_list<int> buttons;
        double charge, blast;
        size_t shots, blasts;
    };
    const Case cases[] = {
        {"shoot and charge held together", {kLeftButton, kMiddleButton}, 5, 0, 0, 0},
        {"blast with 2 points", {kRightButton}, 0, 2, 0, 0},
        {"blast with 3 points", {kRightButton}, 0, 3, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(leveltest::WalledRoom());
        SetVar(Obj::obj_aura, HVL_VAR("auraCHARGE"), c.charge);
        SetVar(Obj::obj_aura, HVL_VAR("auraBLAST"), c.blast);
        for (int b : c.buttons) Button(b, true);
        Frames(12);
        EXPECT_EQ(Sounds(Snd::shot).size(), c.shots);
        // A launched blast has flown out of the room by now: its launch sound counts it.
        EXPECT_EQ(Sounds(Snd::blast_launch).size(), c.blasts);
        EXPECT_EQ(Cooldown(), c.blasts);
        TearDown();
    }
}

// The first shot of a step holds the later ones back: a blast pressed in the
// step a held shoot fires does nothing, and a held charge fires every 6 steps
// until its points are spent.
TEST_F(Controller, OneShotAStepAndChargedShotsUntilThePointsAreSpent)
{
    Start(leveltest::WalledRoom());
    SetVar(Obj::obj_aura, HVL_VAR("auraBLAST"), 3);
    Backend().Inject(InputEvent_Button(true, kLeftButton, 10, 10));
    Backend().Inject(InputEvent_Button(true, kRightButton, 10, 10));
    Frames(1); // the input library sees both in the next step
    EXPECT_TRUE(Sounds(Snd::shot).empty());
    Frames(1);
    EXPECT_EQ(Sounds(Snd::shot).size(), 1u);
    EXPECT_TRUE(Sounds(Snd::blast_launch).empty());
    EXPECT_EQ(Num(Obj::obj_aura, HVL_VAR("auraBLAST")), 3);
    EXPECT_EQ(Alarm(), 10);
    Backend().Inject(InputEvent_Button(false, kLeftButton, 10, 10));
    Button(kRightButton, false);
    Frames(12);
    leveltest::g_sounds.clear();
    SetVar(Obj::obj_aura, HVL_VAR("auraCHARGE"), 5);
    Button(kMiddleButton, true);
    Frames(40);
    const auto shots = Sounds(Snd::shot);
    ASSERT_EQ(shots.size(), 5u);
    for (size_t i = 1; i < shots.size(); ++i) EXPECT_EQ(shots[i].frame - shots[i - 1].frame, 6);
    EXPECT_EQ(Num(Obj::obj_aura, HVL_VAR("auraCHARGE")), 0);
}

// Without hearts nothing fires, but the roll and the shield still answer.
TEST_F(Controller, ShotsAndBlastsNeedHeartsTheRollAndTheShieldDoNot)
{
    Start(leveltest::WalledRoom());
    SetVar(Obj::obj_aura, HVL_VAR("auraHEART"), 0);
    SetVar(Obj::obj_aura, HVL_VAR("auraBLAST"), 3);
    SetVar(Obj::obj_aura, HVL_VAR("auraCHARGE"), 5);
    SetVar(Obj::obj_aura, HVL_VAR("auraDASH"), 1);
    SetVar(Obj::obj_aura, HVL_VAR("auraFURY"), 5);
    for (int button : {kLeftButton, kMiddleButton, kRightButton}) {
        SCOPED_TRACE(button);
        Button(button, true);
        Frames(2);
        Button(button, false);
        EXPECT_EQ(Count(Obj::obj_bullet) + Count(Obj::obj_zindleblast), 0);
        EXPECT_EQ(Cooldown(), 0);
    }
    Tap('R');
    EXPECT_EQ(Num(Obj::obj_zindle, HVL_VAR("stateRoll")), 1);
    Tap('E');
    EXPECT_EQ(Count(Obj::obj_zindleshield), 1);
}

// A counter holding text that reads as no number (the console's set) is on
// neither side of any bound: the controller's Step goes on without an error,
// launches nothing that the counter pays for, and neither follows the body
// nor looks dead when it is the hearts.
TEST_F(Controller, CountersHoldingTextStopNothing)
{
    Start(leveltest::WalledRoom());
    const VariableSlot* counters[] = {&HVL_VAR("auraHEART"), &HVL_VAR("auraCHARGE"), &HVL_VAR("auraBLAST"),
                                      &HVL_VAR("auraDASH"), &HVL_VAR("auraFURY")};
    for (const VariableSlot* counter : counters) {
        SCOPED_TRACE(counter->name);
        for (const VariableSlot* c : counters) SetVar(Obj::obj_aura, *c, 5);
        if (CInstance* shield = First(Obj::obj_zindleshield))
            hvl::CallBuiltin(shield, shield, HVL_FUNC("instance_destroy"));
        SetVar(Obj::obj_aura, *counter, hvl::String("x"));
        const double x = Num(Obj::obj_zindle, HVL_VAR("x"));
        SetVar(Obj::obj_collision_zindle, HVL_VAR("x"), x + 12);
        for (int button : {kMiddleButton, kRightButton}) {
            Button(button, true);
            Frames(1);
            Button(button, false);
            Frames(20);
        }
        Tap('R');
        Tap('E');
        const bool hearts = counter == counters[0];
        EXPECT_EQ(Num(Obj::obj_zindle, HVL_VAR("x")), hearts ? x : x + 12);
        EXPECT_NE(Num(Obj::obj_zindle, HVL_VAR("sprite_index")), Spr::zindle_dead);
        if (counter == counters[2]) {
            EXPECT_EQ(Count(Obj::obj_zindleblast), 0);
        }
        if (counter == counters[3]) {
            EXPECT_EQ(Num(Obj::obj_zindle, HVL_VAR("stateRoll")), 0);
        }
        if (counter == counters[4]) {
            EXPECT_EQ(Count(Obj::obj_zindleshield), 0);
        }
        EXPECT_EQ(m_console.Text().find("ERROR"), std::string::npos) << m_console.Text();
        SetVar(Obj::obj_aura, *counter, 5);
        SetVar(Obj::obj_zindle, HVL_VAR("stateRoll"), 0);
        Frames(1);
    }
}

TEST_F(Controller, RollSwitchesWithDashPointsAndTheShieldNeedsFury)
{
    Start(leveltest::WalledRoom());
    SetVar(Obj::obj_aura, HVL_VAR("auraDASH"), 1);
    Tap('R');
    EXPECT_EQ(Num(Obj::obj_zindle, HVL_VAR("stateRoll")), 1);
    ASSERT_EQ(Sounds(Snd::roll_on).size(), 1u);
    EXPECT_EQ(Sounds(Snd::roll_on)[0].gain, 0.5);
    SetVar(Obj::obj_collision_zindle, HVL_VAR("dash_dir"), 0);
    Tap('R');
    EXPECT_EQ(Num(Obj::obj_zindle, HVL_VAR("stateRoll")), 0);
    EXPECT_EQ(Sounds(Snd::roll_on).size(), 1u);
    // Without dash points a press only switches the roll off.
    SetVar(Obj::obj_aura, HVL_VAR("auraDASH"), 0);
    SetVar(Obj::obj_zindle, HVL_VAR("stateRoll"), 1);
    SetVar(Obj::obj_collision_zindle, HVL_VAR("dash_dir"), 4);
    Tap('R');
    EXPECT_EQ(Num(Obj::obj_zindle, HVL_VAR("stateRoll")), 0);
    EXPECT_EQ(Num(Obj::obj_collision_zindle, HVL_VAR("dash_dir")), 0);
    Tap('R');
    EXPECT_EQ(Num(Obj::obj_zindle, HVL_VAR("stateRoll")), 0);
    EXPECT_EQ(Sounds(Snd::roll_on).size(), 1u);
    // The shield: nothing without fury, one with it, still one on a second press.
    Tap('E');
    EXPECT_EQ(Count(Obj::obj_zindleshield), 0);
    SetVar(Obj::obj_aura, HVL_VAR("auraFURY"), 5);
    Tap('E');
    EXPECT_EQ(Count(Obj::obj_zindleshield), 1);
    Tap('E');
    EXPECT_EQ(Count(Obj::obj_zindleshield), 1);
}

TEST_F(Controller, TheDeadLookTurnsWithTheRollOn)
{
    Start(leveltest::WalledRoom());
    SetVar(Obj::obj_aura, HVL_VAR("auraHEART"), 0);
    SetVar(Obj::obj_zindle, HVL_VAR("stateRoll"), 1);
    Frames(2);
    EXPECT_EQ(Num(Obj::obj_zindle, HVL_VAR("sprite_index")), Spr::zindle_dead);
    EXPECT_EQ(Num(Obj::obj_zindle, HVL_VAR("image_angle")), -40);
    EXPECT_EQ(Num(Obj::obj_zindle, HVL_VAR("image_blend")), 0xFFFF99);
    SetVar(Obj::obj_zindle, HVL_VAR("stateRoll"), 0);
    Frames(1);
    EXPECT_EQ(Num(Obj::obj_zindle, HVL_VAR("image_angle")), 0);
    EXPECT_EQ(Num(Obj::obj_zindle, HVL_VAR("image_blend")), 0xFFFFFF);
}

TEST_F(Controller, TheStickAimsAndTheArrowKeysAimWhileItRests)
{
    Start(leveltest::WalledRoom());
    const struct {
        std::initializer_list<uint32_t> arrows;
        double angle;
    } arrows[] = {
        {{hvl::vk_right}, 0},  {{hvl::vk_up, hvl::vk_right}, 45},  {{hvl::vk_up}, 90},   {{hvl::vk_up, hvl::vk_left}, 135},
        {{hvl::vk_left}, 180}, {{hvl::vk_down, hvl::vk_left}, 225}, {{hvl::vk_down}, 270}, {{hvl::vk_down, hvl::vk_right}, 315},
    };
    for (const auto& a : arrows) {
        SCOPED_TRACE(a.angle);
        Keys(a.arrows, true);
        Frames(1);
        EXPECT_NEAR(Angle(), a.angle, 1e-9);
        Keys(a.arrows, false);
        Frames(1);
        EXPECT_NEAR(Angle(), a.angle, 1e-9); // kept once let go
    }
    // Arrows that cancel out do not turn it.
    Keys({hvl::vk_left, hvl::vk_right}, true);
    Frames(1);
    EXPECT_NEAR(Angle(), 315, 1e-9);
    Keys({hvl::vk_left, hvl::vk_right}, false);
    // The right stick wins over the arrows.
    GamepadState pad;
    pad.connected = true;
    pad.thumbRY = 32767; // up
    Backend().SetGamepad(0, pad);
    Keys({hvl::vk_left}, true);
    Frames(2);
    EXPECT_NEAR(Angle(), 90, 0.01);
    Keys({hvl::vk_left}, false);
    // Inside the dead zone the stick rests.
    pad.thumbRY = 3000;
    Backend().SetGamepad(0, pad);
    Keys({hvl::vk_down}, true);
    Frames(1);
    EXPECT_NEAR(Angle(), 270, 1e-9);
}

TEST_F(Controller, F5RestartsAndNGoesOnEvenFromTheLastRoom)
{
    Start(leveltest::WalledRoom());
    SetVar(Obj::obj_collision_zindle, HVL_VAR("move_speed"), 99);
    Tap(hvl::vk_f5);
    Frames(1);
    EXPECT_EQ(CurrentRoom(), Room::rm_lvl_test);
    EXPECT_EQ(Num(Obj::obj_collision_zindle, HVL_VAR("move_speed")), 6);
    Tap('N');
    Frames(1);
    EXPECT_EQ(CurrentRoom(), Room::rm_init); // the next of this game's order
    TearDown();
    // The last room of the order leads to the title.
    // Entered from another room, as from the menu: the instances made meanwhile
    // (the input library's controller) must not take the level's placed ids.
    Start({{Room::rm_lvl_test, leveltest::WalledRoom()}}, Room::rm_lvl_test, {Room::rm_title, Room::rm_lvl_test});
    hvl::CallBuiltin(G(), G(), HVL_FUNC("room_goto"), Room::rm_lvl_test);
    Frames(1);
    ASSERT_EQ(CurrentRoom(), Room::rm_lvl_test);
    EXPECT_EQ(Count(Obj::obj_settings), 1);
    Tap('N');
    Frames(1);
    EXPECT_EQ(CurrentRoom(), Room::rm_title);
    EXPECT_EQ(m_console.Text().find("ERROR"), std::string::npos);
}

} // namespace controller_test

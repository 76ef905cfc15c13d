// The shield: its sounds, the fury it burns every 60 steps, how it follows
// and turns, and how it drops when the points are gone, whoever took them.
#include "level_game.h"

namespace {

using namespace zindle;
using leveltest::LevelGame;

class Shield : public LevelGame {
protected:
    // A shield raised with `fury` points, as the controller raises it (the body at (128, 128)).
    void Raise(double fury)
    {
        Start(leveltest::WalledRoom());
        SetVar(Obj::obj_aura, HVL_VAR("auraFURY"), fury);
        Create(128, 128, "Shield", Obj::obj_zindleshield);
        m_raised = leveltest::g_frame;
    }
    // The steps from the raise to the shield's drop (sound 11), -1 while it is up.
    int32_t DroppedAfter() const
    {
        const auto down = Sounds(Snd::shield_down);
        return down.empty() ? -1 : down[0].frame - m_raised;
    }
    double Fury() { return Num(Obj::obj_aura, HVL_VAR("auraFURY")); }
    int32_t m_raised = 0;
};

TEST_F(Shield, OneFuryPointLastsSixtyStepsAndTheShieldFollowsAndTurns)
{
    Raise(1);
    ASSERT_EQ(Sounds(Snd::shield_up).size(), 1u);
    EXPECT_EQ(Sounds(Snd::shield_up)[0].gain, 0.5);
    // It follows the body, not the controller: a dead player's controller stays behind.
    SetVar(Obj::obj_aura, HVL_VAR("auraHEART"), 0);
    SetVar(Obj::obj_collision_zindle, HVL_VAR("x"), 100);
    Frames(59);
    EXPECT_EQ(Num(Obj::obj_zindle, HVL_VAR("x")), 128);
    EXPECT_EQ(Count(Obj::obj_zindleshield), 1);
    EXPECT_EQ(Fury(), 1);
    EXPECT_EQ(Num(Obj::obj_zindleshield, HVL_VAR("x")), 100);
    EXPECT_EQ(Num(Obj::obj_zindleshield, HVL_VAR("y")), 128);
    EXPECT_EQ(Num(Obj::obj_zindleshield, HVL_VAR("image_angle")), -4 * 59);
    EXPECT_EQ(DroppedAfter(), -1);
    // The alarm takes the last point and the Step after it in the same frame drops the shield.
    Frames(1);
    EXPECT_EQ(Count(Obj::obj_zindleshield), 0);
    EXPECT_EQ(Fury(), 0);
    EXPECT_EQ(DroppedAfter(), 59); // counted from frame 0 of the raise
    ASSERT_EQ(Sounds(Snd::shield_down).size(), 1u);
    EXPECT_EQ(Sounds(Snd::shield_down)[0].gain, 0.5);
    EXPECT_EQ(Sounds(Snd::shield_up).size(), 1u);
}

TEST_F(Shield, FuryGainedWhileUpLengthensItAndFuryTakenElsewhereDropsItAtOnce)
{
    struct Case {
        const char* name;
        double fury;
        int32_t at;       // the step at which the points are set
        double setTo;
        int32_t dropped;  // the step whose frame drops the shield
    };
    const Case cases[] = {
        {"a point gained while up", 1, 30, 2, 2 * 60 - 1},
        {"emptied by something else", 5, 10, 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Raise(c.fury);
        Frames(c.at);
        SetVar(Obj::obj_aura, HVL_VAR("auraFURY"), c.setTo);
        Frames(c.dropped - c.at);
        EXPECT_EQ(Count(Obj::obj_zindleshield), 1);
        Frames(1);
        EXPECT_EQ(Count(Obj::obj_zindleshield), 0);
        EXPECT_EQ(DroppedAfter(), c.dropped);
        EXPECT_EQ(Sounds(Snd::shield_down).size(), 1u);
        EXPECT_EQ(Fury(), 0);
        TearDown();
        leveltest::g_sounds.clear();
    }
}

// A value typed in from the console is not burnt and does not drop the shield.
TEST_F(Shield, FuryThatIsNotANumberKeepsTheShieldUpWithoutAnError)
{
    Raise(1);
    SetVar(Obj::obj_aura, HVL_VAR("auraFURY"), hvl::String("x"));
    Frames(61);
    EXPECT_EQ(Count(Obj::obj_zindleshield), 1);
    EXPECT_EQ(m_console.Text().find("ERROR"), std::string::npos);
    SetVar(Obj::obj_aura, HVL_VAR("auraFURY"), 0);
    Frames(1);
    EXPECT_EQ(Count(Obj::obj_zindleshield), 0);
}

} // namespace

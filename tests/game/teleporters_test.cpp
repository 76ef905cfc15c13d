// The teleporters and the arrow: opening once no courage is needed (once,
// with its sound, spinning from then on), the arrow above the player
// pointing at it, and where entering leads.
#include "level_game.h"

namespace {

using namespace zindle;
using leveltest::LevelGame;

class Teleporters : public LevelGame {
protected:
    double Arrow(const VariableSlot& slot) { return Num(Obj::obj_teleporter_arrow, slot); }
    double Angle() { return Num(Obj::obj_teleporter_active, HVL_VAR("image_angle")); }
};

TEST_F(Teleporters, TheLastCourageOpensTheTeleporterOnceAndTheArrowPointsAtIt)
{
    Start(leveltest::WalledRoom());
    SetVar(Obj::obj_zindle, HVL_VAR("courageReq"), 1);
    Create(200, 60, "Friend_Foe", Obj::obj_teleporter_inactive);
    // The body made the arrow at the level's start (no courage taken yet); hidden.
    ASSERT_EQ(Count(Obj::obj_teleporter_arrow), 1);
    Frames(5);
    EXPECT_EQ(Count(Obj::obj_teleporter_inactive), 1);
    EXPECT_EQ(Count(Obj::obj_teleporter_active), 0);
    EXPECT_EQ(Arrow(HVL_VAR("image_alpha")), 0);
    EXPECT_TRUE(Sounds(Snd::teleporter_open).empty());

    SetVar(Obj::obj_zindle, HVL_VAR("courageReq"), 0);
    Frames(1);
    EXPECT_EQ(Count(Obj::obj_teleporter_inactive), 0);
    ASSERT_EQ(Count(Obj::obj_teleporter_active), 1);
    EXPECT_EQ(Num(Obj::obj_teleporter_active, HVL_VAR("x")), 200);
    EXPECT_EQ(Num(Obj::obj_teleporter_active, HVL_VAR("y")), 60);
    ASSERT_EQ(Sounds(Snd::teleporter_open).size(), 1u);
    EXPECT_EQ(Sounds(Snd::teleporter_open)[0].gain, 0.5);
    Frames(1);
    const double angle = Angle();
    Frames(10);
    EXPECT_EQ(Angle() - angle, 30);
    EXPECT_EQ(Sounds(Snd::teleporter_open).size(), 1u);
    // The arrow: 24 pixels above the player, pointing at the teleporter, wherever the player goes.
    for (const auto& [x, y] : {std::pair{128.0, 128.0}, {40.0, 220.0}, {200.0, 200.0}}) {
        SCOPED_TRACE(x);
        SetVar(Obj::obj_collision_zindle, HVL_VAR("x"), x);
        SetVar(Obj::obj_collision_zindle, HVL_VAR("y"), y);
        Frames(2);
        EXPECT_EQ(Arrow(HVL_VAR("image_alpha")), 1);
        EXPECT_EQ(Arrow(HVL_VAR("x")), x);
        EXPECT_EQ(Arrow(HVL_VAR("y")), y - 24);
        const double toward = hvl::Num(hvl::CallBuiltin(G(), G(), HVL_FUNC("point_direction"), x, y - 24, 200, 60));
        EXPECT_EQ(Arrow(HVL_VAR("direction")), toward);
        EXPECT_EQ(Arrow(HVL_VAR("image_angle")), toward);
    }
    // Gone again, the arrow hides.
    hvl::CallBuiltin(G(), G(), HVL_FUNC("instance_destroy"), Obj::obj_teleporter_active);
    Frames(1);
    EXPECT_EQ(Arrow(HVL_VAR("image_alpha")), 0);
}

TEST_F(Teleporters, ALevelWithoutGateCratesOpensItsTeleporterInTheFirstStep)
{
    Start(leveltest::WalledRoom({"obj_teleporter_inactive 200 60"}));
    EXPECT_EQ(Count(Obj::obj_teleporter_active), 1);
    ASSERT_EQ(Sounds(Snd::teleporter_open).size(), 1u);
    EXPECT_EQ(Sounds(Snd::teleporter_open)[0].frame, 0);
}

// A requirement typed in from the console as text that reads as no number:
// neither above 0 nor at or below it, so the teleporter stays closed and the
// bar has nothing to count.
TEST_F(Teleporters, ARequirementThatIsNotANumberKeepsItClosedWithoutAnError)
{
    Start(leveltest::WalledRoom());
    SetVar(Obj::obj_zindle, HVL_VAR("courageReq"), hvl::String("x"));
    Create(200, 60, "Friend_Foe", Obj::obj_teleporter_inactive);
    leveltest::g_draws.clear();
    Frames(2);
    EXPECT_EQ(Count(Obj::obj_teleporter_inactive), 1);
    EXPECT_TRUE(Sounds(Snd::teleporter_open).empty());
    bool clear = false;
    for (const leveltest::DrawCall& c : leveltest::g_draws)
        clear = clear || (c.name == "draw_text" && c.args == std::vector<std::string>{"1088", "600", "CLEAR!"});
    EXPECT_TRUE(clear);
    EXPECT_EQ(m_console.Text().find("ERROR"), std::string::npos) << m_console.Text();
    // Text that reads as a number counts as that number: "3" is counted on
    // the bar and keeps it closed, "-1" opens it.
    SetVar(Obj::obj_zindle, HVL_VAR("courageReq"), hvl::String("3"));
    leveltest::g_draws.clear();
    Frames(1);
    bool left = false;
    for (const leveltest::DrawCall& c : leveltest::g_draws)
        left = left || (c.name == "draw_text" && c.args == std::vector<std::string>{"1088", "600", "3 left"});
    EXPECT_TRUE(left);
    EXPECT_EQ(Count(Obj::obj_teleporter_inactive), 1);
    SetVar(Obj::obj_zindle, HVL_VAR("courageReq"), hvl::String("-1"));
    Frames(1);
    EXPECT_EQ(Count(Obj::obj_teleporter_active), 1);
}

TEST_F(Teleporters, EnteringLeadsToTheNextRoomOrFromTheLastToTheTitle)
{
    const struct {
        int32_t level;
        std::vector<int32_t> order;
        int32_t next;
    } cases[] = {
        {Room::rm_lvl_1_1, {Room::rm_title, Room::rm_lvl_1_1, Room::rm_lvl_1_2}, Room::rm_lvl_1_2},
        {Room::rm_lvl_1_3, {Room::rm_title, Room::rm_lvl_1_3}, Room::rm_title},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        Start({{c.level, leveltest::WalledRoom({"obj_teleporter_active 200 200"})}}, c.level, c.order);
        hvl::CallBuiltin(G(), G(), HVL_FUNC("room_goto"), c.level);
        Frames(2);
        ASSERT_EQ(CurrentRoom(), c.level);
        const int32_t envelopes = Envelopes();
        SetVar(Obj::obj_teleporter_active, HVL_VAR("x"), 128);
        SetVar(Obj::obj_teleporter_active, HVL_VAR("y"), 128);
        Frames(1);
        EXPECT_EQ(CurrentRoom(), c.next);
        const auto entered = Sounds(Snd::teleporter_enter);
        ASSERT_EQ(entered.size(), 1u);
        EXPECT_EQ(entered[0].gain, 0.5);
        EXPECT_EQ(entered[0].offset, 0);
        EXPECT_EQ(entered[0].pitch, 1);
        EXPECT_EQ(Envelopes(), envelopes + 1);
        EXPECT_EQ(m_console.Text().find("ERROR"), std::string::npos);
        TearDown();
        leveltest::g_sounds.clear();
    }
}

} // namespace

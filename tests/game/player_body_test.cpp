// The player's body: walking with W, A, S and D, the wall probes, rolls and
// dashes, the freeze during the countdown and the pause, and the clamp to
// the room.
#include <functional>

#include "level_game.h"
#include "support/builtin_routine.h"

namespace {

using namespace zindle;
using leveltest::LevelGame;

std::string BodyRoom(const std::vector<std::pair<std::pair<int, int>, char>>& extra = {})
{
    return leveltest::WalledRoom({}, extra);
}

constexpr uint32_t kA = 'A', kD = 'D', kW = 'W', kS = 'S';

class PlayerBody : public LevelGame {
protected:
    void Place(double x, double y)
    {
        SetVar(Obj::obj_collision_zindle, HVL_VAR("x"), x);
        SetVar(Obj::obj_collision_zindle, HVL_VAR("y"), y);
    }
    double X() { return Num(Obj::obj_collision_zindle, HVL_VAR("x")); }
    double Y() { return Num(Obj::obj_collision_zindle, HVL_VAR("y")); }
    double DashDir() { return Num(Obj::obj_collision_zindle, HVL_VAR("dash_dir")); }
    double StateRoll() { return Num(Obj::obj_zindle, HVL_VAR("stateRoll")); }
    size_t DashSounds() { return Sounds(Snd::dash_turn).size(); }
    double BodyAlarm0() { return AlarmOf(First(Obj::obj_collision_zindle)); }
};

TEST_F(PlayerBody, WalksByTheHeldVerbsAndStopsAtTheWallProbes)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::pair<int, int>, char>> cells;
        double x, y;
        std::initializer_list<uint32_t> keys;
        int frames;
        double endX, endY;
        bool tall = false; // the 64 x 64 box, whose side spans more than a cell
    };
    const Case cases[] = {
        {"left and right together, both sides free", {}, 128, 128, {kA, kD}, 3, 128, 128},
        {"left and right together, left blocked", {}, 44, 128, {kA, kD}, 1, 50, 128},
        {"two perpendicular directions", {}, 128, 128, {kD, kS}, 2, 140, 140},
        {"up and left", {}, 128, 128, {kW, kA}, 1, 122, 122},
        // bbox_left 36: the next step would reach 30, inside the wall: it stays 4 away.
        {"a wall 4 pixels away", {}, 44, 128, {kA}, 5, 44, 128},
        {"a wall on Walls_fe", {{{5, 4}, '='}}, 140, 140, {kD}, 3, 146, 140},
        {"a collision cell on Walls_coll", {{{3, 4}, 'x'}}, 140, 140, {kA}, 3, 140, 140},
        // The 64-pixel side spans rows 3 to 5; a cell in row 4 lies between the two probed corners.
        {"a cell between the two corners", {{{3, 4}, '='}}, 160, 144, {kA}, 1, 154, 144, true},
        {"a cell at a corner", {{{3, 3}, '='}}, 160, 144, {kA}, 1, 160, 144, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(BodyRoom(c.cells));
        if (c.tall) SetVar(Obj::obj_collision_zindle, HVL_VAR("mask_index"), leveltest::kTallSprite);
        Keys(c.keys, true);
        Place(c.x, c.y);
        Frames(c.frames);
        EXPECT_DOUBLE_EQ(X(), c.endX);
        EXPECT_DOUBLE_EQ(Y(), c.endY);
        EXPECT_EQ(DashSounds(), 0u);
        TearDown();
    }
}

TEST_F(PlayerBody, RollsDashByTheDashDirectionAndSpendDashPoints)
{
    Start(BodyRoom());
    SetVar(Obj::obj_aura, HVL_VAR("auraDASH"), 5);
    SetVar(Obj::obj_zindle, HVL_VAR("stateRoll"), 1);
    // Standing still until a direction is pressed.
    Frames(2);
    EXPECT_DOUBLE_EQ(X(), 128);
    // A press sets the direction with the dash sound, spends a point and starts alarm 0.
    Tap(kA);
    EXPECT_EQ(DashDir(), 1);
    EXPECT_EQ(DashSounds(), 1u);
    EXPECT_EQ(Num(Obj::obj_aura, HVL_VAR("auraDASH")), 4);
    EXPECT_GE(BodyAlarm0(), 118);
    // Each step dashes move_speed + 2.5 = 8.5 pixels (not 2.5 times move_speed).
    double x = X();
    Frames(4);
    EXPECT_DOUBLE_EQ(X(), x - 8.5 * 4);
    EXPECT_LE(BodyAlarm0(), 116);
    // The same direction again: no sound, a point spent, the alarm restarted.
    Tap(kA);
    EXPECT_EQ(DashSounds(), 1u);
    EXPECT_EQ(Num(Obj::obj_aura, HVL_VAR("auraDASH")), 3);
    EXPECT_GE(BodyAlarm0(), 118);
    // Another direction turns the dash with the sound.
    Tap(kD);
    EXPECT_EQ(DashDir(), 2);
    EXPECT_EQ(DashSounds(), 2u);
    EXPECT_EQ(Num(Obj::obj_aura, HVL_VAR("auraDASH")), 2);
    x = X();
    Frames(1);
    EXPECT_DOUBLE_EQ(X(), x + 8.5);
    // Alarm 0 ends the roll 120 steps after the last press (standing still meanwhile).
    SetVar(Obj::obj_collision_zindle, HVL_VAR("dash_dir"), 0);
    const int32_t left = int32_t(BodyAlarm0());
    Frames(left - 1);
    EXPECT_EQ(StateRoll(), 1);
    Frames(1);
    EXPECT_EQ(StateRoll(), 0);
    EXPECT_EQ(DashDir(), 0);
}

// Several directions pressed in one step each spend a dash point and each
// turn the dash with its sound; the last of left, right, up, down wins, so
// left and right together from the right turn twice and end where they began.
TEST_F(PlayerBody, SeveralDirectionsPressedInOneStepEachSpendAndTheLastWins)
{
    Start(BodyRoom());
    SetVar(Obj::obj_aura, HVL_VAR("auraDASH"), 6);
    SetVar(Obj::obj_zindle, HVL_VAR("stateRoll"), 1);
    for (const double before : {0, 2}) {
        SCOPED_TRACE(before);
        SetVar(Obj::obj_collision_zindle, HVL_VAR("dash_dir"), before);
        const size_t sounds = DashSounds();
        const double points = Num(Obj::obj_aura, HVL_VAR("auraDASH"));
        Keys({kD, kA}, true);
        Frames(1);
        EXPECT_EQ(DashDir(), 2);
        EXPECT_EQ(DashSounds(), sounds + 2);
        EXPECT_EQ(Num(Obj::obj_aura, HVL_VAR("auraDASH")), points - 2);
        EXPECT_GE(BodyAlarm0(), 118);
        Keys({kD, kA}, false);
        Place(128, 128);
    }
}

TEST_F(PlayerBody, ADashEndingInsideAWallEndsTheRollAndKeepsItsDirection)
{
    Start(BodyRoom());
    // bbox_left 38: the probe 6 out finds the floor, the dash goes 8.5 into the wall's edge.
    Place(46, 128);
    SetVar(Obj::obj_collision_zindle, HVL_VAR("dash_dir"), 1);
    SetVar(Obj::obj_zindle, HVL_VAR("stateRoll"), 1);
    Frames(1);
    EXPECT_DOUBLE_EQ(X(), 37.5);
    EXPECT_EQ(StateRoll(), 1);
    Frames(1);
    EXPECT_DOUBLE_EQ(X(), 37.5);
    EXPECT_EQ(StateRoll(), 0);
    EXPECT_EQ(DashDir(), 1);
    // A roll started again with the direction still set dashes at once, without a press.
    Place(128, 128);
    SetVar(Obj::obj_zindle, HVL_VAR("stateRoll"), 1);
    Frames(1);
    EXPECT_DOUBLE_EQ(X(), 128 - 8.5);
    EXPECT_EQ(DashSounds(), 0u);
}

TEST_F(PlayerBody, CountdownFreezesEverythingAndPauseLeavesOnlyTheClamp)
{
    Start(BodyRoom());
    Key(kD, true);
    // The countdown: no input, no clamp, invincibility kept.
    SetVar(Obj::obj_zindle, HVL_VAR("countdown_mode"), 1);
    SetVar(Obj::obj_collision_zindle, HVL_VAR("invin"), 5);
    Place(-40, 300);
    Frames(2);
    EXPECT_DOUBLE_EQ(X(), -40);
    EXPECT_DOUBLE_EQ(Y(), 300);
    EXPECT_EQ(Num(Obj::obj_collision_zindle, HVL_VAR("invin")), 5);
    // Paused: no walking and no invincibility count, but the clamp, both bounds inclusive.
    SetVar(Obj::obj_zindle, HVL_VAR("countdown_mode"), 0);
    SetVar(Obj::obj_pause, HVL_VAR("pause"), 1);
    Frames(1);
    EXPECT_DOUBLE_EQ(X(), 0);
    EXPECT_DOUBLE_EQ(Y(), 256);
    EXPECT_EQ(Num(Obj::obj_collision_zindle, HVL_VAR("invin")), 5);
    Place(256, 256);
    Frames(1);
    EXPECT_DOUBLE_EQ(X(), 256);
    EXPECT_DOUBLE_EQ(Y(), 256);
    // Running again: invincibility counts down and the walk goes on.
    SetVar(Obj::obj_pause, HVL_VAR("pause"), 0);
    Place(128, 128);
    Frames(1);
    EXPECT_DOUBLE_EQ(X(), 134);
    EXPECT_EQ(Num(Obj::obj_collision_zindle, HVL_VAR("invin")), 4);
}

// Out of hearts the body neither walks nor dashes, but its invincibility
// still counts down. The arrow to the teleporter is made again whenever none
// exists while no courage is taken, but not while paused.
TEST_F(PlayerBody, OutOfHeartsInvincibilityStillCountsAndTheArrowComesBack)
{
    Start(BodyRoom());
    Key(kD, true);
    SetVar(Obj::obj_aura, HVL_VAR("auraHEART"), 0);
    SetVar(Obj::obj_collision_zindle, HVL_VAR("invin"), 3);
    Frames(1);
    EXPECT_DOUBLE_EQ(X(), 128);
    EXPECT_EQ(Num(Obj::obj_collision_zindle, HVL_VAR("invin")), 2);
    SetVar(Obj::obj_zindle, HVL_VAR("stateRoll"), 1);
    SetVar(Obj::obj_collision_zindle, HVL_VAR("dash_dir"), 2);
    Frames(1);
    EXPECT_DOUBLE_EQ(X(), 128);
    EXPECT_EQ(Num(Obj::obj_collision_zindle, HVL_VAR("invin")), 1);
    Key(kD, false);
    auto arrows = [&] { return Count(Obj::obj_teleporter_arrow); };
    ASSERT_EQ(arrows(), 1); // made at the level's start
    hvl::CallBuiltin(G(), G(), HVL_FUNC("instance_destroy"), Obj::obj_teleporter_arrow);
    SetVar(Obj::obj_pause, HVL_VAR("pause"), 1);
    Frames(2);
    EXPECT_EQ(arrows(), 0);
    SetVar(Obj::obj_pause, HVL_VAR("pause"), 0);
    Frames(1);
    EXPECT_EQ(arrows(), 1);
    SetVar(Obj::obj_aura, HVL_VAR("auraCOURAGE"), 1);
    hvl::CallBuiltin(G(), G(), HVL_FUNC("instance_destroy"), Obj::obj_teleporter_arrow);
    Frames(2);
    EXPECT_EQ(arrows(), 0);
}

// A room without one of the three wall layers: every probe on the missing
// tilemap answers -1, so the body can neither walk nor dash there. The
// runtime says so; the body reports nothing of its own.
TEST_F(PlayerBody, WithoutAWallLayerTheBodyCannotMove)
{
    std::string room = BodyRoom();
    room.erase(room.find("layer Walls_coll"));
    Start(room);
    Key(kD, true);
    Frames(3);
    EXPECT_DOUBLE_EQ(X(), 128);
    SetVar(Obj::obj_zindle, HVL_VAR("stateRoll"), 1);
    SetVar(Obj::obj_collision_zindle, HVL_VAR("dash_dir"), 2);
    Frames(1);
    EXPECT_DOUBLE_EQ(X(), 128);
    EXPECT_EQ(StateRoll(), 0); // the blocked dash ended the roll
    EXPECT_NE(m_console.Text().find("tilemap_get_at_pixel() - couldn't find specified tilemap"), std::string::npos);
    EXPECT_EQ(m_console.Text().find("ERROR"), std::string::npos);
}

// The body looks its three wall layers up by name, "Walls_f", "Walls_fe"
// and "Walls_coll", and only then asks each for its tilemap, in the same
// order, afresh every step.
std::vector<std::string> g_wallCalls;
BuiltinRoutine g_layerGetId = nullptr, g_layerTilemapGetId = nullptr;

void RecordLayerGetId(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    g_layerGetId(result, self, other, argc, args);
    g_wallCalls.push_back("layer " + std::to_string(result.v64));
}

void RecordLayerTilemapGetId(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    g_wallCalls.push_back("tilemap " + (argc > 0 ? std::to_string(args[0].v64) : std::string()));
    g_layerTilemapGetId(result, self, other, argc, args);
}

TEST_F(PlayerBody, LooksTheWallLayersUpBeforeTheirTilemapsEveryStep)
{
    Start(BodyRoom());
    g_layerGetId = testsupport::BuiltinRoutineOf("layer_get_id");
    g_layerTilemapGetId = testsupport::BuiltinRoutineOf("layer_tilemap_get_id");
    ASSERT_NE(g_layerGetId, nullptr);
    ASSERT_NE(g_layerTilemapGetId, nullptr);
    Code_Function_Replace("layer_get_id", RecordLayerGetId);
    Code_Function_Replace("layer_tilemap_get_id", RecordLayerTilemapGetId);
    g_wallCalls.clear();
    Frames(2);
    Code_Function_Replace("layer_get_id", g_layerGetId);
    Code_Function_Replace("layer_tilemap_get_id", g_layerTilemapGetId);
    ASSERT_EQ(g_wallCalls.size(), 12u);
    std::vector<std::string> ids;
    for (const char* name : {"Walls_f", "Walls_fe", "Walls_coll"})
        ids.push_back(std::to_string(hvl::CallBuiltin(G(), G(), HVL_FUNC("layer_get_id"), hvl::String(name)).v64));
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[1], ids[2]);
    const std::vector<std::string> step = {"layer " + ids[0],   "layer " + ids[1],   "layer " + ids[2],
                                           "tilemap " + ids[0], "tilemap " + ids[1], "tilemap " + ids[2]};
    std::vector<std::string> expected = step;
    expected.insert(expected.end(), step.begin(), step.end());
    EXPECT_EQ(g_wallCalls, expected);
}

} // namespace

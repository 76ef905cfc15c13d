// The spawn-in and the spawner: an enemy in the 100th unpaused step, pauses
// delaying it, the player's body removing a spawn-in; intervals, positions,
// the pause and enemy limits, and the spawner that never starts.
#include <algorithm>
#include <cmath>
#include <vector>

#include "level_game.h"
#include "world/instance.h"

// A spawner that tries every 5 to 9 steps.
HVL_CODE(hvl_RoomCC_spawnertest_quick)
{
    hvl::Set(self, HVL_VAR("spawn_timer_min"), 5);
    hvl::Set(self, HVL_VAR("spawn_timer_max"), 9);
    return result;
}

namespace spawner_test {

using namespace zindle;
using leveltest::LevelGame;

double Of(CInstance* inst, const VariableSlot& slot) { return hvl::Num(hvl::Get(inst, slot)); }

using SpawnIn = LevelGame;

TEST_F(SpawnIn, BecomesAnEnemyInTheHundredthUnpausedStep)
{
    // A pause of 17 steps after 30 delays it by exactly 17.
    const struct {
        int32_t pauseAt, pauseLength;
    } cases[] = {{30, 17}};
    for (const auto& c : cases) {
        Start(leveltest::WalledRoom());
        CInstance* growing = Create(60, 60, "Friend_Foe", Obj::obj_rogut_spawning);
        EXPECT_EQ(Of(growing, HVL_VAR("image_xscale")), 0);
        EXPECT_EQ(Of(growing, HVL_VAR("image_yscale")), 0);
        Frames(c.pauseAt);
        SetVar(Obj::obj_pause, HVL_VAR("pause"), 1);
        Frames(c.pauseLength);
        SetVar(Obj::obj_pause, HVL_VAR("pause"), 0);
        Frames(99 - c.pauseAt);
        EXPECT_EQ(Count(Obj::obj_rogut_spawning), 1);
        EXPECT_EQ(Count(Obj::obj_rogut_regular), 0);
        EXPECT_NEAR(Of(growing, HVL_VAR("image_xscale")), 0.99, 1e-5);
        EXPECT_TRUE(Sounds(Snd::spawn_in_done).empty());
        Frames(1);
        EXPECT_EQ(Count(Obj::obj_rogut_spawning), 0);
        ASSERT_EQ(Count(Obj::obj_rogut_regular), 1);
        // The same instance, its enemy's Create run.
        EXPECT_EQ(First(Obj::obj_rogut_regular), growing);
        EXPECT_EQ(Of(growing, HVL_VAR("hp")), 10);
        EXPECT_EQ(Of(growing, HVL_VAR("stateCower")), 0);
        EXPECT_EQ(Of(growing, HVL_VAR("x")), 60);
        // The single-precision scale is not exactly 1: only the tolerance of the comparison changes it.
        const double scale = Of(growing, HVL_VAR("image_xscale"));
        EXPECT_NE(scale, 1);
        EXPECT_NEAR(scale, 1, 1e-5);
        ASSERT_EQ(Sounds(Snd::spawn_in_done).size(), 1u);
        const leveltest::SoundCall done = Sounds(Snd::spawn_in_done)[0];
        EXPECT_EQ(done.gain, 0.5);
        EXPECT_EQ(done.offset, 0);
        EXPECT_EQ(done.pitch, 1);
        TearDown();
    }
}

TEST_F(SpawnIn, ThePlayerWalkingOverItRemovesItSilently)
{
    Start(leveltest::WalledRoom());
    // A quarter grown: a box of 4 pixels (one narrower than a pixel meets no pixel centre).
    Create(150, 128, "Friend_Foe", Obj::obj_rogut_spawning);
    Frames(25);
    EXPECT_EQ(Count(Obj::obj_rogut_spawning), 1);
    // The player steps onto it.
    SetVar(Obj::obj_collision_zindle, HVL_VAR("x"), 148);
    Frames(1);
    EXPECT_EQ(Count(Obj::obj_rogut_spawning), 0);
    EXPECT_EQ(Count(Obj::obj_rogut_regular), 0);
    EXPECT_TRUE(Sounds(Snd::spawn_in_done).empty());
}

class Spawner : public LevelGame {
protected:
    // The spawner placed at (100, 40) in a walled room, with the quick interval or the variable definitions'.
    CInstance* Place(bool quick)
    {
        Start(leveltest::WalledRoom({std::string("obj_spawner 100 40") +
                                     (quick ? " precode hvl_RoomCC_spawnertest_quick" : "")}));
        hvl::CallBuiltin(G(), G(), HVL_FUNC("random_set_seed"), 77);
        // The player cannot be hurt here.
        SetVar(Obj::obj_collision_zindle, HVL_VAR("invin"), 1e9);
        return First(Obj::obj_spawner);
    }
    // Runs frames until the next spawn attempt (alarm 0 firing): the frames it took.
    int32_t UntilAttempt(CInstance* spawner)
    {
        int32_t n = 0;
        for (double left = AlarmOf(spawner); left > 0 && n < 20; left = AlarmOf(spawner)) {
            const double before = left;
            Frames(1);
            ++n;
            if (before == 1) break;
        }
        return n;
    }
};

TEST_F(Spawner, DrawsItsIntervalsAndPositionsInTheirRanges)
{
    CInstance* spawner = Place(true);
    EXPECT_EQ(Of(spawner, HVL_VAR("enemy_max")), 10);
    EXPECT_EQ(Of(spawner, HVL_VAR("enemy_spawner")), Obj::obj_rogut_spawning);
    EXPECT_EQ(Of(spawner, HVL_VAR("enemy_check")), Obj::obj_rogut_regular);
    // The first draw was made at the room's start, some frames ago.
    EXPECT_LE(AlarmOf(spawner), 9);
    UntilAttempt(spawner);
    EXPECT_EQ(Count(Obj::obj_rogut_spawning), 1);
    std::vector<double> intervals;
    for (int attempt = 2; attempt <= 8; ++attempt) {
        const double drawn = AlarmOf(spawner);
        intervals.push_back(drawn);
        EXPECT_GE(drawn, 5);
        EXPECT_LE(drawn, 9);
        EXPECT_EQ(UntilAttempt(spawner), drawn);
        EXPECT_EQ(Count(Obj::obj_rogut_spawning), attempt);
    }
    // Redrawn every time: not all the same.
    EXPECT_NE(std::count(intervals.begin(), intervals.end(), intervals[0]), std::ptrdiff_t(intervals.size()));
    // Whole numbers from -256 to 256 on x, the spawner's y -256 to +256 on y.
    for (int32_t i = 0; i < Count(Obj::obj_rogut_spawning); ++i) {
        CInstance* s = Instance_FindById(
            hvl::Int(hvl::CallBuiltin(G(), G(), HVL_FUNC("instance_find"), Obj::obj_rogut_spawning, i)));
        ASSERT_NE(s, nullptr);
        const double x = Of(s, HVL_VAR("x")), y = Of(s, HVL_VAR("y"));
        EXPECT_EQ(x, std::floor(x));
        EXPECT_GE(x, -256);
        EXPECT_LE(x, 256);
        EXPECT_GE(y, 40 - 256);
        EXPECT_LE(y, 40 + 256);
    }
}

TEST_F(Spawner, SkipsAttemptsWhilePausedOrFullButKeepsTrying)
{
    CInstance* spawner = Place(true);
    SetVar(Obj::obj_pause, HVL_VAR("pause"), 1);
    UntilAttempt(spawner);
    EXPECT_EQ(Count(Obj::obj_rogut_spawning), 0);
    EXPECT_GE(AlarmOf(spawner), 5); // the next attempt is scheduled
    SetVar(Obj::obj_pause, HVL_VAR("pause"), 0);
    // Ten enemies: no spawn.
    std::vector<CInstance*> enemies;
    for (int i = 0; i < 10; ++i) enemies.push_back(Create(40 + 16 * i, 200, "Friend_Foe", Obj::obj_rogut_regular));
    UntilAttempt(spawner);
    EXPECT_EQ(Count(Obj::obj_rogut_spawning), 0);
    EXPECT_GE(AlarmOf(spawner), 5);
    // Nine: each attempt adds a spawn-in, which the limit does not count.
    hvl::CallBuiltin(enemies[0], enemies[0], HVL_FUNC("instance_destroy"));
    UntilAttempt(spawner);
    UntilAttempt(spawner);
    EXPECT_EQ(Count(Obj::obj_rogut_spawning), 2);
    EXPECT_EQ(Count(Obj::obj_rogut_regular), 9);
}

TEST_F(Spawner, ZeroAndZeroNeverSpawns)
{
    CInstance* spawner = Place(false);
    EXPECT_EQ(Of(spawner, HVL_VAR("spawn_timer_min")), 0);
    EXPECT_EQ(Of(spawner, HVL_VAR("spawn_timer_max")), 0);
    Frames(30);
    EXPECT_EQ(Count(Obj::obj_rogut_spawning), 0);
    EXPECT_LE(AlarmOf(spawner), 0);
}

} // namespace spawner_test

// The motion builtins as scripts call them: contact and outside steps,
// simple and advanced bounces, random placement, wrapping, snapping, motion,
// move_and_collide, paths, the planners and the motion grids with their path
// search; directions and distances that are not finite move nothing.
#include <gtest/gtest.h>

#include <cmath>

#include "core/array.h"
#include "query_fixture.h"
#include "runner/path.h"

namespace query_test
{
namespace
{

// Runs the motion builtins by name against a 16-pixel probe instance and a wall, then checks where
// the probe ends up, what it moves with, and what the call returns. The fixture makes both
// instances afresh for each test, and the helpers place the probe and call a builtin with it as
// the calling instance. Steps inside a test share that probe, and often a path or grid too, so
// many start by placing it again and their order matters. Calls that should report an error, or
// that return an array, go around the number helper and read the call's result directly.
class MotionBuiltinsTest : public QueryTest
{
  protected:
    // Both instances sit at y 100, so a probe heading in direction 0 runs straight into the wall:
    // its right edge starts at 16 and the wall begins at 100, which leaves 84 free pixels.
    void SetUp() override
    {
        QueryTest::SetUp();
        wall = Make(100, 100, QOBJ_WALL);
        probe = Make(0, 100, QOBJ_PROBE);
    }
    // Paths live in a global table, not in the fixture, so they are freed here to keep one test's
    // paths out of the next.
    void TearDown() override
    {
        Path_FreeAll();
        QueryTest::TearDown();
    }
    // Leaving out self, or passing null, means the probe, so a call without an instance has to use
    // CallInto itself. An error fails the test but does not stop it.
    double Run(const char* name, ScriptArgs& args, CInstance* self = nullptr)
    {
        CallResult r;
        CallInto(r, self ? self : probe, name, args);
        EXPECT_EQ(r.error, "") << name;
        return r.Num();
    }
    // Sets the previous position to the same point, so no case inherits travel from the one
    // before. Speed and direction are left as they were.
    void Place(float x, float y)
    {
        probe->SetPosition(x, y);
        probe->xprevious = x, probe->yprevious = y;
        probe->ComputeBoundingBox(true);
    }
    CInstance *wall = nullptr, *probe = nullptr;
};

TEST_F(MotionBuiltinsTest, ContactAndOutsideSteps)
{
    ScriptArgs contact;
    // A negative maximum sets no distance of its own; the 1000-step cap in the table below still
    // holds.
    contact.Num(0).Num(-1);
    Run("move_contact_solid", contact);
    EXPECT_TRUE(probe->PlaceFree(probe->x, probe->y));
    EXPECT_FALSE(probe->PlaceFree(probe->x + 1, probe->y)) << "in contact with the wall";
    EXPECT_GT(probe->x, 80);

    struct Case {
        const char* name;
        float x, y, dir, max;
        float expectX;
    } const cases[] = {
        {"move_contact_solid", 0, 300, 0, 0.4f, 0},     // rounds to no step
        {"move_contact_solid", 0, 300, 0, 5, 5},        // free space: every step
        {"move_contact_all", 50, 300, 180, -1, -950},   // at most 1000 steps
        {"move_outside_all", 0, 300, 0, 10, 0},         // already outside
        {"move_contact_solid", 0, 300, NAN, 10, 0},     // no direction
    };
    for (const Case& t : cases) {
        Place(t.x, t.y);
        ScriptArgs args;
        args.Num(t.dir).Num(t.max);
        Run(t.name, args);
        EXPECT_NEAR(probe->x, t.expectX, 1e-3) << t.name << " " << t.max;
        // Compared exactly, unlike x: a horizontal direction must add nothing to y, even over 1000
        // steps.
        EXPECT_EQ(probe->y, t.y);
    }
    // At 105 the probe overlaps the wall, which spans 100 to 116. Going left it comes free at 84,
    // where its right edge touches 100, and one pixel back to the right collides again.
    Place(105, 100);
    ScriptArgs out;
    out.Num(180).Num(-1);
    Run("move_outside_solid", out);
    EXPECT_TRUE(probe->PlaceFree(probe->x, probe->y));
    EXPECT_FALSE(probe->PlaceFree(probe->x + 1, probe->y)) << "the first free position";
}

TEST_F(MotionBuiltinsTest, Bounces)
{
    struct Case {
        float x, y, hspeed, vspeed;
        bool advanced;
        float expectH, expectV;
    } const cases[] = {
        {100, 82, 2, 4, false, 2, -4}, // a horizontal wall: only vspeed turns
        {82, 100, 4, 2, false, -4, 2}, // a vertical wall: only hspeed
        {82, 82, 4, 4, false, -4, -4}, // an outer corner: both
        {300, 300, 4, 4, false, 4, 4}, // nothing near
    };
    // Each axis is tried alone. From (100, 82) with speed (2, 4), moving only across stays clear,
    // but moving only down puts the bottom edge at 102, inside the wall, so vspeed turns. At the
    // corner (82, 82) either move alone is free and only both together collide, so both turn.
    for (const Case& t : cases) {
        Place(t.x, t.y);
        probe->hspeed = t.hspeed, probe->vspeed = t.vspeed;
        // The components were written directly, so direction and speed must be derived from them
        // again before the bounce.
        probe->UpdateDirectionAndSpeed();
        ScriptArgs args;
        args.Num(t.advanced);
        Run("move_bounce_solid", args);
        EXPECT_NEAR(probe->hspeed, t.expectH, 1e-4) << t.x << ", " << t.y;
        EXPECT_NEAR(probe->vspeed, t.expectV, 1e-4) << t.x << ", " << t.y;
    }
    Place(300, 300);
    probe->SetDirection(30);
    probe->SetSpeed(4);
    ScriptArgs advanced;
    advanced.Num(1);
    Run("move_bounce_all", advanced);
    EXPECT_NEAR(probe->direction, 30, 1e-4) << "free on both sides, no collision: unchanged";
    // Heading straight into the wall: the advanced bounce turns around.
    Place(82, 100);
    probe->SetDirection(0);
    probe->SetSpeed(4);
    Run("move_bounce_all", advanced);
    // Asks only for a change of more than 90 degrees; the exact angle is not fixed.
    EXPECT_GT(std::fabs(probe->direction - 0), 90);
}

TEST_F(MotionBuiltinsTest, RandomWrapSnapAndMotion)
{
    // As wide as the probe, so x can only be 0. The wall is moved far off to keep it out of the
    // random choice, and the call is repeated because one lucky draw would prove little.
    room->width = 16;
    Place(0, 0);
    wall->SetPosition(1000, 1000);
    for (int i = 0; i < 5; ++i) {
        ScriptArgs args;
        args.Num(0).Num(4);
        Run("move_random", args);
        EXPECT_EQ(probe->x, 0) << "the only position where the box stays inside";
        EXPECT_EQ(std::fmod(probe->y, 4.0f), 0) << "snapped";
    }
    room->width = 640;
    Place(-1, 10);
    ScriptArgs wrap;
    wrap.Num(1).Num(1).Num(0);
    Run("move_wrap", wrap);
    EXPECT_EQ(probe->x, 639);
    // Snapping goes to the nearest multiple, not down: 23 / 16 is 1.44 and gives 16, while 9 / 16
    // is 0.56 and also gives 16.
    Place(23, 9);
    ScriptArgs snap;
    snap.Num(16).Num(16);
    Run("move_snap", snap);
    EXPECT_EQ(probe->x, 16);
    EXPECT_EQ(probe->y, 16);
    // y grows downward, so direction 90 is a negative vspeed. Adding 2 in direction 0 then gives
    // (2, -3), whose length is the square root of 13.
    ScriptArgs set;
    set.Num(90).Num(3);
    Run("motion_set", set);
    EXPECT_NEAR(probe->hspeed, 0, 1e-5);
    EXPECT_NEAR(probe->vspeed, -3, 1e-5);
    ScriptArgs add;
    add.Num(0).Num(2);
    Run("motion_add", add);
    EXPECT_NEAR(probe->hspeed, 2, 1e-5);
    EXPECT_NEAR(probe->speed, std::sqrt(13.0f), 1e-4);
    ScriptArgs towards;
    // The offset (3, 4) has length 5, so speed 10 doubles it to (6, 8), replacing the earlier
    // motion instead of adding to it.
    towards.Num(probe->x + 3).Num(probe->y + 4).Num(10);
    Run("move_towards_point", towards);
    EXPECT_NEAR(probe->hspeed, 6, 1e-4);
    EXPECT_NEAR(probe->vspeed, 8, 1e-4);
    CallResult outside;
    ScriptArgs none;
    CallInto(outside, nullptr, "path_end", none);
    EXPECT_EQ(outside.error, "path_end :: function cannot be called from outside the scope of an instance");
}

TEST_F(MotionBuiltinsTest, MoveAndCollide)
{
    auto call = [&](ScriptArgs& args, CallResult& r) { CallInto(r, probe, "move_and_collide", args); };
    {
        // Even a move of nothing returns an array, so a script can read its length without
        // checking the kind first.
        ScriptArgs args;
        args.Num(0).Num(0).Num(QOBJ_WALL);
        CallResult r;
        call(args, r);
        ASSERT_EQ(RValue_Kind(&r.value), RV_ARRAY);
        EXPECT_EQ(r.value.arr->Length(), 0);
    }
    {
        ScriptArgs args;
        args.Num(50).Num(0).Num(-4);
        CallResult r;
        call(args, r);
        EXPECT_EQ(r.value.arr->Length(), 0);
        EXPECT_EQ(probe->x, 0) << "noone: no movement";
    }
    Place(50, 100);
    {
        // Unhindered, the move would end at 150, beyond the wall's far edge at 116, so checking
        // only the end position would miss the wall.
        ScriptArgs args;
        args.Num(100).Num(0).Num(QOBJ_WALL).Num(8);
        CallResult r;
        call(args, r);
        ASSERT_EQ(r.value.arr->Length(), 1) << "the wall, once";
        EXPECT_EQ(RValue_RefIndex(r.value.arr->ItemAt(0)), wall->id);
        EXPECT_TRUE(probe->PlaceFree(probe->x, probe->y));
        EXPECT_GT(probe->x, 80);
    }
    // Five pixels higher than the wall, the probe still meets it, but now has a shorter way around
    // on one side.
    Place(50, 95);
    {
        ScriptArgs args;
        args.Num(100).Num(0).Num(QOBJ_WALL);
        CallResult r;
        call(args, r);
        EXPECT_EQ(r.value.arr->Length(), 1);
        EXPECT_TRUE(probe->x > 80 && probe->y != 95) << "slid past the wall's corner";
    }
    Place(105, 100);
    {
        ScriptArgs args;
        args.Num(100).Num(0).Num(QOBJ_WALL);
        CallResult r;
        call(args, r);
        EXPECT_EQ(probe->x, 105) << "already overlapping: no movement";
        EXPECT_EQ(r.value.arr->Length(), 0);
    }
    Place(0, 300);
    {
        ScriptArgs args;
        args.Num(NAN).Num(0).Num(QOBJ_WALL);
        CallResult r;
        call(args, r);
        EXPECT_EQ(probe->x, 0);
    }
}

TEST_F(MotionBuiltinsTest, GridsAndTheirPaths)
{
    const int32_t path = Path_Add();
    ScriptArgs create;
    create.Num(0).Num(0).Num(10).Num(10).Num(16).Num(16);
    const int32_t grid = int32_t(Run("mp_grid_create", create));
    EXPECT_EQ(grid, 0);
    ScriptArgs block;
    // Pixels 16 to 31 fall in column 1 and pixels 0 to 143 in rows 0 to 8, so row 9 is the only
    // gap. Cells outside the grid answer -1, just like blocked ones.
    block.Num(grid).Num(16).Num(0).Num(31).Num(143);
    Run("mp_grid_add_rectangle", block);
    struct {
        int32_t h, v, expected;
    } const cells[] = {{1, 0, -1}, {1, 8, -1}, {1, 9, 0}, {0, 0, 0}, {2, 0, 0}, {-1, 0, -1}, {10, 0, -1}};
    for (const auto& c : cells) {
        ScriptArgs args;
        args.Num(grid).Num(c.h).Num(c.v);
        EXPECT_EQ(Run("mp_grid_get_cell", args), c.expected) << c.h << ", " << c.v;
    }
    // Around the wall of cells: down column 0, through row 9, up column 2
    // (diagonals never cut a blocked corner, so they save nothing here); on
    // open cells diagonals halve the way.
    struct {
        float x1, y1, x2, y2;
        bool diagonal;
        int32_t points;
    } const ways[] = {{8, 8, 40, 8, false, 21}, {8, 8, 40, 8, true, 21}, {56, 8, 120, 72, false, 9},
                      {56, 8, 120, 72, true, 5}};
    // Counts include start and goal: 9 moves down, 2 across and 9 up make 20 moves and 21 points.
    // In the open, cell (3, 0) to (7, 4) takes 8 straight moves or 4 diagonal ones, so 9 or 5
    // points.
    for (const auto& way : ways) {
        ScriptArgs args;
        args.Num(grid).Num(path).Num(way.x1).Num(way.y1).Num(way.x2).Num(way.y2).Num(way.diagonal);
        EXPECT_EQ(Run("mp_grid_path", args), 1);
        const CPath* p = Path_Data(path);
        EXPECT_EQ(p->PointCount(), way.points) << way.x1 << " diagonal " << way.diagonal;
        for (int32_t i = 0; i < p->PointCount(); ++i) {
            const PathPoint& pt = p->GetPoint(i);
            EXPECT_EQ(Grid_GetCell(grid, int32_t(pt.x) / 16, int32_t(pt.y) / 16), 0) << "point " << i;
        }
    }
    ScriptArgs toBlocked;
    toBlocked.Num(grid).Num(path).Num(8).Num(8).Num(24).Num(8).Num(1);
    EXPECT_EQ(Run("mp_grid_path", toBlocked), 0);
    EXPECT_EQ(Path_Data(path)->PointCount(), 5) << "a failed search leaves the path";
    // A missing path is a script error, whereas an unreachable goal merely answers 0.
    ScriptArgs noPath;
    noPath.Num(grid).Num(99).Num(8).Num(8).Num(40).Num(8).Num(1);
    CallResult missing;
    CallInto(missing, probe, "mp_grid_path", noPath);
    EXPECT_EQ(missing.error, "Trying to assign to a non-existing path.");

    ScriptArgs instances;
    instances.Num(grid).Num(QOBJ_WALL).Num(0);
    Run("mp_grid_add_instances", instances);
    // The wall starts at pixel 100, and 100 / 16 cut down is 6; cell 5 ends at pixel 95 and stays
    // free.
    EXPECT_EQ(Grid_GetCell(grid, 6, 6), -1);
    EXPECT_EQ(Grid_GetCell(grid, 5, 5), 0);
    ScriptArgs dsCreate;
    dsCreate.Num(10).Num(10);
    const int32_t ds = int32_t(Run("ds_grid_create", dsCreate));
    ScriptArgs toDs;
    toDs.Num(grid).Num(ds);
    Run("mp_grid_to_ds_grid", toDs);
    ScriptArgs read;
    read.Num(ds).Num(1).Num(0);
    EXPECT_EQ(Run("ds_grid_get", read), -1);

    // Refused sizes and missing grids answer without touching anything.
    for (const auto& bad : std::vector<std::vector<double>>{{0, 0, 0, 10, 16, 16}, {0, 0, 10, 10, 0, 16},
                                                             {0, 0, 100000, 100000, 1, 1}, {0, 0, 10, -1, 16, 16}}) {
        ScriptArgs args;
        for (double v : bad) args.Num(v);
        EXPECT_EQ(Run("mp_grid_create", args), -1);
    }
    // After destruction the id is refused quietly: reading gives -1, and marking a cell must raise
    // no error, which the helper checks.
    ScriptArgs gone;
    gone.Num(grid);
    Run("mp_grid_destroy", gone);
    ScriptArgs cell;
    cell.Num(grid).Num(0).Num(0);
    EXPECT_EQ(Run("mp_grid_get_cell", cell), -1);
    Run("mp_grid_add_cell", cell);
}

TEST_F(MotionBuiltinsTest, PlannersStepAndPlanAroundInstances)
{
    Place(0, 300);
    int steps = 0;
    double reached = 0;
    // Goes 4, 8, 10: the last step is shortened to land on the goal. The limit of 10 ends the loop
    // should the goal never be reached.
    while (reached == 0 && steps < 10) {
        ScriptArgs args;
        args.Num(10).Num(300).Num(4).Num(0);
        reached = Run("mp_linear_step", args);
        ++steps;
    }
    EXPECT_EQ(reached, 1);
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(probe->x, 10);
    Place(60, 100);
    ScriptArgs blocked;
    // One step of 30 would put the probe at 90 with its right edge at 106, inside the wall.
    blocked.Num(200).Num(100).Num(30).Num(QOBJ_WALL);
    EXPECT_EQ(Run("mp_linear_step_object", blocked), 0);
    EXPECT_EQ(probe->x, 60) << "the step would meet the wall";
    const int32_t path = Path_Add();
    ScriptArgs linear;
    linear.Num(path).Num(200).Num(100).Num(4).Num(1);
    EXPECT_EQ(Run("mp_linear_path", linear), 0) << "the straight way is blocked";
    ScriptArgs potential;
    // The fourth number is the step and the fifth limits the route's length to that many times the
    // straight distance, here 4 x 140 = 560 pixels, which leaves room for the detour.
    potential.Num(path).Num(200).Num(100).Num(4).Num(4).Num(1);
    EXPECT_EQ(Run("mp_potential_path", potential), 1) << "the potential field goes around";
    EXPECT_EQ(probe->x, 60) << "planning does not move the instance";
    const CPath* p = Path_Data(path);
    EXPECT_NEAR(p->GetPoint(p->PointCount() - 1).x, 200, 1e-3);
}

} // namespace
} // namespace query_test

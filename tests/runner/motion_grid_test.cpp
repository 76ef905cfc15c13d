// Motion grids against small grids drawn as text ('.' free, '#' blocked):
// routes with and without diagonals, ties broken in the wave's order, refused
// searches, truncation toward zero, the cells after a search, drawing through
// a recording drawing service and the ds_grid conversions; then the linear and
// potential planners among solid instances placed by the test.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "query_fixture.h"
#include "runner/motion_grid.h"
#include "runner/motion_planning.h"
#include "runner/path.h"
#include "world/drawing_service.h"

namespace query_test
{
namespace
{

// A grid of 32-pixel cells at (0, 0) from rows of text.
int32_t GridFromText(const std::vector<std::string>& rows)
{
    const int32_t columns = int32_t(rows[0].size()), height = int32_t(rows.size());
    const int32_t id = Grid_Create(0, 0, columns, height, 32, 32);
    for (int32_t v = 0; v < height; ++v)
        for (int32_t h = 0; h < columns; ++h)
            if (rows[size_t(v)][size_t(h)] == '#') Grid_SetCell(id, h, v, -1);
    return id;
}

std::vector<std::string> GridText(int32_t id, int32_t columns, int32_t rows)
{
    std::vector<std::string> out;
    for (int32_t v = 0; v < rows; ++v) {
        std::string row;
        for (int32_t h = 0; h < columns; ++h) {
            const int32_t c = Grid_GetCell(id, h, v);
            row += c == -1 ? '#' : c == 0 ? '.' : '?';
        }
        out.push_back(row);
    }
    return out;
}

struct XY {
    float x, y;
};

std::vector<XY> PathXY(const CPath& p)
{
    std::vector<XY> out;
    for (int32_t i = 0; i < p.PointCount(); ++i) out.push_back({p.GetPoint(i).x, p.GetPoint(i).y});
    return out;
}

void ExpectRoute(const CPath& p, const std::vector<XY>& expected, const char* what)
{
    const std::vector<XY> got = PathXY(p);
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_FLOAT_EQ(got[i].x, expected[i].x) << what << " point " << i;
        EXPECT_FLOAT_EQ(got[i].y, expected[i].y) << what << " point " << i;
    }
}

class MotionGridTest : public QueryTest
{
  protected:
    void TearDown() override
    {
        Path_FreeAll();
        Plan_ResetPotentialSettings();
        QueryTest::TearDown();
    }
};

} // namespace

TEST_F(MotionGridTest, RoutesOverFreeCells)
{
    const std::vector<std::string> open10(10, std::string(10, '.'));
    std::vector<XY> row, diagonal;
    for (int32_t i = 0; i < 10; ++i) row.push_back({16.0f + 32 * i, 16});
    for (int32_t i = 0; i < 10; ++i) diagonal.push_back({16.0f + 32 * i, 16.0f + 32 * i});
    struct Row {
        const char* name;
        std::vector<std::string> grid;
        int32_t xs, ys, xg, yg;
        bool diagonal;
        std::vector<XY> route;
    } const rows[] = {
        {"ten points along a row", open10, 16, 16, 304, 16, false, row},
        {"a diagonal run", open10, 16, 16, 304, 304, true, diagonal},
        {"exact start and goal, cell centres between", {"...."}, 3, 5, 120, 30, false,
         {{3, 5}, {48, 16}, {80, 16}, {120, 30}}},
        {"ties: the walk back tries left, right, up, down", {"...", "...", "..."}, 16, 16, 80, 80, false,
         {{16, 16}, {16, 48}, {16, 80}, {48, 80}, {80, 80}}},
        {"no diagonal past a blocked cell on the right", {".#", ".."}, 16, 16, 48, 48, true,
         {{16, 16}, {16, 48}, {48, 48}}},
        {"no diagonal past a blocked cell below", {"..", "#."}, 16, 16, 48, 48, true, {{16, 16}, {48, 16}, {48, 48}}},
        {"no diagonal past a cell already reached", {"...", "..."}, 16, 16, 80, 48, true,
         {{16, 16}, {48, 48}, {80, 48}}},
        {"around a wall", {".#.", ".#.", "..."}, 16, 16, 80, 16, true,
         {{16, 16}, {16, 48}, {16, 80}, {48, 80}, {80, 80}, {80, 48}, {80, 16}}},
        {"start and goal in one cell", {"..", ".."}, 5, 6, 20, 25, true, {{5, 6}, {20, 25}}},
        {"up to a cell left of or above the grid maps to 0", {"..", ".."}, -31, -20, 48, 16, false,
         {{-31, -20}, {48, 16}}},
    };
    const int32_t path = Path_Add();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const int32_t id = GridFromText(r.grid);
        ASSERT_GE(id, 0);
        EXPECT_TRUE(Grid_FindPath(id, Path_Data(path), r.xs, r.ys, r.xg, r.yg, r.diagonal));
        ExpectRoute(*Path_Data(path), r.route, r.name);
        EXPECT_FALSE(Path_Data(path)->IsClosed());
        EXPECT_EQ(Path_Data(path)->Kind(), PATH_KIND_STRAIGHT);
        EXPECT_EQ(GridText(id, int32_t(r.grid[0].size()), int32_t(r.grid.size())), r.grid)
            << "only -1 and 0 after the search";
        Grid_Destroy(id);
    }
}

TEST_F(MotionGridTest, RefusedSearchesLeaveThePath)
{
    const std::vector<std::string> grid = {"..#", "###", "..."};
    struct Row {
        const char* name;
        int32_t xs, ys, xg, yg;
    } const rows[] = {
        {"blocked goal", 16, 16, 80, 16},
        {"blocked start", 80, 16, 16, 16},
        {"no way through", 16, 16, 16, 80},
        {"start a cell and more left of the grid", -33, 16, 48, 16},
        {"goal past the grid", 16, 16, 96, 16},
    };
    const int32_t id = GridFromText(grid);
    const int32_t path = Path_Add();
    Path_Data(path)->AddPoint(1, 2, 100);
    for (const Row& r : rows) {
        EXPECT_FALSE(Grid_FindPath(id, Path_Data(path), r.xs, r.ys, r.xg, r.yg, true)) << r.name;
        ExpectRoute(*Path_Data(path), {{1, 2}}, r.name);
        EXPECT_EQ(GridText(id, 3, 3), grid) << r.name;
    }
    EXPECT_FALSE(Grid_FindPath(id, nullptr, 16, 16, 48, 16, true));
    EXPECT_FALSE(Grid_FindPath(id + 1, Path_Data(path), 16, 16, 48, 16, true));
}

TEST_F(MotionGridTest, CreatingAndMarking)
{
    struct Row {
        int32_t columns, rows, width, height;
    } const refused[] = {{0, 4, 32, 32}, {4, -1, 32, 32}, {4, 4, 0, 32}, {4, 4, 32, -5}, {4097, 4096, 1, 1}};
    for (const Row& r : refused) EXPECT_EQ(Grid_Create(0, 0, r.columns, r.rows, r.width, r.height), -1);
    Grid_FreeAll();

    EXPECT_EQ(Grid_Create(0, 0, 6, 4, 10, 10), 0);
    EXPECT_EQ(Grid_Create(0, 0, 6, 4, 10, 10), 1);
    Grid_Destroy(0);
    EXPECT_EQ(Grid_Create(0, 0, 6, 4, 10, 10), 0) << "the lowest empty slot";
    int32_t highest = 0, allocated = 0;
    EXPECT_EQ(Grid_Stats(&highest, &allocated), 2);
    EXPECT_EQ(highest, 1);
    EXPECT_EQ(allocated, 2);

    // A rectangle in either corner order marks the same cells.
    Grid_SetRectangle(0, 25, 5, 11, 19, -1);
    Grid_SetRectangle(1, 11, 19, 25, 5, -1);
    const std::vector<std::string> marked = {".##...", ".##...", "......", "......"};
    EXPECT_EQ(GridText(0, 6, 4), marked);
    EXPECT_EQ(GridText(1, 6, 4), marked);
    Grid_SetRectangle(0, -100, -100, 1000, 1000, 0);
    EXPECT_EQ(GridText(0, 6, 4), std::vector<std::string>(4, "......"));
    EXPECT_EQ(Grid_GetCell(0, 6, 0), -1) << "outside the grid";
    EXPECT_EQ(Grid_GetCell(7, 0, 0), -1) << "no such grid";

    // An instance's box, less 0.0001 on each side: the 16-pixel wall at
    // (20, 10) covers columns 2 and 3, rows 1 and 2.
    Make(20, 10, QOBJ_WALL);
    ScriptArgs add;
    add.Num(0).Num(QOBJ_WALL).Num(0);
    CallResult r;
    CallInto(r, nullptr, "mp_grid_add_instances", add);
    EXPECT_EQ(GridText(0, 6, 4), (std::vector<std::string>{"......", "..##..", "..##..", "......"}));
}

// The precise test marks only the cells the instance's mask meets: when asked,
// and on its own for a rotated-box sprite without a mask of its own.
TEST_F(MotionGridTest, PreciseMarkingMeetsTheMask)
{
    // 16 x 16, only the top-left quarter set.
    TestSprite_Define(1, 16, 16, 0, 0, 1);
    uint8_t bits[16 * 2] = {};
    for (int32_t row = 0; row < 8; ++row) bits[2 * row] = 0xFF;
    TestSprite_SetCollision(1, 1, bits);
    // A square turned by 45 degrees about its centre: a diamond in its box.
    TestSprite_Define(2, 16, 16, 8, 8, 1);
    TestSprite_SetCollision(2, 2, nullptr);
    CInstance* quarter = Make(0, 0, QOBJ_PROBE);
    quarter->sprite_index = 1;
    quarter->RefreshBoundingBox();
    CInstance* diamond = Make(40, 40, QOBJ_PROBE);
    diamond->sprite_index = 2;
    diamond->SetImageAngle(45);
    diamond->RefreshBoundingBox();
    struct Row {
        const char* name;
        CInstance* inst;
        int32_t maskIndex;
        bool precise;
        std::vector<std::string> marked;
    } const rows[] = {
        {"box", quarter, -1, false,
         {"##......", "##......", "........", "........", "........", "........", "........", "........"}},
        {"precise: the mask's quarter", quarter, -1, true,
         {"#.......", "........", "........", "........", "........", "........", "........", "........"}},
        {"a rotated box is tested precisely", diamond, -1, false,
         {"........", "........", "........", "....##..", "...####.", "...####.", "....##..", "........"}},
        {"unless it has a mask of its own", diamond, 2, false,
         {"........", "........", "........", "...####.", "...####.", "...####.", "...####.", "........"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const int32_t id = Grid_Create(0, 0, 8, 8, 8, 8);
        r.inst->mask_index = r.maskIndex;
        r.inst->RefreshBoundingBox();
        Grid_MarkInstance(id, r.inst, r.precise);
        EXPECT_EQ(GridText(id, 8, 8), r.marked);
        Grid_Destroy(id);
    }
}

// The box is shrunk by 0.0001 on each side, except with the collision-bounds
// flag, whose boxes end on their last pixel: a box edge on a cell border then
// marks the cell beyond it.
TEST_F(MotionGridTest, TheCollisionBoundsFlagKeepsTheBoxWhole)
{
    struct Row {
        bool compat;
        int32_t origin;
        std::vector<std::string> marked;
    } const rows[] = {
        // Box (16, 8) to (32, 24): columns 2 and 3, rows 1 and 2.
        {false, 0, {"......", "..##..", "..##..", "......", "......"}},
        // Box (16, 8) to (31, 23), the grid one pixel up and left: 31 + 1 is a border.
        {true, -1, {"......", "..###.", "..###.", "..###.", "......"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.compat);
        g_CollisionCompatMode = r.compat;
        CInstance* wall = Make(16, 8, QOBJ_WALL);
        const int32_t id = Grid_Create(r.origin, r.origin, 6, 5, 8, 8);
        Grid_MarkInstance(id, wall, false);
        EXPECT_EQ(GridText(id, 6, 5), r.marked);
        Grid_Destroy(id);
    }
}

TEST_F(MotionGridTest, DrawingOneRectanglePerCell)
{
    struct Rect {
        float x1, y1, x2, y2;
        uint32_t c[4];
    };
    static std::vector<Rect> drawn;
    drawn.clear();
    const DrawingService saved = DrawingService_Get();
    DrawingService table = saved;
    table.rectangleColour = [](float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                               uint32_t c4) { drawn.push_back({x1, y1, x2, y2, {c1, c2, c3, c4}}); };
    DrawingService_ReplaceForTest(table);
    const int32_t id = Grid_Create(5, 7, 2, 2, 10, 20);
    Grid_SetCell(id, 1, 0, -1);
    Grid_Draw(id);
    Grid_Draw(id + 1);
    DrawingService_ReplaceForTest(saved);

    ASSERT_EQ(drawn.size(), 4u);
    const Rect expected[] = {{5, 7, 15, 27, {32768, 32768, 32768, 32768}},
                             {5, 27, 15, 47, {32768, 32768, 32768, 32768}},
                             {15, 7, 25, 27, {255, 255, 255, 255}},
                             {15, 27, 25, 47, {32768, 32768, 32768, 32768}}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(drawn[i].x1, expected[i].x1) << i;
        EXPECT_EQ(drawn[i].y1, expected[i].y1) << i;
        EXPECT_EQ(drawn[i].x2, expected[i].x2) << i;
        EXPECT_EQ(drawn[i].y2, expected[i].y2) << i;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(drawn[i].c[k], expected[i].c[k]) << i;
    }
}

TEST_F(MotionGridTest, DsGridConversions)
{
    auto run = [](const char* name, ScriptArgs& args) {
        CallResult r;
        CallInto(r, nullptr, name, args);
        return r.error;
    };
    const int32_t id = Grid_Create(0, 0, 3, 2, 32, 32);
    ScriptArgs create;
    create.Num(3).Num(2);
    CallResult made;
    CallInto(made, nullptr, "ds_grid_create", create);
    const int32_t ds = int32_t(made.Num());
    const double values[2][3] = {{0, 1, -2}, {0, NAN, 0}};
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) {
            ScriptArgs set;
            set.Num(ds).Num(x).Num(y).Num(values[y][x]);
            EXPECT_EQ(run("ds_grid_set", set), "");
        }
    ScriptArgs from;
    from.Num(ds).Num(id);
    EXPECT_EQ(run("ds_grid_to_mp_grid", from), "");
    EXPECT_EQ(GridText(id, 3, 2), (std::vector<std::string>{".##", ".#."})) << "nonzero and NaN block";

    Grid_ClearAll(id);
    Grid_SetCell(id, 0, 1, -1);
    ScriptArgs to;
    to.Num(id).Num(ds);
    EXPECT_EQ(run("mp_grid_to_ds_grid", to), "");
    ScriptArgs get;
    get.Num(ds).Num(0).Num(1);
    CallResult cell;
    CallInto(cell, nullptr, "ds_grid_get", get);
    EXPECT_EQ(cell.Num(), -1);

    const int32_t other = Grid_Create(0, 0, 2, 2, 32, 32);
    struct Row {
        const char* name;
        double a, b;
        const char* error;
    } const errors[] = {
        {"ds_grid_to_mp_grid", double(ds), double(other), "ds_grid_to_mp_grid :: Error, grid sizes do not match"},
        {"ds_grid_to_mp_grid", 99, double(id), "ds_grid_to_mp_grid :: Invalid source or destination grid"},
        {"ds_grid_to_mp_grid", double(ds), 99, "ds_grid_to_mp_grid :: Invalid source or destination grid"},
        {"mp_grid_to_ds_grid", double(other), double(ds), "Error, grid sizes do not match (mp_grid_to_ds_grid) "},
        {"mp_grid_to_ds_grid", 99, double(ds), "Invalid source or destination grid"},
    };
    for (const Row& r : errors) {
        ScriptArgs args;
        args.Num(r.a).Num(r.b);
        EXPECT_NE(run(r.name, args).find(r.error), std::string::npos) << r.name << " " << r.error;
    }

    // The grids are read as reals; a third argument is a function, even one
    // left undefined. A fraction is cut toward zero.
    ScriptArgs text;
    text.Str("x").Num(id);
    EXPECT_NE(run("ds_grid_to_mp_grid", text).find("argument 1 incorrect type (string) expecting a Number (VVGR)"),
              std::string::npos);
    ScriptArgs undefinedFunction;
    RValue none{};
    RValue_InitUndefined(&none);
    undefinedFunction.Num(ds).Num(id).Value(none);
    EXPECT_NE(run("ds_grid_to_mp_grid", undefinedFunction).find(":: argument 2 is neither a method or a function"),
              std::string::npos);
    ScriptArgs fractions;
    fractions.Num(ds + 0.9).Num(id + 0.9);
    EXPECT_EQ(run("ds_grid_to_mp_grid", fractions), "");
}

// ---- planners -------------------------------------------------------------------------------------

TEST_F(MotionGridTest, DirectionsAndSettings)
{
    struct {
        float dx, dy, direction;
    } const rows[] = {{1, 0, 0}, {0, -1, 90}, {-1, 0, 180}, {0, 1, 270}, {0, 0, 0}, {1, -1, 45}, {1, 1, 315}};
    for (const auto& r : rows) EXPECT_FLOAT_EQ(Plan_Direction(10, 10, 10 + r.dx, 10 + r.dy), r.direction);

    ScriptArgs args;
    args.Num(0).Num(0).Num(0).Num(0);
    CallResult r;
    CallInto(r, nullptr, "mp_potential_settings", args);
    const PotentialSettings& s = Plan_GetPotentialSettings();
    EXPECT_EQ(s.maxRotation, 1);
    EXPECT_EQ(s.rotationStep, 1);
    EXPECT_EQ(s.ahead, 1);
    EXPECT_FALSE(s.onSpot);
}

TEST_F(MotionGridTest, LinearStepsAndRoutes)
{
    CInstance* probe = Make(0, 300, QOBJ_PROBE);
    // Three steps of 4 toward a goal 10 away.
    const bool answers[] = {false, false, true};
    const float xs[] = {4, 8, 10};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Plan_LinearStep(probe, 10, 300, 4, -3, false), answers[i]) << i;
        EXPECT_FLOAT_EQ(probe->x, xs[i]) << i;
    }
    EXPECT_EQ(probe->direction, 0);

    // The goal within the step but blocked: true, not moved, direction kept.
    Make(100, 100, QOBJ_WALL);
    probe->SetPosition(80, 100);
    probe->SetDirection(45);
    EXPECT_TRUE(Plan_LinearStep(probe, 90, 100, 20, -3, false));
    EXPECT_EQ(probe->x, 80);
    EXPECT_EQ(probe->direction, 45);

    // A route blocked halfway: every step to the last free position, then false.
    CPath* path = Path_Data(Path_Add());
    probe->SetPosition(0, 100);
    EXPECT_FALSE(Plan_LinearPath(probe, path, 200, 100, 4, -3, false));
    ASSERT_EQ(path->PointCount(), 22);
    EXPECT_EQ(path->GetPoint(21).x, 84);
    EXPECT_FALSE(path->IsClosed());
    EXPECT_EQ(probe->x, 0) << "the instance is put back";
    EXPECT_EQ(probe->direction, 45);

    // Step 0 answers false and leaves the path.
    EXPECT_FALSE(Plan_LinearPath(probe, path, 200, 100, 0, -3, false));
    EXPECT_EQ(path->PointCount(), 22);

    // A free route: start, steps, goal.
    probe->SetPosition(0, 300);
    EXPECT_TRUE(Plan_LinearPath(probe, path, 10, 300, 4, -3, false));
    ASSERT_EQ(path->PointCount(), 4);
    EXPECT_EQ(path->GetPoint(3).x, 10);

    // A step of 1e-30 over 1,000 pixels would take 10^33 passes: the route
    // stops after 100,000 steps, holding them.
    EXPECT_FALSE(Plan_LinearPath(probe, path, 1000, 300, 1e-30f, -3, false));
    EXPECT_EQ(path->PointCount(), kPlanMaxSteps + 1);
    EXPECT_EQ(probe->x, 0);
}

TEST_F(MotionGridTest, PotentialStepsAndRoutes)
{
    // Walls meet the look-ahead (100 pixels) along g, g - 10 and g + 10; g - 20 is free.
    Make(100, 290, QOBJ_WALL);
    Make(100, 310, QOBJ_WALL);
    CInstance* probe = Make(0, 300, QOBJ_PROBE);
    Plan_PotentialSettings(30, 10, 25, true);
    EXPECT_FALSE(Plan_PotentialStep(probe, 1000, 300, 4, -3, false));
    EXPECT_FLOAT_EQ(probe->direction, 340);
    EXPECT_NEAR(probe->x, 4 * std::cos(340 * 3.1415927f / 180), 1e-4);
    EXPECT_NEAR(probe->y, 300 - 4 * std::sin(340 * 3.1415927f / 180), 1e-4);

    // Within a step of the goal: there, and true.
    probe->SetPosition(0, 400);
    EXPECT_TRUE(Plan_PotentialStep(probe, 3, 400, 4, -3, false));
    EXPECT_EQ(probe->x, 3);

    // Boxed in with no on-spot turn: each of 101 passes without progress adds
    // the start, so the path holds it 102 times.
    Make(200, 100, QOBJ_WALL);
    probe->SetPosition(200, 100);
    probe->SetDirection(0);
    Plan_PotentialSettings(30, 10, 1, false);
    CPath* path = Path_Data(Path_Add());
    EXPECT_FALSE(Plan_PotentialPath(probe, path, 400, 100, 4, 4, -3, false));
    ASSERT_EQ(path->PointCount(), 102);
    for (int32_t i = 0; i < path->PointCount(); ++i) EXPECT_EQ(path->GetPoint(i).x, 200) << i;

    // Around the walls to the goal; the instance ends where it started.
    Plan_ResetPotentialSettings();
    probe->SetPosition(0, 300);
    EXPECT_TRUE(Plan_PotentialPath(probe, path, 200, 300, 4, 4, -3, false));
    EXPECT_EQ(probe->x, 0);
    const PathPoint& last = path->GetPoint(path->PointCount() - 1);
    EXPECT_EQ(last.x, 200);
    EXPECT_EQ(last.y, 300);
    // A factor below 1 or a step of 0: false.
    EXPECT_FALSE(Plan_PotentialPath(probe, path, 200, 300, 4, 0.5f, -3, false));
    EXPECT_FALSE(Plan_PotentialPath(probe, path, 200, 300, 0, 4, -3, false));
    // Factor 1: the way around the walls is longer than the straight 200, so
    // the route ends as soon as its length passes that.
    EXPECT_FALSE(Plan_PotentialPath(probe, path, 200, 300, 4, 1, -3, false));
    EXPECT_GT(path->GetLength(), 200);
    EXPECT_LE(path->GetLength(), 204) << "one step past the limit at most";
    EXPECT_EQ(probe->x, 0);

    // Boxed in with the on-spot turn: the direction turns by maxrot, nothing moves.
    probe->SetPosition(200, 100);
    probe->SetDirection(10);
    Plan_PotentialSettings(30, 10, 1, true);
    EXPECT_FALSE(Plan_PotentialStep(probe, 400, 100, 4, -3, false));
    EXPECT_EQ(probe->x, 200);
    EXPECT_FLOAT_EQ(probe->direction, 40);
}

} // namespace query_test


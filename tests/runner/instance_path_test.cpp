// Path resources and instances following them: path geometry and the path
// table, starting a path (absolute, relative with rotation and scale, refused
// starts), the per-step advance with its four end actions, and End Of Path
// reaching a handler through the frame step.
#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

#include "core/run_flags.h"
#include "world/room_list.h"
#include "core/compiled.h"
#include "core/event_context.h"
#include "core/gc.h"
#include "world/instance.h"
#include "core/script_frame.h"
#include "core/script_table.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "loader_fixture.h"
#include "platform/main_thread.h"
#include "runner/event.h"
#include "runner/event_lists.h"
#include "runner/frame_step.h"
#include "runner/path.h"

namespace
{

// A new path from its points; returns its index.
int32_t MakePath(std::initializer_list<PathPoint> points, bool closed = false)
{
    const int32_t index = Path_Add();
    CPath* p = Path_Data(index);
    // The closed flag goes in before the points here, while PathGeometry also flips it on a filled
    // path and expects the length to follow, so either order has to work.
    p->SetClosed(closed);
    // A point's speed is a percentage of the path speed: 100 leaves a step as it is, 50 halves it.
    for (const PathPoint& pt : points) p->AddPoint(pt.x, pt.y, pt.speed);
    return index;
}

class InstancePathTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Thread_MarkMainThread();
        GC_Init();
        GC_SetMultithreaded(false);
        // Emptying the table first makes the next Path_Add return 0, which PathTable relies on.
        Path_FreeAll();
    }
    void TearDown() override
    {
        // Instances go before the paths they refer to by index, and the collection comes last,
        // once both have been let go.
        Instance_Reset();
        Path_FreeAll();
        GC_CollectAll();
    }
    // Neither helper checks path_state, so use them only after a StartPath call. The tests expect
    // the state to be there even after a refused start or an ended path.
    static float Pos(const CInstance* i) { return i->path_state->path_position; }
    static int32_t Index(const CInstance* i) { return i->path_state->path_index; }
};

} // namespace

TEST_F(InstancePathTest, PathGeometry)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // t is a fraction of the whole path length, not a point number; the other three are the values
    // expected there.
    struct Probe {
        float t, x, y, speed;
    };
    struct Row {
        const char* name;
        std::vector<PathPoint> points;
        bool closed;
        float length;
        // Open corner: the length is 30 + 40 = 70, so t 0.5 is 35 units along, 5 into the second
        // segment, with speed 100 + 100 * 5/40 = 112.5. Closed, the 50 long way back makes 120; t
        // 0.75 is 90 units, 20/50 into that last segment, giving (18, 24) and speed 160.
        std::vector<Probe> probes;
    } rows[] = {
        {"empty: (0, 0) at speed 100", {}, false, 0, {{0.5f, 0, 0, 100}}},
        {"one point", {{5, 6, 70}}, true, 0, {{0, 5, 6, 70}, {1, 5, 6, 70}}},
        {"one segment, speed interpolated",
         {{0, 0, 100}, {100, 0, 50}},
         false,
         100,
         {{0, 0, 0, 100}, {0.25f, 25, 0, 87.5f}, {1, 100, 0, 50}}},
        {"open corner",
         {{0, 0, 100}, {30, 0, 100}, {30, 40, 200}},
         false,
         70,
         {{0.5f, 30, 5, 112.5f}, {1, 30, 40, 200}}},
        {"closed corner includes the closing segment",
         {{0, 0, 100}, {30, 0, 100}, {30, 40, 200}},
         true,
         120,
         {{0.25f, 30, 0, 100}, {0.75f, 18, 24, 160}, {1, 0, 0, 100}}},
        {"closed two points go there and back", {{0, 0, 100}, {10, 0, 100}}, true, 20, {{0.75f, 5, 0, 100}}},
        {"repeated point", {{0, 0, 100}, {0, 0, 50}, {10, 0, 50}}, false, 10, {{0.5f, 5, 0, 50}}},
        {"fractions outside 0..1 clamp, NaN reads 0",
         {{0, 0, 100}, {10, 0, 100}},
         false,
         10,
         {{-1, 0, 0, 100}, {2, 10, 0, 100}, {nan, 0, 0, 100}}},
    };
    for (const Row& r : rows) {
        CPath* p = Path_Data(Path_Add());
        p->SetClosed(r.closed);
        for (const PathPoint& pt : r.points) p->AddPoint(pt.x, pt.y, pt.speed);
        EXPECT_EQ(p->PointCount(), static_cast<int32_t>(r.points.size())) << r.name;
        EXPECT_NEAR(p->GetLength(), r.length, 1e-4) << r.name;
        for (const Probe& q : r.probes) {
            const PathPoint at = p->GetPosition(q.t);
            EXPECT_NEAR(at.x, q.x, 1e-4) << r.name << " t=" << q.t;
            EXPECT_NEAR(at.y, q.y, 1e-4) << r.name << " t=" << q.t;
            EXPECT_NEAR(at.speed, q.speed, 1e-4) << r.name << " t=" << q.t;
            // The single-value readers must give exactly the same float as GetPosition, hence no
            // tolerance, also for the clamped and NaN fractions.
            EXPECT_EQ(p->XPosition(q.t), at.x);
            EXPECT_EQ(p->YPosition(q.t), at.y);
            EXPECT_EQ(p->SpeedAt(q.t), at.speed);
        }
    }

    // Opening a closed path drops the closing segment; clearing empties it.
    CPath* p = Path_Data(MakePath({{0, 0, 100}, {30, 0, 100}, {30, 40, 100}}, true));
    p->SetClosed(false);
    // Without the 50 long closing segment 30 + 40 remains, and the last added point is still point
    // 2.
    EXPECT_FLOAT_EQ(p->GetLength(), 70);
    EXPECT_EQ(p->GetPoint(2).y, 40);
    EXPECT_EQ(p->GetPoint(3).speed, 0) << "out of range: the zero point";
    EXPECT_EQ(p->GetPoint(-1).x, 0);
    p->ClearPoints();
    EXPECT_EQ(p->PointCount(), 0);
    EXPECT_EQ(p->GetLength(), 0);
}

TEST_F(InstancePathTest, PathTable)
{
    EXPECT_EQ(Path_Add(), 0);
    EXPECT_EQ(Path_Add(), 1);
    // The default name is built from the slot index, so it stays unique as long as slots are not
    // reused.
    EXPECT_STREQ(Path_Name(0), "__newpath0");
    EXPECT_STREQ(Path_Name(1), "__newpath1");
    EXPECT_EQ(Path_Number(), 2);
    EXPECT_TRUE(Path_Exists(1));
    EXPECT_EQ(Path_Data(1)->PointCount(), 0);

    // Deleting succeeds once per path; a slot already emptied, an index past the end and a
    // negative one all return false.
    EXPECT_TRUE(Path_Delete(0));
    EXPECT_FALSE(Path_Delete(0));
    EXPECT_FALSE(Path_Delete(7));
    EXPECT_FALSE(Path_Delete(-1));
    EXPECT_FALSE(Path_Exists(0));
    EXPECT_EQ(Path_Data(0), nullptr);
    // The number counts slots, including deleted ones. That is why the next Path_Add gives 2 and
    // does not fill the hole at 0: an index held by an instance never comes to mean another path.
    EXPECT_EQ(Path_Number(), 2) << "indices never shift";
    EXPECT_STREQ(Path_Name(0), "<undefined>");
    EXPECT_STREQ(Path_Name(-3), "<undefined>");
    EXPECT_EQ(Path_Add(), 2);
    EXPECT_STREQ(Path_Name(2), "__newpath2");

    Path_FreeAll();
    // Unlike a single delete, freeing everything also takes the slots away.
    EXPECT_EQ(Path_Number(), 0);
    EXPECT_EQ(Path_Data(1), nullptr);
}

TEST_F(InstancePathTest, StartingAPath)
{
    const int32_t line = MakePath({{10, 20, 100}, {110, 20, 100}});

    // Absolute: onto the first point, or the last one for a negative speed.
    CInstance* a = Instance_Create(0, 0, 0);
    // The arguments are path, speed, scale, orientation, relative and end action. Being absolute,
    // this start jumps from (0, 0) to point 0.
    a->StartPath(line, 4, 1, 0, false, 0);
    EXPECT_EQ(a->x, 10);
    EXPECT_EQ(a->y, 20);
    EXPECT_EQ(Pos(a), 0);
    EXPECT_EQ(a->path_state->path_origin_x, 10);
    EXPECT_EQ(a->path_state->path_origin_y, 20);
    CInstance* b = Instance_Create(0, 0, 0);
    // A negative speed runs the path backwards, so it begins at position 1, with the previous
    // position set to 1 as well.
    b->StartPath(line, -4, 1, 0, false, 0);
    EXPECT_EQ(b->x, 110);
    EXPECT_EQ(Pos(b), 1);
    EXPECT_EQ(b->path_state->path_positionprevious, 1);
    EXPECT_EQ(b->path_state->path_origin_x, 10) << "the origin is point 0 either way";

    // Relative, turned by 90 and doubled: 10 units right of point 0 is 20 units up.
    const int32_t shortLine = MakePath({{0, 0, 100}, {10, 0, 100}});
    CInstance* r = Instance_Create(100, 100, 0);
    r->StartPath(shortLine, 20, 2, 90, true, 0);
    EXPECT_EQ(r->x, 100) << "a relative start does not move";
    EXPECT_EQ(r->path_state->path_origin_x, 100);
    // The scaled path is 10 * 2 = 20 units long, so a speed of 20 covers it in one step and the
    // end is reported at once. The offset (10, 0) becomes 20 units up, and since y grows
    // downwards, 100 - 20 = 80.
    EXPECT_TRUE(r->UpdatePath());
    EXPECT_NEAR(r->x, 100, 1e-4);
    EXPECT_NEAR(r->y, 80, 1e-4);

    // Refused starts leave the instance following nothing, where it was.
    const int32_t empty = MakePath({{5, 5, 100}});
    // In turn: a negative index, an index past the table, a path with a single point and so no
    // length to divide a step by, a negative scale, and a scale that is NaN.
    struct Row {
        int32_t path;
        float scale;
    } refused[] = {{-1, 1}, {99, 1}, {empty, 1}, {line, -1}, {line, std::nanf("")}};
    for (const Row& row : refused) {
        CInstance* i = Instance_Create(3, 4, 0);
        i->StartPath(row.path, 4, row.scale, 0, false, 0);
        EXPECT_EQ(Index(i), -1) << row.path << " " << row.scale;
        EXPECT_EQ(i->x, 3);
        EXPECT_FALSE(i->UpdatePath());
        EXPECT_EQ(i->x, 3);
    }
    // path_end stops a running path.
    a->StartPath(-1, 0, 1, 0, false, 0);
    // This instance was still following the line from the top of the test, so a refused index also
    // clears a path that is under way.
    EXPECT_EQ(Index(a), -1);
    EXPECT_FALSE(a->UpdatePath());
}

TEST_F(InstancePathTest, StopOnTheLastPointWithDirectionFollowingThePath)
{
    // Up 10, then right 10; 5 units a step.
    const int32_t corner = MakePath({{0, 0, 100}, {0, -10, 100}, {10, -10, 100}});
    CInstance* i = Instance_Create(0, 0, 0);
    i->StartPath(corner, 5, 1, 0, false, 0);
    struct Step {
        float x, y, direction;
        // The path is 20 long, so a step adds 0.25 to the position. Step 2 lands on the corner but
        // still faces 90, the way it came; step 3 turns to 0. Step 4 reaches position 1 and
        // reports the end, and later steps change nothing.
        bool ended;
    } steps[] = {{0, -5, 90, false}, {0, -10, 90, false}, {5, -10, 0, false}, {10, -10, 0, true},
                 {10, -10, 0, false}, {10, -10, 0, false}};
    int n = 0;
    for (const Step& s : steps) {
        // The result says whether an end was reached in this step, not whether the instance is
        // still following a path.
        EXPECT_EQ(i->UpdatePath(), s.ended) << "step " << n;
        EXPECT_FLOAT_EQ(i->x, s.x) << "step " << n;
        EXPECT_FLOAT_EQ(i->y, s.y) << "step " << n;
        EXPECT_FLOAT_EQ(i->direction, s.direction) << "step " << n;
        // Following writes x, y and direction itself; speed and its two components must stay 0, or
        // ordinary motion would be added on top.
        EXPECT_EQ(i->speed, 0);
        EXPECT_EQ(i->hspeed, 0);
        EXPECT_EQ(i->vspeed, 0);
        ++n;
    }
    // The stop action drops the path index but keeps the position at 1.
    EXPECT_EQ(Index(i), -1);
    EXPECT_EQ(Pos(i), 1);

    // A point's speed factor scales the step; the path scale keeps the room speed.
    const int32_t slow = MakePath({{0, 0, 50}, {100, 0, 50}});
    CInstance* h = Instance_Create(0, 0, 0);
    h->StartPath(slow, 10, 1, 0, true, 0);
    // 10 units at 50 percent make 5.
    h->UpdatePath();
    EXPECT_FLOAT_EQ(h->x, 5);
    CInstance* d = Instance_Create(0, 0, 0);
    d->StartPath(slow, 10, 2, 0, true, 0);
    d->UpdatePath();
    // The step is divided by the scaled length, 5 / (100 * 2) = 0.025, and the offset is scaled
    // back up, 0.025 * 100 * 2 = 5. The instance therefore covers the same distance in the room at
    // either scale.
    EXPECT_FLOAT_EQ(Pos(d), 0.025f);
    EXPECT_FLOAT_EQ(d->x, 5);
}

TEST_F(InstancePathTest, RestartAndReverse)
{
    const int32_t line = MakePath({{0, 0, 100}, {10, 0, 100}});
    struct Step {
        float x, speed;
        bool ended;
    };
    // With restart at speed 4 the position goes 0.4, 0.8, then 1.2, which becomes 0 and not 0.2,
    // so x is 0 rather than 2. Backwards it starts at x 10 and -0.2 becomes 1.
    struct Row {
        int32_t action;
        float speed;
        std::vector<Step> steps;
    } rows[] = {
        // Restart: the end wraps to the start (the overshoot is clamped away).
        {1, 4, {{4, 4, false}, {8, 4, false}, {0, 4, true}, {4, 4, false}}},
        {1, -4, {{6, -4, false}, {2, -4, false}, {10, -4, true}, {6, -4, false}}},
        // Reverse: the speed changes sign at each end, each end reported.
        {3, 5, {{5, 5, false}, {10, -5, true}, {5, -5, false}, {0, 5, true}, {5, 5, false}, {10, -5, true}}},
    };
    for (const Row& r : rows) {
        CInstance* i = Instance_Create(0, 0, 0);
        i->StartPath(line, r.speed, 1, 0, false, r.action);
        int n = 0;
        for (const Step& s : r.steps) {
            EXPECT_EQ(i->UpdatePath(), s.ended) << r.action << " step " << n;
            EXPECT_NEAR(i->x, s.x, 1e-4) << r.action << " step " << n;
            // The speed is read after the step, so a reversal shows in the same row as the end
            // that caused it. Restart leaves the sign alone.
            EXPECT_EQ(i->path_state->path_speed, s.speed) << r.action << " step " << n;
            // Neither action lets go of the path.
            EXPECT_EQ(Index(i), line);
            ++n;
        }
    }
}

TEST_F(InstancePathTest, ContinueShiftsTheOriginEachLap)
{
    const int32_t line = MakePath({{0, 0, 100}, {10, 0, 100}});
    struct Row {
        float orientation, dx, dy; // room motion of one half lap
    } rows[] = {{0, 5, 0}, {90, 0, -5}};
    for (const Row& r : rows) {
        CInstance* i = Instance_Create(100, 50, 0);
        // Speed 5 on a length of 10 is half a lap per step, with the origin starting at (100, 50).
        i->StartPath(line, 5, 1, r.orientation, true, 2);
        for (int n = 1; n <= 6; ++n) {
            // Ends fall on the even steps. In the unturned row step 2 reaches x 110, which becomes
            // the new origin, and step 3 goes on to 115 instead of jumping back.
            EXPECT_EQ(i->UpdatePath(), n % 2 == 0) << r.orientation << " step " << n;
            EXPECT_NEAR(i->x, 100 + r.dx * n, 1e-3) << r.orientation << " step " << n;
            EXPECT_NEAR(i->y, 50 + r.dy * n, 1e-3) << r.orientation << " step " << n;
        }
        // Three laps move the origin by 30 unturned. Turned by 90 the laps go upwards, so the x of
        // the origin stays 100.
        EXPECT_NEAR(i->path_state->path_origin_x, 100 + r.dx * 6, 1e-3);
    }
}

TEST_F(InstancePathTest, ZeroSpeedNeverReportsTheEnd)
{
    const int32_t line = MakePath({{0, 0, 100}, {10, 0, 100}});
    for (int32_t action : {0, 1, 2, 3}) {
        for (float at : {0.0f, 1.0f}) {
            CInstance* i = Instance_Create(0, 0, 0);
            i->StartPath(line, 0, 1, 0, false, action);
            // Position 1 is the case that matters: the instance already stands on the end, yet
            // without motion no action may fire, and index and position must stay put.
            i->SetPathPosition(at);
            for (int n = 0; n < 3; ++n) EXPECT_FALSE(i->UpdatePath()) << action << " at " << at;
            EXPECT_EQ(Index(i), line);
            EXPECT_EQ(Pos(i), at);
            EXPECT_EQ(i->x, at * 10);
        }
    }
    // An unknown end action ends the path, but a standing one still reports nothing.
    CInstance* i = Instance_Create(0, 0, 0);
    i->StartPath(line, 0, 1, 0, false, 9);
    EXPECT_FALSE(i->UpdatePath());
    EXPECT_EQ(Index(i), -1);
    // Ending puts the position at 1 although no step moved the instance.
    EXPECT_EQ(Pos(i), 1);
}

// ---- End Of Path through the frame step ----------------------------------------------------------

namespace
{

std::vector<int32_t> g_endOfPath; // ids, in delivery order

HVL_FUNCTION(ip_end_of_path)
{
    HVL_FRAME("ip_end_of_path", 0);
    // Recording depends on the current event globals, so the test also fails if the handler runs
    // without them being set for End Of Path.
    if (g_CurrentEventType == EVENT_OTHER && g_CurrentEventSubtype == EVENT_OTHER_END_OF_PATH)
        g_endOfPath.push_back(self->id);
    return result;
}
// The fixture looks the handler up by this same string, so both must change together.
HVL_REGISTER(ip_end_of_path, "hvl_Object_ip_walker_Other_8");

class PathFrameTest : public LoaderTest
{
  protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        StartCompiledRuntime();
        DataFile::ObjectDesc walker;
        walker.name = "ip_walker";
        // The walker is object 0, the index the tests pass to Instance_Create.
        walker.events = {{EVENT_OTHER, EVENT_OTHER_END_OF_PATH, hvl::CodeIndexOf("hvl_Object_ip_walker_Other_8")}};
        DataFile::Writer w;
        DataFile::AddGen8(w, DataFile::Gen8Desc{});
        DataFile::AddObjt(w, {walker});
        ASSERT_TRUE(Load(w.Build())) << Error();
        // The event lists are built from the loaded objects, so this has to follow Load.
        ObjectLists_Build();
        Room_StandInEnter(640, 480);
        g_NewRoomRequest = -1;
        Run_ResetStepClock();
        Path_FreeAll();
        g_endOfPath.clear();
    }
    void TearDown() override
    {
        Instance_Reset();
        Path_FreeAll();
        ObjectLists_Free();
        Room_StandInReset();
        g_NewRoomRequest = -1;
        g_CommandLineHeadless = false;
        LoaderTest::TearDown();
        g_pCompiledCode = nullptr;
        GC_CollectAll();
    }
};

} // namespace

TEST_F(PathFrameTest, EndOfPathReachesTheHandlerOncePerEnd)
{
    const int32_t line = MakePath({{0, 0, 100}, {10, 0, 100}});
    CInstance* stop = Instance_Create(0, 0, 0);
    stop->image_speed = 0;
    stop->StartPath(line, 5, 1, 0, false, 0);
    CInstance* bounce = Instance_Create(0, 0, 0);
    bounce->image_speed = 0;
    bounce->StartPath(line, 5, 1, 0, false, 3);

    std::vector<std::vector<int32_t>> perFrame;
    for (int n = 0; n < 6; ++n) {
        // The list is a global that outlives a frame; clearing it keeps the deliveries of each
        // step apart.
        g_endOfPath.clear();
        Run_Step();
        perFrame.push_back(g_endOfPath);
    }
    // Both reach x 10 in the second frame and are served in creation order. The first then follows
    // nothing and stays silent; the other turns round and reports again at x 0 in the fourth frame
    // and x 10 in the sixth.
    const std::vector<std::vector<int32_t>> expected = {
        {}, {stop->id, bounce->id}, {}, {bounce->id}, {}, {bounce->id}};
    EXPECT_EQ(perFrame, expected);
    EXPECT_FLOAT_EQ(stop->x, 10) << "stopped on the last point";
    EXPECT_FLOAT_EQ(bounce->x, 10);
    EXPECT_EQ(stop->speed, 0);
}

TEST_F(PathFrameTest, SmoothPathsAreFollowedAlongTheirCurve)
{
    // The corner (0,0), (100,0), (100,100) smoothed: half way along lies (87.5, 12.5),
    // far from the straight corner's (100, 0) half way point.
    CPath* p = Path_Data(Path_Add());
    // The kind is chosen while the path is still empty, before its points go in.
    p->SetKind(PATH_KIND_SMOOTH);
    p->SetClosed(false);
    for (const PathPoint& pt : {PathPoint{0, 0, 100}, PathPoint{100, 0, 100}, PathPoint{100, 100, 100}})
        p->AddPoint(pt.x, pt.y, pt.speed);
    CInstance* i = Instance_Create(0, 0, 0);
    i->image_speed = 0;
    // Path 0 is the one just added, as SetUp emptied the table. A quarter of the curve's own
    // length per step brings the fourth step to the end.
    i->StartPath(0, p->GetLength() / 4, 1, 0, false, 0);
    // The corner is symmetric, so mirroring (x, y) to (100 - y, 100 - x) swaps the first and third
    // rows: 100 - 0.15777 = 99.84223. The middle fits a quadratic curve from (50, 0) to (100, 50)
    // pulled towards (100, 0): 0.25 * 50 + 0.5 * 100 + 0.25 * 100 = 87.5.
    const float expected[][2] = {{45.28049f, 0.15777f}, {87.5f, 12.5f}, {99.84223f, 54.71951f}, {100, 100}};
    for (const auto& at : expected) {
        Run_Step();
        EXPECT_NEAR(i->x, at[0], 1e-2);
        EXPECT_NEAR(i->y, at[1], 1e-2);
    }
}

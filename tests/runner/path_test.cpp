// Paths: straight and smooth computation, open and closed, positions along
// them (hand-computed values in single precision), editing with index edges,
// transforms about the centre, drawing through a recording drawing service,
// the path table, and the PATH chunk written by the data-file writer, read
// back, and refused when damaged.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/error.h"
#include "datafile/damage.h"
#include "datafile/header.h"
#include "datafile/paths.h"
#include "loader_fixture.h"
#include "runner/path.h"
#include "world/drawing_service.h"

using namespace DataFile;

namespace
{

// A point as the tests enter and expect it. It is a plain aggregate, so rows can list points as
// {x, y, speed}.
struct P {
    float x, y, speed;
};

// Adds a path to the global table and fills it through the public setters. The table owns the
// result, so callers keep a plain pointer and Path_FreeAll in TearDown releases it. Kind, closed
// and precision are set before the points, so each AddPoint computes under the final settings.
CPath* NewPath(const std::vector<P>& points, uint32_t kind, bool closed, int32_t precision = 4)
{
    CPath* p = Path_Data(Path_Add());
    p->SetKind(kind);
    p->SetClosed(closed);
    p->SetPrecision(precision);
    for (const P& pt : points) p->AddPoint(pt.x, pt.y, pt.speed);
    return p;
}

// Copies the points as entered, not the computed ones that positions and lengths are read from.
std::vector<P> Points(const CPath& p)
{
    std::vector<P> out;
    for (int32_t i = 0; i < p.PointCount(); ++i) out.push_back({p.GetPoint(i).x, p.GetPoint(i).y, p.GetPoint(i).speed});
    return out;
}

// Compares entered points. Coordinates get a tolerance because rotation and scaling round them;
// speeds must match exactly, since none of the tested edits calculates a new one.
void ExpectPoints(const CPath& p, const std::vector<P>& expected, const char* what)
{
    // A wrong count would make the loop index past one of the lists. ASSERT leaves this helper
    // only, so the caller still runs its remaining rows.
    ASSERT_EQ(p.PointCount(), static_cast<int32_t>(expected.size())) << what;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(p.GetPoint(int32_t(i)).x, expected[i].x, 1e-4) << what << " point " << i;
        EXPECT_NEAR(p.GetPoint(int32_t(i)).y, expected[i].y, 1e-4) << what << " point " << i;
        EXPECT_EQ(p.GetPoint(int32_t(i)).speed, expected[i].speed) << what << " point " << i;
    }
}

class PathTest : public ::testing::Test
{
  protected:
    // The path table outlives a test. Emptying it here lets the next test count from index 0,
    // which TableOperations relies on.
    void TearDown() override { Path_FreeAll(); }
};

} // namespace

// Each row builds one path and checks the computed points, the total length and the positions at
// fractions of that length.
TEST_F(PathTest, ComputedPointsLengthsAndPositions)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // t is a fraction of the length. The rows expect t below 0 and a NaN t to give the start, and
    // t above 1 to give the end.
    struct Probe {
        float t, x, y, speed;
    };
    struct Row {
        const char* name;
        std::vector<P> points;
        uint32_t kind;
        bool closed;
        int32_t precision;
        // Straight paths compute one point per entered point, plus the first again when closed.
        // Smooth counts fit 2^precision - 1 points per curve: the open corner has one curve at
        // precision 4, 15 + 2 end points = 17; the closed square has four at precision 2, 4 * 3 +
        // 1 = 13. Precision 0 gives no curve points, which leaves the two ends when open and
        // nothing when closed.
        int32_t computed;
        float length;
        // A smooth closed path starts on its first curve, not on its first entered point. For the
        // square, that curve runs from (50, 0) towards (100, 0) and on to (100, 50); a quarter of
        // the way along, x = 0.5625 * 50 + 0.375 * 100 + 0.0625 * 100 = 71.875 and y = 0.0625 * 50
        // = 3.125. Speed blends with the same weights: 0.5625 * 75 + 0.375 * 50 + 0.0625 * 75 =
        // 65.625.
        std::vector<Probe> probes;
    } const rows[] = {
        {"new path", {}, 0, true, 4, 0, 0, {{0, 0, 0, 100}, {0.5f, 0, 0, 100}, {1, 0, 0, 100}}},
        {"straight open", {{0, 0, 100}, {100, 0, 50}}, 0, false, 4, 2, 100,
         {{0, 0, 0, 100}, {0.5f, 50, 0, 75}, {1, 100, 0, 50}, {-1, 0, 0, 100}, {2, 100, 0, 50}, {nan, 0, 0, 100}}},
        {"straight closed returns to the first point", {{0, 0, 100}, {100, 0, 100}}, 0, true, 4, 3, 200,
         {{0.5f, 100, 0, 100}, {0.75f, 50, 0, 100}, {1, 0, 0, 100}}},
        {"one point", {{5, 6, 70}}, 0, true, 4, 2, 0, {{0, 5, 6, 70}, {0.5f, 5, 6, 70}, {1, 5, 6, 70}}},
        {"zero-length span skipped", {{0, 0, 100}, {0, 0, 50}, {10, 0, 50}}, 0, false, 4, 3, 10,
         {{0.5f, 5, 0, 50}}},
        {"smooth open, two points: the end points", {{0, 0, 100}, {100, 0, 100}}, 1, false, 4, 2, 100,
         {{0.5f, 50, 0, 100}}},
        {"smooth open corner, precision 4", {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}}, 1, false, 4, 17,
         181.12306f,
         {{0, 0, 0, 100}, {0.25f, 45.28049f, 0.15777f, 100}, {0.5f, 87.5f, 12.5f, 100}, {1, 100, 100, 100}}},
        {"smooth closed square, precision 2, speed along the curve",
         {{0, 0, 100}, {100, 0, 50}, {100, 100, 100}, {0, 100, 100}}, 1, true, 2, 13, 320.7738f,
         {{0, 71.875f, 3.125f, 65.625f}, {0.25f, 96.875f, 71.875f, 85.9375f}, {0.75f, 3.125f, 28.125f, 98.4375f}}},
        {"smooth open, precision 0: a straight line", {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}}, 1, false, 0, 2,
         141.42136f, {{0.5f, 50, 50, 100}}},
        {"smooth closed, precision 0: nothing to follow", {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}}, 1, true, 0,
         0, 0, {{0.5f, 0, 0, 100}}},
        {"a NaN point: the first computed point", {{1, 2, 100}, {nan, 0, 100}, {10, 0, 100}}, 0, false, 4, 3, nan,
         {{0.5f, 1, 2, 100}, {1, 1, 2, 100}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const CPath* p = NewPath(r.points, r.kind, r.closed, r.precision);
        EXPECT_EQ(p->ComputedCount(), r.computed);
        // NaN compares unequal to everything, itself included, so the row with a NaN point needs
        // its own check.
        if (std::isnan(r.length)) EXPECT_TRUE(std::isnan(p->GetLength()));
        else EXPECT_NEAR(p->GetLength(), r.length, 1e-3);
        // Written as "not less than the one before" instead of "greater or equal": equal lengths
        // from a zero-length span pass, and so do the NaN lengths of the last row, for which every
        // ordered comparison is false.
        for (int32_t i = 1; i < p->ComputedCount(); ++i)
            EXPECT_FALSE(p->ComputedPoint(i).l < p->ComputedPoint(i - 1).l) << "lengths ascend";
        for (const Probe& q : r.probes) {
            const PathPoint at = p->GetPosition(q.t);
            EXPECT_NEAR(at.x, q.x, 1e-3) << "t=" << q.t;
            EXPECT_NEAR(at.y, q.y, 1e-3) << "t=" << q.t;
            EXPECT_NEAR(at.speed, q.speed, 1e-3) << "t=" << q.t;
            // The single-value getters must agree with GetPosition to the last bit, hence
            // EXPECT_EQ without a tolerance.
            EXPECT_EQ(p->XPosition(q.t), at.x);
            EXPECT_EQ(p->YPosition(q.t), at.y);
            EXPECT_EQ(p->SpeedAt(q.t), at.speed);
        }
    }
}

TEST_F(PathTest, NewPathDefaultsAndSettingRules)
{
    CPath* p = Path_Data(Path_Add());
    EXPECT_TRUE(p->IsClosed());
    EXPECT_EQ(p->Kind(), PATH_KIND_STRAIGHT);
    EXPECT_EQ(p->Precision(), 4u);
    EXPECT_EQ(p->GetLength(), 0);
    // SetKind accepts 1 as smooth and turns every other value tried here into 0. The chunk loader
    // differs: it keeps an unknown kind as stored.
    struct {
        uint32_t kind, expected;
    } const kinds[] = {{1, 1}, {0, 0}, {5, 0}, {0xFFFFFFFF, 0}};
    for (const auto& k : kinds) {
        p->SetKind(k.kind);
        EXPECT_EQ(p->Kind(), k.expected) << k.kind;
    }
    // Precision is clamped to 0..8. The last row leaves it at 3, which the check after ClearPoints
    // depends on, so a new row belongs before it.
    struct {
        int32_t precision;
        uint32_t expected;
    } const precisions[] = {{12, 8}, {-3, 0}, {8, 8}, {0, 0}, {3, 3}};
    for (const auto& q : precisions) {
        p->SetPrecision(q.precision);
        EXPECT_EQ(p->Precision(), q.expected) << q.precision;
    }
    // Clearing keeps the settings: a cleared closed smooth path stays so.
    p->SetKind(1);
    // Two points 50 apart give the path computed points and a nonzero length, so the zeros after
    // ClearPoints show that both were reset.
    p->AddPoint(0, 0, 100);
    p->AddPoint(50, 0, 100);
    p->ClearPoints();
    EXPECT_EQ(p->PointCount(), 0);
    EXPECT_EQ(p->ComputedCount(), 0);
    EXPECT_EQ(p->GetLength(), 0);
    EXPECT_TRUE(p->IsClosed());
    EXPECT_EQ(p->Kind(), PATH_KIND_SMOOTH);
    EXPECT_EQ(p->Precision(), 3u);
}

// Each row applies one edit to its own copy of a three-point path; afterwards the original is
// edited step by step to follow its length.
TEST_F(PathTest, EditingWithIndexEdges)
{
    CPath* p = NewPath({}, 0, false);
    // NewPath returns a pointer, not an index. New paths go at the end of the table, so the one
    // just added has the last index.
    const int32_t base = Path_Number() - 1;
    // AddPoint returns the index of the point it added.
    EXPECT_EQ(p->AddPoint(0, 0, 100), 0);
    EXPECT_EQ(p->AddPoint(30, 0, 100), 1);
    EXPECT_EQ(p->AddPoint(30, 40, 100), 2);
    EXPECT_FLOAT_EQ(p->GetLength(), 70);

    struct Row {
        const char* name;
        std::function<void(CPath&)> edit;
        std::vector<P> expected;
    } const rows[] = {
        {"insert at count appends", [](CPath& c) { c.InsertPoint(3, 9, 9, 50); },
         {{0, 0, 100}, {30, 0, 100}, {30, 40, 100}, {9, 9, 50}}},
        {"insert at count + 1: nothing", [](CPath& c) { c.InsertPoint(4, 9, 9, 50); },
         {{0, 0, 100}, {30, 0, 100}, {30, 40, 100}}},
        {"insert at -1: nothing", [](CPath& c) { c.InsertPoint(-1, 9, 9, 50); },
         {{0, 0, 100}, {30, 0, 100}, {30, 40, 100}}},
        {"insert at 0", [](CPath& c) { c.InsertPoint(0, 9, 9, 50); },
         {{9, 9, 50}, {0, 0, 100}, {30, 0, 100}, {30, 40, 100}}},
        {"change point 1", [](CPath& c) { c.ChangePoint(1, 1, 2, 3); }, {{0, 0, 100}, {1, 2, 3}, {30, 40, 100}}},
        {"change at count: nothing", [](CPath& c) { c.ChangePoint(3, 1, 2, 3); },
         {{0, 0, 100}, {30, 0, 100}, {30, 40, 100}}},
        {"delete point 0", [](CPath& c) { c.DeletePoint(0); }, {{30, 0, 100}, {30, 40, 100}}},
        {"delete out of range: nothing", [](CPath& c) { c.DeletePoint(3); c.DeletePoint(-1); },
         {{0, 0, 100}, {30, 0, 100}, {30, 40, 100}}},
        {"append itself", [](CPath& c) { c.Append(&c); },
         {{0, 0, 100}, {30, 0, 100}, {30, 40, 100}, {0, 0, 100}, {30, 0, 100}, {30, 40, 100}}},
        {"append null: nothing", [](CPath& c) { c.Append(nullptr); }, {{0, 0, 100}, {30, 0, 100}, {30, 40, 100}}},
        {"reverse", [](CPath& c) { c.Reverse(); }, {{30, 40, 100}, {30, 0, 100}, {0, 0, 100}}},
    };
    for (const Row& r : rows) {
        // A fresh duplicate per row keeps one edit from showing up in the next, and leaves the
        // base path with its three points for the length checks below. Those checks use p again
        // after the table has grown, so a path must keep its address when others are added.
        CPath* c = Path_Data(Path_Duplicate(base));
        ASSERT_NE(c, nullptr);
        // Appending a path to itself must stop at the count it had on entry: three points become
        // six. Indices outside the path leave it unchanged, except that inserting at the count
        // itself appends.
        r.edit(*c);
        ExpectPoints(*c, r.expected, r.name);
    }
    // Every edit recomputes: the length follows the points.
    p->DeletePoint(2);
    // The vertical span of 40 is gone, leaving (0, 0) to (30, 0).
    EXPECT_FLOAT_EQ(p->GetLength(), 30);
    p->ChangePoint(1, 0, 10, 100);
    EXPECT_FLOAT_EQ(p->GetLength(), 10);
    p->SetClosed(true);
    // Closing adds the way back to the first point, another 10.
    EXPECT_FLOAT_EQ(p->GetLength(), 20);
    p->AddPoint(10, 10, 100); // closed: the closing span moves to the new last point
    // From (0, 0) to (0, 10), on to (10, 10), then back along the diagonal of a 10 by 10 square.
    EXPECT_FLOAT_EQ(p->GetLength(), 10 + 10 + std::sqrt(200.0f));
}

// Rotate, Flip, Mirror and Scale work about the centre of the path, while Shift just adds its
// offsets. Rotating (0, 0) by 90 about (5, 0) turns the offset (-5, 0) into (0, 5), giving (5, 5).
// Scaling (0, 0) by (2, 3) about (5, 5) gives 5 - 5 * 2 = -5 and 5 - 5 * 3 = -10.
TEST_F(PathTest, TransformsAboutTheCentre)
{
    struct Row {
        const char* name;
        std::vector<P> points;
        std::function<void(CPath&)> transform;
        std::vector<P> expected;
    } const rows[] = {
        {"rotate 90", {{0, 0, 100}, {10, 0, 100}}, [](CPath& c) { c.Rotate(90); }, {{5, 5, 100}, {5, -5, 100}}},
        {"rotate -90", {{0, 0, 100}, {10, 0, 100}}, [](CPath& c) { c.Rotate(-90); }, {{5, -5, 100}, {5, 5, 100}}},
        {"flip", {{0, 0, 100}, {0, 10, 50}}, [](CPath& c) { c.Flip(); }, {{0, 10, 100}, {0, 0, 50}}},
        {"mirror", {{0, 0, 100}, {10, 5, 100}}, [](CPath& c) { c.Mirror(); }, {{10, 0, 100}, {0, 5, 100}}},
        {"scale", {{0, 0, 100}, {10, 10, 100}}, [](CPath& c) { c.Scale(2, 3); }, {{-5, -10, 100}, {15, 20, 100}}},
        {"shift", {{0, 0, 100}, {10, 10, 100}}, [](CPath& c) { c.Shift(3, -4); }, {{3, -4, 100}, {13, 6, 100}}},
        {"reverse one point: nothing", {{1, 2, 100}}, [](CPath& c) { c.Reverse(); }, {{1, 2, 100}}},
        {"no points: the centre is (0, 0)", {}, [](CPath& c) { c.Rotate(45); c.Scale(2, 2); }, {}},
    };
    for (const Row& r : rows) {
        CPath* c = NewPath(r.points, 0, false);
        r.transform(*c);
        // The speed stays with its own point. Flip swaps the two y values in its row but leaves
        // 100 on the first point and 50 on the second; the order of points changes in Reverse
        // alone.
        ExpectPoints(*c, r.expected, r.name);
    }
    // The centre is the middle of the bounding box, (-10 + 30) / 2 = 10 and (-6 + 8) / 2 = 1. The
    // average of these three points would be about (7.33, 2), so the two definitions cannot be
    // confused.
    const CPath* box = NewPath({{-10, 4, 100}, {30, 8, 100}, {2, -6, 100}}, 0, true);
    EXPECT_FLOAT_EQ(box->Center().x, 10);
    EXPECT_FLOAT_EQ(box->Center().y, 1);
}

// The steps build on one another: each index expected here depends on the adds, duplicates and
// deletes before it.
TEST_F(PathTest, TableOperations)
{
    EXPECT_EQ(Path_Add(), 0);
    CPath* a = Path_Data(0);
    a->AddPoint(1, 2, 100);
    a->SetKind(1);
    // The copy takes over points and kind but gets a name made from its own index.
    EXPECT_EQ(Path_Duplicate(0), 1);
    EXPECT_STREQ(Path_Name(1), "__newpath1");
    EXPECT_EQ(Path_Data(1)->Kind(), PATH_KIND_SMOOTH);
    EXPECT_EQ(Path_Data(1)->PointCount(), 1);
    EXPECT_EQ(Path_Duplicate(7), -1);

    // Deleting leaves an empty slot, so the indices of the other paths do not move.
    EXPECT_TRUE(Path_Delete(0));
    EXPECT_FALSE(Path_Exists(0));
    EXPECT_STREQ(Path_Name(0), "<undefined>");
    EXPECT_EQ(Path_Add(), 2) << "indices are never reused";
    EXPECT_TRUE(Path_Assign(0, 1)) << "an empty target slot gets a path";
    EXPECT_EQ(Path_Data(0)->PointCount(), 1);
    // The target comes first, the source second. Index 5 lies beyond the table, so there is no
    // slot to fill; in the next line slot 2 exists but source 9 does not.
    EXPECT_FALSE(Path_Assign(5, 1));
    EXPECT_FALSE(Path_Assign(2, 9));
    std::string error;
    try {
        // Assigning a path to itself throws instead of returning false. If nothing were thrown,
        // error would stay empty and the search below would fail the test.
        Path_Assign(1, 1);
    } catch (const VVHVLException& e) {
        error = e.Message();
    }
    EXPECT_NE(error.find("ERROR: Can not assign a path to itself!"), std::string::npos) << error;

    EXPECT_EQ(Path_FindByName("__newpath2"), 2);
    // A name has to match in full; a common prefix finds nothing.
    EXPECT_EQ(Path_FindByName("__newpath"), -1);
    std::vector<int32_t> ids;
    Path_ListIds(ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 2}));
    Path_Delete(1);
    ids.clear();
    Path_ListIds(ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 2}));
}

// ---- drawing --------------------------------------------------------------------------------

namespace
{

// Kept at namespace scope so that the lambda in SetUp, which captures nothing, can write to it.
std::vector<std::vector<float>> g_strips; // each call's points {x, y, ...}

// Puts a recording line-strip function into the drawing service for the length of one test.
class PathDrawTest : public PathTest
{
  protected:
    void SetUp() override
    {
        m_saved = DrawingService_Get();
        // Starts from a copy of the current table, so every entry but lineStrip stays as it was.
        DrawingService table = m_saved;
        // n counts vertices and each has an x and a y, so 2 * n floats are copied. The copy lets
        // the checks run after the drawing call has returned.
        table.lineStrip = [](const float* xy, int32_t n) { g_strips.emplace_back(xy, xy + 2 * n); };
        DrawingService_ReplaceForTest(table);
        g_strips.clear();
    }
    void TearDown() override
    {
        // The replaced service is shared by the whole process and has to be put back before other
        // tests run.
        DrawingService_ReplaceForTest(m_saved);
        PathTest::TearDown();
    }
    DrawingService m_saved{};
};

} // namespace

TEST_F(PathDrawTest, StripVerticesAlongThePath)
{
    // The vertex count is length / 4, rounded half to even, plus one when closed. Length 40 gives
    // 10 vertices at t = 0, 0.1 up to 0.9, so an open path stops one step short of its end. Length
    // 6 gives 1.5, rounded to 2; length 2 gives 0.5, rounded to 0.
    struct Row {
        const char* name;
        std::vector<P> points;
        bool closed, absolute;
        float x, y;
        // The closed row runs 20 out and 20 back, in 11 steps of 40 / 11. Vertex 6 lies 21.8 along
        // the path, past the turn at 20, so its x is 40 - 21.8 = 18.2.
        std::vector<float> xs; // every vertex's x (y is 0 plus the offset)
        float y0;
    } const rows[] = {
        {"open, length 40: ten vertices to t = 0.9", {{0, 0, 100}, {40, 0, 100}}, false, true, 0, 0,
         {0, 4, 8, 12, 16, 20, 24, 28, 32, 36}, 0},
        {"closed: one more", {{0, 0, 100}, {20, 0, 100}}, true, true, 0, 0,
         {0, 40.0f / 11 * 1, 40.0f / 11 * 2, 40.0f / 11 * 3, 40.0f / 11 * 4, 40.0f / 11 * 5, 40 - 40.0f / 11 * 6,
          40 - 40.0f / 11 * 7, 40 - 40.0f / 11 * 8, 40 - 40.0f / 11 * 9, 40 - 40.0f / 11 * 10},
         0},
        {"relative: starts at (x, y)", {{10, 5, 100}, {50, 5, 100}}, false, false, 100, 50,
         {100, 104, 108, 112, 116, 120, 124, 128, 132, 136}, 50},
        {"absolute adds (x, y)", {{10, 5, 100}, {50, 5, 100}}, false, true, 1, 2,
         {11, 15, 19, 23, 27, 31, 35, 39, 43, 47}, 7},
        {"shorter than 2: nothing", {{0, 0, 100}, {1.9f, 0, 100}}, false, true, 0, 0, {}, 0},
        {"length 2 rounds to even: nothing", {{0, 0, 100}, {2, 0, 100}}, false, true, 0, 0, {}, 0},
        {"length 6: round(1.5) is 2", {{0, 0, 100}, {6, 0, 100}}, false, true, 0, 0, {0, 3}, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The list collects across calls, so each row must start with it empty.
        g_strips.clear();
        // A relative draw moves the first point to (x, y): 10 becomes 100, a shift of 90 for every
        // vertex. An absolute draw adds (x, y) to the coordinates as they are, so 10 becomes 11.
        NewPath(r.points, 0, r.closed)->Draw(r.x, r.y, r.absolute);
        // With no vertices the service must not be called at all, not even with an empty strip.
        if (r.xs.empty()) {
            EXPECT_TRUE(g_strips.empty());
            continue;
        }
        ASSERT_EQ(g_strips.size(), 1u);
        ASSERT_EQ(g_strips[0].size(), 2 * r.xs.size());
        for (size_t i = 0; i < r.xs.size(); ++i) {
            EXPECT_NEAR(g_strips[0][2 * i], r.xs[i], 1e-3) << "vertex " << i;
            EXPECT_NEAR(g_strips[0][2 * i + 1], r.y0, 1e-3) << "vertex " << i;
        }
    }
}

TEST_F(PathDrawTest, HugeAndNonFiniteLengthsAreBounded)
{
    NewPath({{0, 0, 100}, {std::numeric_limits<float>::infinity(), 0, 100}}, 0, false)->Draw(0, 0, true);
    NewPath({{0, 0, 100}, {std::nanf(""), 0, 100}}, 0, false)->Draw(0, 0, true);
    EXPECT_TRUE(g_strips.empty()) << "non-finite lengths draw nothing";

    // 1e18 long: at most 65,536 vertices, in runs that join end to start.
    NewPath({{0, 0, 100}, {1e18f, 0, 100}}, 0, false)->Draw(0, 0, true);
    // The vertices must arrive in several strips here; otherwise the checks on how runs join would
    // have nothing to compare.
    ASSERT_GT(g_strips.size(), 1u);
    size_t vertices = 0;
    for (size_t k = 0; k < g_strips.size(); ++k) {
        // Each run after the first repeats the last vertex of the run before it, so that the line
        // has no gap. The repeat is left out of the count.
        vertices += g_strips[k].size() / 2 - (k > 0 ? 1 : 0);
        if (k > 0) {
            // Strips are flat x, y pairs, so the last vertex has its x at size - 2 and its y at
            // the back.
            EXPECT_EQ(g_strips[k][0], g_strips[k - 1][g_strips[k - 1].size() - 2]) << "run " << k;
            EXPECT_EQ(g_strips[k][1], g_strips[k - 1].back()) << "run " << k;
        }
    }
    // A quarter of 1e18 is far above the limit, so the total must land exactly on it.
    EXPECT_EQ(vertices, size_t(kPathMaxDrawVertices));
}

// ---- the PATH chunk -------------------------------------------------------------------------

namespace
{

// Writes PATH chunks with the data-file writer and loads them. TearDown frees the paths before the
// fixture's own teardown.
class PathChunkTest : public LoaderTest
{
  protected:
    void TearDown() override
    {
        Path_FreeAll();
        LoaderTest::TearDown();
    }
    // Keeps the writer together with the labels it handed out, so a test can find a field in the
    // finished image and damage it.
    struct Game {
        Writer w;
        PathLabels path;
    };
    static void Build(Game& g, const std::vector<std::optional<PathDesc>>& paths)
    {
        AddGen8(g.w, Gen8Desc{});
        g.path = AddPath(g.w, paths);
    }
    // Overwrites a 32-bit field with its low byte first: 1000 is 0x3E8 and becomes E8 03 00 00.
    // The label is resolved against the built image, so this comes after Writer::Build.
    static void SetU32(Image& image, Label at, uint32_t v)
    {
        const uint32_t a = image.AddressOf(at);
        for (int i = 0; i < 4; ++i) image.bytes[a + i] = static_cast<uint8_t>(v >> (8 * i));
    }
};

// Two sides of a square: 200 long when straight and open, with a diagonal of about 141.42 added
// when closed.
PathDesc Corner(const char* name, uint32_t kind, uint32_t closed, uint32_t precision)
{
    PathDesc d;
    d.name = name;
    d.kind = kind;
    d.closed = closed;
    d.precision = precision;
    d.points = {{0, 0, 100}, {100, 0, 50}, {100, 100, 100}};
    return d;
}

} // namespace

TEST_F(PathChunkTest, WrittenPathsReadBackEqual)
{
    Game g;
    // A record that exists but has neither name nor points, as opposed to the nullopt slot, which
    // has no record at all.
    PathDesc unnamed;
    unnamed.name = std::nullopt;
    unnamed.closed = 0;
    Build(g, {Corner("pth_straight", 0, 0, 4), std::nullopt, Corner("pth_smooth", 1, 7, 4), unnamed,
              Corner("pth_clamped", 9, 1, 0x80000000u)});
    ASSERT_TRUE(Load(g.w.Build())) << Error();

    // The empty slot counts too, so the paths after it keep their indices from the file.
    EXPECT_EQ(Path_Number(), 5);
    EXPECT_FALSE(Path_Exists(1)) << "offset 0: an empty slot";
    EXPECT_STREQ(Path_Name(1), "<undefined>");
    EXPECT_STREQ(Path_Name(0), "pth_straight");
    EXPECT_EQ(Path_FindByName("pth_smooth"), 2);
    // This is the same text an empty slot gives, so a name cannot tell whether a path exists;
    // Path_Exists can.
    EXPECT_STREQ(Path_Name(3), "<undefined>") << "a record without a name";

    const CPath* straight = Path_Data(0);
    EXPECT_FALSE(straight->IsClosed());
    EXPECT_EQ(straight->Kind(), PATH_KIND_STRAIGHT);
    EXPECT_EQ(Points(*straight).size(), 3u);
    EXPECT_EQ(straight->GetPoint(1).speed, 50);
    EXPECT_FLOAT_EQ(straight->GetLength(), 200);

    const CPath* smooth = Path_Data(2);
    EXPECT_TRUE(smooth->IsClosed()) << "any nonzero value is closed";
    EXPECT_EQ(smooth->Kind(), PATH_KIND_SMOOTH);
    EXPECT_EQ(smooth->Precision(), 4u);
    EXPECT_GT(smooth->ComputedCount(), 3);

    EXPECT_EQ(Path_Data(3)->PointCount(), 0);
    const CPath* clamped = Path_Data(4);
    // SetKind would have turned 9 into 0. The loader keeps it, so code that picks the computation
    // must treat every kind other than smooth as straight.
    EXPECT_EQ(clamped->Kind(), 9u) << "the kind as stored";
    EXPECT_EQ(clamped->ComputedCount(), 4) << "kind 9 computes as straight (closed: the first point again)";
    EXPECT_FLOAT_EQ(clamped->GetLength(), 200 + std::sqrt(20000.0f));
    // The stored value is clamped as unsigned. Taken as a signed number it would be negative and,
    // by the rule SetPrecision follows, end up as 0.
    EXPECT_EQ(clamped->Precision(), 8u) << "precision 2^31 reads as 8";

    // A second file replaces the table.
    Game second;
    Build(second, {Corner("pth_only", 0, 1, 4)});
    ASSERT_TRUE(Load(second.w.Build())) << Error();
    EXPECT_EQ(Path_Number(), 1);
    EXPECT_EQ(Path_FindByName("pth_straight"), -1);
}

// Each row damages one field of a good image and expects an error that names both the chunk and
// the particular reason.
TEST_F(PathChunkTest, DamagedChunksFailWithTheChunksName)
{
    struct Row {
        const char* what;
        // The edits rely on the chunk's layout: the entry count at the start of the body, the
        // offset of slot s at 4 + 4 * s, and the point count 16 bytes into a record.
        std::function<void(Game&, Image&)> damage;
        const char* message;
    } const rows[] = {
        {"record offset past the file", [](Game& g, Image& i) { Damage::OffsetPastEnd(i, g.path.body.Plus(4)); },
         "outside the chunk"},
        {"record offset before the chunk", [](Game& g, Image& i) { SetU32(i, g.path.body.Plus(4), 8); },
         "outside the chunk"},
        {"entry count past the chunk", [](Game& g, Image& i) { SetU32(i, g.path.body, 0x20000000); },
         "the chunk is too short"},
        {"point count past the chunk", [](Game& g, Image& i) { SetU32(i, g.path.records[0].Plus(16), 1000); },
         "points run past the chunk"},
        {"negative point count", [](Game& g, Image& i) { SetU32(i, g.path.records[0].Plus(16), 0xFFFFFFFF); },
         "negative point count"},
        {"unterminated name", [](Game& g, Image& i) { Damage::UnterminatedString(i, g.path.records[0], "pth_"); },
         "does not end inside the file"},
        {"one record shared by every slot", [](Game& g, Image& i) {
             for (uint32_t s = 1; s < 64; ++s) SetU32(i, g.path.body.Plus(4 + 4 * s), i.AddressOf(g.path.records[0]));
         },
         "more path points than the chunk can hold"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Game g;
        PathDesc big = Corner("pth_a", 1, 1, 8);
        // Makes 43 points with the three from Corner. When all 64 slots refer to this one record,
        // each reference is valid by itself, but together they ask for 64 * 43 = 2752 points, or
        // 33,024 bytes at 12 each. The limit therefore has to apply to the sum over all paths.
        for (int32_t k = 0; k < 40; ++k) big.points.push_back({float(k), float(k * k), 100});
        std::vector<std::optional<PathDesc>> paths(64);
        paths[0] = big;
        Build(g, paths);
        Image image = g.w.Build();
        r.damage(g, image);
        EXPECT_FALSE(Load(image));
        EXPECT_NE(Error().find("PATH chunk"), std::string::npos) << Error();
        EXPECT_NE(Error().find(r.message), std::string::npos) << Error();
        // The table must be empty even when the damage shows up after some records have been read.
        EXPECT_EQ(Path_Number(), 0) << "nothing half-read is kept";
        RunnerFreeGame();
    }
}

// Loads thousands of randomly edited chunks. A load may succeed or fail, but what it leaves behind
// must keep the rules checked below.
TEST_F(PathChunkTest, RandomMutationsNeverCrash)
{
    Game g;
    PathDesc unnamed = Corner("pth_b", 0, 0, 2);
    unnamed.name = std::nullopt;
    Build(g, {Corner("pth_a", 1, 1, 8), std::nullopt, unnamed, Corner("pth_c", 1, 0, 3)});
    const Image valid = g.w.Build();
    const ChunkPlace* place = valid.FindChunk("PATH");
    ASSERT_NE(place, nullptr);
    // A fixed seed gives the same edits in every run, so a failing round can be repeated.
    std::mt19937 random(1357);
    int loaded = 0;
    for (int round = 0; round < 3000; ++round) {
        // Starting from the valid image each round keeps the damage to between one and four edits;
        // they do not pile up over the rounds.
        Image image = valid;
        const int edits = 1 + static_cast<int>(random() % 4);
        // Only the path chunk's body changes.
        for (int e = 0; e < edits; ++e) Damage::RandomEdit(image, random, place->header + 8, place->length);
        if (Load(image)) {
            ++loaded;
            for (int32_t i = 0; i < Path_Number(); ++i) {
                const CPath* p = Path_Data(i);
                // Slots with offset 0 load as empty and have no path to check.
                if (!p) continue;
                if (p->Kind() != PATH_KIND_SMOOTH) {
                    // A closed path repeats its first point at the end, which needs a first point:
                    // three closed points compute to four, none to none.
                    EXPECT_EQ(p->ComputedCount(), p->PointCount() + (p->IsClosed() && p->PointCount() > 0 ? 1 : 0))
                        << "any kind but smooth computes as straight";
                }
                EXPECT_LE(p->Precision(), uint32_t(kPathMaxPrecision));
                // A point takes 12 bytes in the file, so no path can hold more of them than the
                // chunk has room for.
                EXPECT_LE(uint64_t(p->PointCount()) * 12, uint64_t(place->length));
                // The result is not checked, since edited coordinates can be anything, NaN
                // included. The call is there to walk the computed points.
                p->GetPosition(0.37f);
            }
        } else if (!Error().empty() && Error().find("of no kind this runtime reads") == std::string::npos) {
            // A damaged chunk names itself and keeps nothing (a load right
            // after a failed one may stop without a message on what that left,
            // and an edit that moved the next chunk's header stops the walk there).
            EXPECT_NE(Error().find("PATH chunk"), std::string::npos) << Error();
            EXPECT_EQ(Path_Number(), 0);
        }
    }
    // If every round had failed to load, the checks on loaded paths would have passed without
    // running once.
    EXPECT_GT(loaded, 0);
}

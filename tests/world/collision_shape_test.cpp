// Bounding boxes and the precise collision tests, against a brute-force
// oracle (double-precision geometry of the placed mask rectangle) over random
// cases, and a table of the cases that decide touching in both modes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/error.h"
#include "core/support.h"
#include "world/collision_shape.h"
#include "world/instance.h"
#include "world/sprites.h"
#include "world/sprite_fixture.h"

namespace
{

// Compatibility mode is a global that several tests switch inside loops. Resetting it in TearDown
// keeps a test that leaves early through an ASSERT from changing the box rules for the next one.
struct ShapeTestFixture : coretest::InstanceFixture {
    void TearDown() override
    {
        g_CollisionCompatMode = false;
        coretest::InstanceFixture::TearDown();
    }
};
using CollisionShapeTest = ShapeTestFixture;

struct OracleVec {
    double x, y;
};
using OraclePoly = std::vector<OracleVec>;

// The placed mask rectangle, computed independently in double precision.
OraclePoly OracleCorners(const CInstance* inst, double grow = 1.0)
{
    // A non-negative mask_index overrides the drawn sprite, so collisions follow the mask and not
    // the picture.
    const CSprite* s = Sprite_FromIndex(inst->mask_index >= 0 ? inst->mask_index : inst->sprite_index);
    // bbox holds inclusive pixel indices, so the far edge gets + 1: indices 0 to 15 span 0 to 16.
    // A negative scale gives L > R, which only reverses the winding of the corners, and
    // OracleInside accepts both windings.
    const double L = inst->image_xscale * (std::min(s->bbox[0], s->bbox[2]) - s->xOrigin);
    const double R = inst->image_xscale * (std::max(s->bbox[0], s->bbox[2]) - s->xOrigin + 1);
    const double T = inst->image_yscale * (std::min(s->bbox[1], s->bbox[3]) - s->yOrigin);
    const double B = inst->image_yscale * (std::max(s->bbox[1], s->bbox[3]) - s->yOrigin + 1);
    // The angle is negated because y grows downwards. At 90 degrees c is 0 and sn is -1, so the
    // offset (1, 0) lands at (0, -1), which is up on the screen.
    const double a = -inst->image_angle * M_PI / 180.0, c = std::cos(a), sn = std::sin(a);
    const double mu = (L + R) / 2, mv = (T + B) / 2;
    OraclePoly p;
    for (auto [u, v] : {std::pair{L, T}, {R, T}, {R, B}, {L, B}}) {
        // Scaling about the rectangle's own centre lets callers build slightly larger and smaller
        // copies. When the two copies give different answers, the case lies too near an edge to
        // compare float with double.
        u = mu + (u - mu) * grow, v = mv + (v - mv) * grow;
        p.push_back({inst->x + c * u - sn * v, inst->y + sn * u + c * v});
    }
    return p;
}

OraclePoly OracleRect(double x1, double y1, double x2, double y2, double grow = 1.0)
{
    // The absolute values let the corners come in either order, as the random query rectangles do.
    const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, hx = std::fabs(x2 - x1) / 2 * grow,
                 hy = std::fabs(y2 - y1) / 2 * grow;
    return {{cx - hx, cy - hy}, {cx + hx, cy - hy}, {cx + hx, cy + hy}, {cx - hx, cy + hy}};
}

double OracleCross(OracleVec o, OracleVec a, OracleVec b)
{
    // The sign tells on which side of the line o to a the point b lies; zero means the three are
    // collinear.
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Works for convex polygons only: p is inside when it is never on both sides of the edges. A zero
// cross product sets neither flag, so points on the border count as inside.
bool OracleInside(const OraclePoly& poly, OracleVec p)
{
    bool pos = false, neg = false;
    for (size_t i = 0; i < poly.size(); ++i) {
        const double c = OracleCross(poly[i], poly[(i + 1) % poly.size()], p);
        pos |= c > 0, neg |= c < 0;
    }
    return !(pos && neg);
}

bool OracleSegmentsMeet(OracleVec a, OracleVec b, OracleVec c, OracleVec d)
{
    const double d1 = OracleCross(c, d, a), d2 = OracleCross(c, d, b), d3 = OracleCross(a, b, c),
                 d4 = OracleCross(a, b, d);
    // Each segment's ends must lie on different sides of the other's line, or on it. Collinear
    // segments make all four products zero, so the interval checks are what separates (0,0)-(1,0)
    // from (2,0)-(3,0).
    return ((d1 > 0) != (d2 > 0) || d1 == 0 || d2 == 0) && ((d3 > 0) != (d4 > 0) || d3 == 0 || d4 == 0) &&
           std::min(a.x, b.x) <= std::max(c.x, d.x) && std::min(c.x, d.x) <= std::max(a.x, b.x) &&
           std::min(a.y, b.y) <= std::max(c.y, d.y) && std::min(c.y, d.y) <= std::max(a.y, b.y);
}

// Whether two shapes (polygons, a segment being a polygon of two points) meet.
bool OracleMeet(const OraclePoly& a, const OraclePoly& b)
{
    // The index wraps, so a two-point segment is visited twice, once in each direction, which does
    // not change the answer.
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j)
            if (OracleSegmentsMeet(a[i], a[(i + 1) % a.size()], b[j], b[(j + 1) % b.size()])) return true;
    // With no edges crossing, the shapes are either apart or one holds the other entirely, so one
    // vertex is enough. The size check matters: for a two-point polygon OracleInside would accept
    // every point on the endless line through it.
    return (b.size() > 2 && OracleInside(b, a[0])) || (a.size() > 2 && OracleInside(a, b[0]));
}

// A pixel centre lies in the overlap [lo, hi] of one axis.
bool OracleCoversCentre(double lo, double hi)
{
    // Centres lie at k + 0.5. An overlap of 15.7 to 16 gives 16 on both sides and covers none,
    // while 15.4 to 16.2 gives 16 > 15 because it holds 15.5.
    return std::floor(hi + 0.5) > std::floor(lo + 0.5);
}
// Too close to a half-pixel boundary for the pixel-centre rule to be decided in f32.
bool OracleNearHalf(double v)
{
    // f is the distance past the last half-pixel boundary, so both ends of its range are close to
    // one: 15.4995 gives 0.9995 and is rejected.
    const double f = v + 0.5 - std::floor(v + 0.5);
    return f < 1e-3 || f > 1 - 1e-3;
}

struct ShapeRandom {
    // The fixed seed repeats the same sequence with a given standard library, so the case number
    // in a failure message is enough to find the case again. Adding or reordering draws changes
    // all later cases.
    std::mt19937 rng{12345};
    double Real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    // A sprite with a random mask rectangle and, for kind 1, random mask bits.
    void Sprite(int32_t index, int32_t kind)
    {
        const int w = Int(1, 20), h = Int(1, 20);
        TestSprite_Define(index, w, h, Int(-5, w + 5), Int(-5, h + 5), 2);
        CSprite* s = Sprite_FromIndex(index);
        const int l = Int(0, w - 1), t = Int(0, h - 1);
        // The right edge is drawn from l upwards, so the inclusive rectangle is never inverted and
        // can be a single pixel wide.
        s->bbox[0] = float(l), s->bbox[2] = float(Int(l, w - 1));
        s->bbox[1] = float(t), s->bbox[3] = float(Int(t, h - 1));
        // Each row is padded to whole bytes, so a width of 20 takes 3 bytes, and the buffer holds
        // two frames.
        std::vector<uint8_t> bits(size_t((w + 7) / 8) * h * 2);
        for (auto& b : bits) b = uint8_t(Int(0, 255));
        TestSprite_SetCollision(index, kind, kind == 1 ? bits.data() : nullptr);
    }
    void Place(CInstance* inst, int32_t sprite, bool rotate)
    {
        inst->sprite_index = sprite;
        inst->x = float(Real(-40, 40)), inst->y = float(Real(-40, 40));
        // One draw in four mirrors the axis. The magnitude stays at 0.3 or more, so code that maps
        // a point back into the sprite can divide by the scale.
        inst->image_xscale = float(Real(0.3, 3) * (Int(0, 3) ? 1 : -1));
        inst->image_yscale = float(Real(0.3, 3) * (Int(0, 3) ? 1 : -1));
        inst->image_angle = rotate ? float(Real(-360, 360)) : 0.0f;
        // The cached box depends on the fields written above, so the flag must be set whenever one
        // of them changes.
        inst->instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
    }
};

TEST_F(CollisionShapeTest, BoxesAreTheBoundsOfThePlacedMask)
{
    ShapeRandom r;
    CInstance* inst = Instance_Create(0, 0, -1);
    for (int n = 0; n < 3000; ++n) {
        r.Sprite(0, r.Int(0, 2));
        // Odd cases are rotated and even ones are not, so both kinds of placement are covered for
        // all three collision kinds.
        r.Place(inst, 0, n % 2);
        ASSERT_TRUE(inst->ComputeBoundingBox(false));
        double l = 1e30, t = 1e30, rr = -1e30, b = -1e30;
        for (auto p : OracleCorners(inst)) l = std::min(l, p.x), rr = std::max(rr, p.x), t = std::min(t, p.y), b = std::max(b, p.y);
        // Rounding error in float grows with the coordinates, and so does the tolerance: 0.061 at
        // the origin, 0.141 at (40, 40).
        const double tol = 1e-3 * (1 + std::fabs(inst->x) + std::fabs(inst->y) + 60);
        EXPECT_NEAR(inst->bbox_left, l, tol) << n;
        EXPECT_NEAR(inst->bbox_right, rr, tol) << n;
        EXPECT_NEAR(inst->bbox_top, t, tol) << n;
        EXPECT_NEAR(inst->bbox_bottom, b, tol) << n;
        EXPECT_LE(inst->bbox_left, inst->bbox_right); // mirrored scales too
        // The same instance is reused with changing kinds, so this also catches a precise flag
        // left over from the previous sprite.
        EXPECT_EQ((inst->instanceFlags & INSTANCE_FLAG_PRECISE) != 0, Sprite_FromIndex(0)->collisionKind == 1);
    }
}

// Shapes against rectangle-kind and rotated-rectangle-kind instances, not precise.
TEST_F(CollisionShapeTest, ShapeTestsAgreeWithTheOracle)
{
    ShapeRandom r;
    CInstance* inst = Instance_Create(0, 0, -1);
    int decided[4] = {0, 0, 0, 0}, hits = 0;
    for (int n = 0; n < 6000; ++n) {
        // Only kinds 0 and 2 are drawn, since the oracle knows rectangles and no mask bits. Kind 0
        // is tested by its upright box and therefore stays unrotated here; kind 2 is tested by its
        // turned rectangle.
        const int kind = r.Int(0, 1) * 2;
        r.Sprite(0, kind);
        r.Place(inst, 0, kind == 2);
        inst->ComputeBoundingBox(false);
        const OraclePoly body = OracleCorners(inst), grown = OracleCorners(inst, 1.0001),
                         shrunk = OracleCorners(inst, 0.9999);
        const double l = inst->bbox_left, t = inst->bbox_top, rr = inst->bbox_right, b = inst->bbox_bottom;
        // Queries are aimed around the middle of the box; spread over the whole area they would
        // mostly miss and test little.
        const double mx = (inst->bbox_left + inst->bbox_right) / 2, my = (inst->bbox_top + inst->bbox_bottom) / 2;
        const double x1 = mx + r.Real(-25, 25), y1 = my + r.Real(-25, 25), x2 = x1 + r.Real(-20, 20),
                     y2 = y1 + r.Real(-20, 20);
        const int which = n % 4;
        bool expect = false, ambiguous = false;
        bool got = false;
        switch (which) {
        case 0: { // point
            const OraclePoly p{{x1, y1}};
            // The box is half-open: left and top belong to it, right and bottom do not. A rotated
            // mask must also contain the point, because its corners leave parts of the box empty.
            expect = x1 >= l && x1 < rr && y1 >= t && y1 < b && (kind != 2 || OracleInside(body, p[0]));
            ambiguous = OracleInside(grown, p[0]) != OracleInside(shrunk, p[0]);
            // The precise argument is random because these kinds must answer the same with or
            // without it.
            got = inst->CollisionPoint(float(x1), float(y1), r.Int(0, 1));
            break;
        }
        case 1: { // rectangle: meets the mask and covers a pixel centre of the box overlap
            const double lo_x = std::max(std::min(x1, x2), l), hi_x = std::min(std::max(x1, x2), rr);
            const double lo_y = std::max(std::min(y1, y2), t), hi_y = std::min(std::max(y1, y2), b);
            const OraclePoly rect = OracleRect(x1, y1, x2, y2);
            // Meeting the turned mask is not enough: the overlap with the upright box must also
            // cover a pixel centre on both axes. That second rule uses the box even for kind 2.
            expect = lo_x <= hi_x && lo_y <= hi_y && OracleMeet(kind == 2 ? body : OracleRect(l, t, rr, b), rect) &&
                     OracleCoversCentre(lo_x, hi_x) && OracleCoversCentre(lo_y, hi_y);
            ambiguous = OracleMeet(kind == 2 ? grown : OracleRect(l, t, rr, b, 1.0001), rect) !=
                            OracleMeet(kind == 2 ? shrunk : OracleRect(l, t, rr, b, 0.9999), rect) ||
                        OracleNearHalf(lo_x) || OracleNearHalf(hi_x) || OracleNearHalf(lo_y) || OracleNearHalf(hi_y);
            got = inst->CollisionRectangle(float(x1), float(y1), float(x2), float(y2), false);
            break;
        }
        case 2: { // line
            // The segment is a two-point polygon. No pixel-centre rule applies to lines, so a hit
            // of any length counts.
            const OraclePoly seg{{x1, y1}, {x2, y2}};
            expect = OracleMeet(kind == 2 ? body : OracleRect(l, t, rr, b), seg);
            ambiguous = OracleMeet(kind == 2 ? grown : OracleRect(l, t, rr, b, 1.0001), seg) !=
                        OracleMeet(kind == 2 ? shrunk : OracleRect(l, t, rr, b, 0.9999), seg);
            got = inst->CollisionLine(float(x1), float(y1), float(x2), float(y2), false);
            break;
        }
        case 3: { // ellipse in a whole-pixel rectangle against a rectangle-kind box
            // This continues the case loop, not the switch, so a rotated case is not counted as
            // decided.
            if (kind == 2) continue;
            // Sides of at least 2 keep both radii at 1 or more, so the divisions below are
            // defined.
            const double ex1 = std::round(x1), ey1 = std::round(y1), ex2 = ex1 + r.Int(2, 40), ey2 = ey1 + r.Int(2, 40);
            const double cx = (ex1 + ex2) / 2, cy = (ey1 + ey2) / 2, rx = (ex2 - ex1) / 2, ry = (ey2 - ey1) / 2;
            // Clamping the centre to the box minimises each axis separately, so it also finds the
            // point with the smallest scaled distance. With radii 4 and 2 and a nearest offset of
            // (3, 1), d is 0.5625 + 0.25 = 0.8125, a hit.
            const double nx = std::clamp(cx, l, rr), ny = std::clamp(cy, t, b);
            const double d = ((nx - cx) / rx) * ((nx - cx) / rx) + ((ny - cy) / ry) * ((ny - cy) / ry);
            expect = d <= 1;
            ambiguous = std::fabs(d - 1) < 1e-3 || std::fabs(ex2 - l) < 1e-3 || std::fabs(ey2 - t) < 1e-3 ||
                        std::fabs(ex1 - rr) < 1e-3 || std::fabs(ey1 - b) < 1e-3;
            got = inst->CollisionEllipse(float(ex1), float(ey1), float(ex2), float(ey2), false);
            break;
        }
        }
        if (ambiguous) continue;
        ++decided[which];
        hits += expect;
        ASSERT_EQ(got, expect) << "case " << n << " shape " << which << " kind " << kind;
    }
    // Each shape gets 1500 cases, but the ellipse loses about half of them to kind 2. The bound
    // leaves room for ambiguous cases while still failing if the filter starts to drop too many.
    for (int d : decided) EXPECT_GT(d, 600);
    EXPECT_GT(hits, 250); // both answers are exercised
}

TEST_F(CollisionShapeTest, InstancesAgainstInstancesAgreeWithTheOracle)
{
    ShapeRandom r;
    CInstance* a = Instance_Create(0, 0, -1);
    CInstance* b = Instance_Create(0, 0, -1);
    int decided = 0, hits = 0;
    for (int n = 0; n < 4000; ++n) {
        const int ka = r.Int(0, 1) * 2, kb = r.Int(0, 1) * 2;
        r.Sprite(0, ka);
        r.Sprite(1, kb);
        r.Place(a, 0, ka == 2);
        r.Place(b, 1, kb == 2);
        // b's box centre near a's box centre
        a->ComputeBoundingBox(false);
        b->ComputeBoundingBox(false);
        // Both boxes must be current before this, since the shift is the difference of their
        // centres plus up to 12 pixels. Moving b makes its box stale again.
        b->x += float((a->bbox_left + a->bbox_right - b->bbox_left - b->bbox_right) / 2 + r.Real(-12, 12));
        b->y += float((a->bbox_top + a->bbox_bottom - b->bbox_top - b->bbox_bottom) / 2 + r.Real(-12, 12));
        b->instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
        const bool got = a->CollidesWith(b, true);
        EXPECT_EQ(b->CollidesWith(a, true), got) << n; // symmetric
        // The edges are read only after CollidesWith, which has to refresh b's box for the new
        // position; read earlier they would describe the old one.
        const double L = std::max(a->bbox_left, b->bbox_left), R = std::min(a->bbox_right, b->bbox_right);
        const double T = std::max(a->bbox_top, b->bbox_top), B = std::min(a->bbox_bottom, b->bbox_bottom);
        const bool rotated = ka == 2 || kb == 2;
        // For two upright masks the box overlap already settles the question, so the polygon test
        // is needed only when one of them is turned.
        const bool meet = rotated ? OracleMeet(OracleCorners(a), OracleCorners(b)) : true;
        const bool expect = L < R && T < B && meet && OracleCoversCentre(L, R) && OracleCoversCentre(T, B);
        const bool ambiguous =
            (rotated && OracleMeet(OracleCorners(a, 1.0001), OracleCorners(b, 1.0001)) !=
                            OracleMeet(OracleCorners(a, 0.9999), OracleCorners(b, 0.9999))) ||
            std::fabs(L - R) < 1e-3 || std::fabs(T - B) < 1e-3 || OracleNearHalf(L) || OracleNearHalf(R) ||
            OracleNearHalf(T) || OracleNearHalf(B);
        if (ambiguous) continue;
        ++decided;
        hits += expect;
        ASSERT_EQ(got, expect) << n;
    }
    // These bounds keep the test from passing with nearly everything skipped or nearly everything
    // a miss.
    EXPECT_GT(decided, 3000);
    EXPECT_GT(hits, 400);
}

// Precise points: the pixel under the point (sprite space) decides.
TEST_F(CollisionShapeTest, PrecisePointsReadTheMask)
{
    ShapeRandom r;
    CInstance* inst = Instance_Create(0, 0, -1);
    int hits = 0;
    for (int n = 0; n < 4000; ++n) {
        r.Sprite(0, 1);
        r.Place(inst, 0, n % 2);
        inst->x = std::round(inst->x), inst->y = std::round(inst->y);
        // The index runs to 3 on a two-frame sprite, so wrapping is tested too: 3 must read frame
        // 1.
        inst->image_index = float(r.Int(0, 3));
        const CSprite* s = Sprite_FromIndex(0);
        inst->ComputeBoundingBox(false);
        const double px = (inst->bbox_left + inst->bbox_right) / 2 + r.Real(-12, 12),
                     py = (inst->bbox_top + inst->bbox_bottom) / 2 + r.Real(-12, 12);
        const double a = inst->image_angle * M_PI / 180.0;
        const double dx = px - inst->x, dy = py - inst->y;
        // This undoes the placement in OracleCorners: turn back, divide by the scale, add the
        // origin. At 90 degrees the offset (0, -1) returns to (1, 0).
        const double u = (std::cos(a) * dx - std::sin(a) * dy) / inst->image_xscale + s->xOrigin;
        const double v = (std::sin(a) * dx + std::cos(a) * dy) / inst->image_yscale + s->yOrigin;
        const double fu = u - std::floor(u), fv = v - std::floor(v);
        // Within a thousandth of a pixel border, float and double may pick different pixels, so
        // such points are skipped.
        if (fu < 1e-3 || fu > 1 - 1e-3 || fv < 1e-3 || fv > 1 - 1e-3) continue;
        // Floor is needed because truncation would put -0.5 in pixel 0 instead of pixel -1.
        const bool expect = TestSprite_Bit(s, int32_t(inst->image_index) % 2, int32_t(std::floor(u)),
                                               int32_t(std::floor(v)));
        hits += expect;
        ASSERT_EQ(inst->CollisionPoint(float(px), float(py), true), expect) << n;
        // The precise test may only narrow the plain one: a point that misses the plain shape must
        // not hit a mask pixel.
        if (!inst->CollisionPoint(float(px), float(py), false)) {
            EXPECT_FALSE(expect);
        }
    }
    EXPECT_GT(hits, 80);
}

// The cases that decide touching, in both modes.
TEST_F(CollisionShapeTest, TouchingRulesInBothModes)
{
    TestSprite_Define(0, 16, 16, 0, 0, 1);
    CInstance* a = Instance_Create(10, 10, -1);
    CInstance* b = Instance_Create(0, 0, -1);
    a->sprite_index = b->sprite_index = 0;
    auto place = [](CInstance* i, float x, float y) {
        i->x = x, i->y = y;
        i->instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
    };
    // Sixteen pixels placed at 10 end at 26 normally, but at 25, the last pixel itself, in
    // compatibility mode.
    struct BoxCase {
        bool compat;
        float right;
    } boxes[] = {{false, 26}, {true, 25}};
    for (const auto& c : boxes) {
        g_CollisionCompatMode = c.compat;
        // The box depends on the mode, so it must be marked dirty after each switch, which place
        // does.
        place(a, 10, 10);
        a->ComputeBoundingBox(false);
        EXPECT_EQ(a->bbox_left, 10);
        EXPECT_EQ(a->bbox_top, 10);
        EXPECT_EQ(a->bbox_right, c.right);
        EXPECT_EQ(a->bbox_bottom, c.right);
    }
    // At 16 the normal boxes share only an edge, and the compatibility boxes 0..15 and 16..31
    // leave a gap. At 15 the compatibility boxes share just the coordinate 15, and that counts as
    // a hit. From 15.9 to 16.2 there is no pixel centre; from 15.4 to 16.2 there is 15.5.
    struct PairCase {
        bool compat;
        float ax, bx;
        bool collide;
    } pairs[] = {{false, 0, 16, false}, {true, 0, 16, false}, {false, 0, 15, true}, {true, 0, 15, true},
                 {false, 0, 15.7f, false} /* overlap 0.3: no pixel centre */, {false, 0.2f, 15.9f, false}, {false, 0.2f, 15.4f, true}};
    for (const auto& c : pairs) {
        g_CollisionCompatMode = c.compat;
        place(a, c.ax, 0);
        place(b, c.bx, 0);
        EXPECT_EQ(a->CollidesWith(b, true), c.collide) << c.compat << " " << c.bx;
    }
    g_CollisionCompatMode = false;
    place(a, 10, 10);
    struct PointCase {
        float px, py;
        bool inside;
    } points[] = {{10, 10, true}, {26, 12, false}, {12, 26, false}, {25.99f, 25.99f, true}, {9.99f, 12, false}};
    for (const auto& c : points) EXPECT_EQ(a->CollisionPoint(c.px, c.py, false), c.inside) << c.px << "," << c.py;
    // A degenerate ellipse is a rectangle (which must cover a pixel centre);
    // a destroyed instance is never hit.
    EXPECT_FALSE(a->CollisionEllipse(12, 5, 12.2f, 30, false));
    // From 13.7 to 14.5 the centre 14.5 is reached, as floor(15.0) exceeds floor(14.2). The strip
    // from 12 to 12.2 gives 12 both times.
    EXPECT_TRUE(a->CollisionEllipse(13.7f, 5, 14.5f, 30, false));
    EXPECT_TRUE(a->CollisionLine(0, 0, 30, 30, false));
    // A vertical line just inside the right edge (past right - 0.00001) is not
    // clipped: no division by its zero width.
    const float edge = std::nextafter(a->bbox_right, -1e9f);
    // Confirms that the chosen float falls inside the narrow margin; otherwise the next check
    // would not reach the case it is meant for.
    ASSERT_GT(edge, a->bbox_right - 0.00001f);
    EXPECT_TRUE(a->CollisionLine(edge, 0, edge, 30, false));
    // The box stays at 10..26, where all these queries would hit, so only the flag can turn them
    // into misses. It has to work for the caller and for the argument of CollidesWith.
    a->instanceFlags |= INSTANCE_FLAG_DESTROYED;
    EXPECT_FALSE(a->CollisionPoint(12, 12, false));
    EXPECT_FALSE(a->CollisionRectangle(0, 0, 40, 40, false));
    EXPECT_FALSE(a->CollisionLine(0, 0, 30, 30, false));
    EXPECT_FALSE(a->CollisionEllipse(0, 0, 40, 40, false));
    EXPECT_FALSE(b->CollidesWith(a, true));
    EXPECT_FALSE(a->CollidesWith(a, true));
}

// Precise masks: boxes overlap, masks do not, until they are moved onto each other.
TEST_F(CollisionShapeTest, PreciseInstancesCompareMasks)
{
    // 8 x 8, only the top-left 4 x 4 pixels set.
    uint8_t bits[8];
    // The high bit is the leftmost pixel, so 0xF0 sets columns 0 to 3 of a row.
    for (int row = 0; row < 8; ++row) bits[row] = row < 4 ? 0xF0 : 0x00;
    TestSprite_Define(0, 8, 8, 0, 0, 1);
    TestSprite_SetCollision(0, 1, bits);
    CInstance* a = Instance_Create(0, 0, -1);
    CInstance* b = Instance_Create(5, 5, -1);
    a->sprite_index = b->sprite_index = 0;
    a->instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
    b->instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
    // The boxes share 5..8, but a has pixels set only in 0..4, so the masks never meet there.
    EXPECT_FALSE(a->CollidesWith(b, true));
    EXPECT_TRUE(a->CollisionPoint(1, 1, true));
    EXPECT_FALSE(a->CollisionPoint(6, 6, true));
    EXPECT_TRUE(a->CollisionPoint(6, 6, false));
    EXPECT_FALSE(a->CollisionRectangle(5, 5, 7, 7, true));
    EXPECT_TRUE(a->CollisionRectangle(5, 5, 7, 7, false));
    EXPECT_FALSE(a->CollisionLine(7.5f, 0, 7.5f, 8, true));
    EXPECT_TRUE(a->CollisionLine(0, 6, 6, 0, true)); // the sample (3, 3) is set
    // Lines are sampled at whole steps of x: (3, 4) and (4, 3) are both clear.
    EXPECT_FALSE(a->CollisionLine(0, 7, 7, 0, true));
    EXPECT_FALSE(a->CollisionEllipse(5, 5, 8, 8, true));
    // b's set pixels now start at (3, 3), which is the one pixel they share with a's corner.
    b->x = 3, b->y = 3;
    b->instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
    EXPECT_TRUE(a->CollidesWith(b, true));
    b->image_angle = 180; // now covers (-1..3) to the left and above of (3, 3)
    b->instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
    EXPECT_TRUE(a->CollidesWith(b, true));
    b->x = 12, b->y = 12; // rotated mask at 8..12 misses a's set corner
    b->instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
    // The boxes still overlap from 4 to 8, so this miss comes from the masks and not from an early
    // box rejection.
    EXPECT_FALSE(a->CollidesWith(b, true));
}

// A nine-slice sprite's box is its scaled box (the slices keep their size),
// turned like any other; its oriented box has the same edges.
TEST_F(CollisionShapeTest, NineSliceMasksUseTheScaledBox)
{
    CSprite* s = TestSprite_Define(0, 32, 32, 0, 0, 1);
    s->bbox[0] = 2, s->bbox[2] = 29; // left edge inside the left slice, right inside the right one
    s->nineSlice.enabled = true;
    s->nineSlice.left = s->nineSlice.right = s->nineSlice.top = s->nineSlice.bottom = 8;
    s->collisionKind = 2;
    CInstance* inst = Instance_Create(10, 20, -1);
    inst->sprite_index = 0;
    inst->image_xscale = 2;
    // With the instance at (10, 20), the mapped edges 2 and 62 become 12 and 72. At 90 degrees x
    // is 10 plus the vertical range 0..32, giving 10..42, and y is 20 minus 62 and 20 minus 2,
    // giving -42 and 18.
    struct Row {
        bool compat;
        float angle;
        float left, top, right, bottom;
    } rows[] = {
        // 2 stays 2; 30 maps to 30 - 24 + 48 + 8 = 62 (plain scaling: 4 and 60).
        {false, 0, 12, 20, 72, 52},
        {true, 0, 12, 20, 71, 51},
        // A quarter turn: x from the vertical edges, y from minus the horizontal ones.
        {false, 90, 10, -42, 42, 18},
    };
    for (const Row& r : rows) {
        g_CollisionCompatMode = r.compat;
        inst->image_angle = r.angle;
        inst->instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
        ASSERT_TRUE(inst->ComputeBoundingBox(false));
        EXPECT_NEAR(inst->bbox_left, r.left, 1e-3) << r.compat << " " << r.angle;
        EXPECT_NEAR(inst->bbox_top, r.top, 1e-3) << r.compat << " " << r.angle;
        EXPECT_NEAR(inst->bbox_right, r.right, 1e-3) << r.compat << " " << r.angle;
        EXPECT_NEAR(inst->bbox_bottom, r.bottom, 1e-3) << r.compat << " " << r.angle;
    }
    g_CollisionCompatMode = false;
    inst->image_angle = 0;
    // The loop ends on the rotated row, so the box must be rebuilt before the oriented edges are
    // read at angle 0.
    inst->instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
    OrientedBox box;
    inst->GetOrientedBox(&box);
    EXPECT_NEAR(box.x[0], 12, 1e-3);
    EXPECT_NEAR(box.x[1], 72, 1e-3);
    // The rotated-rectangle test reads the oriented box: the slices' edge counts.
    EXPECT_TRUE(inst->CollisionPoint(71.5f, 30, false));
    // Plain scaling would put the right edge at 10 + 60 = 70, and then the point at 71.5 would
    // miss as well. Together the two points pin the edge near 72.
    EXPECT_FALSE(inst->CollisionPoint(72.5f, 30, false));
}

// NaN or infinite positions and scales give an empty box after the report.
TEST_F(CollisionShapeTest, NonFiniteGeometryGivesAnEmptyBox)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    TestSprite_Define(0, 16, 16, 0, 0, 1);
    CInstance* other = Instance_Create(0, 0, -1);
    other->sprite_index = 0;
    other->instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
    // The errors are expected here, so reporting is suppressed for the loop and both error globals
    // are cleared at the end.
    g_bSuppressErrors = true;
    struct Case {
        float x, sx, angle;
    } cases[] = {{kNaN, 1, 0}, {kInf, 1, 0}, {0, kNaN, 0}, {0, -kInf, 0}, {0, 1, kNaN}, {0, 1, kInf}};
    for (const auto& c : cases) {
        for (bool compat : {false, true}) {
            g_CollisionCompatMode = compat;
            // A new instance for each case ensures that no valid box from an earlier one is left
            // behind.
            CInstance* i = Instance_Create(0, 0, -1);
            i->sprite_index = 0;
            i->x = c.x, i->image_xscale = c.sx, i->image_angle = c.angle;
            i->instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
            // Cleared first, so that a set flag afterwards proves that this very call reported the
            // error.
            g_bErrorPending = false;
            EXPECT_FALSE(i->ComputeBoundingBox(true));
            EXPECT_TRUE(g_bErrorPending);
            EXPECT_TRUE(CollisionShape_BoxIsEmpty(i->bbox_left, i->bbox_top, i->bbox_right, i->bbox_bottom));
            EXPECT_FALSE(i->CollisionPoint(0, 0, true));
            // The query is far larger than the sprite, so a box that was merely misplaced nearby
            // would be hit; only an empty one misses.
            EXPECT_FALSE(i->CollisionRectangle(-1e9f, -1e9f, 1e9f, 1e9f, true));
            EXPECT_FALSE(i->CollisionLine(-1e9f, 0, 1e9f, 0, true));
            EXPECT_FALSE(i->CollisionEllipse(-100, -100, 100, 100, true));
            EXPECT_FALSE(i->CollidesWith(other, false));
            // The bad instance is tried on both sides, because a healthy caller must reject it
            // too.
            EXPECT_FALSE(other->CollidesWith(i, false));
            // NaN arguments meet nothing either.
            EXPECT_FALSE(other->CollisionPoint(kNaN, 5, true));
            // Comparisons with NaN are false, so a check that only rejects when x < left would let
            // NaN through as a hit.
            EXPECT_FALSE(other->CollisionRectangle(kNaN, kNaN, 5, 5, true));
            EXPECT_FALSE(other->CollisionLine(kNaN, 0, kNaN, 5, true));
            EXPECT_FALSE(other->CollisionEllipse(kNaN, 0, 5, kNaN, true));
        }
    }
    g_bSuppressErrors = g_bErrorPending = false;
}

} // namespace

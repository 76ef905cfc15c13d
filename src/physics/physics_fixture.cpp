/*
 * Holds shape definitions in a table by id and turns them into Box2D shapes. A setter picks the
 * shape and drops the one before, polygon and chain corners then arrive one at a time through
 * AddPoint, and Build moves the result by an offset and writes it into the caller's holder.
 * Circle, box and edge are checked when set; polygon and chain can only be judged whole, so their
 * full check waits for Build. The table owns the definitions, so a pointer to one ends with its
 * deletion.
 */
#include "physics/physics_fixture.h"

#include <cmath>
#include <map>
#include <memory>

#include "core/error.h"

namespace {

std::map<int32_t, std::unique_ptr<CPhysicsFixture>> s_fixtures;
// Survives PhysicsFixture_FreeAll, so ids go on counting after the table is emptied.
int32_t s_lastFixtureId = 0;

bool SoundLength(float v)
{
    return std::isfinite(v) && v > 0;
}

// The polygon's area as Box2D's centroid computes it (a fan from the first corner).
float FanArea(const b2Vec2* v, int32_t n)
{
    float area = 0;
    // Corners (0,0), (1,0), (1,1), (0,1) give two triangles of 0.5 each, 1 in all; the opposite
    // order gives -1.
    for (int32_t i = 1; i + 1 < n; ++i) {
        const b2Vec2 e1 = v[i] - v[0], e2 = v[i + 1] - v[0];
        area += 0.5f * b2Cross(e1, e2);
    }
    return area;
}

} // namespace

bool PhysicsFixture_HullIsSound(const b2Vec2* points, int32_t count)
{
    // The upper bound also keeps the fixed arrays below from overrunning.
    if (count < 3 || count > b2_maxPolygonVertices) return false;
    // Box2D welds points closer than half the linear slop, then wraps a hull
    // that drops collinear points; both must leave three corners with area.
    b2Vec2 ps[b2_maxPolygonVertices];
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        const b2Vec2 v = points[i];
        if (!std::isfinite(v.x) || !std::isfinite(v.y)) return false;
        bool unique = true;
        // Compared as squares: with Box2D's default slop of 0.005, a point nearer than 0.0025 to
        // one already kept is dropped.
        for (int32_t j = 0; j < n && unique; ++j)
            unique = b2DistanceSquared(v, ps[j]) >= (0.5f * b2_linearSlop) * (0.5f * b2_linearSlop);
        if (unique) ps[n++] = v;
    }
    if (n < 3) return false;
    // The rightmost point, the lower y on a tie, is certain to be a corner of the hull, so the
    // wrap can start and end there.
    int32_t i0 = 0;
    for (int32_t i = 1; i < n; ++i)
        if (ps[i].x > ps[i0].x || (ps[i].x == ps[i0].x && ps[i].y < ps[i0].y)) i0 = i;
    int32_t hull[b2_maxPolygonVertices];
    int32_t m = 0, ih = i0;
    for (;;) {
        // Ends the walk should rounding keep it from coming back to its first corner.
        if (m >= b2_maxPolygonVertices) return false;
        hull[m] = ih;
        int32_t ie = 0;
        for (int32_t j = 1; j < n; ++j) {
            if (ie == ih) {
                ie = j;
                continue;
            }
            const b2Vec2 r = ps[ie] - ps[hull[m]], v = ps[j] - ps[hull[m]];
            const float c = b2Cross(r, v);
            // A negative cross product means j lies clockwise of the candidate, so j replaces it.
            // In line, the farther point wins: from (2,0), the point (2,2) beats (2,1), which then
            // does not become a corner.
            if (c < 0.0f || (c == 0.0f && v.LengthSquared() > r.LengthSquared())) ie = j;
        }
        ++m;
        ih = ie;
        if (ie == i0) break;
    }
    if (m < 3) return false;
    b2Vec2 corners[b2_maxPolygonVertices];
    for (int32_t i = 0; i < m; ++i) corners[i] = ps[hull[i]];
    // A margin above Box2D's own limit, so rounding cannot bring it back.
    return FanArea(corners, m) > 4.0f * b2_epsilon;
}

bool CPhysicsFixture::SetCircleShape(float r, const char* builtin)
{
    points.clear();
    shape = Shape::None;
    if (!SoundLength(r)) {
        Runtime_ReportError("%s: the radius must be a finite number above 0", builtin);
        return false;
    }
    shape = Shape::Circle;
    radius = r;
    return true;
}

bool CPhysicsFixture::SetBoxShape(float hw, float hh, const char* builtin)
{
    // No point list with a box: a later AddPoint finds none to read.
    points.clear();
    shape = Shape::None;
    // Box2D asserts against a polygon without area.
    if (!SoundLength(hw) || !SoundLength(hh) || !(hw * hh > b2_epsilon)) {
        Runtime_ReportError("%s: the half extents must be finite numbers above 0", builtin);
        return false;
    }
    shape = Shape::Box;
    halfWidth = hw;
    halfHeight = hh;
    return true;
}

bool CPhysicsFixture::SetEdgeShape(float x1, float y1, float x2, float y2, const char* builtin)
{
    points.clear();
    shape = Shape::None;
    const b2Vec2 a(x1, y1), b(x2, y2);
    if (!a.IsValid() || !b.IsValid() || b2DistanceSquared(a, b) <= b2_linearSlop * b2_linearSlop) {
        Runtime_ReportError("%s: the edge's ends must be finite and further apart than %g", builtin,
                            static_cast<double>(b2_linearSlop));
        return false;
    }
    shape = Shape::Edge;
    points = {a, b};
    return true;
}

void CPhysicsFixture::SetPolygonShape()
{
    points.clear();
    points.reserve(b2_maxPolygonVertices);
    // An empty polygon is a valid state here; Build refuses it if no corners follow.
    shape = Shape::Polygon;
}

void CPhysicsFixture::SetChainShape(bool loop)
{
    points.clear();
    shape = Shape::Chain;
    chainLoop = loop;
}

CPhysicsFixture::Added CPhysicsFixture::AddPoint(float x, float y)
{
    switch (shape) {
    case Shape::None:
        Runtime_ReportError("physics_fixture_add_point called without shape having been set");
        return Added::Reported;
    case Shape::Polygon: {
        if (points.size() >= static_cast<size_t>(b2_maxPolygonVertices)) return Added::Refused;
        points.push_back(b2Vec2(x, y));
        const int32_t n = static_cast<int32_t>(points.size());
        if (n < 3) return Added::Taken;
        // Each new corner changes the closing edge, so every edge is tested against every other
        // corner again.
        for (int32_t i = 0; i < n; ++i) {
            const b2Vec2 s = points[static_cast<size_t>(i)], e = points[static_cast<size_t>((i + 1) % n)];
            for (int32_t j = 0; j < n; ++j) {
                if (j == i || j == (i + 1) % n) continue;
                const b2Vec2 p = points[static_cast<size_t>(j)];
                // Passes for corners that turn clockwise with y pointing down: edge (0,0) to (1,0)
                // and point (1,1) give 1. Taken the other way, edge (0,0) to (1,1) and point (1,0)
                // give -1 and are reported. Corners in line give 0 and pass, left for the hull
                // check in Build.
                if ((p.y - s.y) * (e.x - s.x) - (p.x - s.x) * (e.y - s.y) <= -0.00001f) {
                    Runtime_ReportError("ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise",
                                        id);
                    return Added::Reported;
                }
            }
        }
        return Added::Taken;
    }
    case Shape::Chain:
        if (points.size() >= static_cast<size_t>(kMaxChainPoints)) {
            Runtime_ReportError("physics_fixture_add_point: a chain shape takes at most %d points", kMaxChainPoints);
            return Added::Reported;
        }
        points.push_back(b2Vec2(x, y));
        return Added::Taken;
    default: // circle, box, edge
        return Added::Refused;
    }
}

// The returned pointer points into the holder, so the holder has to outlive its use.
const b2Shape* CPhysicsFixture::Build(Built& h, float dx, float dy, const char* objectName) const
{
    const b2Vec2 d(dx, dy);
    switch (shape) {
    case Shape::Circle:
        h.circle.m_radius = radius;
        h.circle.m_p = d;
        return &h.circle;
    case Shape::Box:
        h.polygon.SetAsBox(halfWidth, halfHeight, d, 0.0f);
        return &h.polygon;
    case Shape::Edge:
        h.edge.SetTwoSided(points[0] + d, points[1] + d);
        return &h.edge;
    case Shape::Polygon: {
        b2Vec2 v[b2_maxPolygonVertices];
        const int32_t n = static_cast<int32_t>(points.size());
        for (int32_t i = 0; i < n; ++i) v[i] = points[static_cast<size_t>(i)] + d;
        // Tested after the move, on the very coordinates Box2D gets, since adding the offset
        // rounds them.
        if (!PhysicsFixture_HullIsSound(v, n)) {
            Runtime_ReportError("Too few vertices in polygon shape fixture for %s", objectName);
            return nullptr;
        }
        h.polygon.Set(v, n);
        return &h.polygon;
    }
    case Shape::Chain: {
        const size_t n = points.size();
        bool sound = n >= (chainLoop ? 3u : 2u);
        std::vector<b2Vec2> v(n);
        for (size_t i = 0; i < n && sound; ++i) {
            v[i] = points[i] + d;
            sound = v[i].IsValid() && (i == 0 || b2DistanceSquared(v[i - 1], v[i]) > b2_linearSlop * b2_linearSlop);
        }
        // A loop adds a segment from the last point back to the first, which needs the same
        // length.
        if (sound && chainLoop) sound = b2DistanceSquared(v[n - 1], v[0]) > b2_linearSlop * b2_linearSlop;
        if (!sound) {
            Runtime_ReportError("physics_fixture_set_chain_shape: a chain needs at least %d points, each further than "
                                "%g from the one before, for %s",
                                chainLoop ? 3 : 2, static_cast<double>(b2_linearSlop), objectName);
            return nullptr;
        }
        // Box2D asserts that a chain is empty before it is filled, so a holder used twice must be
        // cleared.
        h.chain.Clear();
        if (chainLoop) h.chain.CreateLoop(v.data(), static_cast<int32>(n));
        else h.chain.CreateChain(v.data(), static_cast<int32>(n), v[0], v[n - 1]);
        return &h.chain;
    }
    default:
        return nullptr;
    }
}

CPhysicsFixture* PhysicsFixture_Create()
{
    const int32_t id = ++s_lastFixtureId;
    auto made = std::make_unique<CPhysicsFixture>(id);
    // Read before the move below, which leaves made empty.
    CPhysicsFixture* raw = made.get();
    s_fixtures[id] = std::move(made);
    return raw;
}

CPhysicsFixture* PhysicsFixture_Find(int32_t id)
{
    auto found = s_fixtures.find(id);
    return found == s_fixtures.end() ? nullptr : found->second.get();
}

bool PhysicsFixture_Delete(int32_t id)
{
    return s_fixtures.erase(id) != 0;
}

void PhysicsFixture_FreeAll()
{
    s_fixtures.clear();
}

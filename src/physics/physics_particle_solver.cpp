#include "physics/physics_particle_solver.h"

#include <algorithm>
#include <cmath>

#include "physics/physics_particles.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace particle_solver {

using P = PhysicsParticles;

// A particle's weight at rest: a square lattice at the rest spacing has four
// neighbours at 0.75 diameters, 1 - 0.75 each, so a fresh group is at rest.
constexpr float kRestWeight = 1.0f;
// Over-relaxation of the pressure: each pass moves a pair apart by this times
// the two particles' shares of their weights' excess (in diameters).
constexpr float kPressure = 2.0f;
// The most one pass's pressure moves a particle (diameters): a heap squeezed
// into a corner spreads out instead of exploding.
constexpr float kMaxPush = 0.2f;
// Tensile particles pull their neighbours in (surface tension): an
// acceleration of this many diameters per second squared at full weight.
constexpr float kTension = 40.0f;
// No two particles come closer than this (diameters), whatever the pressure.
constexpr float kMinSpacing = 0.65f;
// A sub-step is taken in parts so that no particle moves further in one.
constexpr float kPartMove = 0.75f;
// What the relaxation moves a particle by turns into velocity only as far as
// it cancels the particle's own, and then this (diameters per second).
constexpr float kSeparation = 2.0f;
// Water evens out this share of its neighbours' relative velocity per part
// (weighted): it damps the jitter of a fluid at rest. Viscous particles add
// kViscosity, also against the surfaces they touch.
constexpr float kSmoothing = 0.3f;
constexpr float kViscosity = 0.25f;
// Powder keeps the rest spacing by repulsion alone; friction makes it pile.
constexpr float kPowderRepulsion = 0.5f;
constexpr float kPowderFriction = 0.9f;
constexpr float kRepulsion = 0.5f; // repulsive particles against other groups, per pass
constexpr float kSpring = 0.5f;    // x the group's strength, per pass
constexpr float kElastic = 1.0f;   // x the group's strength, per pass
constexpr float kColourMixing = 0.5f; // share of the difference evened out per part (weighted)
// Fixture friction acts on fluids at this share (powder takes all of it).
constexpr float kFluidFriction = 0.05f;
constexpr int32_t kCellBits = 21;
constexpr int32_t kCellBias = 1 << (kCellBits - 1);
constexpr int32_t kIndexBits = 20;
constexpr uint64_t kIndexMask = (uint64_t(1) << kIndexBits) - 1;
static_assert(P::kHardLimit <= (1 << kIndexBits), "an index fits its bits of the sort key");

inline size_t U(int32_t i) { return static_cast<size_t>(i); }

// A direction for two particles at one point, varied so a heap spreads out.
b2Vec2 Fallback(int32_t a, int32_t b)
{
    static const b2Vec2 dirs[8] = {{1, 0}, {0.7071068f, 0.7071068f}, {0, 1}, {-0.7071068f, 0.7071068f},
                                   {-1, 0}, {-0.7071068f, -0.7071068f}, {0, -1}, {0.7071068f, -0.7071068f}};
    return dirs[(static_cast<uint32_t>(a) * 5u + static_cast<uint32_t>(b) * 3u) & 7u];
}

// The closest point to p on the segment a-b.
b2Vec2 ClosestOnSegment(b2Vec2 p, b2Vec2 a, b2Vec2 b)
{
    const b2Vec2 e = b - a;
    const float len2 = b2Dot(e, e);
    float t = len2 > 0 ? b2Dot(p - a, e) / len2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return a + t * e;
}

// Distance and outward normal from a segment's surface (its skin included).
// A segment is two-sided: side, when not zero, is the side the particle
// started on, and a particle found behind the segment is pushed back to it.
void SegmentDistance(b2Vec2 p, b2Vec2 a, b2Vec2 b, float skin, b2Vec2 side, float* dist, b2Vec2* normal)
{
    const b2Vec2 c = ClosestOnSegment(p, a, b);
    const b2Vec2 r = p - c;
    const float len = r.Length();
    if (side.x != 0 || side.y != 0) {
        if (b2Dot(r, side) < 0) {
            *dist = -len - skin;
            *normal = side;
            return;
        }
    }
    if (len > b2_epsilon) {
        *normal = (1.0f / len) * r;
    } else if (side.x != 0 || side.y != 0) {
        *normal = side;
    } else {
        const b2Vec2 e = b - a;
        *normal = e.LengthSquared() > 0 ? b2Vec2(-e.y, e.x) : b2Vec2(0, -1);
        normal->Normalize();
    }
    *dist = len - skin;
}

// The segment of an edge or chain child in world space; false for other shapes.
bool ChildSegment(const b2Fixture* f, int32_t child, b2Vec2* a, b2Vec2* b, float* skin)
{
    const b2Shape* shape = f->GetShape();
    b2EdgeShape edge;
    if (shape->GetType() == b2Shape::e_edge) edge = *static_cast<const b2EdgeShape*>(shape);
    else if (shape->GetType() == b2Shape::e_chain) static_cast<const b2ChainShape*>(shape)->GetChildEdge(&edge, child);
    else return false;
    const b2Transform& xf = f->GetBody()->GetTransform();
    *a = b2Mul(xf, edge.m_vertex1);
    *b = b2Mul(xf, edge.m_vertex2);
    *skin = edge.m_radius;
    return true;
}

// The unit normal of a segment on p's side of its line.
b2Vec2 SideOf(b2Vec2 a, b2Vec2 b, b2Vec2 p)
{
    b2Vec2 n(a.y - b.y, b.x - a.x);
    if (n.Normalize() <= 0) return b2Vec2(0, 0);
    return b2Dot(n, p - a) < 0 ? -n : n;
}

// The signed distance from p to a circle or polygon fixture's surface
// (negative inside) and the normal pointing out of it (edges and chains are
// the contacts' segments).
void SurfaceDistance(const b2Fixture* f, b2Vec2 p, float* dist, b2Vec2* normal)
{
    const b2Transform& xf = f->GetBody()->GetTransform();
    const b2Shape* shape = f->GetShape();
    switch (shape->GetType()) {
    case b2Shape::e_circle: {
        const auto* c = static_cast<const b2CircleShape*>(shape);
        const b2Vec2 centre = b2Mul(xf, c->m_p);
        b2Vec2 r = p - centre;
        const float len = r.Length();
        *normal = len > b2_epsilon ? (1.0f / len) * r : b2Vec2(0, -1);
        *dist = len - c->m_radius;
        return;
    }
    case b2Shape::e_polygon: {
        const auto* poly = static_cast<const b2PolygonShape*>(shape);
        const b2Vec2 local = b2MulT(xf, p);
        float best = -b2_maxFloat;
        int32_t face = 0;
        for (int32_t i = 0; i < poly->m_count; ++i) {
            const float s = b2Dot(poly->m_normals[i], local - poly->m_vertices[i]);
            if (s > best) {
                best = s;
                face = i;
            }
        }
        if (best <= 0) { // inside: out through the nearest face
            *dist = best - poly->m_radius;
            *normal = b2Mul(xf.q, poly->m_normals[face]);
            return;
        }
        // Outside: the nearest of its edges (the first of equals), whose
        // normal alone is worked out.
        float nearest = b2_maxFloat;
        int32_t edge = -1;
        for (int32_t i = 0; i < poly->m_count; ++i) {
            const b2Vec2 next = poly->m_vertices[(i + 1) % poly->m_count];
            const float len = (local - ClosestOnSegment(local, poly->m_vertices[i], next)).Length();
            if (len < nearest) {
                nearest = len;
                edge = i;
            }
        }
        b2Vec2 n(0, -1);
        if (edge >= 0)
            SegmentDistance(local, poly->m_vertices[edge], poly->m_vertices[(edge + 1) % poly->m_count], 0.0f,
                            b2Vec2(0, 0), &nearest, &n);
        *dist = nearest - poly->m_radius;
        *normal = b2Mul(xf.q, n);
        return;
    }
    default:
        *dist = b2_maxFloat;
        *normal = b2Vec2(0, -1);
    }
}

// Where the path p0 -> p1 first crosses the segment a-b (either side), as a
// fraction of the path, with the segment's normal on p0's side.
bool CrossesSegment(b2Vec2 p0, b2Vec2 p1, b2Vec2 a, b2Vec2 b, float* t, b2Vec2* normal)
{
    const b2Vec2 r = p1 - p0, e = b - a;
    const float denom = b2Cross(r, e);
    if (denom == 0) return false;
    const b2Vec2 ap = a - p0;
    const float tp = b2Cross(ap, e) / denom, te = b2Cross(ap, r) / denom;
    if (tp < 0 || tp > 1 || te < 0 || te > 1) return false;
    b2Vec2 n(-e.y, e.x);
    if (b2Dot(n, p0 - a) < 0) n = -n;
    n.Normalize();
    *t = tp;
    *normal = n;
    return true;
}

// The point a fraction t along p0 -> p1, put just outside the surface of normal n.
inline b2Vec2 SweptTo(b2Vec2 p0, b2Vec2 p1, float t, b2Vec2 n)
{
    constexpr float kOutside = 0.25f * b2_linearSlop;
    return p0 + t * (p1 - p0) + kOutside * n;
}

// Where a particle's path first enters a circle or polygon child, put just
// outside it (edges and chains are the contacts' segments).
bool SweepInto(const b2Fixture* f, int32_t child, b2Vec2 p0, b2Vec2 p1, b2Vec2* at)
{
    b2RayCastInput in;
    in.p1 = p0;
    in.p2 = p1;
    in.maxFraction = 1.0f;
    b2RayCastOutput out;
    if (!f->GetShape()->RayCast(&out, in, f->GetBody()->GetTransform(), child)) return false;
    *at = SweptTo(p0, p1, out.fraction, out.normal);
    return true;
}

// The larger of a and b, b when a is not a number: std::fmax for a b that is
// a number (and never -0 against +0 here), in one instruction and no branch
// (written as a comparison, the compiler may branch on it, and which pairs
// touch is not predictable).
inline float AtLeast(float a, float b)
{
#if defined(__SSE2__)
    return _mm_cvtss_f32(_mm_max_ss(_mm_set_ss(a), _mm_set_ss(b))); // a > b ? a : b
#else
    return a > b ? a : b;
#endif
}

// 1 when w > 0, else 0, without a branch.
inline float Positive(float w)
{
#if defined(__SSE2__)
    return _mm_cvtss_f32(_mm_and_ps(_mm_cmpgt_ss(_mm_set_ss(w), _mm_setzero_ps()), _mm_set_ss(1.0f)));
#else
    return static_cast<float>(w > 0);
#endif
}

#if defined(__SSE2__)
// Two vectors in one register, (x0, y0, x1, y1).
inline __m128 Load2(const b2Vec2* v) { return _mm_loadu_ps(&v->x); }
inline void Store2(b2Vec2* v, __m128 r) { _mm_storeu_ps(&v->x, r); }

// The lengths of two vectors, each in both its lanes (x * x + y * y, as
// b2Vec2::Length adds them).
inline __m128 Lengths2(__m128 v)
{
    const __m128 sq = _mm_mul_ps(v, v);
    return _mm_sqrt_ps(_mm_add_ps(sq, _mm_shuffle_ps(sq, sq, _MM_SHUFFLE(2, 3, 0, 1))));
}

// Each vector scaled by most / length where its length is above most.
inline __m128 Shorter(__m128 v, __m128 length, __m128 most)
{
    const __m128 over = _mm_cmpgt_ps(length, most);
    const __m128 scaled = _mm_mul_ps(v, _mm_div_ps(most, length));
    return _mm_or_ps(_mm_and_ps(over, scaled), _mm_andnot_ps(over, v));
}
#endif

// Pressure from a weight: above the rest weight it pushes, below it nothing.
// (A comparison here, so the loop over the particles is vectorised.)
inline float Pressure(float w) { return w - kRestWeight > 0.0f ? w - kRestWeight : 0.0f; }

// The best rotation taking rest offsets q onto current offsets r: (cos, sin).
struct Fit {
    float dot = 0, cross = 0;
    void Add(b2Vec2 q, b2Vec2 r)
    {
        dot += b2Dot(q, r);
        cross += b2Cross(q, r);
    }
    b2Rot Rotation() const
    {
        const float len = std::sqrt(dot * dot + cross * cross);
        b2Rot rot;
        rot.c = len > 0 ? dot / len : 1.0f;
        rot.s = len > 0 ? cross / len : 0.0f;
        return rot;
    }
};

} // namespace particle_solver

using namespace particle_solver;

void PhysicsParticleSolver::Distance(const Contact& c, b2Vec2 p, float* dist, b2Vec2* normal)
{
    if (c.segment) SegmentDistance(p, c.sa, c.sb, c.skin, c.side, dist, normal);
    else SurfaceDistance(c.fixture, p, dist, normal);
}

uint64_t PhysicsParticleSolver::CellOf(b2Vec2 x) const
{
    auto cell = [&](float v) -> uint64_t {
        const float c = std::floor(v * m_invD);
        const float lo = -static_cast<float>(kCellBias), hi = static_cast<float>(kCellBias - 1);
        const float k = c >= lo ? (c <= hi ? c : hi) : lo; // (not a number: lo)
        return static_cast<uint64_t>(static_cast<int64_t>(k) + kCellBias);
    };
    return cell(x.y) << kCellBits | cell(x.x);
}

void PhysicsParticleSolver::Predict(PhysicsParticles& p, const b2Vec2& gravity, float dt)
{
    const size_t n = p.m_flags.size();
    const float keep = p.damping > 0 ? std::fmax(0.0f, 1.0f - dt * p.damping) : 1.0f;
    const float maxMove = kMaxPartMove * m_d;
    m_start.assign(p.m_position.begin(), p.m_position.end());
    m_maxMove = 0;
    m_bounds.lowerBound = b2Vec2(b2_maxFloat, b2_maxFloat);
    m_bounds.upperBound = b2Vec2(-b2_maxFloat, -b2_maxFloat);
    for (size_t i = 0; i < n; ++i) {
        b2Vec2& v = p.m_velocity[i];
        b2Vec2& x = p.m_position[i];
        if (p.m_flags[i] & P::kWall) {
            v.SetZero();
        } else {
            v = keep * (v + dt * gravity);
            const float move = dt * v.Length();
            if (move > maxMove) v *= maxMove / move;
            if (!v.IsValid()) v.SetZero();
            x += dt * v;
            m_maxMove = std::fmax(m_maxMove, dt * v.Length());
        }
        m_bounds.lowerBound = b2Min(m_bounds.lowerBound, b2Min(x, m_start[i]));
        m_bounds.upperBound = b2Max(m_bounds.upperBound, b2Max(x, m_start[i]));
    }
}

void PhysicsParticleSolver::SortByCell(const PhysicsParticles& p)
{
    const size_t n = p.m_flags.size();
    // Sorted by (cell, index): when the particles span few enough columns and
    // rows, two stable counting sorts of the keys taken in index order, by
    // column and then by row; a comparison sort of the (unique) keys
    // otherwise. Both give the same order.
    m_keys.resize(n);
    uint64_t loX = ~uint64_t(0), hiX = 0, loY = ~uint64_t(0), hiY = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint64_t cell = CellOf(p.m_position[i]);
        m_keys[i] = cell << kIndexBits | i;
        const uint64_t x = cell & ((uint64_t(1) << kCellBits) - 1), y = cell >> kCellBits;
        loX = std::min(loX, x);
        hiX = std::max(hiX, x);
        loY = std::min(loY, y);
        hiY = std::max(hiY, y);
    }
    const uint64_t width = hiX - loX + 1, height = hiY - loY + 1, most = 8 * n + 1024;
    if (n > 0 && width <= most && height <= most) {
        auto pass = [&](size_t buckets, auto&& bucket) {
            m_cellStart.assign(buckets + 1, 0);
            for (uint64_t key : m_keys) ++m_cellStart[bucket(key) + 1];
            for (size_t c = 0; c < buckets; ++c) m_cellStart[c + 1] += m_cellStart[c];
            m_keysOut.resize(n);
            for (uint64_t key : m_keys) m_keysOut[m_cellStart[bucket(key)]++] = key;
            m_keys.swap(m_keysOut);
        };
        constexpr uint64_t kColumn = (uint64_t(1) << kCellBits) - 1;
        pass(width, [&](uint64_t key) { return static_cast<size_t>(((key >> kIndexBits) & kColumn) - loX); });
        pass(height, [&](uint64_t key) { return static_cast<size_t>((key >> (kIndexBits + kCellBits)) - loY); });
    } else {
        std::sort(m_keys.begin(), m_keys.end());
    }
    for (auto* v : {&m_x, &m_old, &m_v}) v->resize(n);
    m_cell.resize(n);
    m_f.resize(n);
    m_g.resize(n);
    m_solid.resize(n);
    m_index.resize(n);
    m_place.resize(n);
    for (size_t k = 0; k < n; ++k) {
        const int32_t i = static_cast<int32_t>(m_keys[k] & kIndexMask);
        const int32_t g = p.m_group[U(i)];
        m_x[k] = p.m_position[U(i)];
        m_old[k] = m_start[U(i)];
        m_v[k] = p.m_velocity[U(i)];
        m_cell[k] = m_keys[k] >> kIndexBits;
        m_f[k] = p.m_flags[U(i)];
        m_g[k] = g;
        m_solid[k] = g >= 0 && (p.m_groups[U(g)].groupFlags & P::kGroupSolid) != 0;
        m_index[k] = i;
        m_place[U(i)] = static_cast<int32_t>(k);
    }
}

void PhysicsParticleSolver::Scatter(PhysicsParticles& p) const
{
    for (size_t k = 0; k < m_index.size(); ++k) {
        const size_t i = U(m_index[k]);
        // A particle whose step went wrong goes back to where it was.
        const bool valid = m_x[k].IsValid() && m_v[k].IsValid();
        p.m_position[i] = valid ? m_x[k] : m_old[k];
        p.m_velocity[i] = valid ? m_v[k] : b2Vec2(0, 0);
    }
}

void PhysicsParticleSolver::FindPairs()
{
    const size_t n = m_x.size();
    m_pairs.clear();
    m_pairCount.assign(n, 0); // by place
    const float d2 = m_d * m_d;
    // The candidates of a range within a diameter (and not both walls), in
    // order. Which are is not predictable, so they are listed without a
    // branch on it; the pairs are then made from the list.
    int32_t near[kMaxScan];
    auto gather = [&](size_t k, size_t from, size_t to, uint64_t last) {
        const b2Vec2 x = m_x[k];
        const uint32_t wall = m_f[k] & P::kWall;
        int32_t count = 0;
        for (size_t m = from; m < to && m_cell[m] <= last; ++m) {
            const b2Vec2 r = m_x[m] - x;
            near[count] = static_cast<int32_t>(m);
            count += static_cast<int32_t>(((wall & m_f[m]) == 0) & !(b2Dot(r, r) >= d2));
        }
        return count;
    };
    auto makePair = [&](size_t k, size_t m) {
        const uint32_t fa = m_f[k], fb = m_f[m];
        if (m_pairCount[k] >= kMaxPairs || m_pairCount[m] >= kMaxPairs) return;
        ++m_pairCount[k];
        ++m_pairCount[m];
        b2Vec2 n0 = m_old[m] - m_old[k];
        if (n0.Normalize() <= 1e-6f * m_d) n0 = Fallback(m_index[k], m_index[m]);
        const uint32_t both = fa | fb;
        uint32_t rules = (fa & fb & P::kStaticPressure) ? kBothStatic : 0;
        if ((both & (P::kPowder | P::kRepulsive)) || (m_g[k] != m_g[m] && (m_solid[k] || m_solid[m])))
            rules |= kOwnRules;
        if (fa & P::kWall) rules |= kFixedA;
        if (fb & P::kWall) rules |= kFixedB;
        m_pairs.push_back(
            Pair{static_cast<int32_t>(k), static_cast<int32_t>(m), both, rules, 0, b2Vec2(0, 0), n0});
    };
    constexpr uint64_t kRow = uint64_t(1) << kCellBits;
    size_t below = 0; // first entry at or after the cell below-left of the current one
    for (size_t k = 0; k < n; ++k) {
        const uint64_t cell = m_cell[k];
        // This cell (after a) and the next cell of the row: one run.
        const size_t end1 = std::min(n, k + 1 + kMaxScan);
        for (int32_t j = 0, count = gather(k, k + 1, end1, cell + 1); j < count; ++j) makePair(k, U(near[j]));
        // The three cells of the next row: another run.
        const uint64_t lo = cell + kRow - 1, hi = cell + kRow + 1;
        while (below < n && m_cell[below] < lo) ++below;
        const size_t end2 = std::min(n, below + kMaxScan);
        for (int32_t j = 0, count = gather(k, below, end2, hi); j < count; ++j) makePair(k, U(near[j]));
    }
}

void PhysicsParticleSolver::FindContacts(b2World& world)
{
    const size_t n = m_keys.size();
    m_contacts.clear();
    m_contactCount.assign(n, 0);
    const float reach = m_d + m_maxMove;
    b2AABB all = m_bounds;
    all.lowerBound -= b2Vec2(m_d, m_d);
    all.upperBound += b2Vec2(m_d, m_d);
    auto cellX = [](uint64_t cell) { return cell & ((uint64_t(1) << kCellBits) - 1); };
    auto visit = [&](b2Fixture* f, int32_t child, const b2AABB& box, size_t from, size_t to, uint64_t x0, uint64_t x1) {
        b2Vec2 sa(0, 0), sb(0, 0);
        float skin;
        const bool segment = ChildSegment(f, child, &sa, &sb, &skin);
        for (size_t m = from; m < to; ++m) {
            const uint64_t cx = cellX(m_keys[m] >> kIndexBits);
            if (cx < x0 || cx > x1) continue;
            if ((m_f[m] & P::kWall) || m_contactCount[m] >= kMaxContacts) continue;
            // The particle's sweep, grown by the contact range, meets the child's box.
            const b2Vec2 x = m_x[m], o = m_old[m];
            b2AABB sweep;
            sweep.lowerBound = b2Min(x, o) - b2Vec2(m_d, m_d);
            sweep.upperBound = b2Max(x, o) + b2Vec2(m_d, m_d);
            if (!b2TestOverlap(sweep, box)) continue;
            ++m_contactCount[m];
            m_contacts.push_back(Contact{static_cast<int32_t>(m), f, child, 0, b2Vec2(0, 0), b2Vec2(0, 0),
                                         segment ? SideOf(sa, sb, o) : b2Vec2(0, 0), segment, segment ? skin : 0.0f,
                                         sa, sb});
        }
    };
    auto lower = [&](uint64_t cell) {
        return static_cast<size_t>(std::lower_bound(m_keys.begin(), m_keys.end(), cell << kIndexBits) - m_keys.begin());
    };
    for (b2Body* body = world.GetBodyList(); body; body = body->GetNext())
        for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
            if (f->IsSensor()) continue;
            const int32_t children = f->GetShape()->GetChildCount();
            for (int32_t c = 0; c < children; ++c) {
                b2AABB box;
                f->GetShape()->ComputeAABB(&box, body->GetTransform(), c);
                if (!b2TestOverlap(box, all)) continue;
                const uint64_t c0 = CellOf(box.lowerBound - b2Vec2(reach, reach));
                const uint64_t c1 = CellOf(box.upperBound + b2Vec2(reach, reach));
                const uint64_t x0 = cellX(c0), x1 = cellX(c1), y0 = c0 >> kCellBits, y1 = c1 >> kCellBits;
                if (y1 - y0 < 64) {
                    for (uint64_t y = y0; y <= y1; ++y)
                        visit(f, c, box, lower(y << kCellBits | x0), lower((y << kCellBits | x1) + 1), x0, x1);
                } else {
                    visit(f, c, box, lower(c0), lower(c1 + 1), x0, x1);
                }
            }
        }
}

void PhysicsParticleSolver::Sweep()
{
    for (const Contact& c : m_contacts) {
        b2Vec2& x = m_x[U(c.particle)];
        const b2Vec2 o = m_old[U(c.particle)];
        b2Vec2 at;
        if (c.segment) {
            float t;
            b2Vec2 n;
            if (CrossesSegment(o, x, c.sa, c.sb, &t, &n)) x = SweptTo(o, x, t, n);
        } else if (SweepInto(c.fixture, c.child, o, x, &at)) {
            x = at;
        }
    }
}

void PhysicsParticleSolver::FormReactiveBonds(PhysicsParticles& p)
{
    const float touch = P::kRestSpacing * m_d;
    for (const Pair& pr : m_pairs) {
        if (!(pr.flags & P::kReactive) || !(m_f[U(pr.a)] & m_f[U(pr.b)] & P::kReactive)) continue;
        const b2Vec2 xa = m_x[U(pr.a)], xb = m_x[U(pr.b)];
        if (b2DistanceSquared(xa, xb) > touch * touch) continue;
        const int32_t ga = m_g[U(pr.a)];
        const float strength = ga >= 0 ? std::clamp(p.m_groups[U(ga)].strength, 0.0f, 1.0f) : 1.0f;
        p.AddBond(m_index[U(pr.a)], m_index[U(pr.b)], strength, (xb - xa).Length());
    }
}

void PhysicsParticleSolver::PairWeights()
{
    // Every pair's direction and weight (as PairWeight), four pairs at a time
    // where the processor has vector registers: their square roots and
    // divisions are rounded as the single ones are, so the results are the same.
    const float d = m_d;
    const size_t count = m_pairs.size();
    size_t q = 0;
#if defined(__SSE2__)
    const __m128 one = _mm_set1_ps(1.0f), diameter = _mm_set1_ps(d), least = _mm_set1_ps(1e-6f * d);
    // Two points' (x, y) in one register: (x0, y0, x1, y1).
    auto two = [&](int32_t i, int32_t j) {
        const __m128 lo = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&m_x[U(i)])));
        const __m128 hi = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&m_x[U(j)])));
        return _mm_movelh_ps(lo, hi);
    };
    for (; q + 4 <= count; q += 4) {
        alignas(16) float nx[4], ny[4], w[4];
        const Pair* pq = &m_pairs[q];
        const __m128 r01 = _mm_sub_ps(two(pq[0].b, pq[1].b), two(pq[0].a, pq[1].a));
        const __m128 r23 = _mm_sub_ps(two(pq[2].b, pq[3].b), two(pq[2].a, pq[3].a));
        const __m128 vx = _mm_shuffle_ps(r01, r23, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 vy = _mm_shuffle_ps(r01, r23, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 dist = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(vx, vx), _mm_mul_ps(vy, vy)));
        const __m128 inv = _mm_div_ps(one, dist);
        _mm_store_ps(nx, _mm_mul_ps(inv, vx));
        _mm_store_ps(ny, _mm_mul_ps(inv, vy));
        _mm_store_ps(w, _mm_max_ps(_mm_sub_ps(one, _mm_div_ps(dist, diameter)), _mm_setzero_ps()));
        const int apart = _mm_movemask_ps(_mm_cmpgt_ps(dist, least));
        for (size_t j = 0; j < 4; ++j) {
            Pair& pr = m_pairs[q + j];
            pr.n = (apart >> j) & 1 ? b2Vec2(nx[j], ny[j]) : Fallback(m_index[U(pr.a)], m_index[U(pr.b)]);
            pr.w = w[j];
        }
    }
#endif
    for (; q < count; ++q) PairWeight(m_pairs[q]);
}

void PhysicsParticleSolver::PairWeight(Pair& pr) const
{
    const b2Vec2 r = m_x[U(pr.b)] - m_x[U(pr.a)];
    const float dist = r.Length();
    pr.n = dist > 1e-6f * m_d ? (1.0f / dist) * r : Fallback(m_index[U(pr.a)], m_index[U(pr.b)]);
    // Written without branches (which pairs touch is not predictable):
    // 1 - dist / d is at most 0 from dist = d on.
    pr.w = AtLeast(1.0f - dist / m_d, 0.0f);
}

void PhysicsParticleSolver::Relax(PhysicsParticles& p, bool onlyStatic)
{
    const float d = m_d, gap = 0.5f * P::kRestSpacing * d, rest = P::kRestSpacing * d;
    const size_t n = m_x.size();
    auto isStatic = [&](int32_t k) { return (m_f[U(k)] & P::kStaticPressure) != 0; };
    auto inverseMass = [&](int32_t k) { return (m_f[U(k)] & P::kWall) ? 0.0f : 1.0f; };
    m_weight.assign(n, 0.0f);
    m_lambda.assign(n, 0.0f); // first the count of neighbours

    // Surfaces near a particle weigh like a mirrored neighbour.
    for (Contact& c : m_contacts) {
        if (onlyStatic && !isStatic(c.particle)) continue;
        float dist;
        Distance(c, m_x[U(c.particle)], &dist, &c.n);
        dist = AtLeast(dist, gap);
        c.w = dist < 0.5f * d ? 1.0f - 2.0f * dist / d : 0.0f;
        m_weight[U(c.particle)] += c.w;
        m_lambda[U(c.particle)] += c.w > 0 ? 1.0f : 0.0f;
    }

    // Pairs: distances, normals and weights (among static-pressure particles
    // only, the other pairs keeping theirs, when onlyStatic).
    if (!onlyStatic) PairWeights();
    for (Pair& pr : m_pairs) {
        if (onlyStatic) {
            if (!(pr.rules & kBothStatic)) continue;
            PairWeight(pr);
        }
        m_weight[U(pr.a)] += pr.w;
        m_weight[U(pr.b)] += pr.w;
        const float touching = Positive(pr.w);
        m_lambda[U(pr.a)] += touching;
        m_lambda[U(pr.b)] += touching;
    }
    // A particle's share of its weight's excess: moving each of its k
    // neighbours out by excess / k diameters takes the excess away (the one
    // more stands for the particle's own move).
    for (size_t i = 0; i < n; ++i) m_lambda[i] = Pressure(m_weight[i]) / (m_lambda[i] + 1.0f);

    // Pressure, gathered from every pair first (each particle's share of
    // every neighbour's excess), then applied with at most kMaxPush per pass.
    m_delta.assign(n, b2Vec2(0, 0));
    for (const Pair& pr : m_pairs) {
        if ((pr.flags & P::kPowder) || (onlyStatic && !(pr.rules & kBothStatic))) continue;
        const float ia = pr.InverseMassA(), ib = pr.InverseMassB();
        if (ia + ib == 0) continue;
        const float push = kPressure * (m_lambda[U(pr.a)] + m_lambda[U(pr.b)]) * d * pr.Share();
        m_delta[U(pr.a)] -= (push * ia) * pr.n;
        m_delta[U(pr.b)] += (push * ib) * pr.n;
    }
    for (const Contact& c : m_contacts) {
        if (c.w <= 0 || (onlyStatic && !isStatic(c.particle))) continue;
        m_delta[U(c.particle)] += (kPressure * m_lambda[U(c.particle)] * d) * c.n;
    }
    size_t i = 0;
#if defined(__SSE2__)
    // Two particles a register (the same roundings as the loop below).
    const __m128 most = _mm_set1_ps(kMaxPush * d);
    for (; i + 2 <= n; i += 2) {
        __m128 delta = Load2(&m_delta[i]);
        delta = Shorter(delta, Lengths2(delta), most);
        Store2(&m_x[i], _mm_add_ps(Load2(&m_x[i]), delta));
    }
#endif
    for (; i < n; ++i) {
        b2Vec2 delta = m_delta[i];
        const float len = delta.Length();
        if (len > kMaxPush * d) delta *= kMaxPush * d / len;
        m_x[i] += delta;
    }
    for (Contact& c : m_contacts)
        if (c.w > 0 && !(onlyStatic && !isStatic(c.particle))) c.push += (kPressure * m_lambda[U(c.particle)] * d) * c.n;

    // The short-range rules, pair by pair, each seeing the moves of those
    // before it.
    for (const Pair& pr : m_pairs) {
        if (onlyStatic) break;
        const float ia = pr.InverseMassA(), ib = pr.InverseMassB();
        if (ia + ib == 0) continue;
        const float share = pr.Share();
        if (pr.rules & kOwnRules) {
            const float dist = pr.Distance(d);
            float push = 0;
            if ((pr.flags & P::kPowder) && dist < rest) push += kPowderRepulsion * (rest - dist);
            if (m_g[U(pr.a)] != m_g[U(pr.b)]) {
                const bool solid = m_solid[U(pr.a)] || m_solid[U(pr.b)];
                if (solid && dist < rest) push = std::fmax(push, rest - dist);
                if (pr.flags & P::kRepulsive) push += kRepulsion * pr.w * d;
            }
            if (push != 0) {
                m_x[U(pr.a)] -= (push * share * ia) * pr.n;
                m_x[U(pr.b)] += (push * share * ib) * pr.n;
            }
        }
        // No closer than kMinSpacing along the line the two started the part
        // on: a particle cannot slip between two others within one part.
        // (Without a branch: about a third of a fluid's pairs are that close,
        // unpredictably; a move of 0 leaves both where they are.)
        b2Vec2& xa = m_x[U(pr.a)];
        b2Vec2& xb = m_x[U(pr.b)];
        // (share x ia and share x ib are exact: 0, 0.5 or 1.)
        const float apart = AtLeast(kMinSpacing * d - b2Dot(xb - xa, pr.n0), 0.0f);
        const float shareA = share * ia, shareB = share * ib;
        xa -= (apart * shareA) * pr.n0;
        xb += (apart * shareB) * pr.n0;
        // Powder grains in touch hold on to each other sideways (static
        // friction on this step's moves), so a heap keeps its slope.
        if ((pr.flags & P::kPowder) && pr.w > 0) {
            const b2Vec2 moved = (xb - m_old[U(pr.b)]) - (xa - m_old[U(pr.a)]);
            const b2Vec2 slide = kPowderFriction * (moved - b2Dot(moved, pr.n) * pr.n);
            xa += (share * ia) * slide;
            xb -= (share * ib) * slide;
        }
    }

    if (onlyStatic) {
        Surfaces(true);
        return;
    }

    // Springs to their rest lengths.
    for (const P::Bond& b : p.m_bonds) {
        const int32_t ka = m_place[U(b.a)], kb = m_place[U(b.b)];
        const float ia = inverseMass(ka), ib = inverseMass(kb);
        if (ia + ib == 0) continue;
        b2Vec2 r = m_x[U(kb)] - m_x[U(ka)];
        const float dist = r.Length();
        if (dist <= 1e-6f * d) continue;
        const float share = kSpring * b.strength * (dist - b.rest) / (dist * (ia + ib));
        m_x[U(ka)] += (share * ia) * r;
        m_x[U(kb)] -= (share * ib) * r;
    }

    // Elastic triangles towards their rest shapes (turned as they are now).
    for (const P::Triad& t : p.m_triads) {
        const int32_t ka = m_place[U(t.a)], kb = m_place[U(t.b)], kc = m_place[U(t.c)];
        b2Vec2& pa = m_x[U(ka)];
        b2Vec2& pb = m_x[U(kb)];
        b2Vec2& pc = m_x[U(kc)];
        const b2Vec2 centre = (1.0f / 3.0f) * (pa + pb + pc);
        Fit fit;
        fit.Add(t.qa, pa - centre);
        fit.Add(t.qb, pb - centre);
        fit.Add(t.qc, pc - centre);
        const b2Rot rot = fit.Rotation();
        const float k = kElastic * t.strength;
        if (inverseMass(ka) > 0) pa += k * (centre + b2Mul(rot, t.qa) - pa);
        if (inverseMass(kb) > 0) pb += k * (centre + b2Mul(rot, t.qb) - pb);
        if (inverseMass(kc) > 0) pc += k * (centre + b2Mul(rot, t.qc) - pc);
    }
    Surfaces(false);
    MatchRigidGroups(p);
}

void PhysicsParticleSolver::Surfaces(bool onlyStatic)
{
    // Last, out of every fixture by the rest gap: whatever moved a particle
    // this pass, it ends on its side of every surface. Powder also keeps to
    // the surface as far as the fixture's friction holds it. Particles of
    // rigid groups are left to their group.
    const float gap = 0.5f * P::kRestSpacing * m_d;
    for (Contact& c : m_contacts) {
        const uint32_t flags = m_f[U(c.particle)];
        if ((onlyStatic && !(flags & P::kStaticPressure)) || RigidGroupOf(c.particle) >= 0) continue;
        b2Vec2& x = m_x[U(c.particle)];
        float dist;
        b2Vec2 normal;
        Distance(c, x, &dist, &normal);
        if (dist >= gap) continue;
        b2Vec2 push = (gap - dist) * normal;
        if (flags & P::kPowder) {
            const b2Vec2 surface = m_h * c.fixture->GetBody()->GetLinearVelocityFromWorldPoint(x);
            const b2Vec2 moved = x - m_old[U(c.particle)] - surface;
            push -= std::fmin(c.fixture->GetFriction(), 1.0f) * (moved - b2Dot(moved, normal) * normal);
        }
        x += push;
        c.push += push;
    }
}

int32_t PhysicsParticleSolver::RigidGroupOf(int32_t k) const
{
    const int32_t g = m_g[U(k)];
    return g >= 0 && U(g) < m_rigid.size() && m_rigid[U(g)].moving ? g : -1;
}

void PhysicsParticleSolver::FindRigidGroups(const PhysicsParticles& p)
{
    m_rigid.assign(p.m_groups.size(), Rigid{});
    for (size_t s = 0; s < p.m_groups.size(); ++s) {
        const P::Group& g = p.m_groups[s];
        if (!g.used || !(g.groupFlags & P::kGroupRigid) || g.last <= g.first) continue;
        Rigid& r = m_rigid[s];
        r.moving = true;
        for (int32_t i = g.first; i < g.last; ++i) {
            r.moving &= (p.m_flags[U(i)] & P::kWall) == 0; // a wall particle holds its group
            r.restCentre += p.m_rest[U(i)];
        }
        r.restCentre *= 1.0f / static_cast<float>(g.last - g.first);
        for (int32_t i = g.first; i < g.last; ++i) r.inertia += (p.m_rest[U(i)] - r.restCentre).LengthSquared();
    }
}

void PhysicsParticleSolver::MatchRigidGroups(PhysicsParticles& p)
{
    const float gap = 0.5f * P::kRestSpacing * m_d;
    // The transform that best fits each rigid group's rest shape to where its
    // particles are now.
    bool any = false;
    for (size_t s = 0; s < m_rigid.size(); ++s) {
        Rigid& r = m_rigid[s];
        if (!r.moving) continue;
        any = true;
        const P::Group& g = p.m_groups[s];
        b2Vec2 centre(0, 0);
        for (int32_t i = g.first; i < g.last; ++i) centre += m_x[U(m_place[U(i)])];
        r.centre = (1.0f / static_cast<float>(g.last - g.first)) * centre;
        Fit fit;
        for (int32_t i = g.first; i < g.last; ++i) fit.Add(p.m_rest[U(i)] - r.restCentre, m_x[U(m_place[U(i)])] - r.centre);
        r.angle = fit.Rotation().GetAngle();
    }
    if (!any) return;
    // Surfaces move the whole body: a correction at a particle turns and moves
    // the group as a body of that many particles would be.
    for (Contact& c : m_contacts) {
        const int32_t s = RigidGroupOf(c.particle);
        if (s < 0) continue;
        Rigid& r = m_rigid[U(s)];
        const P::Group& g = p.m_groups[U(s)];
        const b2Rot rot(r.angle);
        const b2Vec2 x = r.centre + b2Mul(rot, p.m_rest[U(m_index[U(c.particle)])] - r.restCentre);
        float dist;
        b2Vec2 normal;
        Distance(c, x, &dist, &normal);
        if (dist >= gap) continue;
        const float count = static_cast<float>(g.last - g.first);
        const float arm = b2Cross(x - r.centre, normal);
        const float share = 1.0f / count + (r.inertia > 0 ? arm * arm / r.inertia : 0.0f);
        const float lambda = (gap - dist) / share;
        r.centre += (lambda / count) * normal;
        if (r.inertia > 0) r.angle += lambda * arm / r.inertia;
        c.push += lambda * normal;
    }
    for (size_t s = 0; s < m_rigid.size(); ++s) {
        const Rigid& r = m_rigid[s];
        if (!r.moving) continue;
        P::Group& g = p.m_groups[s];
        const b2Rot rot(r.angle);
        for (int32_t i = g.first; i < g.last; ++i)
            m_x[U(m_place[U(i)])] = r.centre + b2Mul(rot, p.m_rest[U(i)] - r.restCentre);
        g.position = r.centre - b2Mul(rot, r.restCentre);
        g.angle = r.angle;
    }
}

void PhysicsParticleSolver::Barriers()
{
    const size_t n = m_x.size();
    bool any = false;
    for (const Pair& pr : m_pairs) any |= (pr.flags & P::kBarrier) != 0;
    if (!any) return;
    // Pairs by place.
    m_adjStart.assign(n + 1, 0);
    for (const Pair& pr : m_pairs) {
        ++m_adjStart[U(pr.a) + 1];
        ++m_adjStart[U(pr.b) + 1];
    }
    for (size_t i = 0; i < n; ++i) m_adjStart[i + 1] += m_adjStart[i];
    m_adj.resize(U(m_adjStart[n]));
    // Filled through the starts, which then stand one particle on: shifted back.
    for (const Pair& pr : m_pairs) {
        m_adj[U(m_adjStart[U(pr.a)]++)] = pr.b;
        m_adj[U(m_adjStart[U(pr.b)]++)] = pr.a;
    }
    for (size_t i = n; i > 0; --i) m_adjStart[i] = m_adjStart[i - 1];
    m_adjStart[0] = 0;
    // A segment joins two barrier particles of one group; a particle whose
    // step would cross it stays where it was.
    for (const Pair& pr : m_pairs) {
        const uint32_t fa = m_f[U(pr.a)], fb = m_f[U(pr.b)];
        if (!(fa & fb & P::kBarrier) || m_g[U(pr.a)] != m_g[U(pr.b)]) continue;
        const b2Vec2 a = m_x[U(pr.a)], b = m_x[U(pr.b)];
        for (int32_t end : {pr.a, pr.b})
            for (int32_t k = m_adjStart[U(end)]; k < m_adjStart[U(end) + 1]; ++k) {
                const int32_t j = m_adj[U(k)];
                if (m_f[U(j)] & P::kBarrier) continue;
                float t;
                b2Vec2 normal;
                if (CrossesSegment(m_old[U(j)], m_x[U(j)], a, b, &t, &normal)) m_x[U(j)] = m_old[U(j)];
            }
    }
}

void PhysicsParticleSolver::Velocities(PhysicsParticles& p, float dt)
{
    const size_t n = m_x.size();
    const float inv = 1.0f / dt, gap = 0.5f * P::kRestSpacing * m_d;
    size_t i = 0;
#if defined(__SSE2__)
    // Two particles a register (the same roundings as the loop below).
    const __m128 over = _mm_set1_ps(inv), separation = _mm_set1_ps(kSeparation * m_d);
    for (; i + 2 <= n; i += 2) {
        const __m128 x = Load2(&m_x[i]), old = Load2(&m_old[i]);
        __m128 v = Load2(&m_v[i]);
        const __m128 allowed = _mm_add_ps(Lengths2(v), separation);
        __m128 correction = _mm_sub_ps(_mm_mul_ps(over, _mm_sub_ps(x, old)), v);
        correction = Shorter(correction, Lengths2(correction), allowed);
        v = _mm_add_ps(v, correction);
        const __m128 wall = _mm_castsi128_ps(_mm_set_epi32(-static_cast<int32_t>((m_f[i + 1] & P::kWall) != 0),
                                                           -static_cast<int32_t>((m_f[i + 1] & P::kWall) != 0),
                                                           -static_cast<int32_t>((m_f[i] & P::kWall) != 0),
                                                           -static_cast<int32_t>((m_f[i] & P::kWall) != 0)));
        Store2(&m_x[i], _mm_or_ps(_mm_and_ps(wall, old), _mm_andnot_ps(wall, x)));
        Store2(&m_v[i], _mm_andnot_ps(wall, v));
    }
#endif
    for (; i < n; ++i) {
        if (m_f[i] & P::kWall) {
            m_x[i] = m_old[i];
            m_v[i].SetZero();
            continue;
        }
        // What the relaxation moved the particle by becomes velocity only as
        // far as it cancels the particle's own and then kSeparation: a
        // squeezed heap spreads without a jump in energy.
        b2Vec2& v = m_v[i];
        b2Vec2 correction = inv * (m_x[i] - m_old[i]) - v;
        const float allowed = v.Length() + kSeparation * m_d, len = correction.Length();
        if (len > allowed) correction *= allowed / len;
        v += correction;
    }
    // Pairs even out their velocities (and mix their colours, which nothing
    // else here reads).
    for (const Pair& pr : m_pairs) {
        if ((pr.flags & P::kColourMixing) && (m_f[U(pr.a)] & m_f[U(pr.b)] & P::kColourMixing)) {
            const int32_t k = static_cast<int32_t>(kColourMixing * pr.w * 256.0f);
            PhysicsParticleColour& ca = p.m_colour[U(m_index[U(pr.a)])];
            PhysicsParticleColour& cb = p.m_colour[U(m_index[U(pr.b)])];
            for (uint8_t PhysicsParticleColour::*ch : {&PhysicsParticleColour::r, &PhysicsParticleColour::g,
                                                       &PhysicsParticleColour::b, &PhysicsParticleColour::a}) {
                const int32_t delta = (static_cast<int32_t>(cb.*ch) - static_cast<int32_t>(ca.*ch)) * k / 512;
                ca.*ch = static_cast<uint8_t>(ca.*ch + delta);
                cb.*ch = static_cast<uint8_t>(cb.*ch - delta);
            }
        }
        const float ia = pr.InverseMassA(), ib = pr.InverseMassB();
        if (ia + ib == 0) continue;
        b2Vec2& va = m_v[U(pr.a)];
        b2Vec2& vb = m_v[U(pr.b)];
        b2Vec2 dv(0, 0);
        const b2Vec2 rel = vb - va;
        if (!(pr.flags & P::kPowder)) dv += (kSmoothing * pr.w) * rel;
        if (pr.flags & P::kViscous) dv += (kViscosity * pr.w) * rel;
        if ((pr.flags & P::kTensile) && (m_f[U(pr.a)] & m_f[U(pr.b)] & P::kTensile)) dv += (kTension * pr.w * m_d * dt) * pr.n;
        if ((pr.flags & P::kPowder) && pr.w > 0) {
            const b2Vec2 tangent = rel - b2Dot(rel, pr.n) * pr.n;
            dv += kPowderFriction * tangent;
        }
        // (A pair that changes nothing adds zeros: no branch on it, which
        // pairs touch is not predictable.)
        const float share = pr.Share();
        va += (share * ia) * dv;
        vb -= (share * ib) * dv;
    }
    // Surfaces: friction (and viscosity's drag) against the body's motion there,
    // and the body receives what the particle took from it.
    const float mass = p.ParticleMass();
    for (const Contact& c : m_contacts) {
        const int32_t i = c.particle;
        b2Body* body = c.fixture->GetBody();
        float dist;
        b2Vec2 normal;
        Distance(c, m_x[U(i)], &dist, &normal);
        b2Vec2& v = m_v[U(i)];
        const b2Vec2 before = v;
        if (dist <= gap * 1.01f) {
            const b2Vec2 surface = body->GetLinearVelocityFromWorldPoint(m_x[U(i)]);
            const b2Vec2 rel = v - surface;
            const b2Vec2 tangent = rel - b2Dot(rel, normal) * normal;
            const uint32_t f = m_f[U(i)];
            float k = c.fixture->GetFriction() * ((f & P::kPowder) ? 1.0f : kFluidFriction);
            if (f & P::kViscous) k += kViscosity * c.w;
            v -= std::fmin(k, 1.0f) * tangent;
        }
        if (body->GetType() != b2_dynamicBody) continue;
        const b2Vec2 taken = inv * c.push + (v - before);
        if (taken.x != 0 || taken.y != 0) body->ApplyLinearImpulse(-mass * taken, m_x[U(i)], true);
    }
}

void PhysicsParticleSolver::Step(PhysicsParticles& p, b2World& world, float dt)
{
    if (p.m_flags.empty() || !(dt > 0) || !(p.radius > 0)) return;
    m_d = 2.0f * p.radius;
    m_invD = 1.0f / m_d;
    const b2Vec2 gravity = p.gravityScale * world.GetGravity();
    // Fast particles take the sub-step in parts, so that the fastest of them
    // (all but the fastest hundredth) move at most kPartMove diameters in one:
    // pairs and surfaces are then found in time. The few faster ones are
    // slowed to kMaxPartMove a part (Predict).
    m_speed.resize(p.m_velocity.size());
    for (size_t i = 0; i < m_speed.size(); ++i) m_speed[i] = b2Dot(p.m_velocity[i], p.m_velocity[i]);
    const size_t rank = m_speed.size() >= 100 ? m_speed.size() * 99 / 100 : m_speed.size() - 1;
    std::nth_element(m_speed.begin(), m_speed.begin() + static_cast<std::ptrdiff_t>(rank), m_speed.end());
    const float fast = std::sqrt(m_speed[rank]) + dt * gravity.Length();
    const float moves = fast * dt / (kPartMove * m_d);
    const int32_t parts = moves > 1 ? static_cast<int32_t>(std::fmin(std::ceil(moves), float(kMaxParts))) : 1;
    const float h = dt / static_cast<float>(parts);
    bool staticPressure = false;
    for (uint32_t f : p.m_flags) staticPressure |= (f & P::kStaticPressure) != 0;
    for (int32_t part = 0; part < parts; ++part) {
        m_h = h;
        Predict(p, gravity, h);
        SortByCell(p);
        FindPairs();
        FindContacts(world);
        Sweep();
        FormReactiveBonds(p);
        FindRigidGroups(p);
        for (int32_t it = 0; it < kIterations; ++it) Relax(p, false);
        if (staticPressure)
            for (int32_t it = 0; it < kStaticPressureIterations; ++it) Relax(p, true);
        Barriers();
        Velocities(p, h);
        Scatter(p);
    }
}

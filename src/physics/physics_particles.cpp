/*
 * Keeps the particles' state in parallel arrays, one entry per particle, along with the groups,
 * bonds and elastic triangles that refer to particles by index. New particles go on the end
 * through Append, singly or as a lattice that fills a group's shape. Deleting and joining go
 * through Compact and Reorder, which move the arrays and then have Renumber and RebuildRanges
 * bring the links and group ranges into line. An index therefore holds only until the next such
 * move. Marked particles stay in place until BeginFrame drops them, and Step hands the whole store
 * to the solver.
 */
#include "physics/physics_particles.h"

#include <algorithm>
#include <cmath>

#include "core/error.h"
#include "physics/physics_fixture.h"

// Empties the particles, groups and links together, since the links and ranges hold indices into
// the arrays. The settings (radius, density, maxCount) stay as they are.
void PhysicsParticles::Clear()
{
    m_flags.clear();
    m_position.clear();
    m_velocity.clear();
    m_colour.clear();
    m_user.clear();
    m_group.clear();
    m_rest.clear();
    m_bondCount.clear();
    m_triadCount.clear();
    m_groups.clear();
    m_bonds.clear();
    m_triads.clear();
}

// A maxCount of 0 or less, or one above kHardLimit, gives kHardLimit, so the solver's index bits
// always suffice.
int32_t PhysicsParticles::Limit() const
{
    return maxCount > 0 && maxCount < kHardLimit ? maxCount : kHardLimit;
}

// A particle weighs as a square one diameter wide, not as a disc: radius 0.5 and density 1 give d
// = 1 and a mass of 1.
float PhysicsParticles::ParticleMass() const
{
    const float d = 2.0f * radius;
    return density * d * d;
}

// Every per-particle array must grow here in step, or one index would no longer name the same
// particle in all of them. The limit is not checked here: callers compare Count() with Limit()
// first.
void PhysicsParticles::Append(uint32_t flags, b2Vec2 p, b2Vec2 v, PhysicsParticleColour c, int64_t user, int32_t group,
                              b2Vec2 rest)
{
    m_flags.push_back(flags);
    m_position.push_back(p);
    m_velocity.push_back(v);
    m_colour.push_back(c);
    m_user.push_back(user);
    m_group.push_back(group);
    m_rest.push_back(rest);
    m_bondCount.push_back(0);
    m_triadCount.push_back(0);
}

// Returns the new particle's index, or -1 when the layer is full. It belongs to no group (-1), so
// its rest place is simply its own position.
int32_t PhysicsParticles::Create(uint32_t flags, b2Vec2 p, b2Vec2 v, PhysicsParticleColour c, int64_t user)
{
    if (Count() >= Limit()) return -1;
    Append(flags, p, v, c, user, -1, p);
    return Count() - 1;
}

void PhysicsParticles::MarkZombie(int32_t index)
{
    if (index >= 0 && index < Count()) m_flags[static_cast<size_t>(index)] |= kZombie;
}

// Tests the particles' centres only; their radius does not count.
void PhysicsParticles::MarkInShape(const b2Shape& shape, const b2Transform& xf)
{
    for (int32_t i = 0; i < Count(); ++i)
        if (shape.TestPoint(xf, m_position[static_cast<size_t>(i)])) m_flags[static_cast<size_t>(i)] |= kZombie;
}

// Replaces the whole flag word, so a zombie mark set earlier is lost unless flags carries it
// again.
void PhysicsParticles::SetFlags(int32_t index, uint32_t flags)
{
    if (index >= 0 && index < Count()) m_flags[static_cast<size_t>(index)] = flags;
}

// Category 0 matches every particle. Otherwise only the low 32 bits of the user value are
// compared, so 4294967301 (2^32 + 5) matches category 5.
void PhysicsParticles::SetCategoryFlags(int32_t category, uint32_t flags)
{
    for (int32_t i = 0; i < Count(); ++i)
        if (category == 0 || static_cast<int32_t>(m_user[static_cast<size_t>(i)]) == category)
            m_flags[static_cast<size_t>(i)] = flags;
}

// A position that is not finite is ignored. Velocity and rest place are left alone.
void PhysicsParticles::SetPosition(int32_t index, b2Vec2 p)
{
    if (index >= 0 && index < Count() && p.IsValid()) m_position[static_cast<size_t>(index)] = p;
}

// Derives each group's half-open range [first, last) from m_group: with {-1, 0, 0, 1}, slot 0 gets
// 1..3 and slot 1 gets 3..4. This relies on a group's particles being contiguous, as anything
// between its first and last would count as a member. A group without particles ends up with 0..0.
void PhysicsParticles::RebuildRanges()
{
    for (Group& g : m_groups) g.first = g.last = 0;
    std::vector<bool> seen(m_groups.size(), false);
    for (int32_t i = 0; i < Count(); ++i) {
        const int32_t s = m_group[static_cast<size_t>(i)];
        if (s < 0 || s >= static_cast<int32_t>(m_groups.size())) continue;
        Group& g = m_groups[static_cast<size_t>(s)];
        if (!seen[static_cast<size_t>(s)]) {
            seen[static_cast<size_t>(s)] = true;
            g.first = i;
        }
        g.last = i + 1;
    }
}

// Rewrites the links after particles moved; map gives each old index its new one, or -1 if the
// particle is gone. A link that lost any of its particles is dropped. The count arrays must
// already have their new size, as they are refilled from the links that remain.
void PhysicsParticles::Renumber(const std::vector<int32_t>& map)
{
    std::fill(m_bondCount.begin(), m_bondCount.end(), 0);
    std::fill(m_triadCount.begin(), m_triadCount.end(), 0);
    size_t out = 0;
    for (const Bond& b : m_bonds) {
        const int32_t a = map[static_cast<size_t>(b.a)], c = map[static_cast<size_t>(b.b)];
        if (a < 0 || c < 0) continue;
        // Renumbering can swap which end is lower, so a < b is restored. Writing in place is sound
        // because out never passes the bond being read.
        m_bonds[out++] = Bond{std::min(a, c), std::max(a, c), b.rest, b.strength};
        ++m_bondCount[static_cast<size_t>(a)];
        ++m_bondCount[static_cast<size_t>(c)];
    }
    m_bonds.resize(out);
    // AddBond searches this list by bisection, so the order by (a, b) has to be restored after the
    // indices change.
    std::sort(m_bonds.begin(), m_bonds.end(),
              [](const Bond& x, const Bond& y) { return x.a != y.a ? x.a < y.a : x.b < y.b; });
    out = 0;
    for (const Triad& t : m_triads) {
        const int32_t a = map[static_cast<size_t>(t.a)], b = map[static_cast<size_t>(t.b)],
                      c = map[static_cast<size_t>(t.c)];
        if (a < 0 || b < 0 || c < 0) continue;
        m_triads[out++] = Triad{a, b, c, t.qa, t.qb, t.qc, t.strength};
        for (int32_t k : {a, b, c}) ++m_triadCount[static_cast<size_t>(k)];
    }
    m_triads.resize(out);
}

// Keeps the particles for which keep returns true, in their old order, so groups stay contiguous.
// Dropping the middle one of three gives m_map {0, -1, 1}.
template <typename Keep>
void PhysicsParticles::Compact(Keep&& keep)
{
    m_map.assign(m_flags.size(), -1);
    size_t out = 0;
    for (size_t i = 0; i < m_flags.size(); ++i) {
        // keep may read the arrays at i while they are being packed: writes go to out, which is at
        // most i, so entry i still holds its old particle.
        if (!keep(static_cast<int32_t>(i))) continue;
        m_map[i] = static_cast<int32_t>(out);
        m_flags[out] = m_flags[i];
        m_position[out] = m_position[i];
        m_velocity[out] = m_velocity[i];
        m_colour[out] = m_colour[i];
        m_user[out] = m_user[i];
        m_group[out] = m_group[i];
        m_rest[out] = m_rest[i];
        ++out;
    }
    m_flags.resize(out);
    m_position.resize(out);
    m_velocity.resize(out);
    m_colour.resize(out);
    m_user.resize(out);
    m_group.resize(out);
    m_rest.resize(out);
    // The counts are only cut to size, not moved, because Renumber counts them afresh.
    m_bondCount.resize(out);
    m_triadCount.resize(out);
    Renumber(m_map);
    RebuildRanges();
}

// order names, for each new place, the old index that goes there, and must hold every index
// exactly once. Renumber needs the inverse: order {2, 0, 1} gives m_map {1, 2, 0}.
void PhysicsParticles::Reorder(const std::vector<int32_t>& order)
{
    auto permute = [&](auto& v) {
        auto copy = v;
        for (size_t i = 0; i < order.size(); ++i) v[i] = copy[static_cast<size_t>(order[i])];
    };
    permute(m_flags);
    permute(m_position);
    permute(m_velocity);
    permute(m_colour);
    permute(m_user);
    permute(m_group);
    permute(m_rest);
    m_map.assign(order.size(), -1);
    for (size_t i = 0; i < order.size(); ++i) m_map[static_cast<size_t>(order[i])] = static_cast<int32_t>(i);
    Renumber(m_map);
    RebuildRanges();
}

// Takes the present distance between the two particles as the rest length.
bool PhysicsParticles::AddBond(int32_t a, int32_t b, float strength)
{
    return AddBond(a, b, strength, (m_position[static_cast<size_t>(b)] - m_position[static_cast<size_t>(a)]).Length());
}

// Adds a bond unless it joins a particle to itself, exists already in either direction, or would
// take an end past kMaxBonds; it then returns false and changes nothing. The indices are not
// checked.
bool PhysicsParticles::AddBond(int32_t a, int32_t b, float strength, float rest)
{
    if (a == b || m_bondCount[static_cast<size_t>(a)] >= kMaxBonds || m_bondCount[static_cast<size_t>(b)] >= kMaxBonds)
        return false;
    const Bond bond{std::min(a, b), std::max(a, b), rest, strength};
    auto less = [](const Bond& x, const Bond& y) { return x.a != y.a ? x.a < y.a : x.b < y.b; };
    // Inserting at the lower bound keeps m_bonds sorted, and an equal pair, if there is one, sits
    // exactly at this position.
    auto at = std::lower_bound(m_bonds.begin(), m_bonds.end(), bond, less);
    if (at != m_bonds.end() && at->a == bond.a && at->b == bond.b) return false;
    m_bonds.insert(at, bond);
    ++m_bondCount[static_cast<size_t>(a)];
    ++m_bondCount[static_cast<size_t>(b)];
    return true;
}

// lattice holds a particle index per point, row by row, with -1 where the shape left a gap. Links
// are made from the particles' current positions, so these must be set before the call.
void PhysicsParticles::LinkLattice(const std::vector<int32_t>& lattice, int32_t nx, int32_t ny, uint32_t flags,
                                   float strength)
{
    // Points outside the lattice read as -1, so borders need no special case below.
    auto at = [&](int32_t ix, int32_t iy) {
        return ix >= 0 && ix < nx && iy >= 0 && iy < ny ? lattice[static_cast<size_t>(iy) * static_cast<size_t>(nx) +
                                                                  static_cast<size_t>(ix)]
                                                        : -1;
    };
    for (int32_t iy = 0; iy < ny; ++iy)
        for (int32_t ix = 0; ix < nx; ++ix) {
            const int32_t i = at(ix, iy);
            if (i < 0) continue;
            // Springs to the right, below and both diagonals below (shear as well as stretch).
            if (flags & kSpring)
                for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}, std::pair{-1, 1}}) {
                    const int32_t j = at(ix + dx, iy + dy);
                    if (j >= 0) AddBond(i, j, strength);
                }
            if (!(flags & kElastic)) continue;
            // The lattice cell to the right and below, split into two triangles
            // (or the one triangle its three present corners make).
            const int32_t c[4] = {i, at(ix + 1, iy), at(ix + 1, iy + 1), at(ix, iy + 1)};
            // The corners run around the cell from c[0]; the two triangles share the diagonal from
            // c[1] to c[3].
            const int32_t tris[2][3] = {{c[0], c[1], c[3]}, {c[1], c[2], c[3]}};
            int32_t present = 0;
            for (int32_t k : c) present += k >= 0;
            // alt[k] is the triangle without corner k: if c[2] is missing, alt[2] joins c[0], c[1]
            // and c[3].
            const int32_t alt[4][3] = {{c[1], c[2], c[3]}, {c[0], c[2], c[3]}, {c[0], c[1], c[3]}, {c[0], c[1], c[2]}};
            auto addTriad = [&](const int32_t* t) {
                // All three corners are checked before anything is written, so a refused triangle
                // leaves no count raised.
                for (int32_t k = 0; k < 3; ++k)
                    if (t[k] < 0 || m_triadCount[static_cast<size_t>(t[k])] >= kMaxTriads) return;
                const b2Vec2 pa = m_position[static_cast<size_t>(t[0])], pb = m_position[static_cast<size_t>(t[1])],
                             pc = m_position[static_cast<size_t>(t[2])];
                // The rest shape is kept as offsets from the triangle's centre, which makes it
                // independent of where the triangle lies.
                const b2Vec2 centre = (1.0f / 3.0f) * (pa + pb + pc);
                m_triads.push_back(Triad{t[0], t[1], t[2], pa - centre, pb - centre, pc - centre, strength});
                for (int32_t k = 0; k < 3; ++k) ++m_triadCount[static_cast<size_t>(t[k])];
            };
            if (present == 4) {
                addTriad(tris[0]);
                addTriad(tris[1]);
            } else if (present == 3) {
                for (int32_t k = 0; k < 4; ++k)
                    if (c[k] < 0) addTriad(alt[k]);
            }
        }
}

// Fills the shape with a lattice of particles and returns the group's slot, or -1 after reporting
// an error. Both error exits come before a slot is taken, so a failure changes nothing. If the
// layer fills up midway, the group keeps the particles that fitted.
int32_t PhysicsParticles::CreateGroup(const PhysicsParticleGroupDef& def, const char* builtin)
{
    b2CircleShape circle;
    b2PolygonShape polygon;
    const b2Shape* shape = nullptr;
    switch (def.shape) {
    case PhysicsParticleGroupDef::Shape::Circle:
        circle.m_radius = def.radius;
        shape = &circle;
        break;
    case PhysicsParticleGroupDef::Shape::Box:
        // A negative half extent gives a box that holds nothing: a group without particles.
        if (def.halfExtents.x < 0 || def.halfExtents.y < 0) break;
        polygon.SetAsBox(def.halfExtents.x, def.halfExtents.y);
        shape = &polygon;
        break;
    case PhysicsParticleGroupDef::Shape::Polygon:
        if (!PhysicsFixture_HullIsSound(def.points.data(), static_cast<int32_t>(def.points.size()))) {
            Runtime_ReportError("%s: the group's polygon needs at least 3 points enclosing an area", builtin);
            return -1;
        }
        polygon.Set(def.points.data(), static_cast<int32_t>(def.points.size()));
        shape = &polygon;
        break;
    default: // no shape: a group without particles
        break;
    }
    const b2Transform identity(b2Vec2(0, 0), b2Rot(0));
    b2AABB box;
    box.lowerBound = box.upperBound = b2Vec2(0, 0);
    if (shape) shape->ComputeAABB(&box, identity, 0);
    const float stride = kRestSpacing * 2.0f * radius;
    // Flooring the lower bound can put the first point outside the box, hence 2 extra rather than
    // 1. From -0.5 to 0.5 with stride 0.3 this gives 3 + 2 = 5 points, -0.6 to 0.6.
    const double nx = shape ? std::floor((box.upperBound.x - box.lowerBound.x) / stride) + 2 : 0;
    const double ny = shape ? std::floor((box.upperBound.y - box.lowerBound.y) / stride) + 2 : 0;
    // Worked out in double and tested before the casts to int32_t, which a huge shape would
    // overflow. The negated form also refuses NaN. It bounds the lattice points scanned, many of
    // which may lie outside the shape.
    if (!(nx * ny <= 4.0 * kHardLimit)) {
        Runtime_ReportError("%s: the group would hold too many particles", builtin);
        return -1;
    }
    int32_t slot = -1;
    for (size_t s = 0; s < m_groups.size() && slot < 0; ++s)
        if (!m_groups[s].used) slot = static_cast<int32_t>(s);
    if (slot < 0) {
        const size_t c = m_groups.size();
        // Grows by about half: 0, 1, 3, 6, 10 slots. This may move the groups, so the reference g
        // is taken only afterwards.
        m_groups.resize((c * 3 + 3) / 2);
        slot = static_cast<int32_t>(c);
    }
    Group& g = m_groups[static_cast<size_t>(slot)];
    g = Group{true, Count(), Count(), def.groupFlags, def.position, def.angle, def.strength};
    const b2Transform xf(def.position, b2Rot(def.angle));
    const int32_t cols = static_cast<int32_t>(nx), rows = static_cast<int32_t>(ny);
    std::vector<int32_t> lattice(static_cast<size_t>(cols) * static_cast<size_t>(rows), -1);
    // Lattice points by index: far from the origin a float sum could stop growing.
    const float x0 = std::floor(box.lowerBound.x / stride) * stride, y0 = std::floor(box.lowerBound.y / stride) * stride;
    for (int32_t iy = 0; iy < rows; ++iy)
        for (int32_t ix = 0; ix < cols; ++ix) {
            const b2Vec2 local(x0 + static_cast<float>(ix) * stride, y0 + static_cast<float>(iy) * stride);
            // Without a shape cols and rows are 0, so this line is never reached with a null
            // shape.
            if (!shape->TestPoint(identity, local) || Count() >= Limit()) continue;
            const b2Vec2 p = b2Mul(xf, local);
            // The spin turns about def.position: at angular velocity 2, a particle 1 to the right
            // of it gains (0, 2).
            const b2Vec2 v = def.linearVelocity + b2Cross(def.angularVelocity, p - def.position);
            lattice[static_cast<size_t>(iy) * static_cast<size_t>(cols) + static_cast<size_t>(ix)] = Count();
            // local is stored as the rest place, in the group's own frame before its position and
            // angle are applied.
            Append(def.flags, p, v, def.colour, def.userData, slot, local);
        }
    g.last = Count();
    // The links get a strength within 0..1, while the group's record keeps the value it was given.
    const float strength = std::clamp(def.strength, 0.0f, 1.0f);
    if (def.flags & (kSpring | kElastic)) LinkLattice(lattice, cols, rows, def.flags, strength);
    return slot;
}

// Returns null for a slot out of range or not in use, which the other group methods rely on as
// their check. The pointer does not outlast a growth of m_groups.
const PhysicsParticles::Group* PhysicsParticles::GroupAt(int32_t slot) const
{
    if (slot < 0 || slot >= static_cast<int32_t>(m_groups.size())) return nullptr;
    const Group& g = m_groups[static_cast<size_t>(slot)];
    return g.used ? &g : nullptr;
}

void PhysicsParticles::SetGroupFlags(int32_t slot, uint32_t flags)
{
    if (GroupAt(slot)) m_groups[static_cast<size_t>(slot)].groupFlags = flags;
}

// Moves from's particles into to and frees from's slot; to keeps its own flags, position and
// angle. Nothing happens if the slots are equal or either is not in use.
void PhysicsParticles::JoinGroups(int32_t to, int32_t from)
{
    if (to == from || !GroupAt(to) || !GroupAt(from)) return;
    // The joined group stays one contiguous range: from's particles follow to's.
    std::vector<int32_t> order;
    order.reserve(m_flags.size());
    bool placed = false;
    for (int32_t i = 0; i < Count(); ++i) {
        const int32_t s = m_group[static_cast<size_t>(i)];
        if (s != to && s != from) {
            order.push_back(i);
            continue;
        }
        // Both groups are written out whole where the first particle of either is met, so their
        // later particles are skipped. With groups {to, -1, from, to} the order is {0, 3, 2, 1}.
        if (placed) continue;
        placed = true;
        for (int32_t which : {to, from})
            for (int32_t j = 0; j < Count(); ++j)
                if (m_group[static_cast<size_t>(j)] == which) order.push_back(j);
    }
    // from's particles take their places in to's frame (where they are now).
    const Group& t = m_groups[static_cast<size_t>(to)];
    const b2Transform xf(t.position, b2Rot(t.angle));
    for (int32_t j = 0; j < Count(); ++j)
        if (m_group[static_cast<size_t>(j)] == from) {
            m_group[static_cast<size_t>(j)] = to;
            m_rest[static_cast<size_t>(j)] = b2MulT(xf, m_position[static_cast<size_t>(j)]);
        }
    // Read before from's slot is reset on the next line; the new bonds take the weaker of the two
    // strengths.
    const float strength = std::min(t.strength, m_groups[static_cast<size_t>(from)].strength);
    m_groups[static_cast<size_t>(from)] = Group{};
    // Must be taken before Reorder, after which to's range covers both groups. It then marks where
    // from's particles begin.
    const int32_t toCount = GroupCount(to);
    Reorder(order);
    // Spring and elastic particles of the two that touch (within the rest
    // spacing and a half) are bonded, so a joined soft body holds together.
    const Group& g = m_groups[static_cast<size_t>(to)];
    const int32_t split = g.first + toCount;
    const float reach = 1.5f * kRestSpacing * 2.0f * radius;
    std::vector<std::pair<float, int32_t>> byX; // from's particles by x
    for (int32_t j = split; j < g.last; ++j)
        if (m_flags[static_cast<size_t>(j)] & (kSpring | kElastic)) byX.emplace_back(m_position[static_cast<size_t>(j)].x, j);
    std::sort(byX.begin(), byX.end());
    for (int32_t i = g.first; i < split && !byX.empty(); ++i) {
        if (!(m_flags[static_cast<size_t>(i)] & (kSpring | kElastic))) continue;
        const b2Vec2 pi = m_position[static_cast<size_t>(i)];
        // Sorting by x limits the search to a strip of reach either side of pi. INT32_MIN makes
        // the search start at the first particle with that x, whatever its index.
        auto it = std::lower_bound(byX.begin(), byX.end(), std::pair{pi.x - reach, INT32_MIN});
        for (; it != byX.end() && it->first <= pi.x + reach; ++it)
            if (b2DistanceSquared(pi, m_position[static_cast<size_t>(it->second)]) <= reach * reach)
                AddBond(i, it->second, strength);
    }
}

// Removes the group's particles at once, without waiting for BeginFrame, and leaves the slot free
// for CreateGroup to reuse.
void PhysicsParticles::DeleteGroup(int32_t slot)
{
    if (!GroupAt(slot)) return;
    Compact([&](int32_t i) { return m_group[static_cast<size_t>(i)] != slot; });
    m_groups[static_cast<size_t>(slot)] = Group{};
}

// Compacts only if some particle is marked, so otherwise all indices stay as they were. A group
// that loses its last particle here keeps its slot.
void PhysicsParticles::BeginFrame()
{
    bool zombies = false;
    for (uint32_t f : m_flags) zombies |= (f & kZombie) != 0;
    if (!zombies) return;
    Compact([&](int32_t i) { return (m_flags[static_cast<size_t>(i)] & kZombie) == 0; });
}

void PhysicsParticles::Step(b2World& world, float dt)
{
    m_solver.Step(*this, world, dt);
}

int32_t PhysicsParticles::GroupCount(int32_t slot) const
{
    const Group* g = GroupAt(slot);
    return g ? g->last - g->first : 0;
}

float PhysicsParticles::GroupMass(int32_t slot) const
{
    return static_cast<float>(GroupCount(slot)) * ParticleMass();
}

// Particles weigh the same, so the plain mean is the centre of mass. A missing or empty group
// gives (0, 0) rather than a division by zero.
b2Vec2 PhysicsParticles::GroupCentre(int32_t slot) const
{
    const Group* g = GroupAt(slot);
    if (!g || g->last <= g->first) return b2Vec2(0, 0);
    b2Vec2 sum(0, 0);
    for (int32_t i = g->first; i < g->last; ++i) sum += m_position[static_cast<size_t>(i)];
    return (1.0f / static_cast<float>(g->last - g->first)) * sum;
}

b2Vec2 PhysicsParticles::GroupVelocity(int32_t slot) const
{
    const Group* g = GroupAt(slot);
    if (!g || g->last <= g->first) return b2Vec2(0, 0);
    b2Vec2 sum(0, 0);
    for (int32_t i = g->first; i < g->last; ++i) sum += m_velocity[static_cast<size_t>(i)];
    return (1.0f / static_cast<float>(g->last - g->first)) * sum;
}

// Sums m r^2 about the group's centre, each particle taken as a point: two of mass 1, each 1 away
// from the centre, give 2.
float PhysicsParticles::GroupInertia(int32_t slot) const
{
    const Group* g = GroupAt(slot);
    if (!g) return 0;
    const float m = ParticleMass();
    const b2Vec2 c = GroupCentre(slot);
    float inertia = 0;
    for (int32_t i = g->first; i < g->last; ++i) inertia += m * (m_position[static_cast<size_t>(i)] - c).LengthSquared();
    return inertia;
}

// Angular momentum about the centre over inertia; the equal masses cancel. Particles at x = -1 and
// 1 with velocities (0, -2) and (0, 2) give 4 / 2 = 2.
float PhysicsParticles::GroupAngularVelocity(int32_t slot) const
{
    const Group* g = GroupAt(slot);
    if (!g) return 0;
    const b2Vec2 c = GroupCentre(slot), v = GroupVelocity(slot);
    float moment = 0, spread = 0;
    for (int32_t i = g->first; i < g->last; ++i) {
        const b2Vec2 r = m_position[static_cast<size_t>(i)] - c;
        moment += b2Cross(r, m_velocity[static_cast<size_t>(i)] - v);
        spread += r.LengthSquared();
    }
    // spread is 0 for an empty group, a single particle or particles all in one place, where no
    // spin is defined.
    return spread > 0 ? moment / spread : 0.0f;
}

#include "physics/physics_particles.h"

#include <cmath>

#include "core/error.h"
#include "physics/physics_fixture.h"
#include "physics/physics_world.h"

namespace {

// How far outside a surface a particle is put back, so that its next path
// starts outside the shape and the ray cast sees it enter again.
constexpr float kSurfaceGap = 0.25f * b2_linearSlop;

class FixtureGather final : public b2QueryCallback {
public:
    explicit FixtureGather(std::vector<b2Fixture*>& out) : m_out(out) {}
    bool ReportFixture(b2Fixture* fixture) override
    {
        if (!fixture->IsSensor()) m_out.push_back(fixture);
        return true;
    }

private:
    std::vector<b2Fixture*>& m_out;
};

// The earliest entry of the path p0 -> p1 into the fixture, if any.
bool EarliestHit(const b2Fixture* f, b2Vec2 p0, b2Vec2 p1, float* fraction, b2Vec2* normal)
{
    b2RayCastInput in;
    in.p1 = p0;
    in.p2 = p1;
    in.maxFraction = 1.0f;
    bool hit = false;
    for (int32_t c = 0; c < f->GetShape()->GetChildCount(); ++c) {
        b2RayCastOutput out;
        if (f->RayCast(&out, in, c) && (!hit || out.fraction < *fraction)) {
            hit = true;
            *fraction = out.fraction;
            *normal = out.normal;
        }
    }
    return hit;
}

} // namespace

void PhysicsParticles::Clear()
{
    m_flags.clear();
    m_position.clear();
    m_velocity.clear();
    m_colour.clear();
    m_user.clear();
    m_group.clear();
    m_groups.clear();
}

int32_t PhysicsParticles::Limit() const
{
    return maxCount > 0 && maxCount < kHardLimit ? maxCount : kHardLimit;
}

void PhysicsParticles::Append(uint32_t flags, b2Vec2 p, b2Vec2 v, PhysicsParticleColour c, int64_t user, int32_t group)
{
    m_flags.push_back(flags);
    m_position.push_back(p);
    m_velocity.push_back(v);
    m_colour.push_back(c);
    m_user.push_back(user);
    m_group.push_back(group);
}

int32_t PhysicsParticles::Create(uint32_t flags, b2Vec2 p, b2Vec2 v, PhysicsParticleColour c, int64_t user)
{
    if (Count() >= Limit()) return -1;
    Append(flags, p, v, c, user, -1);
    return Count() - 1;
}

void PhysicsParticles::MarkZombie(int32_t index)
{
    if (index >= 0 && index < Count()) m_flags[static_cast<size_t>(index)] |= kZombie;
}

void PhysicsParticles::MarkInShape(const b2Shape& shape, const b2Transform& xf)
{
    for (int32_t i = 0; i < Count(); ++i)
        if (shape.TestPoint(xf, m_position[static_cast<size_t>(i)])) m_flags[static_cast<size_t>(i)] |= kZombie;
}

void PhysicsParticles::SetFlags(int32_t index, uint32_t flags)
{
    if (index >= 0 && index < Count()) m_flags[static_cast<size_t>(index)] = flags;
}

void PhysicsParticles::SetCategoryFlags(int32_t category, uint32_t flags)
{
    for (int32_t i = 0; i < Count(); ++i)
        if (category == 0 || static_cast<int32_t>(m_user[static_cast<size_t>(i)]) == category)
            m_flags[static_cast<size_t>(i)] = flags;
}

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

template <typename Keep>
void PhysicsParticles::Compact(Keep&& keep)
{
    size_t out = 0;
    for (size_t i = 0; i < m_flags.size(); ++i) {
        if (!keep(static_cast<int32_t>(i))) continue;
        m_flags[out] = m_flags[i];
        m_position[out] = m_position[i];
        m_velocity[out] = m_velocity[i];
        m_colour[out] = m_colour[i];
        m_user[out] = m_user[i];
        m_group[out] = m_group[i];
        ++out;
    }
    m_flags.resize(out);
    m_position.resize(out);
    m_velocity.resize(out);
    m_colour.resize(out);
    m_user.resize(out);
    m_group.resize(out);
    RebuildRanges();
}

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
    RebuildRanges();
}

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
    default:
        Runtime_ReportError("%s: the group has no shape", builtin);
        return -1;
    }
    const b2Transform identity(b2Vec2(0, 0), b2Rot(0));
    b2AABB box;
    shape->ComputeAABB(&box, identity, 0);
    const float stride = 1.5f * radius;
    const double nx = std::floor((box.upperBound.x - box.lowerBound.x) / stride) + 2;
    const double ny = std::floor((box.upperBound.y - box.lowerBound.y) / stride) + 2;
    if (!(nx * ny <= 4.0 * kHardLimit)) {
        Runtime_ReportError("%s: the group would hold too many particles", builtin);
        return -1;
    }
    int32_t slot = -1;
    for (size_t s = 0; s < m_groups.size() && slot < 0; ++s)
        if (!m_groups[s].used) slot = static_cast<int32_t>(s);
    if (slot < 0) {
        const size_t c = m_groups.size();
        m_groups.resize((c * 3 + 3) / 2);
        slot = static_cast<int32_t>(c);
    }
    Group& g = m_groups[static_cast<size_t>(slot)];
    g = Group{true, Count(), Count(), def.groupFlags, def.position, def.angle};
    const b2Transform xf(def.position, b2Rot(def.angle));
    // Lattice points by index: far from the origin a float sum could stop growing.
    const float x0 = std::floor(box.lowerBound.x / stride) * stride, y0 = std::floor(box.lowerBound.y / stride) * stride;
    for (int32_t iy = 0; iy < static_cast<int32_t>(ny); ++iy)
        for (int32_t ix = 0; ix < static_cast<int32_t>(nx); ++ix) {
            const b2Vec2 local(x0 + static_cast<float>(ix) * stride, y0 + static_cast<float>(iy) * stride);
            if (!shape->TestPoint(identity, local) || Count() >= Limit()) continue;
            const b2Vec2 p = b2Mul(xf, local);
            const b2Vec2 v = def.linearVelocity + b2Cross(def.angularVelocity, p - def.position);
            Append(def.flags, p, v, def.colour, def.userData, slot);
        }
    g.last = Count();
    return slot;
}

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
        if (placed) continue;
        placed = true;
        for (int32_t which : {to, from})
            for (int32_t j = 0; j < Count(); ++j)
                if (m_group[static_cast<size_t>(j)] == which) order.push_back(j);
    }
    for (int32_t& s : m_group)
        if (s == from) s = to;
    m_groups[static_cast<size_t>(from)] = Group{};
    Reorder(order);
}

void PhysicsParticles::DeleteGroup(int32_t slot)
{
    if (!GroupAt(slot)) return;
    Compact([&](int32_t i) { return m_group[static_cast<size_t>(i)] != slot; });
    m_groups[static_cast<size_t>(slot)] = Group{};
}

int32_t PhysicsParticles::GroupCount(int32_t slot) const
{
    const Group* g = GroupAt(slot);
    return g ? g->last - g->first : 0;
}

float PhysicsParticles::GroupMass(int32_t slot) const
{
    const float d = 2.0f * radius;
    return static_cast<float>(GroupCount(slot)) * density * d * d;
}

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

float PhysicsParticles::GroupInertia(int32_t slot) const
{
    const Group* g = GroupAt(slot);
    if (!g) return 0;
    const float d = 2.0f * radius, m = density * d * d;
    const b2Vec2 c = GroupCentre(slot);
    float inertia = 0;
    for (int32_t i = g->first; i < g->last; ++i) inertia += m * (m_position[static_cast<size_t>(i)] - c).LengthSquared();
    return inertia;
}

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
    return spread > 0 ? moment / spread : 0.0f;
}

void PhysicsParticles::Step(CPhysicsWorld& world, int32_t fps)
{
    bool zombies = false;
    for (uint32_t f : m_flags) zombies |= (f & kZombie) != 0;
    if (zombies) Compact([&](int32_t i) { return (m_flags[static_cast<size_t>(i)] & kZombie) == 0; });
    if (m_flags.empty() || fps <= 0) return;
    const float dt = 1.0f / static_cast<float>(fps);
    const b2Vec2 gravity = gravityScale * world.World().GetGravity();
    const float keep = damping > 0 ? std::fmax(0.0f, 1.0f - dt * damping) : 1.0f;
    std::vector<b2Fixture*>& near = m_near; // storage kept between steps
    FixtureGather gather(near);
    for (size_t i = 0; i < m_flags.size(); ++i) {
        if (m_flags[i] & kWall) continue;
        b2Vec2 v = keep * (m_velocity[i] + dt * gravity);
        const b2Vec2 p0 = m_position[i];
        b2Vec2 p1 = p0 + dt * v;
        if (!v.IsValid() || !p1.IsValid()) {
            m_velocity[i].SetZero();
            continue;
        }
        b2AABB box;
        box.lowerBound = b2Min(p0, p1);
        box.upperBound = b2Max(p0, p1);
        near.clear();
        world.World().QueryAABB(&gather, box);
        for (const b2Fixture* f : near) {
            float fraction = 0;
            b2Vec2 n(0, 0);
            if (EarliestHit(f, p0, p1, &fraction, &n)) {
                p1 = p0 + fraction * (p1 - p0) + kSurfaceGap * n;
                const float into = b2Dot(v, n);
                if (into < 0) v -= into * n;
            } else if (f->TestPoint(p1)) {
                p1 = p0; // already inside: held where it is
                v.SetZero();
            }
        }
        m_position[i] = p1;
        m_velocity[i] = v;
    }
}

#include "physics/physics_contacts.h"

#include <algorithm>

#include "physics/physics_world.h"
#include "platform/console.h"
#include "world/instance.h"

int32_t PhysicsContactRecord::TotalPoints() const
{
    int32_t total = 0;
    for (int32_t m = 0; m < count; ++m) total += PointCount(manifolds[m]);
    return total;
}

namespace {

size_t PairHash(const b2Fixture* a, const b2Fixture* b)
{
    // Either order is the same pair.
    const uintptr_t x = reinterpret_cast<uintptr_t>(a) ^ reinterpret_cast<uintptr_t>(b);
    return static_cast<size_t>((x >> 4) * 0x9E3779B97F4A7C15ull >> 20);
}

bool SamePair(const PhysicsContactRecord& r, const b2Fixture* a, const b2Fixture* b)
{
    return (r.fixtureA == a && r.fixtureB == b) || (r.fixtureA == b && r.fixtureB == a);
}

class RunnerContactListener final : public b2ContactListener {
public:
    explicit RunnerContactListener(PhysicsContactStack* stack) : m_stack(stack) {}
    void BeginContact(b2Contact* contact) override
    {
        if (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor()) m_stack->Push(contact);
    }
    void PostSolve(b2Contact* contact, const b2ContactImpulse*) override { m_stack->Push(contact); }

private:
    PhysicsContactStack* m_stack;
};

class CategoryFilter final : public b2ContactFilter {
public:
    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override
    {
        const int16 ga = a->GetFilterData().groupIndex, gb = b->GetFilterData().groupIndex;
        if (ga == gb && ga != 0) return ga > 0;
        return (PhysicsFilter_Mask(a) & PhysicsFilter_Category(b)) != 0 &&
               (PhysicsFilter_Mask(b) & PhysicsFilter_Category(a)) != 0;
    }
};

} // namespace

std::unique_ptr<b2ContactListener> PhysicsContacts_MakeListener(PhysicsContactStack* stack)
{
    return std::make_unique<RunnerContactListener>(stack);
}

std::unique_ptr<b2ContactFilter> PhysicsContacts_MakeFilter()
{
    return std::make_unique<CategoryFilter>();
}

int32_t PhysicsContactStack::Find(const b2Fixture* a, const b2Fixture* b) const
{
    if (m_slots.empty()) return -1;
    const size_t mask = m_slots.size() - 1;
    for (size_t s = PairHash(a, b) & mask;; s = (s + 1) & mask) {
        const int32_t r = m_slots[s];
        if (r == 0) return -1;
        if (SamePair(m_records[static_cast<size_t>(r - 1)], a, b)) return r - 1;
    }
}

void PhysicsContactStack::Index(int32_t record)
{
    const PhysicsContactRecord& r = m_records[static_cast<size_t>(record)];
    const size_t mask = m_slots.size() - 1;
    size_t s = PairHash(r.fixtureA, r.fixtureB) & mask;
    while (m_slots[s] != 0) s = (s + 1) & mask;
    m_slots[s] = record + 1;
}

void PhysicsContactStack::Reindex()
{
    size_t size = m_slots.empty() ? 64 : m_slots.size();
    while (size < static_cast<size_t>(m_count) * 2 + 2) size *= 2;
    m_slots.assign(size, 0);
    for (int32_t i = 0; i < m_count; ++i) Index(i);
}

void PhysicsContactStack::Push(b2Contact* contact)
{
    b2Fixture* a = contact->GetFixtureA();
    b2Fixture* b = contact->GetFixtureB();
    b2WorldManifold wm;
    contact->GetWorldManifold(&wm);
    const int32_t found = Find(a, b);
    if (found >= 0) {
        PhysicsContactRecord& r = m_records[static_cast<size_t>(found)];
        if (r.count >= PhysicsContactRecord::kMaxManifolds) {
            g_DebugConsole.Output("WARNING: Too many manifolds in collision\n");
            return;
        }
        r.manifolds[r.count] = *contact->GetManifold();
        r.worldManifolds[r.count] = wm;
        ++r.count;
        return;
    }
    if (static_cast<size_t>(m_count) == m_records.size()) m_records.resize(m_records.size() + 10);
    PhysicsContactRecord& r = m_records[static_cast<size_t>(m_count)];
    r.count = 1;
    r.fixtureA = a;
    r.fixtureB = b;
    r.manifolds[0] = *contact->GetManifold();
    r.worldManifolds[0] = wm;
    ++m_count;
    if (m_slots.size() < static_cast<size_t>(m_count) * 2 + 2) Reindex();
    else Index(m_count - 1);
}

const PhysicsContactRecord* PhysicsContactStack::Pop()
{
    if (m_count == 0) return nullptr;
    --m_count;
    // The pair index only serves pushes, which come after the whole stack is popped.
    if (m_count == 0 && !m_slots.empty()) std::fill(m_slots.begin(), m_slots.end(), 0);
    return &m_records[static_cast<size_t>(m_count)];
}

void PhysicsContactStack::ClearFixture(const b2Fixture* fixture)
{
    // The record last popped too: its events may still be running.
    const int32_t end = std::min(m_count + 1, static_cast<int32_t>(m_records.size()));
    for (int32_t i = 0; i < end; ++i) {
        PhysicsContactRecord& r = m_records[static_cast<size_t>(i)];
        if (r.fixtureA == fixture) r.fixtureA = nullptr;
        if (r.fixtureB == fixture) r.fixtureB = nullptr;
    }
}

namespace {

// The current record when the instance owns one of its fixtures' bodies.
const PhysicsContactRecord* RecordFor(const CPhysicsWorld& world, const CInstance* inst)
{
    // A handler may have removed either fixture (cleared in the record): the
    // instance still owns the record through the one that is left.
    const PhysicsContactRecord* r = world.currentContact;
    if (!r || !inst) return nullptr;
    auto owns = [inst](const b2Fixture* f) {
        const CPhysicsObject* o = f ? PhysicsObject_OfBody(f->GetBody()) : nullptr;
        return o && o->instance == inst;
    };
    return owns(r->fixtureA) || owns(r->fixtureB) ? r : nullptr;
}

// The manifold holding point `index` and the point's place in it.
bool Locate(const PhysicsContactRecord& r, int32_t index, int32_t* manifold, int32_t* point)
{
    if (index < 0) return false;
    int32_t before = 0;
    for (int32_t m = 0; m < r.count; ++m) {
        const int32_t n = PhysicsContactRecord::PointCount(r.manifolds[m]);
        if (index < before + n) {
            *manifold = m;
            *point = index - before;
            return true;
        }
        before += n;
    }
    return false;
}

} // namespace

int32_t PhysicsContacts_PointCount(const CPhysicsWorld& world, const CInstance* inst)
{
    const PhysicsContactRecord* r = RecordFor(world, inst);
    return r ? r->TotalPoints() : 0;
}

bool PhysicsContacts_Point(const CPhysicsWorld& world, const CInstance* inst, int32_t index, float* x, float* y)
{
    const PhysicsContactRecord* r = RecordFor(world, inst);
    int32_t m = 0, k = 0;
    if (!r || !Locate(*r, index, &m, &k)) return false;
    const float inv = 1.0f / world.scale;
    *x = r->worldManifolds[m].points[k].x * inv;
    *y = r->worldManifolds[m].points[k].y * inv;
    return true;
}

bool PhysicsContacts_Normal(const CPhysicsWorld& world, const CInstance* inst, int32_t index, float* x, float* y)
{
    const PhysicsContactRecord* r = RecordFor(world, inst);
    int32_t m = 0, k = 0;
    if (!r || !Locate(*r, index, &m, &k)) return false;
    b2Vec2 n = r->worldManifolds[m].normal;
    const CPhysicsObject* own = inst->physicsObject;
    if (own && own->HasFixture(r->fixtureB)) n = -n;
    *x = n.x;
    *y = n.y;
    return true;
}

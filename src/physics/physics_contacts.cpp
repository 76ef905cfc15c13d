/*
 * Collects the contacts Box2D reports during a step and answers questions about the one whose
 * events are running. The listener pushes solved contacts and touching sensor pairs; Push merges
 * them by fixture pair through a hash index, and Pop later rebuilds one full record at a time. The
 * queries read the world's currentContact and yield zero or false when it is null or does not
 * involve the instance. Pushes belong before the first Pop, because the index and manifold store
 * are reset only when the last record leaves. The filter is independent of the stack.
 */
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

uint64_t PairHash(const b2Fixture* a, const b2Fixture* b)
{
    // Either order is the same pair.
    const uintptr_t x = reinterpret_cast<uintptr_t>(a) ^ reinterpret_cast<uintptr_t>(b);
    // The shift drops low address bits that alignment tends to leave equal, and the multiplication
    // spreads the rest into the top half, which SlotOf keeps as the tag.
    return (x >> 4) * 0x9E3779B97F4A7C15ull;
}

// A slot of the index: the hash's top half as a tag (pairs of another tag are
// passed without reading them), the record + 1 below it.
uint64_t SlotOf(uint64_t hash, int32_t record)
{
    // Storing record + 1 keeps zero free to mean an empty slot: record 0 is stored as 1.
    return (hash & 0xFFFFFFFF00000000ull) | static_cast<uint32_t>(record + 1);
}

class RunnerContactListener final : public b2ContactListener {
public:
    explicit RunnerContactListener(PhysicsContactStack* stack) : m_stack(stack) {}
    void BeginContact(b2Contact* contact) override
    {
        // Box2D sends no PostSolve for sensors, so this is their one way into the stack. Their
        // manifolds hold no points, so such a record counts zero points.
        if (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor()) m_stack->Push(contact);
    }
    void PostSolve(b2Contact* contact, const b2ContactImpulse*) override { m_stack->Push(contact); }

private:
    // Not owned: the stack must outlive the listener.
    PhysicsContactStack* m_stack;
};

class CategoryFilter final : public b2ContactFilter {
public:
    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override
    {
        const int16 ga = a->GetFilterData().groupIndex, gb = b->GetFilterData().groupIndex;
        if (ga == gb && ga != 0) return ga > 0;
        // Both sides must agree: if A's mask includes B's category but B's mask lacks A's, they do
        // not collide.
        return (PhysicsFilter_Mask(a) & PhysicsFilter_Category(b)) != 0 &&
               (PhysicsFilter_Mask(b) & PhysicsFilter_Category(a)) != 0;
    }
};

} // namespace

std::unique_ptr<b2ContactListener> PhysicsContacts_MakeListener(PhysicsContactStack* stack)
{
    // Box2D keeps only a raw pointer to its listener, so the caller must hold this object for as
    // long as the world uses it.
    return std::make_unique<RunnerContactListener>(stack);
}

std::unique_ptr<b2ContactFilter> PhysicsContacts_MakeFilter()
{
    return std::make_unique<CategoryFilter>();
}

int32_t PhysicsContactStack::Find(const b2Fixture* a, const b2Fixture* b, uint64_t hash, size_t* empty) const
{
    const size_t mask = m_slots.size() - 1;
    const uint64_t tag = hash & 0xFFFFFFFF00000000ull;
    // Linear probing over a power-of-two table, where the mask wraps the index. The loop has no
    // other bound: it ends because Reindex leaves more than half the slots empty.
    for (size_t s = static_cast<size_t>(hash >> 20) & mask;; s = (s + 1) & mask) {
        const uint64_t slot = m_slots[s];
        if (slot == 0) {
            *empty = s;
            return -1;
        }
        if ((slot & 0xFFFFFFFF00000000ull) != tag) continue;
        const int32_t r = static_cast<int32_t>(static_cast<uint32_t>(slot)) - 1;
        const Pair& p = m_pairs[static_cast<size_t>(r)];
        if ((p.fixtureA == a && p.fixtureB == b) || (p.fixtureA == b && p.fixtureB == a)) return r;
    }
}

void PhysicsContactStack::Reindex()
{
    // The table keeps at least 2 * count + 2 slots: 64 serve 31 records, and the 32nd needs 66, so
    // the size doubles to 128.
    size_t size = m_slots.empty() ? 64 : m_slots.size();
    while (size < static_cast<size_t>(m_count) * 2 + 2) size *= 2;
    m_slots.assign(size, 0);
    const size_t mask = size - 1;
    for (int32_t i = 0; i < m_count; ++i) {
        const Pair& p = m_pairs[static_cast<size_t>(i)];
        const uint64_t hash = PairHash(p.fixtureA, p.fixtureB);
        size_t s = static_cast<size_t>(hash >> 20) & mask;
        while (m_slots[s] != 0) s = (s + 1) & mask;
        m_slots[s] = SlotOf(hash, i);
    }
}

int32_t PhysicsContactStack::AddManifold(b2Contact* contact)
{
    if (static_cast<size_t>(m_manifoldCount) == m_manifolds.size())
        m_manifolds.resize(std::max<size_t>(64, m_manifolds.size() * 2));
    Manifold& m = m_manifolds[static_cast<size_t>(m_manifoldCount)];
    // Copied because Box2D reuses the contact's own manifold once the callback returns.
    m.manifold = *contact->GetManifold();
    contact->GetWorldManifold(&m.world);
    m.next = -1;
    return m_manifoldCount++;
}

void PhysicsContactStack::Push(b2Contact* contact)
{
    b2Fixture* a = contact->GetFixtureA();
    b2Fixture* b = contact->GetFixtureB();
    if (m_slots.empty()) Reindex();
    const uint64_t hash = PairHash(a, b);
    size_t empty = 0;
    const int32_t found = Find(a, b, hash, &empty);
    if (found >= 0) {
        Pair& p = m_pairs[static_cast<size_t>(found)];
        // A ninth contact of the same pair is dropped with a warning, since a popped record has
        // room for kMaxManifolds.
        if (p.count >= PhysicsContactRecord::kMaxManifolds) {
            g_DebugConsole.Output("WARNING: Too many manifolds in collision\n");
            return;
        }
        const int32_t m = AddManifold(contact);
        // Links are indices, not pointers, because AddManifold may have moved the array while
        // growing it.
        m_manifolds[static_cast<size_t>(p.last)].next = m;
        p.last = m;
        ++p.count;
        return;
    }
    if (static_cast<size_t>(m_count) == m_pairs.size()) m_pairs.resize(std::max<size_t>(64, m_pairs.size() * 2));
    const int32_t m = AddManifold(contact);
    m_pairs[static_cast<size_t>(m_count)] = Pair{a, b, 1, m, m};
    ++m_count;
    // Reindex inserts the new record itself; the slot found earlier is valid only while the table
    // keeps its size.
    if (m_slots.size() < static_cast<size_t>(m_count) * 2 + 2) Reindex();
    else m_slots[empty] = SlotOf(hash, m_count - 1);
}

const PhysicsContactRecord* PhysicsContactStack::Pop()
{
    if (m_count == 0) return nullptr;
    --m_count;
    const Pair& p = m_pairs[static_cast<size_t>(m_count)];
    // Each Pop overwrites this same buffer, so a caller must finish with one record before taking
    // the next.
    PhysicsContactRecord& r = m_popped;
    r.fixtureA = p.fixtureA;
    r.fixtureB = p.fixtureB;
    r.count = 0;
    for (int32_t i = p.first; i >= 0 && r.count < PhysicsContactRecord::kMaxManifolds;
         i = m_manifolds[static_cast<size_t>(i)].next) {
        r.manifolds[r.count] = m_manifolds[static_cast<size_t>(i)].manifold;
        r.worldManifolds[r.count] = m_manifolds[static_cast<size_t>(i)].world;
        ++r.count;
    }
    // The pair index and the manifolds only serve pushes, which come after
    // the whole stack is popped.
    if (m_count == 0) {
        if (!m_slots.empty()) std::fill(m_slots.begin(), m_slots.end(), 0);
        m_manifoldCount = 0;
    }
    return &r;
}

void PhysicsContactStack::ClearFixture(const b2Fixture* fixture)
{
    // The record last popped too: its events may still be running.
    for (int32_t i = 0; i < m_count; ++i) {
        Pair& p = m_pairs[static_cast<size_t>(i)];
        if (p.fixtureA == fixture) p.fixtureA = nullptr;
        if (p.fixtureB == fixture) p.fixtureB = nullptr;
    }
    if (m_popped.fixtureA == fixture) m_popped.fixtureA = nullptr;
    if (m_popped.fixtureB == fixture) m_popped.fixtureB = nullptr;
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
    // Points are numbered across the whole chain: with manifolds of 2, 1 and 2 points, index 3
    // passes the first two (before = 3) and lands on manifold 2, point 0.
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
    // Dividing by the scale turns Box2D's metres into room units: at scale 0.1, 3.2 metres becomes
    // 32.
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
    // Box2D's normal points from fixture A to fixture B. Flipping it for the owner of B makes it
    // point away from the asking instance on either side.
    if (own && own->HasFixture(r->fixtureB)) n = -n;
    *x = n.x;
    *y = n.y;
    return true;
}

// Contacts of a step: the contact stack that merges every contact of one
// fixture pair into one record, the listener that fills it while Box2D steps,
// the filter that decides touching from the 32-bit category and mask bits kept
// in each fixture's user data, and the queries of the current contact behind
// phy_collision_points, phy_collision_x/y and phy_col_normal_x/y.
//
// Invariants:
// - The stack holds one record per fixture pair of the frame's step: a contact
//   of a pair already recorded joins that record's chain of manifolds (at
//   most kMaxManifolds, in the order they came), and the open-addressed index
//   finds each record by its pair. Records pop in the reverse order of their
//   pairs' first contacts.
// - A record never names a destroyed fixture: destroying one clears it from
//   every waiting record and from the one whose events run.
// - The listener and the filter run inside Box2D's step and only read fixtures
//   and copy contacts: they call no script code and change no body.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <vector>

class CInstance;
class CPhysicsWorld;

// A fixture's 32-bit filter bits, packed into its user data (category in the
// low half, mask in the high half); the group index stays Box2D's.
inline uintptr_t PhysicsFilter_Pack(uint32_t category, uint32_t mask)
{
    return static_cast<uintptr_t>(category) | (static_cast<uintptr_t>(mask) << 32);
}
inline uint32_t PhysicsFilter_Category(const b2Fixture* f)
{
    return static_cast<uint32_t>(const_cast<b2Fixture*>(f)->GetUserData().pointer);
}
inline uint32_t PhysicsFilter_Mask(const b2Fixture* f)
{
    return static_cast<uint32_t>(const_cast<b2Fixture*>(f)->GetUserData().pointer >> 32);
}

struct PhysicsContactRecord {
    static constexpr int32_t kMaxManifolds = 8;
    int32_t count = 0;
    b2Fixture* fixtureA = nullptr; // cleared when that fixture is destroyed
    b2Fixture* fixtureB = nullptr;
    b2Manifold manifolds[kMaxManifolds];
    b2WorldManifold worldManifolds[kMaxManifolds];

    // Manifold point counts as used: never above what a manifold holds.
    static int32_t PointCount(const b2Manifold& m)
    {
        return m.pointCount < 0 ? 0 : (m.pointCount > b2_maxManifoldPoints ? b2_maxManifoldPoints : m.pointCount);
    }
    int32_t TotalPoints() const;
};

// Records of one frame's step; storage is kept between frames. Waiting
// records are kept compact (the pair and a chain of its manifolds) so that a
// step of thousands of contacts touches little memory; the record whose
// events run is assembled in full when it is popped.
class PhysicsContactStack {
public:
    void Push(b2Contact* contact);
    // The last record, taken off (null when empty); readable until the next push.
    const PhysicsContactRecord* Pop();
    // Clears the fixture from every record waiting, and from the one whose events run.
    void ClearFixture(const b2Fixture* fixture);
    int32_t Count() const { return m_count; }

private:
    struct Pair {
        b2Fixture* fixtureA;
        b2Fixture* fixtureB;
        int32_t count; // manifolds kept (at most kMaxManifolds)
        int32_t first, last; // the chain of its manifolds in m_manifolds
    };
    struct Manifold {
        b2Manifold manifold;
        b2WorldManifold world;
        int32_t next; // the pair's next manifold, -1 at the end
    };
    // The record of the pair, or -1 with the empty slot where it would go.
    int32_t Find(const b2Fixture* a, const b2Fixture* b, uint64_t hash, size_t* empty) const;
    void Reindex();
    int32_t AddManifold(b2Contact* contact);
    std::vector<Pair> m_pairs;
    std::vector<Manifold> m_manifolds;
    int32_t m_count = 0, m_manifoldCount = 0;
    std::vector<uint64_t> m_slots; // open addressing over the fixture pair: tag and record + 1, 0 empty
    PhysicsContactRecord m_popped; // the record whose events run
};

// The listener Box2D calls inside its step: it only copies contacts.
std::unique_ptr<b2ContactListener> PhysicsContacts_MakeListener(PhysicsContactStack* stack);
// The filter over the 32-bit bits (the group index decides first, as Box2D's).
std::unique_ptr<b2ContactFilter> PhysicsContacts_MakeFilter();

// Queries of the world's current contact for an instance.
int32_t PhysicsContacts_PointCount(const CPhysicsWorld& world, const CInstance* inst);
bool PhysicsContacts_Point(const CPhysicsWorld& world, const CInstance* inst, int32_t index, float* x, float* y);
bool PhysicsContacts_Normal(const CPhysicsWorld& world, const CInstance* inst, int32_t index, float* x, float* y);

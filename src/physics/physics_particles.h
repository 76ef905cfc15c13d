// The world's particles: storage, groups and the flags a script sets, moved
// by the area's own position-based particle solver (physics_particle_solver)
// inside the world's sub-steps. Particles carry flags, position, velocity,
// colour and a 64-bit user value (its low 32 bits are the category); groups
// are contiguous index ranges filled on a square lattice of spacing
// kRestSpacing x diameter from a circle, box or polygon, which is also the
// spacing a fluid keeps at rest.
//
// Invariants:
// - Every per-particle array has Count() entries; a group's particles are
//   the range [first, last) and no other particle names its slot.
// - Bonds (springs) and triads (elastic triangles) name live particles of one
//   group; every removal or reordering renumbers or drops them.
// - Nothing that is not finite enters the arrays: the builtins refuse such
//   numbers, and the solver puts back a particle whose step went wrong.
// - At most kHardLimit particles, kMaxBonds bonds and kMaxTriads triads per
//   particle, whatever a script asks for.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <vector>

#include "physics/physics_particle_solver.h"

class CPhysicsWorld;

struct PhysicsParticleColour {
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

// What a group is made from (the pending definition between begin and end).
struct PhysicsParticleGroupDef {
    uint32_t flags = 0, groupFlags = 0;
    b2Vec2 position{0, 0};
    float angle = 0;
    b2Vec2 linearVelocity{0, 0};
    float angularVelocity = 0;
    PhysicsParticleColour colour;
    float strength = 1.0f;
    int64_t userData = 0;
    enum class Shape : uint8_t { None, Circle, Box, Polygon } shape = Shape::None;
    float radius = 0;
    b2Vec2 halfExtents{0, 0};
    std::vector<b2Vec2> points; // at most 8
};

class PhysicsParticles {
public:
    // Particle flags, as scripts pass them (water is 0).
    static constexpr uint32_t kZombie = 0x2;
    static constexpr uint32_t kWall = 0x4;
    static constexpr uint32_t kSpring = 0x8;
    static constexpr uint32_t kElastic = 0x10;
    static constexpr uint32_t kViscous = 0x20;
    static constexpr uint32_t kPowder = 0x40;
    static constexpr uint32_t kTensile = 0x80;
    static constexpr uint32_t kColourMixing = 0x100;
    static constexpr uint32_t kDestructionListener = 0x200;
    static constexpr uint32_t kBarrier = 0x400;
    static constexpr uint32_t kStaticPressure = 0x800;
    static constexpr uint32_t kReactive = 0x1000;
    static constexpr uint32_t kRepulsive = 0x2000;
    // Group flags.
    static constexpr uint32_t kGroupSolid = 0x1;
    static constexpr uint32_t kGroupRigid = 0x2;
    static constexpr uint32_t kGroupCanBeEmpty = 0x4;

    // However large the maximum, the layer never holds more (memory stays bounded).
    static constexpr int32_t kHardLimit = 1 << 20;
    static constexpr int32_t kMaxBonds = 8;  // springs per particle
    static constexpr int32_t kMaxTriads = 8; // elastic triangles per particle
    // The lattice spacing of a group, and the spacing a fluid keeps at rest (x diameter).
    static constexpr float kRestSpacing = 0.75f;

    struct Group {
        bool used = false;
        int32_t first = 0, last = 0; // [first, last)
        uint32_t groupFlags = 0;
        b2Vec2 position{0, 0}; // the group's transform (moved by the solver for rigid groups)
        float angle = 0;
        float strength = 1.0f;
    };
    // A spring between two particles at its rest length.
    struct Bond {
        int32_t a, b;
        float rest, strength;
    };
    // An elastic triangle and its rest shape about its centroid.
    struct Triad {
        int32_t a, b, c;
        b2Vec2 qa, qb, qc;
        float strength;
    };

    void Clear();
    // Before the frame's sub-steps: zombies are removed. A group left without
    // particles keeps its slot (queries answer 0) until it is deleted or
    // joined, so group flag 0x4 (may be empty) holds for every group.
    void BeginFrame();
    // One sub-step of dt seconds against the world's fixtures (the solver).
    void Step(b2World& world, float dt);

    // The new particle's index, or -1 at the maximum count.
    int32_t Create(uint32_t flags, b2Vec2 position, b2Vec2 velocity, PhysicsParticleColour colour, int64_t user);
    void MarkZombie(int32_t index);
    // Marks the particles inside the shape (placed by the transform).
    void MarkInShape(const b2Shape& shape, const b2Transform& xf);
    // The slot of a group made from the definition (without a shape, a group
    // of no particles); -1 when it cannot be made (reported).
    int32_t CreateGroup(const PhysicsParticleGroupDef& def, const char* builtin);
    // Moves group `from`'s particles into group `to`; slot `from` empties.
    // Spring and elastic particles of the two that touch are bonded.
    void JoinGroups(int32_t to, int32_t from);
    void DeleteGroup(int32_t slot);
    const Group* GroupAt(int32_t slot) const;
    void SetGroupFlags(int32_t slot, uint32_t flags);

    // Group queries (0 for an empty or unknown slot), metres and radians.
    int32_t GroupCount(int32_t slot) const;
    float GroupMass(int32_t slot) const;
    float GroupInertia(int32_t slot) const;
    b2Vec2 GroupCentre(int32_t slot) const;
    b2Vec2 GroupVelocity(int32_t slot) const;
    float GroupAngularVelocity(int32_t slot) const;

    int32_t Count() const { return static_cast<int32_t>(m_flags.size()); }
    void SetFlags(int32_t index, uint32_t flags);
    void SetCategoryFlags(int32_t category, uint32_t flags);
    // Moves a particle (tests and tools); ignored out of range or not finite.
    void SetPosition(int32_t index, b2Vec2 p);

    uint32_t Flags(int32_t i) const { return m_flags[static_cast<size_t>(i)]; }
    b2Vec2 Position(int32_t i) const { return m_position[static_cast<size_t>(i)]; }
    b2Vec2 Velocity(int32_t i) const { return m_velocity[static_cast<size_t>(i)]; }
    PhysicsParticleColour Colour(int32_t i) const { return m_colour[static_cast<size_t>(i)]; }
    int64_t User(int32_t i) const { return m_user[static_cast<size_t>(i)]; }
    int32_t GroupOf(int32_t i) const { return m_group[static_cast<size_t>(i)]; }
    size_t BondCount() const { return m_bonds.size(); }
    size_t TriadCount() const { return m_triads.size(); }
    const PhysicsParticleSolver& Solver() const { return m_solver; }
    // The mass of one particle: density x (diameter)^2.
    float ParticleMass() const;

    int32_t maxCount = 0; // 0: no limit
    float radius = 1.0f;  // metres
    float density = 1.0f, damping = 0.0f, gravityScale = 1.0f;
    PhysicsParticleGroupDef pending;

private:
    friend class PhysicsParticleSolver;

    int32_t Limit() const;
    void Append(uint32_t flags, b2Vec2 p, b2Vec2 v, PhysicsParticleColour c, int64_t user, int32_t group, b2Vec2 rest);
    // Keeps the particles for which keep(i) is true, in order; group ranges,
    // bonds and triads follow.
    template <typename Keep>
    void Compact(Keep&& keep);
    void Reorder(const std::vector<int32_t>& order);
    // Renumbers bonds and triads by map (old index -> new, -1 gone).
    void Renumber(const std::vector<int32_t>& map);
    void RebuildRanges();
    // Springs and triangles of a new group from its lattice (index of each
    // lattice point, -1 where the shape left none).
    void LinkLattice(const std::vector<int32_t>& lattice, int32_t nx, int32_t ny, uint32_t flags, float strength);
    // Bonds a to b at their distance unless either has kMaxBonds already or they are bonded.
    bool AddBond(int32_t a, int32_t b, float strength);
    // The same at a given rest length (the solver's, whose positions are its own copy during a step).
    bool AddBond(int32_t a, int32_t b, float strength, float rest);

    std::vector<uint32_t> m_flags;
    std::vector<b2Vec2> m_position, m_velocity;
    std::vector<PhysicsParticleColour> m_colour;
    std::vector<int64_t> m_user;
    std::vector<int32_t> m_group; // slot, -1 none
    std::vector<b2Vec2> m_rest;   // place in its group's frame when made (rigid groups)
    std::vector<uint8_t> m_bondCount, m_triadCount;
    std::vector<Group> m_groups;
    std::vector<Bond> m_bonds;   // sorted by (a, b), a < b
    std::vector<Triad> m_triads;
    std::vector<int32_t> m_map;  // storage kept between removals
    PhysicsParticleSolver m_solver;
};

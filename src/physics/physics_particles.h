// The world's particles: a small layer of its own, not a fluid solver.
// Particles carry flags, position, velocity, colour and a 64-bit user value
// (its low 32 bits are the category); groups are contiguous index ranges
// filled on a square lattice of spacing 1.5 x radius from a circle, box or
// polygon. Each step a particle gets gravity x gravity scale, damping and
// motion; one that enters a fixture is put back on the fixture's surface
// along its path and loses its velocity into the surface. Wall particles
// (flag 0x4) do not move; zombies (0x2) are removed at the next step.
// Pressure, viscosity, springs, elasticity, powder, tension, colour mixing and
// rigid groups are stored flags without effect.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <vector>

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
    static constexpr uint32_t kZombie = 0x2;
    static constexpr uint32_t kWall = 0x4;
    // However large the maximum, the layer never holds more (memory stays bounded).
    static constexpr int32_t kHardLimit = 1 << 20;

    struct Group {
        bool used = false;
        int32_t first = 0, last = 0; // [first, last)
        uint32_t groupFlags = 0;
        b2Vec2 position{0, 0};
        float angle = 0;
    };

    void Clear();
    // One frame of motion (1 / fps seconds) against the world's fixtures.
    void Step(CPhysicsWorld& world, int32_t fps);

    // The new particle's index, or -1 beyond the maximum count.
    int32_t Create(uint32_t flags, b2Vec2 position, b2Vec2 velocity, PhysicsParticleColour colour, int64_t user);
    void MarkZombie(int32_t index);
    // Marks the particles inside the shape (placed by the transform).
    void MarkInShape(const b2Shape& shape, const b2Transform& xf);
    // The slot of a group made from the definition; -1 when it cannot be made (reported).
    int32_t CreateGroup(const PhysicsParticleGroupDef& def, const char* builtin);
    // Moves group `from`'s particles into group `to`; slot `from` empties.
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

    uint32_t Flags(int32_t i) const { return m_flags[static_cast<size_t>(i)]; }
    b2Vec2 Position(int32_t i) const { return m_position[static_cast<size_t>(i)]; }
    b2Vec2 Velocity(int32_t i) const { return m_velocity[static_cast<size_t>(i)]; }
    PhysicsParticleColour Colour(int32_t i) const { return m_colour[static_cast<size_t>(i)]; }
    int64_t User(int32_t i) const { return m_user[static_cast<size_t>(i)]; }

    int32_t maxCount = 0; // 0: no limit
    float radius = 1.0f;  // metres
    float density = 1.0f, damping = 0.0f, gravityScale = 1.0f;
    PhysicsParticleGroupDef pending;

private:
    int32_t Limit() const;
    void Append(uint32_t flags, b2Vec2 p, b2Vec2 v, PhysicsParticleColour c, int64_t user, int32_t group);
    // Keeps the particles for which keep(i) is true, in order; group ranges follow.
    template <typename Keep>
    void Compact(Keep&& keep);
    void Reorder(const std::vector<int32_t>& order);
    void RebuildRanges();

    std::vector<uint32_t> m_flags;
    std::vector<b2Vec2> m_position, m_velocity;
    std::vector<PhysicsParticleColour> m_colour;
    std::vector<int64_t> m_user;
    std::vector<int32_t> m_group; // slot, -1 none
    std::vector<Group> m_groups;
    std::vector<b2Fixture*> m_near;
};

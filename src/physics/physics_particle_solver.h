// The particle solver: position-based particle fluids over a uniform grid.
// One sub-step of dt seconds (inside the world's sub-steps, after the bodies'
// step, with the world's gravity):
//   1. velocities take gravity x gravity scale and damping; positions are
//      predicted (x* = x + dt v); wall particles do not move;
//   2. the particles are sorted by grid cell (cell size one diameter, keyed
//      row by row) and copied in that order for the rest of the part, so the
//      passes below read neighbours from nearby memory (and write them back
//      to the particles' own order at its end); the neighbour pairs within a
//      diameter are found in a particle's own cell, the next cell of its row
//      and three cells of the next row; every fixture child of the world near
//      the particles gathers the particles it may touch (sensors excepted);
//   3. a few relaxation passes move the predicted positions: particles are
//      kept out of fixtures (a swept test first, so nothing tunnels), each
//      particle's weight (the sum of 1 - distance / diameter over its
//      neighbours and the surfaces near it) above the rest weight becomes a
//      pressure that pushes its neighbours apart, so a fluid keeps its volume;
//      and the flags add their constraints (springs, elastic triangles, powder
//      repulsion, tension, repulsion between groups, solid groups, barriers,
//      rigid groups matched to their rest shape);
//   4. velocities become (x* - x) / dt; viscosity, powder and surface friction
//      act on them; colours mix; the bodies of touched fixtures receive the
//      impulses that the particles took from them.
// Work per sub-step is bounded: pairs per particle, candidates scanned per
// particle, fixture contacts per particle and the distance a particle moves
// in one sub-step are all capped. Everything runs in a fixed order over
// vectors (no hashing, no pointers as keys), so equal inputs give equal
// results bit for bit.
//
// Invariants:
// - No particle is in more than kMaxPairs pairs or kMaxContacts fixture
//   contacts, and two wall particles never pair; wall particles never move.
// - A particle's index fits the sort key's 20 index bits (the layer holds at
//   most PhysicsParticles::kHardLimit particles), so the keys are unique and
//   the order is (cell, index) whichever sort runs.
// - Between the sort and the end of a part, the grid-order copy (m_x, m_v,
//   m_old, m_f, m_g) is the particles' state; pairs and contacts name places
//   in it, m_index maps a place to its particle and m_place back.
// - The working vectors are members, cleared or resized and never shrunk, so
//   a step over a steady particle set allocates nothing once they have grown.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <vector>

class PhysicsParticles;

class PhysicsParticleSolver {
public:
    static constexpr int32_t kIterations = 4;
    // Extra passes among static-pressure particles.
    static constexpr int32_t kStaticPressureIterations = 4;
    static constexpr int32_t kMaxPairs = 16;    // neighbour pairs per particle
    static constexpr int32_t kMaxScan = 64;     // candidates looked at per particle and range
    static constexpr int32_t kMaxContacts = 6;  // fixture children per particle
    static constexpr int32_t kMaxParts = 4;      // parts a sub-step of fast particles is taken in
    static constexpr float kMaxPartMove = 1;     // the longest move in one part, in diameters

    void Step(PhysicsParticles& p, b2World& world, float dt);
    size_t PairCount() const { return m_pairs.size(); }
    size_t ContactCount() const { return m_contacts.size(); }

private:
    struct Pair {
        int32_t a, b;   // places in grid order
        uint32_t flags; // both particles' flags
        uint32_t rules; // kOwnRules, kBothStatic, kFixedA, kFixedB
        float w;        // 1 - distance / diameter, at least 0
        b2Vec2 n;       // from a to b
        b2Vec2 n0;      // from a to b at the start of the part
        float Distance(float d) const { return (1.0f - w) * d; } // a diameter and more read as one
        float InverseMassA() const { return (rules & kFixedA) ? 0.0f : 1.0f; }
        float InverseMassB() const { return (rules & kFixedB) ? 0.0f : 1.0f; }
        // 1 / (InverseMassA() + InverseMassB()), exactly (not both fixed).
        float Share() const { return (rules & (kFixedA | kFixedB)) ? 1.0f : 0.5f; }
    };
    static constexpr uint32_t kOwnRules = 1;  // powder, repulsion or a solid group take part
    static constexpr uint32_t kBothStatic = 2; // both have static pressure
    static constexpr uint32_t kFixedA = 4;     // a is a wall particle
    static constexpr uint32_t kFixedB = 8;
    struct Contact {
        int32_t particle; // its place in grid order
        b2Fixture* fixture;
        int32_t child;
        float w;
        b2Vec2 n;     // out of the surface
        b2Vec2 push;  // what the surface moved the particle by this sub-step
        b2Vec2 side;  // an edge's normal on the side the particle started, else 0
        // An edge or chain child's segment in world space, taken once a part
        // (bodies do not move while the particles are solved).
        bool segment;
        float skin;
        b2Vec2 sa, sb;
    };
    // The signed distance from p to the contact's surface and its normal.
    static void Distance(const Contact& c, b2Vec2 p, float* dist, b2Vec2* normal);

    void Predict(PhysicsParticles& p, const b2Vec2& gravity, float dt);
    // Sorts the particles by cell and copies them in that order.
    void SortByCell(const PhysicsParticles& p);
    void FindPairs();
    void FindContacts(b2World& world);
    void Sweep();
    void FormReactiveBonds(PhysicsParticles& p);
    // A pair's direction and weight from the positions; every pair's.
    void PairWeight(Pair& pr) const;
    void PairWeights();
    // One relaxation pass (only among static-pressure particles when onlyStatic).
    void Relax(PhysicsParticles& p, bool onlyStatic);
    // Keeps particles out of the fixtures they touch (not those of rigid groups).
    void Surfaces(bool onlyStatic);
    void FindRigidGroups(const PhysicsParticles& p);
    // Fits each rigid group to its particles, moves it out of the surfaces as
    // one body and puts its particles back on its rest shape.
    void MatchRigidGroups(PhysicsParticles& p);
    // The slot of the moving rigid group of the particle at place k, or -1.
    int32_t RigidGroupOf(int32_t k) const;
    void Barriers();
    void Velocities(PhysicsParticles& p, float dt);
    // Writes the grid-order copy back to the particles (a particle that is not
    // finite goes back to where it started, at rest).
    void Scatter(PhysicsParticles& p) const;

    // The grid cell of a point, clamped to the grid's range.
    uint64_t CellOf(b2Vec2 x) const;

    // A rigid group's rest centre and inertia (in particles), and its fit.
    struct Rigid {
        bool moving = false;
        b2Vec2 restCentre{0, 0}, centre{0, 0};
        float inertia = 0, angle = 0;
    };

    float m_d = 0, m_invD = 0; // diameter and its inverse
    float m_h = 0;             // the part's time
    float m_maxMove = 0;       // the longest predicted move of this sub-step
    b2AABB m_bounds{};         // of every particle's sweep
    std::vector<b2Vec2> m_start;          // positions at the part's start, by particle
    // The particles in grid order: predicted and starting positions,
    // velocities, cells, flags, groups and whether the group is solid.
    std::vector<b2Vec2> m_x, m_old, m_v;
    std::vector<uint64_t> m_cell;
    std::vector<uint32_t> m_f;
    std::vector<int32_t> m_g;
    std::vector<uint8_t> m_solid;
    std::vector<int32_t> m_index, m_place; // place -> particle, particle -> place
    std::vector<b2Vec2> m_delta;           // by place
    std::vector<float> m_weight, m_lambda; // by place
    std::vector<float> m_speed;
    std::vector<uint64_t> m_keys; // cell << 20 | index, sorted
    std::vector<uint64_t> m_keysOut;
    std::vector<uint32_t> m_cellStart; // counting sort
    std::vector<uint8_t> m_pairCount, m_contactCount;
    std::vector<Pair> m_pairs;
    std::vector<Contact> m_contacts;
    std::vector<int32_t> m_adjStart, m_adj; // pairs by particle (barriers only)
    std::vector<Rigid> m_rigid;             // by group slot
};

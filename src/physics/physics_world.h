// A room's physics world: a Box2D world with the runtime around it. Pixels
// and degrees outside, metres and radians inside (metres = pixels x scale;
// body angle = -image_angle x pi / 180). The world steps once per frame in
// sub-steps at its own update rate, instances follow their bodies, and
// Collision events come from the contacts gathered during the step, raised
// after it has returned.
//
// Invariants:
// - Every body of the world carries its CPhysicsObject in its user data, and
//   that object's instance links back to it (CInstance::physicsObject); the
//   world owns the objects, and every path that frees one removes its body
//   and the records of the joints on it first.
// - No Box2D call is made while the world is locked inside its step: the
//   contact listener only copies data and never calls script code.
// - Main thread only.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "physics/physics_contacts.h"
#include "physics/physics_particles.h"

class CInstance;
class CRoom;
class CPhysicsFixture;

// The link from an instance to its body, with the fixtures bound to it.
class CPhysicsObject {
public:
    b2Body* body = nullptr;
    CInstance* instance = nullptr;
    float offsetX = 0, offsetY = 0; // pixels, in the body's frame
    float previousX = 0, previousY = 0; // metres, before the last step
    int32_t categorySlot = -1;
    int32_t nextFixtureId = 0;
    std::vector<std::pair<int32_t, b2Fixture*>> fixtures; // ascending ids

    int32_t AddFixture(b2Fixture* fixture);
    b2Fixture* FindFixture(int32_t id) const;
    bool HasFixture(const b2Fixture* fixture) const;
};

// The physics object a body carries (null for a body of no instance).
inline CPhysicsObject* PhysicsObject_OfBody(const b2Body* body)
{
    return body ? reinterpret_cast<CPhysicsObject*>(const_cast<b2Body*>(body)->GetUserData().pointer) : nullptr;
}

class CPhysicsWorld {
public:
    static constexpr int32_t kCategoryCount = 32;
    // Sub-steps and iterations a script may ask for per frame and step.
    static constexpr int32_t kMaxSubSteps = 1000;
    static constexpr int32_t kMaxIterations = 100;

    CPhysicsWorld(float scale, int32_t updateSpeed);
    ~CPhysicsWorld();
    CPhysicsWorld(const CPhysicsWorld&) = delete;
    CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;

    b2World& World() { return m_world; }
    // Wakes every dynamic body unless the gravity is exactly (0, 0).
    void SetGravity(float x, float y);
    // The frame's step (paths, sub-steps, copy-back, Collision events) for the room that owns it.
    void Update(int32_t fps, bool anyPath, CRoom* room);
    // The collision-category slot of an object's key, or -1 (reported when all 32 are taken).
    int32_t AssignCollisionCategory(int32_t objectIndex);
    // The filter bits of a slot (0 and 0 for -1).
    uint32_t CategoryBits(int32_t slot) const;
    uint32_t MaskBits(int32_t slot) const;
    // Every fixture of every body with a category takes its slot's bits again.
    void RenewFilters();

    // A new body's link, owned by the world; the instance is linked to it.
    CPhysicsObject* AdoptBody(b2Body* body, CInstance* inst);
    // Removes the joints on the body (their records), the body and the link;
    // the instance's link is cleared.
    void RemoveObject(CPhysicsObject* object);
    // Removes every body of the room's instances (active and deactivated).
    void RemoveAllObjects(CRoom* room);
    bool Owns(const CPhysicsObject* object) const { return m_objects.count(object) != 0; }
    size_t ObjectCount() const { return m_objects.size(); }

    // Removes one fixture: cleared from pending contacts first.
    bool RemoveFixture(CPhysicsObject* object, int32_t id);

    float scale;
    int32_t updateSpeed;
    int32_t iterations = 10;
    bool paused = false;
    PhysicsContactStack contacts;
    const PhysicsContactRecord* currentContact = nullptr;
    PhysicsParticles particles;

private:
    struct Category {
        int32_t object = -1;
        uint32_t category = 0, mask = 0;
    };
    void FollowPaths(CRoom* room);
    // The frame's sub-steps; false when none ran.
    bool SubStep(int32_t fps);
    void CopyBack();
    void DispatchCollisions();

    Category m_categories[kCategoryCount];
    std::unique_ptr<b2ContactListener> m_listener;
    std::unique_ptr<b2ContactFilter> m_filter;
    b2World m_world;
    std::unordered_map<const CPhysicsObject*, std::unique_ptr<CPhysicsObject>> m_objects;
    bool m_subStepsCapLogged = false;
};

// The world of a room (null: none), made on first need for a room whose
// physics flag is set, with the room's scale and gravity.
CPhysicsWorld* Physics_WorldOf(CRoom* room, bool create);
// The current room's world, made on first need (null: no room or no physics).
CPhysicsWorld* Physics_CurrentWorld();
// Makes or adjusts the current room's world (physics_world_create).
CPhysicsWorld* Physics_CreateWorld(CRoom* room, float scale, int32_t updateSpeed);
// Gives a room without a world a fresh one with the update speed,
// iterations, scale and gravity of the other room's world (when it has one).
void Physics_CopyWorld(CRoom* to, const CRoom* from);
// Frees the room's world (bodies of its instances, joint records, particles)
// and clears the room's physics flag.
void Physics_FreeWorld(CRoom* room);
// Frees every world (shut-down and tests).
void Physics_FreeAllWorlds();
// Removes a physics object from whichever world owns it.
void Physics_RemoveObject(CPhysicsObject* object);
// The physics object of an instance, when it belongs to the current room's world.
CPhysicsObject* Physics_ObjectOf(CInstance* inst);

// Bodies of instances: binding a fixture definition to an instance (making
// its body on the first binding), the body operations behind the force,
// impulse and phy_ builtins, and the body an object's own physics settings
// give its instances.
//
// Invariants:
// - An instance has at most one body, made by its first binding; later
//   bindings add fixtures to it. Freeing it clears the instance's link and,
//   outside the world's step, drops its joints' records and clears its
//   fixtures from the contact records before Box2D destroys the body.
// - Nothing is bound while the world steps (Box2D's world is locked then).
// - Lengths reach Box2D as pixels times the world's scale (metres); a body's
//   angle is the instance's image_angle negated, in radians.
#pragma once

#include <cstdint>

class CInstance;
class CPhysicsFixture;
class CPhysicsObject;
class CPhysicsWorld;
class CRoom;

// The new fixture's id within the instance's body, or -1 (reported). With
// offsetIsBodyOffset the offset (pixels) places the body away from the
// instance's origin (an object's own shape); otherwise it moves the shape.
int32_t PhysicsBody_BindFixture(CPhysicsWorld* world, const CPhysicsFixture& def, CInstance* inst, float xOffset,
                                float yOffset, bool offsetIsBodyOffset);

// Body operations on a physics object (metres, radians unless named).
void PhysicsBody_ApplyForce(CPhysicsObject* po, float x, float y, float fx, float fy, bool impulse, bool local);
void PhysicsBody_ApplyTorque(CPhysicsObject* po, float torque);
void PhysicsBody_ApplyAngularImpulse(CPhysicsObject* po, float impulse);
// False (reported in the builtin's name) for mass data Box2D would refuse.
bool PhysicsBody_SetMassData(CPhysicsObject* po, float mass, float cx, float cy, float inertia);
void PhysicsBody_SetPosition(CPhysicsObject* po, float x, float y);
void PhysicsBody_SetAngle(CPhysicsObject* po, float degrees);
void PhysicsBody_SetAngularVelocity(CPhysicsObject* po, float degreesPerSecond);
void PhysicsBody_SetLinearVelocity(CPhysicsObject* po, float vx, float vy);

// The body of an object with physics enabled (the object's shape, density,
// material and flags), in the room's world.
void PhysicsBody_CreateForObject(CInstance* inst, CRoom* room);
// The instance's body removed (joints, fixtures) and its link cleared.
void PhysicsBody_Free(CInstance* inst);

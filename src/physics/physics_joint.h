// Joint records: the runtime's record of every joint it made, named to
// scripts by an id (from 1, never reused in a run), with the value selectors
// that drive and read them. Box2D 2.4.1 has no rope joint: a rope is a
// distance joint with minimum length 0 and maximum length the rope's, kept as
// kind "rope". Springs are set as frequency and damping ratio and reach Box2D
// as stiffness and damping; the record keeps what was set.
//
// Invariants:
// - Every joint the runtime made has one record, named by an id from 1 that is
//   never reused in a run (only the tests' reset starts again); the record is
//   dropped with its joint (a gear's record first, when one of its joints
//   goes), and with its world.
// - A record keeps the springs as set (frequency, damping ratio); Box2D holds
//   them as stiffness and damping.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>

class CPhysicsWorld;

enum PhysicsJointKind : int32_t {
    PHYSICS_JOINT_REVOLUTE = 1,
    PHYSICS_JOINT_PRISMATIC = 2,
    PHYSICS_JOINT_DISTANCE = 3,
    PHYSICS_JOINT_PULLEY = 4,
    PHYSICS_JOINT_GEAR = 6,
    PHYSICS_JOINT_WHEEL = 7,
    PHYSICS_JOINT_WELD = 8,
    PHYSICS_JOINT_FRICTION = 9,
    PHYSICS_JOINT_ROPE = 10,
};

struct CPhysicsJoint {
    CPhysicsWorld* world = nullptr;
    b2Joint* joint = nullptr;
    int32_t id = 0;
    int32_t kind = 0;
    float frequency = 0, dampingRatio = 0; // distance, weld, wheel springs as set
    int32_t gearOf[2] = {0, 0};             // a gear's two joints (their ids)
};

// Makes the joint in the world (every precondition checked by the caller) and its record; the id.
int32_t PhysicsJoint_Create(CPhysicsWorld* world, const b2JointDef& def, int32_t kind, float frequency = 0,
                            float dampingRatio = 0);
CPhysicsJoint* PhysicsJoint_Find(int32_t id);
// Deletes the record and its joint, and first every gear made over it. False for an unknown id.
bool PhysicsJoint_Delete(CPhysicsWorld* world, int32_t id);
// Deletes the records (and joints) of every joint on the body.
void PhysicsJoint_DeleteOnBody(CPhysicsWorld* world, b2Body* body);
// Drops the records of the world's joints (their joints go with the world).
void PhysicsJoint_ForgetWorld(CPhysicsWorld* world);
int32_t PhysicsJoint_Count();
// Tests: no records, ids from 1 again.
void PhysicsJoint_ResetForTest();

// The selectors of physics_joint_get_value and physics_joint_set_value; a
// setter reports (in the builtin's name) a value Box2D would refuse.
float PhysicsJoint_GetValue(const CPhysicsJoint& record, int32_t selector);
void PhysicsJoint_SetValue(CPhysicsJoint& record, int32_t selector, float value);
void PhysicsJoint_EnableMotor(CPhysicsJoint& record, bool on);
// Springs: frequency and damping ratio as Box2D's stiffness and damping.
void PhysicsJoint_ApplySpring(CPhysicsJoint& record);

/*
 * Keeps a record for each joint it makes and ties the two together: the record points to the Box2D
 * joint, and the joint's user data holds the record's id. Creation makes the joint, files the
 * record and then turns the stored frequency and damping ratio into Box2D's stiffness and damping;
 * setters that change a spring go through that same step. Reads and writes take a selector number
 * and use the record's kind to decide which Box2D class the joint pointer is cast to. Deletion
 * works from the id and takes dependent gears first.
 */
#include "physics/physics_joint.h"

#include <cmath>
#include <map>
#include <vector>

#include "core/error.h"
#include "physics/physics_args.h"
#include "physics/physics_world.h"

namespace {


// Every record of the run, by id (all rooms).
std::map<int32_t, CPhysicsJoint> s_joints;
int32_t s_lastJointId = 0;

int32_t IdOf(const b2Joint* joint)
{
    // The cast is there because Box2D's GetUserData is not const. A joint that carries no id gives
    // 0, which no record has.
    return static_cast<int32_t>(const_cast<b2Joint*>(joint)->GetUserData().pointer);
}

// Box2D leaves sleeping bodies out of its solver, so a motor acts only once they are awake.
void WakeBoth(b2Joint* j)
{
    j->GetBodyA()->SetAwake(true);
    j->GetBodyB()->SetAwake(true);
}

float InverseStep(const CPhysicsJoint& r)
{
    return r.world->updateSpeed > 0 ? 1.0f / static_cast<float>(r.world->updateSpeed) : 0.0f;
}

bool RefuseNegative(float value, const char* what)
{
    if (std::isfinite(value) && value >= 0) return false;
    Runtime_ReportError("physics_joint_set_value: the %s must be a finite number of at least 0", what);
    return true;
}

bool RefuseLimits(float lower, float upper)
{
    if (lower <= upper) return false;
    Runtime_ReportError("physics_joint_set_value: the lower limit must not lie above the upper limit");
    return true;
}

} // namespace

int32_t PhysicsJoint_Create(CPhysicsWorld* world, const b2JointDef& def, int32_t kind, float frequency,
                            float dampingRatio)
{
    b2Joint* joint = world->World().CreateJoint(&def);
    const int32_t id = ++s_lastJointId;
    joint->GetUserData().pointer = static_cast<uintptr_t>(id);
    CPhysicsJoint& r = s_joints[id];
    r = CPhysicsJoint{world, joint, id, kind, frequency, dampingRatio, {0, 0}};
    // The kind must match the definition's real type, as the cast below rests on it. Ids are
    // stored rather than pointers, so PhysicsJoint_Delete can match a gear by the id it is given.
    if (kind == PHYSICS_JOINT_GEAR) {
        const auto& gear = static_cast<const b2GearJointDef&>(def);
        r.gearOf[0] = IdOf(gear.joint1);
        r.gearOf[1] = IdOf(gear.joint2);
    }
    // Runs last because it works on the finished joint and its bodies' masses.
    PhysicsJoint_ApplySpring(r);
    return id;
}

CPhysicsJoint* PhysicsJoint_Find(int32_t id)
{
    auto found = s_joints.find(id);
    // Map entries stay where they are when others come or go, so the pointer holds until this
    // record is erased.
    return found == s_joints.end() ? nullptr : &found->second;
}

bool PhysicsJoint_Delete(CPhysicsWorld* world, int32_t id)
{
    auto found = s_joints.find(id);
    // Also false for a joint of another world, and while the world steps, when Box2D allows no
    // joint to be destroyed.
    if (found == s_joints.end() || found->second.world != world || world->World().IsLocked()) return false;
    // A gear keeps the joints it was made over: it goes first.
    std::vector<int32_t> gears;
    // Ids are gathered first, since erasing a record inside this loop would pull the iterator from
    // under it.
    for (const auto& [gid, g] : s_joints)
        if (g.kind == PHYSICS_JOINT_GEAR && (g.gearOf[0] == id || g.gearOf[1] == id)) gears.push_back(gid);
    for (int32_t gid : gears) PhysicsJoint_Delete(world, gid);
    found = s_joints.find(id);
    world->World().DestroyJoint(found->second.joint);
    s_joints.erase(found);
    return true;
}

void PhysicsJoint_DeleteOnBody(CPhysicsWorld* world, b2Body* body)
{
    // Deleting may take other joints of the body (gears): start again each time.
    while (b2JointEdge* edge = body->GetJointList()) {
        const int32_t id = IdOf(edge->joint);
        // A joint without a record in this world is destroyed directly; left in place it would
        // head the body's list for ever. The world must not be stepping here.
        if (!PhysicsJoint_Delete(world, id)) world->World().DestroyJoint(edge->joint);
    }
}

void PhysicsJoint_ForgetWorld(CPhysicsWorld* world)
{
    for (auto it = s_joints.begin(); it != s_joints.end();)
        it = it->second.world == world ? s_joints.erase(it) : std::next(it);
}

int32_t PhysicsJoint_Count()
{
    return static_cast<int32_t>(s_joints.size());
}

void PhysicsJoint_ResetForTest()
{
    s_joints.clear();
    s_lastJointId = 0;
}

void PhysicsJoint_ApplySpring(CPhysicsJoint& r)
{
    float stiffness = 0, damping = 0;
    b2Joint* j = r.joint;
    switch (r.kind) {
    case PHYSICS_JOINT_DISTANCE: {
        auto* d = static_cast<b2DistanceJoint*>(j);
        // With omega = 2 pi f, stiffness is m times omega squared and damping is 2 m ratio omega,
        // m being the pair's combined mass. For m = 1, 2 Hz and ratio 0.5, omega is 12.57,
        // stiffness about 158 and damping about 12.6. The masses are read now, so a later change
        // of mass does not reach the spring until this runs again.
        b2LinearStiffness(stiffness, damping, r.frequency, r.dampingRatio, j->GetBodyA(), j->GetBodyB());
        const bool spring = r.frequency > 0;
        d->SetStiffness(spring ? stiffness : 0.0f);
        d->SetDamping(spring ? damping : 0.0f);
        // A spring needs room to move; a rigid joint holds its length.
        if (spring) {
            d->SetMinLength(0.0f);
            d->SetMaxLength(b2_maxFloat);
        } else {
            d->SetMaxLength(d->GetLength());
            d->SetMinLength(d->GetLength());
        }
        break;
    }
    case PHYSICS_JOINT_WELD: {
        auto* w = static_cast<b2WeldJoint*>(j);
        // A weld gives way in its angle only, so this is worked out from the bodies' rotational
        // inertia instead of their mass.
        b2AngularStiffness(stiffness, damping, r.frequency, r.dampingRatio, j->GetBodyA(), j->GetBodyB());
        w->SetStiffness(r.frequency > 0 ? stiffness : 0.0f);
        w->SetDamping(r.frequency > 0 ? damping : 0.0f);
        break;
    }
    case PHYSICS_JOINT_WHEEL: {
        auto* w = static_cast<b2WheelJoint*>(j);
        b2LinearStiffness(stiffness, damping, r.frequency, r.dampingRatio, j->GetBodyA(), j->GetBodyB());
        w->SetStiffness(r.frequency > 0 ? stiffness : 0.0f);
        w->SetDamping(r.frequency > 0 ? damping : 0.0f);
        break;
    }
    // Ropes land here although they are distance joints in Box2D, so their minimum and maximum
    // length stay as set.
    default:
        break;
    }
}

void PhysicsJoint_EnableMotor(CPhysicsJoint& r, bool on)
{
    b2Joint* j = r.joint;
    switch (r.kind) {
    case PHYSICS_JOINT_REVOLUTE:
        WakeBoth(j);
        static_cast<b2RevoluteJoint*>(j)->EnableMotor(on);
        break;
    case PHYSICS_JOINT_PRISMATIC:
        WakeBoth(j);
        static_cast<b2PrismaticJoint*>(j)->EnableMotor(on);
        break;
    case PHYSICS_JOINT_WHEEL:
        WakeBoth(j);
        static_cast<b2WheelJoint*>(j)->EnableMotor(on);
        break;
    // Kinds without a motor ignore the call, and their bodies are not woken.
    default:
        break;
    }
}

float PhysicsJoint_GetValue(const CPhysicsJoint& r, int32_t selector)
{
    b2Joint* j = r.joint;
    // The world's scale is metres per pixel, so its inverse turns metres into pixels: at 0.1, an
    // anchor at 3.2 m reads 32.
    const float inv = 1.0f / r.world->scale;
    const int32_t k = r.kind;
    // At most one of these four is set, by kind; a selector that does not fit the kind then falls
    // through to 0.
    auto* revolute = k == PHYSICS_JOINT_REVOLUTE ? static_cast<b2RevoluteJoint*>(j) : nullptr;
    auto* prismatic = k == PHYSICS_JOINT_PRISMATIC ? static_cast<b2PrismaticJoint*>(j) : nullptr;
    auto* wheel = k == PHYSICS_JOINT_WHEEL ? static_cast<b2WheelJoint*>(j) : nullptr;
    auto* distance = k == PHYSICS_JOINT_DISTANCE || k == PHYSICS_JOINT_ROPE ? static_cast<b2DistanceJoint*>(j) : nullptr;
    switch (selector) {
    case 0: return j->GetAnchorA().x * inv;
    case 1: return j->GetAnchorA().y * inv;
    case 2: return j->GetAnchorB().x * inv;
    case 3: return j->GetAnchorB().y * inv;
    case 4: return j->GetReactionForce(InverseStep(r)).x;
    case 5: return j->GetReactionForce(InverseStep(r)).y;
    case 6: return j->GetReactionTorque(InverseStep(r));
    case 7:
        return revolute ? revolute->GetMotorSpeed()
                        : prismatic ? prismatic->GetMotorSpeed() : wheel ? wheel->GetMotorSpeed() : 0.0f;
    case 8:
        // In radians, while the limits under 19 and 20 are given in degrees.
        if (revolute) return j->GetBodyB()->GetAngle() - j->GetBodyA()->GetAngle() - revolute->GetReferenceAngle();
        return k == PHYSICS_JOINT_WELD ? static_cast<b2WeldJoint*>(j)->GetReferenceAngle() : 0.0f;
    case 9:
        return revolute ? revolute->GetMotorTorque(InverseStep(r))
                        : wheel ? wheel->GetMotorTorque(InverseStep(r)) : 0.0f;
    case 10: return revolute ? revolute->GetMaxMotorTorque() : wheel ? wheel->GetMaxMotorTorque() : 0.0f;
    case 11:
        return prismatic ? prismatic->GetJointTranslation() * inv
                         : wheel ? wheel->GetJointTranslation() * inv : 0.0f;
    case 12: return prismatic ? prismatic->GetJointSpeed() : wheel ? wheel->GetJointAngularSpeed() : 0.0f;
    case 13: return prismatic ? prismatic->GetMotorForce(InverseStep(r)) : 0.0f;
    case 14: return prismatic ? prismatic->GetMaxMotorForce() : 0.0f;
    case 15:
        // The kind is tested rather than the pointer, which is set for ropes too; a rope's length
        // is read under 22.
        if (k == PHYSICS_JOINT_DISTANCE) return distance->GetLength() * inv;
        return k == PHYSICS_JOINT_PULLEY ? static_cast<b2PulleyJoint*>(j)->GetLengthA() * inv : 0.0f;
    case 16: return k == PHYSICS_JOINT_PULLEY ? static_cast<b2PulleyJoint*>(j)->GetLengthB() * inv : 0.0f;
    case 17: return k == PHYSICS_JOINT_DISTANCE || k == PHYSICS_JOINT_WELD ? r.dampingRatio : 0.0f;
    case 18: return k == PHYSICS_JOINT_DISTANCE || k == PHYSICS_JOINT_WELD ? r.frequency : 0.0f;
    case 19: return revolute ? revolute->GetLowerLimit() * 180.0f / kPhysicsPi : 0.0f;
    case 20: return revolute ? revolute->GetUpperLimit() * 180.0f / kPhysicsPi : 0.0f;
    case 21: return revolute ? (revolute->IsLimitEnabled() ? 1.0f : 0.0f) : 0.0f;
    case 22: return k == PHYSICS_JOINT_ROPE ? distance->GetMaxLength() * inv : 0.0f;
    case 23: return k == PHYSICS_JOINT_FRICTION ? static_cast<b2FrictionJoint*>(j)->GetMaxTorque() : 0.0f;
    case 24: return k == PHYSICS_JOINT_FRICTION ? static_cast<b2FrictionJoint*>(j)->GetMaxForce() : 0.0f;
    default: return 0.0f;
    }
}

void PhysicsJoint_SetValue(CPhysicsJoint& r, int32_t selector, float value)
{
    b2Joint* j = r.joint;
    const int32_t k = r.kind;
    auto* revolute = k == PHYSICS_JOINT_REVOLUTE ? static_cast<b2RevoluteJoint*>(j) : nullptr;
    auto* prismatic = k == PHYSICS_JOINT_PRISMATIC ? static_cast<b2PrismaticJoint*>(j) : nullptr;
    auto* wheel = k == PHYSICS_JOINT_WHEEL ? static_cast<b2WheelJoint*>(j) : nullptr;
    // Only a value that reaches the joint must be a number: a selector that
    // sets nothing on this kind ignores it.
    auto refuseNonFinite = [value] {
        if (std::isfinite(value)) return false;
        Runtime_ReportError("physics_joint_set_value: argument is not a finite number");
        return true;
    };
    switch (selector) {
    case 7:
        if (!(revolute || prismatic || wheel) || refuseNonFinite()) return;
        WakeBoth(j);
        if (revolute) revolute->SetMotorSpeed(value);
        else if (prismatic) prismatic->SetMotorSpeed(value);
        else wheel->SetMotorSpeed(value);
        break;
    case 10:
        if (!(revolute || wheel) || RefuseNegative(value, "maximum motor torque")) return;
        WakeBoth(j);
        if (revolute) revolute->SetMaxMotorTorque(value);
        else wheel->SetMaxMotorTorque(value);
        break;
    case 14:
        if (!prismatic || RefuseNegative(value, "maximum motor force")) return;
        WakeBoth(j);
        prismatic->SetMaxMotorForce(value);
        break;
    case 15:
        // The length as given, below 0 too (the library holds it to its shortest).
        if (k != PHYSICS_JOINT_DISTANCE || refuseNonFinite()) return;
        static_cast<b2DistanceJoint*>(j)->SetLength(value);
        PhysicsJoint_ApplySpring(r);
        break;
    case 17:
    case 18:
        // Stored as given: a frequency not above 0 is a rigid joint.
        if ((k != PHYSICS_JOINT_DISTANCE && k != PHYSICS_JOINT_WELD) || refuseNonFinite()) return;
        (selector == 17 ? r.dampingRatio : r.frequency) = value;
        // Both stored values go in together, so changing one keeps the other: a frequency set to 0
        // and later back to 4 finds its damping ratio again.
        PhysicsJoint_ApplySpring(r);
        break;
    case 19:
    case 20: {
        if (!revolute || refuseNonFinite()) return;
        const float v = value * kPhysicsPi / 180.0f;
        // The other limit stays, so the order of two calls matters: to go from 0..45 to 90..120
        // degrees the upper limit goes first, as a lower limit of 90 is refused against 45.
        const float lower = selector == 19 ? v : revolute->GetLowerLimit();
        const float upper = selector == 20 ? v : revolute->GetUpperLimit();
        if (RefuseLimits(lower, upper)) return;
        revolute->SetLimits(lower, upper);
        break;
    }
    case 21:
        // Numbers above 0.5 switch the limits on; NaN compares false and switches them off.
        if (revolute) revolute->EnableLimit(value > 0.5f);
        break;
    case 22: {
        if (k != PHYSICS_JOINT_ROPE || refuseNonFinite()) return;
        auto* rope = static_cast<b2DistanceJoint*>(j);
        rope->SetMaxLength(value);
        // The rest length follows the maximum, as it does at creation.
        rope->SetLength(value);
        break;
    }
    case 23:
        if (k != PHYSICS_JOINT_FRICTION || RefuseNegative(value, "maximum torque")) return;
        static_cast<b2FrictionJoint*>(j)->SetMaxTorque(value);
        break;
    case 24:
        if (k != PHYSICS_JOINT_FRICTION || RefuseNegative(value, "maximum force")) return;
        static_cast<b2FrictionJoint*>(j)->SetMaxForce(value);
        break;
    default:
        break;
    }
}

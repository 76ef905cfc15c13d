// The joint builtins: creation of each kind from its arguments, with every
// precondition Box2D asserts checked first, and the motor, value and delete
// builtins over the joint records.
#include <box2d/box2d.h>

#include <cmath>
#include <cstdio>

#include "core/arg.h"
#include "core/error.h"
#include "core/value.h"
#include "physics/physics_args.h"
#include "physics/physics_builtins.h"
#include "physics/physics_joint.h"
#include "physics/physics_world.h"
#include "world/instance.h"

namespace {


// Arguments 0 and 1: -1 self, -2 other, an object index (its first instance), an instance id.
CInstance* JointInstance(const RValue* args, int i, CInstance* self, CInstance* other)
{
    const int32_t target = Arg_GetInt32(args, i);
    InstanceIterator it;
    InstanceIterator::Init(&it, target, self, other, false);
    CInstance* inst = InstanceIterator::Current(&it);
    if (!inst || inst->OBJECT_KIND != OBJKIND_INSTANCE) {
        char text[256];
        std::snprintf(text, sizeof text, "Unable to find instance: %d", target);
        Runtime_ReportErrorText(text);
        return nullptr;
    }
    return inst;
}

// Borrowed pointers, good for the one call; once Parties answers true, the world is set and the
// bodies differ.
struct JointParties {
    CPhysicsWorld* world;
    b2Body* a;
    b2Body* b;
};

// The common steps: both instances, both bodies, the world; false when reported.
bool Parties(const RValue* args, CInstance* self, CInstance* other, const char* kind, JointParties* out)
{
    CInstance* a = JointInstance(args, 0, self, other);
    if (!a) return false;
    CInstance* b = JointInstance(args, 1, self, other);
    if (!b) return false;
    CPhysicsObject* pa = Physics_ObjectOf(a);
    CPhysicsObject* pb = Physics_ObjectOf(b);
    CPhysicsWorld* world = Physics_CurrentWorld();
    if (!pa || !pb) {
        if (!world) Runtime_ReportError("The current room does not have a physics world representation");
        else Runtime_ReportError("%s: An instance does not have an associated physics representation", kind);
        return false;
    }
    if (!world) {
        Runtime_ReportError("The current room does not have a physics world representation");
        return false;
    }
    // Box2D asserts that a joint's two bodies differ; naming the same instance twice ends here.
    if (pa->body == pb->body) {
        Runtime_ReportError("%s: a joint needs two different bodies", PhysArg_Builtin());
        return false;
    }
    // Box2D allows no joint to be created during a step, for example from a collision callback.
    if (world->World().IsLocked()) {
        Runtime_ReportError("%s: the physics world is stepping", PhysArg_Builtin());
        return false;
    }
    // This comes before the caller's own argument checks, so a call refused later has still woken
    // both bodies.
    pa->body->SetAwake(true);
    pb->body->SetAwake(true);
    *out = {world, pa->body, pb->body};
    return true;
}

// Arguments from..from+n-1 as checked floats.
bool Floats(const RValue* args, int from, int n, float* out)
{
    // Stops at the first bad argument; later entries of out are then unset, and the callers return
    // without reading them.
    for (int i = 0; i < n; ++i)
        if (!PhysArg_Float(args, from + i, &out[i])) return false;
    return true;
}

// Positions in pixels reach Box2D in metres, checked again once scaled.
bool Scaled(const JointParties& p, float* v, int n)
{
    // Only the first n values are scaled, in place, so callers put positions at the front of their
    // arrays and leave angles, forces and ratios behind them. At 0.1 metres per pixel, 320 becomes
    // 32.
    for (int i = 0; i < n; ++i) {
        v[i] *= p.world->scale;
        if (!PhysArg_Check(v[i])) return false;
    }
    return true;
}

bool RefuseCreateLimits(float lower, float upper)
{
    if (lower <= upper) return false;
    Runtime_ReportError("%s: the lower limit lies above the upper limit", PhysArg_Builtin());
    return true;
}

bool RefuseCreateNegative(float v, const char* what)
{
    if (v >= 0) return false;
    Runtime_ReportError("%s: the %s must not be below 0", PhysArg_Builtin(), what);
    return true;
}

bool RefuseAxis(float x, float y)
{
    // Squared length against Box2D's epsilon, about 1.2e-7: (0.001, 0) gives 1e-6 and passes,
    // (0.0001, 0) gives 1e-8 and is refused.
    if (x * x + y * y > b2_epsilon) return false;
    Runtime_ReportError("%s: the axis must have a length", PhysArg_Builtin());
    return true;
}

void Made(RValue& result, const JointParties& p, const b2JointDef& def, int32_t kind, float frequency = 0,
          float ratio = 0)
{
    RValue_AssignReal(&result, PhysicsJoint_Create(p.world, def, kind, frequency, ratio));
}

} // namespace

void F_PhysicsJointDistanceCreate(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    // Set before anything can fail, so each early return below leaves -1; the other create
    // functions do the same.
    RValue_AssignReal(&result, -1);
    JointParties p;
    float v[4];
    // The order matters: Scaled reads the world that Parties fills in and the values Floats
    // fetched.
    if (!Parties(args, self, other, "physics_joint_distance_create", &p) || !Floats(args, 2, 4, v) || !Scaled(p, v, 4))
        return;
    b2DistanceJointDef def;
    // Takes anchors in world coordinates and fixes the length as the distance between them: (0,0)
    // and (3,4) give 5.
    def.Initialize(p.a, p.b, b2Vec2(v[0], v[1]), b2Vec2(v[2], v[3]));
    def.collideConnected = Arg_GetBool(args, 6);
    // No frequency is passed, so the joint starts rigid; PhysicsJoint_SetValue can turn it into a
    // spring later.
    Made(result, p, def, PHYSICS_JOINT_DISTANCE);
}

void F_PhysicsJointRopeCreate(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    RValue_AssignReal(&result, -1);
    JointParties p;
    float v[5];
    if (!Parties(args, self, other, "physics_rope_distance_create", &p) || !Floats(args, 2, 5, v) || !Scaled(p, v, 5))
        return;
    b2DistanceJointDef def;
    def.bodyA = p.a;
    def.bodyB = p.b;
    // Set by hand because Initialize would take the length from the distance between the anchors,
    // not from the argument.
    def.localAnchorA = p.a->GetLocalPoint(b2Vec2(v[0], v[1]));
    def.localAnchorB = p.b->GetLocalPoint(b2Vec2(v[2], v[3]));
    // A rope: slack up to its length, never longer.
    def.minLength = 0;
    def.maxLength = v[4];
    def.length = v[4];
    def.collideConnected = Arg_GetBool(args, 7);
    Made(result, p, def, PHYSICS_JOINT_ROPE);
}

void F_PhysicsJointRevoluteCreate(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    RValue_AssignReal(&result, -1);
    JointParties p;
    float v[7]; // anchor x, y, lower, upper, (limit), torque, speed
    // Argument 6 is a flag, so the numbers come in two runs: 2 to 5 fill v[0] to v[3], 7 and 8
    // fill v[5] and v[6]. v[4] stays unset and is never read. Only the anchor is scaled, as angles
    // and torque are not lengths.
    if (!Parties(args, self, other, "physics_joint_revolute_create", &p) || !Floats(args, 2, 4, v) ||
        !Floats(args, 7, 2, v + 5) || !Scaled(p, v, 2))
        return;
    const float lower = v[2] * kPhysicsPi / 180.0f, upper = v[3] * kPhysicsPi / 180.0f;
    // Tested even when argument 6 leaves the limits off.
    if (RefuseCreateLimits(lower, upper) || RefuseCreateNegative(v[5], "maximum motor torque")) return;
    b2RevoluteJointDef def;
    // Initialize takes the bodies' present angles as the zero, so the limits count from the pose
    // at creation.
    def.Initialize(p.a, p.b, b2Vec2(v[0], v[1]));
    def.lowerAngle = lower;
    def.upperAngle = upper;
    def.enableLimit = Arg_GetBool(args, 6);
    def.maxMotorTorque = v[5];
    def.motorSpeed = v[6];
    def.enableMotor = Arg_GetBool(args, 9);
    def.collideConnected = Arg_GetBool(args, 10);
    Made(result, p, def, PHYSICS_JOINT_REVOLUTE);
}

void F_PhysicsJointPrismaticCreate(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    RValue_AssignReal(&result, -1);
    JointParties p;
    float v[6]; // anchor x, y, axis x, y, lower, upper
    float m[2]; // force, speed
    if (!Parties(args, self, other, "physics_joint_prismatic_create", &p) || !Floats(args, 2, 6, v) ||
        !Floats(args, 9, 2, m) || !Scaled(p, v, 2))
        return;
    // The limits are distances along the axis and need scaling too, but the axis sits between them
    // and the anchor, out of Scaled's reach. At 0.1, a limit of 50 pixels becomes 5 metres.
    v[4] *= p.world->scale;
    v[5] *= p.world->scale;
    if (RefuseAxis(v[2], v[3]) || RefuseCreateLimits(v[4], v[5]) || RefuseCreateNegative(m[0], "maximum motor force")) return;
    b2PrismaticJointDef def;
    def.Initialize(p.a, p.b, b2Vec2(v[0], v[1]), b2Vec2(v[2], v[3]));
    def.lowerTranslation = v[4];
    def.upperTranslation = v[5];
    def.enableLimit = Arg_GetBool(args, 8);
    def.maxMotorForce = m[0];
    def.motorSpeed = m[1];
    def.enableMotor = Arg_GetBool(args, 11);
    def.collideConnected = Arg_GetBool(args, 12);
    Made(result, p, def, PHYSICS_JOINT_PRISMATIC);
}

void F_PhysicsJointPulleyCreate(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    RValue_AssignReal(&result, -1);
    JointParties p;
    float v[9]; // ground A, ground B, local A, local B, ratio
    if (!Parties(args, self, other, "physics_joint_pulley_create", &p) || !Floats(args, 2, 9, v) || !Scaled(p, v, 4))
        return;
    const b2Vec2 ga(v[0], v[1]), gb(v[2], v[3]);
    // Initialize wants world points, so the local anchors are carried over at the bodies' present
    // pose.
    const b2Vec2 aa = p.a->GetWorldPoint(b2Vec2(v[4], v[5])), ab = p.b->GetWorldPoint(b2Vec2(v[6], v[7]));
    // Box2D asserts a positive ratio and lengths it can divide by.
    if (!(v[8] > b2_epsilon) || b2DistanceSquared(aa, ga) <= b2_epsilon || b2DistanceSquared(ab, gb) <= b2_epsilon) {
        Runtime_ReportError("%s: the ratio must be above 0 and each anchor away from its ground anchor",
                            PhysArg_Builtin());
        return;
    }
    b2PulleyJointDef def;
    // The rope lengths are measured here, and Box2D then keeps length A plus ratio times length B
    // constant: 3 and 4 with ratio 2 make 11, so A drawn in to 1 lets B out to 5.
    def.Initialize(p.a, p.b, ga, gb, aa, ab, v[8]);
    def.collideConnected = Arg_GetBool(args, 11);
    Made(result, p, def, PHYSICS_JOINT_PULLEY);
}

void F_PhysicsJointWheelCreate(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    RValue_AssignReal(&result, -1);
    JointParties p;
    float v[4]; // anchor, axis
    float m[4]; // torque, speed, frequency, ratio
    if (!Parties(args, self, other, "physics_joint_wheel_create", &p) || !Floats(args, 2, 4, v) ||
        !Floats(args, 7, 4, m) || !Scaled(p, v, 2))
        return;
    if (RefuseAxis(v[2], v[3]) || RefuseCreateNegative(m[0], "maximum motor torque")) return;
    b2WheelJointDef def;
    def.Initialize(p.a, p.b, b2Vec2(v[0], v[1]), b2Vec2(v[2], v[3]));
    def.enableMotor = Arg_GetBool(args, 6);
    def.maxMotorTorque = m[0];
    def.motorSpeed = m[1];
    def.collideConnected = Arg_GetBool(args, 11);
    // Frequency and ratio travel through the record; PhysicsJoint_Create turns them into stiffness
    // once the joint exists.
    Made(result, p, def, PHYSICS_JOINT_WHEEL, m[2], m[3]);
}

void F_PhysicsJointGearCreate(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    RValue_AssignReal(&result, -1);
    JointParties p;
    if (!Parties(args, self, other, "physics_joint_gear_create", &p)) return;
    CPhysicsJoint* j1 = PhysicsJoint_Find(Arg_GetInt32(args, 2));
    CPhysicsJoint* j2 = PhysicsJoint_Find(Arg_GetInt32(args, 3));
    // PhysicsJoint_Find looks through the records of every world, so the world has to be compared
    // here.
    if (!j1 || !j2 || j1->world != p.world || j2->world != p.world) {
        Runtime_ReportError("A joint does not exist");
        return;
    }
    auto geared = [](const CPhysicsJoint* j) {
        return j->kind == PHYSICS_JOINT_REVOLUTE || j->kind == PHYSICS_JOINT_PRISMATIC;
    };
    // Two joints of the wrong kind return -1 without a message; one wrong kind is reported further
    // down, after the ratio has been read.
    if (!geared(j1) && !geared(j2)) return;
    float ratio = 0;
    if (!PhysArg_Float(args, 4, &ratio)) return;
    if (!geared(j1) || !geared(j2)) {
        Runtime_ReportError("%s: both joints must be revolute or prismatic", PhysArg_Builtin());
        return;
    }
    b2GearJointDef def;
    def.bodyA = p.a;
    def.bodyB = p.b;
    def.joint1 = j1->joint;
    def.joint2 = j2->joint;
    // Box2D holds coordinate 1 plus ratio times coordinate 2 constant: with ratio 2, joint 2
    // turning by 0.1 drives joint 1 by -0.2.
    def.ratio = ratio;
    def.collideConnected = false;
    Made(result, p, def, PHYSICS_JOINT_GEAR);
}

void F_PhysicsJointWeldCreate(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    RValue_AssignReal(&result, -1);
    JointParties p;
    float v[5]; // anchor, reference angle, frequency, ratio
    if (!Parties(args, self, other, "physics_joint_weld_create", &p) || !Floats(args, 2, 5, v) || !Scaled(p, v, 2))
        return;
    b2WeldJointDef def;
    def.Initialize(p.a, p.b, b2Vec2(v[0], v[1]));
    // Has to follow Initialize, which stores the bodies' present angle difference in the same
    // field. Degrees become radians with the sign turned: 90 gives -1.5708.
    def.referenceAngle = -v[2] * kPhysicsPi / 180.0f;
    def.collideConnected = Arg_GetBool(args, 7);
    Made(result, p, def, PHYSICS_JOINT_WELD, v[3], v[4]);
}

void F_PhysicsJointFrictionCreate(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    RValue_AssignReal(&result, -1);
    JointParties p;
    float v[4]; // anchor, force, torque
    // Scaled stops after the anchor; force and torque go to Box2D as given.
    if (!Parties(args, self, other, "physics_joint_friction_create", &p) || !Floats(args, 2, 4, v) ||
        !Scaled(p, v, 2))
        return;
    if (RefuseCreateNegative(v[2], "maximum force") || RefuseCreateNegative(v[3], "maximum torque")) return;
    b2FrictionJointDef def;
    def.Initialize(p.a, p.b, b2Vec2(v[0], v[1]));
    def.maxForce = v[2];
    def.maxTorque = v[3];
    def.collideConnected = Arg_GetBool(args, 6);
    Made(result, p, def, PHYSICS_JOINT_FRICTION);
}

namespace {

// Finds joints of any world, not only the current room's.
CPhysicsJoint* JointArg(const RValue* args)
{
    CPhysicsJoint* r = PhysicsJoint_Find(Arg_GetInt32(args, 0));
    if (!r) Runtime_ReportError("A joint does not exist");
    return r;
}

} // namespace

void F_PhysicsJointEnableMotor(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsJoint* r = JointArg(args)) PhysicsJoint_EnableMotor(*r, Arg_GetBool(args, 1));
}

void F_PhysicsJointGetValue(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // For an unknown joint the result is left as the caller passed it.
    if (CPhysicsJoint* r = JointArg(args)) RValue_AssignReal(&result, PhysicsJoint_GetValue(*r, Arg_GetInt32(args, 1)));
}

void F_PhysicsJointSetValue(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsJoint* r = JointArg(args)) PhysicsJoint_SetValue(*r, Arg_GetInt32(args, 1), Arg_GetFloat(args, 2));
}

void F_PhysicsJointDelete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Works on the current world only, and the answer is dropped: an unknown id, a joint of
    // another world or a stepping world passes without a message from here.
    if (CPhysicsWorld* world = PhysArg_World()) PhysicsJoint_Delete(world, Arg_GetInt32(args, 0));
}

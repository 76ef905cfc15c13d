/*
 * Ties each phy_ name to a getter and, for the writable ones, a setter, both stamped out from
 * templates with the variable's enum value as parameter. A read finds the instance's body in the
 * current room's world and turns Box2D's metres and radians into pixels and degrees; a write goes
 * the other way, after its number has been checked. The contact variables look up the world's
 * contact data instead of a body. Binding walks the enum, so the enum, the name table and the
 * settable limit must stay in step.
 */
#include "physics/physics_variables.h"

#include <box2d/box2d.h>

#include <cmath>

#include "core/builtin_variable.h"
#include "core/error.h"
#include "core/instance_service.h"
#include "core/object.h"
#include "core/value.h"
#include "physics/physics_args.h"
#include "physics/physics_contacts.h"
#include "physics/physics_body.h"
#include "physics/physics_world.h"
#include "platform/frame_pacer.h"
#include "world/instance.h"
#include "world/room_list.h"

namespace {


// The values index kNames, and their order decides what can be written: those before MASS get a
// setter. COLLISION_POINTS must stay last, because the binding counts up to it.
enum PhyVar : int {
    ROTATION, POSITION_X, POSITION_Y, ANGULAR_VELOCITY, LINEAR_VELOCITY_X, LINEAR_VELOCITY_Y, SPEED_X, SPEED_Y,
    ANGULAR_DAMPING, LINEAR_DAMPING, BULLET, FIXED_ROTATION, ACTIVE, MASS, INERTIA, COM_X, COM_Y, SPEED, DYNAMIC,
    KINEMATIC, SLEEPING, XPREVIOUS, YPREVIOUS, COLLISION_POINTS,
};

// Same order as PhyVar. An entry out of place would bind a name to its neighbour's getter and
// setter.
constexpr const char* kNames[] = {
    "phy_rotation",          "phy_position_x",        "phy_position_y",     "phy_angular_velocity",
    "phy_linear_velocity_x", "phy_linear_velocity_y", "phy_speed_x",        "phy_speed_y",
    "phy_angular_damping",   "phy_linear_damping",    "phy_bullet",         "phy_fixed_rotation",
    "phy_active",            "phy_mass",              "phy_inertia",        "phy_com_x",
    "phy_com_y",             "phy_speed",             "phy_dynamic",        "phy_kinematic",
    "phy_sleeping",          "phy_position_xprevious", "phy_position_yprevious", "phy_collision_points",
};
// MASS is 13, so ROTATION (0) to ACTIVE (12) are settable. A new writable variable goes before
// MASS in both the enum and the table.
constexpr int kSettableCount = MASS;

bool IsInstance(const CInstance* self)
{
    return self && self->OBJECT_KIND == OBJKIND_INSTANCE;
}

// Frames per second for the per-frame speeds, at least 1 whenever the pacer gives zero or less, so
// the getters never divide by zero.
float Fps()
{
    const float fps = static_cast<float>(FramePacer::GetWholeFPS());
    return fps > 0 ? fps : 1.0f;
}

// Returns false when self is not an instance; a missing body or world is no error and reads
// undefined.
template <int V>
bool PhyGet(CInstance* self, int32_t, RValue* out)
{
    if (!IsInstance(self)) return false;
    CPhysicsWorld* world = Physics_WorldOf(Room_Current(), false);
    // Answered before the body lookup, so with a world present an instance without a body still
    // gets a count.
    if (V == COLLISION_POINTS) {
        if (!world) return Variable_OutUndefined(out);
        return Variable_OutNumber(out, PhysicsContacts_PointCount(*world, self));
    }
    CPhysicsObject* po = Physics_ObjectOf(self);
    if (!po || !world) return Variable_OutUndefined(out);
    const b2Body* b = po->body;
    // The scale is metres per pixel: at 0.1 a body at 5 m reads as 50.
    const float inv = 1.0f / world->scale;
    switch (V) {
    // The sign is kept here, while CopyBack negates it for image_angle: a body at a quarter turn
    // reads 90 here and gives the instance -90.
    case ROTATION: return Variable_OutNumber(out, b->GetAngle() * 180.0f / kPhysicsPi);
    case POSITION_X: return Variable_OutNumber(out, b->GetPosition().x * inv);
    case POSITION_Y: return Variable_OutNumber(out, b->GetPosition().y * inv);
    case ANGULAR_VELOCITY: return Variable_OutNumber(out, b->GetAngularVelocity() * 180.0f / kPhysicsPi);
    case LINEAR_VELOCITY_X: return Variable_OutNumber(out, b->GetLinearVelocity().x * inv);
    case LINEAR_VELOCITY_Y: return Variable_OutNumber(out, b->GetLinearVelocity().y * inv);
    // Pixels per frame rather than per second: 6 m/s at scale 0.1 is 60 pixels a second, which
    // reads as 1 at 60 frames per second.
    case SPEED_X: return Variable_OutNumber(out, b->GetLinearVelocity().x * inv / Fps());
    case SPEED_Y: return Variable_OutNumber(out, b->GetLinearVelocity().y * inv / Fps());
    case ANGULAR_DAMPING: return Variable_OutNumber(out, b->GetAngularDamping());
    case LINEAR_DAMPING: return Variable_OutNumber(out, b->GetLinearDamping());
    case BULLET: return Variable_OutNumber(out, b->IsBullet());
    case FIXED_ROTATION: return Variable_OutNumber(out, b->IsFixedRotation());
    case ACTIVE: return Variable_OutNumber(out, b->IsEnabled());
    case MASS: return Variable_OutNumber(out, b->GetMass());
    case INERTIA: return Variable_OutNumber(out, b->GetInertia());
    case COM_X: return Variable_OutNumber(out, b->GetWorldCenter().x * inv);
    case COM_Y: return Variable_OutNumber(out, b->GetWorldCenter().y * inv);
    case SPEED: return Variable_OutNumber(out, b->GetLinearVelocity().Length() * inv / Fps());
    case DYNAMIC: return Variable_OutNumber(out, b->GetType() == b2_dynamicBody);
    case KINEMATIC: return Variable_OutNumber(out, b->GetType() == b2_kinematicBody);
    case SLEEPING: return Variable_OutNumber(out, !b->IsAwake());
    // Stored in metres by the world's Update before it steps, so it is scaled like the current
    // position.
    case XPREVIOUS: return Variable_OutNumber(out, po->previousX * inv);
    case YPREVIOUS: return Variable_OutNumber(out, po->previousY * inv);
    default: return Variable_OutUndefined(out);
    }
}

void NoBody(const CInstance* self)
{
    Runtime_ReportError(
        "Can not set the physics property for object \"%s\", as physics have not been enabled for this object.",
        Object_GetName(self->objectIndex));
}

// Returns false after a refused write, and true once the write was handled, even if it changed
// nothing.
template <int V>
bool PhySet(CInstance* self, int32_t, RValue* value)
{
    if (!IsInstance(self)) return false;
    CPhysicsObject* po = Physics_ObjectOf(self);
    const bool roomChecked = V == POSITION_X || V == POSITION_Y || V == LINEAR_VELOCITY_X ||
                             V == LINEAR_VELOCITY_Y || V == SPEED_X || V == SPEED_Y;
    // Unlike a read, a write may make the world, if the room asks for physics.
    CPhysicsWorld* world = Physics_WorldOf(Room_Current(), true);
    if (roomChecked) {
        // With no current room a position or velocity write is dropped silently; the other
        // variables go on to the missing body error.
        if (!Room_Current()) return true;
        if (!world) {
            Runtime_ReportError("Can not set any physics properties as physics has not been in this room.");
            return false;
        }
    }
    if (!po || !world) {
        NoBody(self);
        return false;
    }
    // Tested as a float, the form the body receives, and before scaling, so the limit applies to
    // the script's own number.
    const float v = static_cast<float>(RValue_AsReal(value));
    if (!std::isfinite(v) || std::fabs(v) > kPhysicsMaxMagnitude) {
        Runtime_ReportError("%s: argument is not a finite number", kNames[V]);
        return false;
    }
    b2Body* b = po->body;
    const float s = world->scale;
    // Both axes are read first, because Box2D sets them together and a write to one must keep the
    // other.
    const b2Vec2 p = b->GetPosition(), vel = b->GetLinearVelocity();
    switch (V) {
    case ROTATION: PhysicsBody_SetAngle(po, v); break;
    case ANGULAR_VELOCITY: PhysicsBody_SetAngularVelocity(po, v); break;
    case POSITION_X: PhysicsBody_SetPosition(po, v * s, p.y); break;
    case POSITION_Y: PhysicsBody_SetPosition(po, p.x, v * s); break;
    case LINEAR_VELOCITY_X: PhysicsBody_SetLinearVelocity(po, v * s, vel.y); break;
    case LINEAR_VELOCITY_Y: PhysicsBody_SetLinearVelocity(po, vel.x, v * s); break;
    // Inverse of the getter: 1 pixel per frame at scale 0.1 and 60 frames per second becomes 6
    // m/s.
    case SPEED_X: PhysicsBody_SetLinearVelocity(po, v * s * Fps(), vel.y); break;
    case SPEED_Y: PhysicsBody_SetLinearVelocity(po, vel.x, v * s * Fps()); break;
    // Box2D asserts dampings of at least 0.
    case ANGULAR_DAMPING: b->SetAngularDamping(v > 0 ? v : 0.0f); break;
    case LINEAR_DAMPING: b->SetLinearDamping(v > 0 ? v : 0.0f); break;
    // Switches count as on above 0.5; 0.5 itself is off.
    case BULLET: b->SetBullet(v > 0.5f); break;
    case FIXED_ROTATION: b->SetFixedRotation(v > 0.5f); break;
    case ACTIVE:
        // Box2D does not allow a body to be enabled or disabled while its world is stepping, so
        // such a write is dropped.
        if (!b->GetWorld()->IsLocked()) b->SetEnabled(v > 0.5f);
        break;
    default: break;
    }
    return true;
}

constexpr const char* kCollisionNames[] = {"phy_collision_x", "phy_collision_y", "phy_col_normal_x",
                                           "phy_col_normal_y"};
// N picks the value: 0 and 1 are the point's x and y, 2 and 3 the normal's, matching
// kCollisionNames.
template <int N>
bool PhyCollision(CInstance* self, int32_t index, RValue* out)
{
    if (!IsInstance(self)) return false;
    if (index < 0 && index != ARRAY_INDEX_NONE) {
        Runtime_ReportError("Invalid index passed to %s %d", kCollisionNames[N], index);
        return false;
    }
    CPhysicsWorld* world = Physics_WorldOf(Room_Current(), false);
    float x = 0, y = 0;
    // A read without an index means the first point.
    const int32_t i = index == ARRAY_INDEX_NONE ? 0 : index;
    // Without a world the lookup is skipped and the variable reads undefined, as it does for an
    // index that is not found.
    const bool found = world && (N < 2 ? PhysicsContacts_Point(*world, self, i, &x, &y)
                                       : PhysicsContacts_Normal(*world, self, i, &x, &y));
    if (!found) return Variable_OutUndefined(out);
    return Variable_OutNumber(out, N % 2 == 0 ? x : y);
}

// The fold makes one binding per value. PhySet is instantiated for read-only values too, though
// never bound for them, so its switch needs the default case.
template <int... V>
void BindAll(std::integer_sequence<int, V...>)
{
    ((V < kSettableCount ? Variable_BuiltIn_Bind(kNames[V], PhyGet<V>, PhySet<V>)
                         : Variable_BuiltIn_Bind(kNames[V], PhyGet<V>, nullptr)),
     ...);
}

} // namespace

void Physics_BindVariables()
{
    // The sequence runs from 0 to 23, one number for each entry of kNames.
    BindAll(std::make_integer_sequence<int, COLLISION_POINTS + 1>{});
    Variable_BuiltIn_Bind("phy_collision_x", PhyCollision<0>, nullptr);
    Variable_BuiltIn_Bind("phy_collision_y", PhyCollision<1>, nullptr);
    Variable_BuiltIn_Bind("phy_col_normal_x", PhyCollision<2>, nullptr);
    Variable_BuiltIn_Bind("phy_col_normal_y", PhyCollision<3>, nullptr);
}

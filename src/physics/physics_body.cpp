/*
 * Makes and drives the Box2D bodies of instances. An object's own settings are first turned into a
 * temporary fixture definition, which then takes the same binding path as one bound by a script:
 * build the shape, check it, pick a collision category, then create the body or add to the one
 * there. The later operations expect a body that exists and lengths already in metres.
 */
#include "physics/physics_body.h"

#include <box2d/box2d.h>

#include <cmath>

#include "core/error.h"
#include "physics/physics_args.h"
#include "core/instance_service.h"
#include "physics/physics_fixture.h"
#include "physics/physics_joint.h"
#include "physics/physics_world.h"
#include "platform/console.h"
#include "runner/object_table.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/sprites.h"

namespace {


void Wake(b2Body* body)
{
    // SetAwake(true) also restarts Box2D's sleep timer, so a body already awake is left alone and
    // can still come to rest.
    if (!body->IsAwake()) body->SetAwake(true);
}

b2Vec2 Rotated(float x, float y, float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return b2Vec2(x * c - y * s, x * s + y * c);
}

// Box2D takes the inertia about the body's centre as what is left of the
// inertia about its origin; a shape far from its origin for its size leaves
// nothing but rounding, which Box2D asserts against.
bool MassIsSound(const b2Shape& shape)
{
    // Edges and chains have no mass or inertia in Box2D, so the ratio below would refuse them all.
    if (shape.GetType() == b2Shape::e_edge || shape.GetType() == b2Shape::e_chain) return true;
    b2MassData md;
    shape.ComputeMass(&md, 1.0f);
    // Parallel axis theorem; the density cancels out of the ratio. A circle of radius 1 at
    // distance d keeps 0.5 of 0.5 + d * d, so it passes until d is about 22.
    const float aboutCentre = md.I - md.mass * b2Dot(md.center, md.center);
    return std::isfinite(md.I) && aboutCentre > 1e-3f * md.I;
}

} // namespace

int32_t PhysicsBody_BindFixture(CPhysicsWorld* world, const CPhysicsFixture& def, CInstance* inst, float xOffset,
                                float yOffset, bool offsetIsBodyOffset)
{
    const char* name = Object_GetName(inst->objectIndex);
    if (world->World().IsLocked()) {
        Runtime_ReportError("physics_fixture_bind: the physics world is stepping");
        return -1;
    }
    // Density wins over the kinematic flag: 0.5 with kinematic set is still dynamic, while 0 or
    // less gives kinematic or static.
    const b2BodyType type = def.density > 0 ? b2_dynamicBody : (def.kinematic ? b2_kinematicBody : b2_staticBody);
    const float angle = -inst->image_angle * kPhysicsPi / 180.0f;
    const float s = world->scale;
    CPhysicsObject* po = Physics_ObjectOf(inst);
    const bool fresh = po == nullptr;
    // The shape moves by the offset (turned by the body's angle) unless the offset places the body.
    b2Vec2 shift(0, 0);
    if ((!fresh || !offsetIsBodyOffset) && (xOffset != 0 || yOffset != 0))
        shift = Rotated(xOffset * s, yOffset * s, angle);
    CPhysicsFixture::Built held;
    const b2Shape* shape = def.Build(held, shift.x, shift.y, name);
    if (!shape) {
        if (def.shape == CPhysicsFixture::Shape::None) Runtime_ReportError("No fixture shape data present for %s\n", name);
        return -1;
    }
    if (!MassIsSound(*shape)) {
        Runtime_ReportError("physics_fixture_bind: the shape lies too far from its body for its size for %s", name);
        return -1;
    }
    // Only a binding that has its shape takes a collision category.
    const int32_t slot = world->AssignCollisionCategory(inst->objectIndex);
    b2FixtureDef fd;
    fd.shape = shape;
    fd.friction = def.friction;
    fd.restitution = def.restitution;
    fd.density = def.density > 0 ? def.density : 0.0f;
    fd.isSensor = def.sensor;
    fd.filter.groupIndex = def.groupIndex;
    // The category and mask bits travel in the user data; fd.filter takes only the group and keeps
    // Box2D's default bits.
    fd.userData.pointer = PhysicsFilter_Pack(world->CategoryBits(slot), world->MaskBits(slot));

    // Damping, the awake flag and the position come from the first binding alone; a later one
    // contributes its shape, material, sensor flag and filter.
    if (fresh) {
        b2BodyDef bd;
        b2Vec2 at(inst->x * s, inst->y * s);
        if (offsetIsBodyOffset && (xOffset != 0 || yOffset != 0)) {
            const b2Vec2 r = Rotated(xOffset, yOffset, angle);
            // An instance at x 100 with offset 10, angle 0 and scale 0.1 gets its body at 9, as
            // the turned offset is taken off before scaling.
            at = b2Vec2((inst->x - r.x) * s, (inst->y - r.y) * s);
        }
        if (!at.IsValid() || !std::isfinite(angle)) {
            Runtime_ReportError("physics_fixture_bind: the instance's position is not finite for %s", name);
            return -1;
        }
        bd.type = type;
        bd.position = at;
        bd.angle = angle;
        bd.linearDamping = def.linearDamping;
        bd.angularDamping = def.angularDamping;
        bd.allowSleep = true;
        bd.awake = def.awake;
        po = world->AdoptBody(world->World().CreateBody(&bd), inst);
        po->body->CreateFixture(&fd);
        if (offsetIsBodyOffset) {
            po->offsetX = xOffset;
            po->offsetY = yOffset;
        }
        po->previousX = at.x;
        po->previousY = at.y;
        po->categorySlot = slot;
        // Box2D puts a new fixture at the head of the list, and this body has just one, so the
        // head is it.
        const int32_t id = po->AddFixture(po->body->GetFixtureList());
        world->RenewFilters();
        return id;
    }
    // A body with fixtures keeps its type, so binding a density of 0 to a dynamic body leaves it
    // dynamic. Only a body whose fixtures were all removed takes the new type.
    if (!po->body->GetFixtureList()) po->body->SetType(type);
    return po->AddFixture(po->body->CreateFixture(&fd));
}

void PhysicsBody_ApplyForce(CPhysicsObject* po, float x, float y, float fx, float fy, bool impulse, bool local)
{
    b2Body* b = po->body;
    if (b->GetType() != b2_dynamicBody) return;
    Wake(b);
    b2Vec2 point(x, y), vector(fx, fy);
    if (local) {
        // A point is turned and moved with the body, a vector only turned.
        point = b->GetWorldPoint(point);
        vector = b->GetWorldVector(vector);
    }
    if (impulse) b->ApplyLinearImpulse(vector, point, true);
    else b->ApplyForce(vector, point, true);
}

void PhysicsBody_ApplyTorque(CPhysicsObject* po, float torque)
{
    if (po->body->GetType() != b2_dynamicBody) return;
    po->body->ApplyTorque(torque, true);
}

void PhysicsBody_ApplyAngularImpulse(CPhysicsObject* po, float impulse)
{
    if (po->body->GetType() != b2_dynamicBody) return;
    po->body->ApplyAngularImpulse(impulse, true);
}

bool PhysicsBody_SetMassData(CPhysicsObject* po, float mass, float cx, float cy, float inertia)
{
    b2MassData md;
    md.mass = mass;
    md.center = b2Vec2(cx, cy);
    md.I = inertia;
    // Box2D keeps the inertia about the centre, which must stay above 0.
    const float m = mass > 0 ? mass : 1.0f;
    // Box2D takes a mass of 0 or less as 1, hence m. With mass 2 and the centre 1 away, inertia 2
    // is refused and 2.01 passes. An inertia of 0 or less skips the test, as Box2D then leaves the
    // inertia at 0.
    if (inertia > 0 && !po->body->IsFixedRotation() && !(inertia - m * b2Dot(md.center, md.center) > 1e-3f * inertia)) {
        Runtime_ReportError("physics_mass_properties: the inertia must exceed the mass times the squared distance "
                            "of the centre");
        return false;
    }
    if (po->body->GetWorld()->IsLocked()) return false;
    po->body->SetMassData(&md);
    return true;
}

void PhysicsBody_SetPosition(CPhysicsObject* po, float x, float y)
{
    po->body->SetTransform(b2Vec2(x, y), po->body->GetAngle());
    Wake(po->body);
}

// The sign is used as given, so a caller that starts from image_angle has to negate it first, as
// binding does.
void PhysicsBody_SetAngle(CPhysicsObject* po, float degrees)
{
    po->body->SetTransform(po->body->GetPosition(), degrees * kPhysicsPi / 180.0f);
    Wake(po->body);
}

void PhysicsBody_SetAngularVelocity(CPhysicsObject* po, float degreesPerSecond)
{
    b2Body* b = po->body;
    if (b->GetType() != b2_staticBody) b->SetAngularVelocity(degreesPerSecond * kPhysicsPi / 180.0f);
    Wake(b);
}

void PhysicsBody_SetLinearVelocity(CPhysicsObject* po, float vx, float vy)
{
    b2Body* b = po->body;
    // A static body cannot take a velocity, so a non-zero one makes it kinematic; setting 0 later
    // does not turn it back.
    if (vx * vx + vy * vy > 0 && b->GetType() == b2_staticBody) b->SetType(b2_kinematicBody);
    if (b->GetType() != b2_staticBody) b->SetLinearVelocity(b2Vec2(vx, vy));
    Wake(b);
}

void PhysicsBody_CreateForObject(CInstance* inst, CRoom* room)
{
    CPhysicsWorld* world = Physics_WorldOf(room, true);
    const CObject* o = world ? Object_FindByIndex(inst->objectIndex) : nullptr;
    if (!o || !o->m_PhysicsEnabled || !Sprite_Exists(inst->sprite_index)) return;
    const char* name = Object_GetName(inst->objectIndex);
    const int32_t n = static_cast<int32_t>(o->m_PhysicsPoints.size());
    if (n == 0) {
        g_DebugConsole.Output("Physics data with no vertices found, ignoring\n");
        return;
    }
    CPhysicsFixture def(0);
    const float s = world->scale, xs = inst->image_xscale, ys = inst->image_yscale;
    float ox = 0, oy = 0;
    bool made = true;
    if (o->m_PhysicsShape == 0) { // circle: the centre, then the radius in x
        if (n < 2) return Runtime_ReportError("Corrupt shape data for %s\n", name);
        // Box2D has no ellipse, so the two scales must agree to within 0.0001; xs then serves for
        // both axes.
        if (std::fabs(xs - ys) >= 0.0001f)
            return Runtime_ReportError(
                "Image scale for physics object using circle collision should not vary across axes: %s\n", name);
        const PhysicsPoint c = o->m_PhysicsPoints[0];
        // A mirrored instance keeps its radius (a negative one is refused).
        made = def.SetCircleShape(s * o->m_PhysicsPoints[1].x * std::fabs(xs), "physics object");
        // Binding subtracts this offset, so the minus moves the body onto the circle's centre: a
        // centre at (8, 8) with image scale 1 and angle 0, on an instance at (100, 100), puts the
        // body at (108, 108) before the change to metres.
        ox = -c.x * xs;
        oy = -c.y * xs;
    } else if (o->m_PhysicsShape == 1 || o->m_PhysicsShape == 2) { // box, polygon
        def.SetPolygonShape();
        // Mirroring one axis reverses the winding, so the points are then read backwards to
        // restore it; mirroring both is a half turn and keeps it.
        const bool reverse = xs * ys < 0;
        for (int32_t i = 0; i < n && i < b2_maxPolygonVertices; ++i) {
            const PhysicsPoint p = o->m_PhysicsPoints[static_cast<size_t>(reverse ? n - 1 - i : i)];
            def.points.push_back(b2Vec2(p.x * s * xs, p.y * s * ys));
        }
    }
    if (!made) return;
    def.linearDamping = o->m_LinearDamping >= 0 ? o->m_LinearDamping : 0.0f;
    def.angularDamping = o->m_AngularDamping >= 0 ? o->m_AngularDamping : 0.0f;
    def.sensor = o->m_PhysicsSensor;
    def.groupIndex = static_cast<int16_t>(o->m_PhysicsGroup);
    def.density = std::isfinite(o->m_Density) ? o->m_Density : 0.0f;
    def.restitution = o->m_Restitution;
    def.friction = o->m_Friction;
    def.awake = o->m_PhysicsAwake;
    def.kinematic = o->m_PhysicsKinematic;
    // A damaged data file must not reach Box2D's assertions either.
    if (!std::isfinite(def.linearDamping) || !std::isfinite(def.angularDamping)) return;
    PhysicsBody_BindFixture(world, def, inst, ox, oy, true);
}

void PhysicsBody_Free(CInstance* inst)
{
    CPhysicsObject* po = inst ? inst->physicsObject : nullptr;
    if (!po) return;
    Physics_RemoveObject(po);
}

// The world, fixture and body builtins, the overlap test and the ray cast.
#include "physics/physics_builtins.h"

#include <box2d/box2d.h>

#include <cfloat>
#include <cmath>

#include "core/arg.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/object.h"
#include "core/value.h"
#include "physics/physics_args.h"
#include "physics/physics_body.h"
#include "physics/physics_debug_draw.h"
#include "physics/physics_fixture.h"
#include "physics/physics_world.h"
#include "platform/frame_pacer.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_list.h"

namespace {


// Visits the live instances of a target (-1 self, -2 other, -3 all, an object, an id).
template <typename F>
void ForEachTarget(int32_t target, CInstance* self, CInstance* other, F&& f)
{
    InstanceIterator it;
    InstanceIterator::Init(&it, target, self, other, false);
    while (CInstance* inst = InstanceIterator::Current(&it)) {
        // The iterator moves on before f runs, so what f does to inst cannot upset the step to the
        // next one. f returns false to end the walk early, as the overlap test does on its first
        // hit.
        InstanceIterator::Next(&it);
        if (inst->OBJECT_KIND != OBJKIND_INSTANCE || (inst->instanceFlags & INSTANCE_FLAGS_GONE)) continue;
        if (!f(inst)) return;
    }
}

CPhysicsFixture* FixtureArg(const RValue* args, int i)
{
    CPhysicsFixture* def = PhysicsFixture_Find(Arg_GetInt32(args, i));
    if (!def) Runtime_ReportError("The physics fixture does not exist");
    return def;
}

// "No room" or "no world" for the world builtins that make or change a world.
CPhysicsWorld* WorldOrNoRoom()
{
    if (!Room_Current()) {
        Runtime_ReportError("No room is available to create a physics world for");
        return nullptr;
    }
    return PhysArg_World();
}

} // namespace

// ---- world -------------------------------------------------------------------------------------------

void F_PhysicsWorldCreate(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CRoom* room = Room_Current();
    if (!room) {
        Runtime_ReportError("No room is available to create a physics world for");
        return;
    }
    const float scale = Arg_GetFloat(args, 0);
    // The scale is metres per pixel: at 0.1 a length of 32 pixels becomes 3.2. It must be above 0
    // because other code divides by it, as F_PhysicsDrawDebug does to get back to pixels.
    if (!(std::isfinite(scale) && scale > 0 && scale <= 1e6f)) {
        Runtime_ReportError("physics_world_create: the scale must be a finite number above 0");
        return;
    }
    Physics_CreateWorld(room, scale, FramePacer::GetWholeFPS());
}

void F_PhysicsWorldGravity(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPhysicsWorld* world = WorldOrNoRoom();
    float x = 0, y = 0;
    // Both numbers are checked before either is used, so a bad y leaves the old gravity whole.
    if (world && PhysArg_Float(args, 0, &x) && PhysArg_Float(args, 1, &y)) world->SetGravity(x, y);
}

void F_PhysicsWorldUpdateSpeed(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsWorld* world = WorldOrNoRoom()) world->updateSpeed = Arg_GetInt32(args, 0);
}

void F_PhysicsWorldUpdateIterations(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsWorld* world = WorldOrNoRoom()) world->iterations = Arg_GetInt32(args, 0);
}

void F_PhysicsWorldDrawDebug(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsWorld* world = PhysArg_World()) PhysicsDebug_DrawWorld(*world, Arg_GetUint32(args, 0));
}

void F_PhysicsPauseEnable(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsWorld* world = PhysArg_World(true)) world->paused = Arg_GetBool(args, 0);
}

void F_PhysicsDrawDebug(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    CPhysicsWorld* world = PhysArg_World();
    if (!world) return;
    // The inverse scale turns metres back into pixels, 10 for a scale of 0.1. An instance without
    // a body draws nothing and reports nothing.
    if (CPhysicsObject* po = Physics_ObjectOf(self)) PhysicsDebug_DrawBody(*po, 1.0f / world->scale);
}

// ---- fixture definitions -----------------------------------------------------------------------------

void F_PhysicsFixtureCreate(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_AssignReal(&result, PhysicsFixture_Create()->id);
}

void F_PhysicsFixtureDelete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Fixtures already bound stay on their bodies, because binding copies the definition's values
    // and shape into Box2D.
    if (!PhysicsFixture_Delete(Arg_GetInt32(args, 0))) Runtime_ReportError("The physics fixture does not exist");
}

void F_PhysicsFixtureSetKinematic(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // This builtin can only set the flag, and the flag matters only when the density is 0 or less
    // at binding, since a positive density makes the body dynamic.
    if (CPhysicsFixture* def = FixtureArg(args, 0)) def->kinematic = true;
}

void F_PhysicsFixtureSetAwake(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsFixture* def = FixtureArg(args, 0)) def->awake = Arg_GetBool(args, 1);
}

namespace {

// A fixture setting that reaches Box2D: finite, and at least 0 where Box2D asserts it.
template <float CPhysicsFixture::*Field, bool NonNegative>
void SetFixtureNumber(const RValue* args)
{
    CPhysicsFixture* def = FixtureArg(args, 0);
    float v = 0;
    if (!def || !PhysArg_Float(args, 1, &v)) return;
    // A negative number is raised to 0 without an error, so a friction of -0.5 is stored as 0. The
    // template flag decides which fields get this.
    if (NonNegative && v < 0) v = 0;
    def->*Field = v;
}

} // namespace

// Negative densities are kept: binding reads 0 or less as not dynamic and passes 0 to Box2D in
// their place.
void F_PhysicsFixtureSetDensity(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    SetFixtureNumber<&CPhysicsFixture::density, false>(args);
}

void F_PhysicsFixtureSetRestitution(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    SetFixtureNumber<&CPhysicsFixture::restitution, false>(args);
}

void F_PhysicsFixtureSetFriction(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    SetFixtureNumber<&CPhysicsFixture::friction, true>(args);
}

void F_PhysicsFixtureSetLinearDamping(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Box2D asserts dampings of at least 0.
    SetFixtureNumber<&CPhysicsFixture::linearDamping, true>(args);
}

void F_PhysicsFixtureSetAngularDamping(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    SetFixtureNumber<&CPhysicsFixture::angularDamping, true>(args);
}

void F_PhysicsFixtureSetCollisionGroup(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The group is cut to 16 bits, the width of Box2D's group index, so 70000 wraps to 4464.
    if (CPhysicsFixture* def = FixtureArg(args, 0)) def->groupIndex = static_cast<int16_t>(Arg_GetInt32(args, 1));
}

void F_PhysicsFixtureSetSensor(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsFixture* def = FixtureArg(args, 0)) def->sensor = Arg_GetBool(args, 1);
}

// A world is needed because the radius is stored in metres at the scale of the current room. A
// definition bound later in a room of another scale keeps its metres: radius 16 at scale 0.1 is
// 1.6, which is 32 pixels at scale 0.05.
void F_PhysicsFixtureSetCircleShape(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPhysicsFixture* def = FixtureArg(args, 0);
    CPhysicsWorld* world = def ? PhysArg_World() : nullptr;
    float r = 0;
    if (world && PhysArg_Float(args, 1, &r)) def->SetCircleShape(r * world->scale, PhysArg_Builtin());
}

void F_PhysicsFixtureSetBoxShape(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPhysicsFixture* def = FixtureArg(args, 0);
    CPhysicsWorld* world = def ? PhysArg_World() : nullptr;
    float w = 0, h = 0;
    if (world && PhysArg_Float(args, 1, &w) && PhysArg_Float(args, 2, &h))
        def->SetBoxShape(w * world->scale, h * world->scale, PhysArg_Builtin());
}

void F_PhysicsFixtureSetEdgeShape(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPhysicsFixture* def = FixtureArg(args, 0);
    CPhysicsWorld* world = def ? PhysArg_World() : nullptr;
    float v[4];
    // With no world the loop does not run and v stays unset, so world is tested again before v is
    // read. All four numbers are checked before the definition changes.
    for (int i = 0; world && i < 4; ++i)
        if (!PhysArg_Float(args, i + 1, &v[i])) return;
    if (world) {
        const float s = world->scale;
        def->SetEdgeShape(v[0] * s, v[1] * s, v[2] * s, v[3] * s, PhysArg_Builtin());
    }
}

void F_PhysicsFixtureSetPolygonShape(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsFixture* def = FixtureArg(args, 0)) def->SetPolygonShape();
}

void F_PhysicsFixtureSetChainShape(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsFixture* def = FixtureArg(args, 0)) def->SetChainShape(Arg_GetBool(args, 1));
}

void F_PhysicsFixtureAddPoint(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPhysicsFixture* def = FixtureArg(args, 0);
    CPhysicsWorld* world = def ? PhysArg_World() : nullptr;
    float x = 0, y = 0;
    if (!world || !PhysArg_Float(args, 1, &x) || !PhysArg_Float(args, 2, &y)) return;
    // The point goes in as metres at the current room's scale, like the other shapes, so points
    // added under two different scales would not fit together.
    if (def->AddPoint(x * world->scale, y * world->scale) == CPhysicsFixture::Added::Refused)
        Runtime_ReportError("The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 "
                            "points");
}

namespace {

void Bind(RValue& result, CInstance* self, CInstance* other, const RValue* args, float xOffset, float yOffset)
{
    // Set first, so that a missing definition or world and a target that matches nothing all give
    // -1.
    RValue_AssignReal(&result, -1);
    CPhysicsFixture* def = FixtureArg(args, 0);
    if (!def) return;
    CPhysicsWorld* world = Physics_CurrentWorld();
    if (!world) {
        Runtime_ReportError("Cannot bind a fixture if no physics world exists for the current room");
        return;
    }
    int32_t last = -1;
    ForEachTarget(Arg_GetInt32(args, 1), self, other, [&](CInstance* inst) {
        // Each target is bound on its own, and the last one decides the result: ids 0, 0 and then
        // a failed binding give -1. The final false makes the offset move the shape instead of the
        // body.
        last = PhysicsBody_BindFixture(world, *def, inst, xOffset, yOffset, false);
        RValue_AssignReal(&result, last);
        return true;
    });
}

} // namespace

void F_PhysicsFixtureBind(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    Bind(result, self, other, args, 0, 0);
}

void F_PhysicsFixtureBindExt(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    float x = 0, y = 0;
    RValue_AssignReal(&result, -1);
    if (PhysArg_Float(args, 2, &x) && PhysArg_Float(args, 3, &y)) Bind(result, self, other, args, x, y);
}

// ---- bodies ------------------------------------------------------------------------------------------

namespace {

// Self's body and the world for the force builtins, then four checked numbers.
bool BodyAndFour(CInstance* self, const RValue* args, CPhysicsObject** po, CPhysicsWorld** world, float v[4])
{
    *po = PhysArg_Self(self);
    if (!*po) return false;
    *world = PhysArg_World();
    if (!*world) return false;
    for (int i = 0; i < 4; ++i)
        if (!PhysArg_Float(args, i, &v[i])) return false;
    // A number may pass raw and fail once scaled: at scale 1000, 1e13 becomes 1e16 and is refused.
    // The force builtins pass a point here, which is scaled before use.
    return PhysArg_Check(v[0] * (*world)->scale) && PhysArg_Check(v[1] * (*world)->scale);
}

void Force(CInstance* self, const RValue* args, bool impulse, bool local)
{
    CPhysicsObject* po = nullptr;
    CPhysicsWorld* world = nullptr;
    float v[4];
    if (!BodyAndFour(self, args, &po, &world, v)) return;
    // The point is in pixels and gets scaled; the force or impulse vector goes to Box2D in its own
    // units.
    PhysicsBody_ApplyForce(po, v[0] * world->scale, v[1] * world->scale, v[2], v[3], impulse, local);
}

} // namespace

// These four differ only in two flags: the first picks impulse over force, the second reads point
// and vector in the body's own frame.
void F_PhysicsApplyForce(RValue&, CInstance* self, CInstance*, int, RValue* args) { Force(self, args, false, false); }
void F_PhysicsApplyImpulse(RValue&, CInstance* self, CInstance*, int, RValue* args) { Force(self, args, true, false); }
void F_PhysicsApplyLocalForce(RValue&, CInstance* self, CInstance*, int, RValue* args) { Force(self, args, false, true); }
void F_PhysicsApplyLocalImpulse(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    Force(self, args, true, true);
}

void F_PhysicsApplyTorque(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    CPhysicsObject* po = PhysArg_Self(self);
    float t = 0;
    if (po && PhysArg_Float(args, 0, &t)) PhysicsBody_ApplyTorque(po, t);
}

void F_PhysicsApplyAngularImpulse(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    CPhysicsObject* po = PhysArg_Self(self);
    float i = 0;
    if (po && PhysArg_World() && PhysArg_Float(args, 0, &i)) PhysicsBody_ApplyAngularImpulse(po, i);
}

void F_PhysicsMassProperties(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    CPhysicsObject* po = nullptr;
    CPhysicsWorld* world = nullptr;
    float v[4];
    if (!BodyAndFour(self, args, &po, &world, v)) return;
    // Only the centre is in pixels; mass and inertia are passed as given, with the inertia taken
    // about the body's origin in Box2D's units.
    PhysicsBody_SetMassData(po, v[0], v[1] * world->scale, v[2] * world->scale, v[3]);
}

namespace {

template <float (b2Fixture::*Get)() const>
void FixtureValue(RValue& result, CInstance* self, const RValue* args)
{
    // An id the body does not have leaves this 0 and reports nothing, so a script cannot tell it
    // from a fixture whose value is 0.
    RValue_AssignReal(&result, 0);
    CPhysicsObject* po = PhysArg_Self(self);
    if (!po) return;
    if (const b2Fixture* f = po->FindFixture(Arg_GetInt32(args, 0))) RValue_AssignReal(&result, (f->*Get)());
}

} // namespace

void F_PhysicsGetDensity(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    FixtureValue<&b2Fixture::GetDensity>(result, self, args);
}
void F_PhysicsGetFriction(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    FixtureValue<&b2Fixture::GetFriction>(result, self, args);
}
void F_PhysicsGetRestitution(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    FixtureValue<&b2Fixture::GetRestitution>(result, self, args);
}

namespace {

// physics_set_*: self's fixture by id takes the value (0 as the result).
b2Fixture* SetTarget(RValue& result, CInstance* self, const RValue* args, float* value)
{
    RValue_AssignReal(&result, 0);
    CPhysicsObject* po = PhysArg_Self(self);
    if (!po || !PhysArg_Float(args, 1, value)) return nullptr;
    return po->FindFixture(Arg_GetInt32(args, 0));
}

} // namespace

void F_PhysicsSetDensity(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    float v = 0;
    b2Fixture* f = SetTarget(result, self, args, &v);
    // The mass may not change while the world steps, so the call is dropped then, with no error.
    if (!f || f->GetBody()->GetWorld()->IsLocked()) return;
    // Box2D asserts a density of at least 0.
    f->SetDensity(v > 0 ? v : 0.0f);
    // SetDensity alone leaves the mass as it was. This works it out from the fixtures again and so
    // also discards numbers set by F_PhysicsMassProperties.
    f->GetBody()->ResetMassData();
}

void F_PhysicsSetFriction(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    float v = 0;
    if (b2Fixture* f = SetTarget(result, self, args, &v)) f->SetFriction(v > 0 ? v : 0.0f);
}

void F_PhysicsSetRestitution(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    float v = 0;
    if (b2Fixture* f = SetTarget(result, self, args, &v)) f->SetRestitution(v);
}

void F_PhysicsRemoveFixture(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    RValue_AssignReal(&result, -1);
    CPhysicsWorld* world = Physics_CurrentWorld();
    if (!world) {
        Runtime_ReportError("Cannot bind a fixture if no physics world exists for the current room");
        return;
    }
    const int32_t id = Arg_GetInt32(args, 1);
    ForEachTarget(Arg_GetInt32(args, 0), self, other, [&](CInstance* inst) {
        // 1 or 0 tells whether the last target with a body lost its fixture; the -1 from the start
        // remains when no target has a body.
        if (CPhysicsObject* po = Physics_ObjectOf(inst)) RValue_AssignReal(&result, world->RemoveFixture(po, id) ? 1 : 0);
        return true;
    });
}

// ---- geometric queries -------------------------------------------------------------------------------

void F_PhysicsTestOverlap(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    RValue_AssignReal(&result, 0);
    CPhysicsObject* po = PhysArg_Self(self);
    if (!po) return;
    int32_t target = Arg_GetInt32(args, 3);
    if (target == -1) target = self->id;
    CPhysicsWorld* world = PhysArg_World();
    float x = 0, y = 0, angle = 0;
    if (!world || !PhysArg_Float(args, 0, &x) || !PhysArg_Float(args, 1, &y) || !PhysArg_Float(args, 2, &angle))
        return;
    // Self's shapes are tested as if the body stood here, while the body itself stays where it is.
    // The angle is in the body's own sense, without the negation image_angle gets: 90 gives about
    // 1.571.
    const b2Transform t(b2Vec2(x * world->scale, y * world->scale), b2Rot(angle * kPhysicsPi / 180.0f));
    if (!t.p.IsValid()) return;
    ForEachTarget(target, self, other, [&](CInstance* inst) {
        // Nothing leaves self out, so a target that covers self also tests the moved shapes
        // against self's body in its present place.
        const CPhysicsObject* them = Physics_ObjectOf(inst);
        if (!them) return true;
        for (const b2Fixture* a = po->body->GetFixtureList(); a; a = a->GetNext())
            for (const b2Fixture* b = them->body->GetFixtureList(); b; b = b->GetNext())
                if (b2TestOverlap(a->GetShape(), 0, b->GetShape(), 0, t, them->body->GetTransform())) {
                    RValue_AssignReal(&result, 1);
                    return false;
                }
        return true;
    });
}

namespace {

// The nearest hit on one instance. fraction runs from 0 at the ray's start to 1 at its end, and
// beyond when the caller allows a larger maximum.
struct RayHit {
    float fraction;
    b2Vec2 normal;
    int32_t instance;
};

bool RayCastInstance(const CPhysicsObject& po, const b2RayCastInput& in, RayHit* hit)
{
    bool found = false;
    for (const b2Fixture* f = po.body->GetFixtureList(); f; f = f->GetNext()) {
        const int32_t children = f->GetShape()->GetChildCount();
        // A chain has one child per segment; the other shapes have one child.
        for (int32_t c = 0; c < children; ++c) {
            b2RayCastOutput out;
            if (!f->GetShape()->RayCast(&out, in, po.body->GetTransform(), c)) continue;
            // found has to be tested first: the caller starts hit->fraction at 0, so no hit could
            // be smaller.
            if (!found || out.fraction < hit->fraction) {
                found = true;
                hit->fraction = out.fraction;
                hit->normal = out.normal;
            }
        }
    }
    return found;
}

void AppendHit(RValue& result, CInstance* self, const RayHit& h, double x1, double y1, double x2, double y2)
{
    RValue entry;
    entry.flags = 0;
    RValue_NewStruct(&entry);
    InitStructObject(entry.obj);
    entry.obj->AddReal("normalX", h.normal.x);
    entry.obj->AddReal("normalY", h.normal.y);
    // Worked out from the ray's ends in pixels, which avoids converting back from metres: from 0
    // to 200 a fraction of 0.25 gives 50.
    entry.obj->AddReal("hitpointX", x1 + (x2 - x1) * h.fraction);
    entry.obj->AddReal("hitpointY", y1 + (y2 - y1) * h.fraction);
    entry.obj->AddReal("fraction", h.fraction);
    entry.obj->AddReal("instance", h.instance);
    const int32_t index = RValue_Kind(&result) == RV_ARRAY && result.arr ? result.arr->length : 0;
    Array_SetElement(&result, &entry, self, index);
    RValue_FreeIfRef(&entry);
}

} // namespace

// Casts from (x1, y1) to (x2, y2) against the fixtures of the targets. Without the all flag only
// the nearest hit is returned, still inside an array; with no hit at all no array is made and
// result stays as it came in.
void F_PhysicsRaycast(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    CPhysicsWorld* world = PhysArg_World(true);
    if (!world) return;
    if (argc < 5) {
        Runtime_ReportError("physics_raycast() :: must have at least 5 parameters");
        return;
    }
    const double x1 = Arg_GetReal(args, 0), y1 = Arg_GetReal(args, 1);
    const double x2 = Arg_GetReal(args, 2), y2 = Arg_GetReal(args, 3);
    // An undefined argument counts as left out, so a script can give a maximum fraction and skip
    // the flag before it.
    const bool all = argc >= 6 && RValue_Kind(&args[5]) != RV_UNDEFINED && Arg_GetBool(args, 5);
    const double maxFraction = argc >= 7 && RValue_Kind(&args[6]) != RV_UNDEFINED ? Arg_GetReal(args, 6) : 1.0;
    const float s = world->scale;
    b2RayCastInput in;
    in.p1 = b2Vec2(static_cast<float>(x1 * s), static_cast<float>(y1 * s));
    in.p2 = b2Vec2(static_cast<float>(x2 * s), static_cast<float>(y2 * s));
    // Limits how far hits count, in ray lengths: 0.5 stops halfway and 2 reaches one length past
    // the end.
    in.maxFraction = static_cast<float>(maxFraction);
    // Checked after scaling, since these are the numbers Box2D gets; a refusal ends the builtin
    // before any target is looked at.
    for (float v : {in.p1.x, in.p1.y, in.p2.x, in.p2.y, in.maxFraction})
        if (!PhysArg_Check(v)) return;
    // The huge fraction lets the first hit win whatever its value.
    RayHit best{FLT_MAX, b2Vec2(0, 0), -1};
    bool any = false;
    auto visit = [&](int32_t target) {
        InstanceIterator it;
        InstanceIterator::Init(&it, target, self, other, false);
        while (CInstance* inst = InstanceIterator::Current(&it)) {
            InstanceIterator::Next(&it);
            if (inst->OBJECT_KIND != OBJKIND_INSTANCE) return;
            if ((inst->instanceFlags & INSTANCE_FLAG_DESTROYED) && (inst->instanceFlags & INSTANCE_FLAG_ROLLBACK_DESTROY))
                return;
            const CPhysicsObject* po = Physics_ObjectOf(inst);
            RayHit hit{0, b2Vec2(0, 0), inst->id};
            if (!po || !RayCastInstance(*po, in, &hit)) continue;
            // Hits are added in the order the instances are visited, not by distance. Without the
            // all flag, the strict comparison keeps the earlier instance when two fractions are
            // equal.
            if (all) AppendHit(result, self, hit, x1, y1, x2, y2);
            else if (hit.fraction < best.fraction) {
                best = hit;
                any = true;
            }
        }
    };
    if (RValue_Kind(&args[4]) == RV_ARRAY && args[4].arr) {
        // The targets are read first: appending hits never touches the argument.
        const ArrayRecord* targets = args[4].arr;
        // The targets are not compared with each other, so with the all flag an instance covered
        // by two of them appears twice.
        for (int32_t i = 0; i < targets->length; ++i) visit(RValue_AsInt32(&targets->items[i]));
    } else {
        visit(Arg_GetInt32(args, 4));
    }
    if (!all && any) AppendHit(result, self, best, x1, y1, x2, y2);
}

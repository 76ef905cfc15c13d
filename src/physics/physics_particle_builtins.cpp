// The particle builtins over the world's particle layer: single particles,
// groups built between begin and end, deletion by index, region and group,
// flags, the buffer export, drawing and the layer's parameters.
#include <box2d/box2d.h>

#include <cmath>

#include "builtins/ds_list.h"
#include "builtins/ds_registry.h"
#include "core/arg.h"
#include "core/error.h"
#include "core/ibuffer.h"
#include "core/maths.h"
#include "core/value.h"
#include "files/buffer_table.h"
#include "physics/physics_args.h"
#include "physics/physics_builtins.h"
#include "physics/physics_fixture.h"
#include "physics/physics_world.h"
#include "world/drawing_service.h"
#include "world/sprites.h"

namespace {

// The world's particles; null after "<name>() The current room does not have a physics world representation".
PhysicsParticles* Layer(const char* name, CPhysicsWorld** world = nullptr)
{
    CPhysicsWorld* w = Physics_CurrentWorld();
    if (!w) {
        Runtime_ReportError("%s() The current room does not have a physics world representation", name);
        return nullptr;
    }
    // Written only on success, so a caller must test the returned pointer before it uses its
    // world.
    if (world) *world = w;
    return &w->particles;
}

// Splits a colour with red in the lowest byte, then green, then blue. Alpha is scaled by 255,
// truncated and cut to its low byte, so it wraps and is not clamped: 0.5 gives 127, 1 gives 255
// and 2 gives 510 & 0xFF = 254.
PhysicsParticleColour ColourOf(int32_t colour, float alpha)
{
    const float a = std::isfinite(alpha) ? alpha * 255.0f : 0.0f;
    // A float outside the range of int32_t has no defined conversion, so it is tested before the
    // cast. The upper bound is 2 to the 31st itself, which no longer fits, hence the strict
    // comparison.
    const int32_t ab = a >= -2147483648.0f && a < 2147483648.0f ? static_cast<int32_t>(a) : 0;
    return {static_cast<uint8_t>(colour & 0xFF), static_cast<uint8_t>((colour >> 8) & 0xFF),
            static_cast<uint8_t>((colour >> 16) & 0xFF), static_cast<uint8_t>(ab & 0xFF)};
}

// Reads the listed arguments into out, packed in the order of the list and not by argument index,
// so out needs room for as many floats as the list is long. It stops at the first argument that is
// refused and leaves the rest of out unwritten; callers must then return without reading it.
bool FloatsOf(const RValue* args, std::initializer_list<int> which, float* out)
{
    int n = 0;
    for (int i : which)
        if (!PhysArg_Float(args, i, &out[n++])) return false;
    return true;
}

// The buffer an argument refers to. Null comes back after an error is reported, so callers only
// have to skip their work.
IBuffer* BufferArg(const RValue* args, int i)
{
    const int32_t index = Arg_GetRefChecked(args, i, REFKIND_BUFFER, nullptr, true);
    IBuffer* b = GetIBuffer(index);
    if (!b) Runtime_ReportError("Illegal Buffer Index");
    return b;
}

// Writes particles first..end-1 through the buffer's checked writes; the
// position is kept. A buffer that takes no more ends the export quietly, as
// any typed write past a fixed buffer's end does.
void Export(const CPhysicsWorld& world, IBuffer* buffer, uint32_t dataFlags, int32_t first, int32_t end)
{
    const PhysicsParticles& p = world.particles;
    // The range is half open. On an empty layer first = 0 already fails against a count of 0, and
    // first == end passes but writes nothing.
    if (first < 0 || first >= p.Count() || end < first || end > p.Count()) return;
    // A relative move by 0 yields the current position, which the last line goes back to whether
    // or not the writes succeeded.
    const int32_t start = buffer->Seek(1, 0);
    // Particles are held in world units, the script's units times the scale. With a scale of 0.1 a
    // particle created at x = 200 is held at 20 and exported as 200 again.
    const float inv = 1.0f / world.scale;
    // Each value travels as a double, which holds every 32-bit integer exactly, so flags and
    // packed colours lose no bits on the way.
    auto write = [&](int32_t type, double value) {
        RValue v;
        RValue_InitReal(&v, value);
        return buffer->Write(type, &v) == BUFFER_OK;
    };
    // Once a write fails, ok skips the remaining fields and ends the loop, so the last record in a
    // full buffer may be incomplete.
    bool ok = true;
    for (int32_t i = first; i < end && ok; ++i) {
        const b2Vec2 pos = p.Position(i), vel = p.Velocity(i);
        const PhysicsParticleColour c = p.Colour(i);
        // The order of the fields is fixed and each mask bit adds its own, so the record size
        // depends on dataFlags. A mask of 0x12 gives x, y and the user value for each particle.
        // Readers of the buffer rely on this order.
        if (ok && (dataFlags & 0x1)) ok = write(5, p.Flags(i));
        if (ok && (dataFlags & 0x2)) ok = write(8, pos.x * inv) && write(8, pos.y * inv);
        if (ok && (dataFlags & 0x4)) ok = write(8, vel.x * inv) && write(8, vel.y * inv);
        // Packed with alpha on top and blue at the bottom, the other way round from the colour
        // that ColourOf takes: 0x030201 with alpha 1 comes out as 0xFF010203. The casts come
        // before the shifts because a byte promotes to a signed int, which an alpha of 128 or more
        // shifted by 24 would overflow.
        if (ok && (dataFlags & 0x8))
            ok = write(5, static_cast<uint32_t>(c.a) << 24 | static_cast<uint32_t>(c.r) << 16 |
                              static_cast<uint32_t>(c.g) << 8 | c.b);
        if (ok && (dataFlags & 0x10)) ok = write(6, static_cast<int32_t>(p.User(i)));
    }
    buffer->Seek(0, start);
}

// A particle matches the drawing's type mask and category.
bool Matches(const PhysicsParticles& p, int32_t i, uint32_t typeMask, int32_t category)
{
    // A particle without flags has no bit to test and so passes any mask, even 0. Otherwise one
    // shared bit is enough: flags 0x4 pass a mask of 0x6 but not 0x2. Category 0 stands for all
    // categories.
    const uint32_t f = p.Flags(i);
    return (f == 0 || (f & typeMask) != 0) && (category == 0 || static_cast<int32_t>(p.User(i)) == category);
}

// Draws one quad per matching particle. Both forms read arguments 0 to 3; the extended one adds
// two scales, an angle in degrees, a colour and an alpha from 4 to 8, which replace the particle's
// own colour and alpha.
void Draw(const RValue* args, bool ext)
{
    CPhysicsWorld* world = nullptr;
    const PhysicsParticles* p = Layer("physics_particles_draw", &world);
    if (!p) return;
    const uint32_t typeMask = Arg_GetUint32(args, 0);
    const int32_t category = Arg_GetInt32(args, 1);
    const int32_t sprite = Arg_GetRefChecked(args, 2, REFKIND_SPRITE, &Sprite_Exists, false);
    const int32_t sub = Arg_GetInt32(args, 3);
    const CSprite* s = Sprite_FromIndex(sprite);
    // Leaves before the wrap below, which therefore gets a frame count of at least 1.
    if (!s || s->frameCount <= 0) return;
    const int32_t frame = Maths_WrapFrame(sub, s->frameCount);
    float xs = 1, ys = 1, angle = 0, alpha = 1;
    int32_t colour = 0xFFFFFF;
    if (ext) {
        float v[4];
        // Argument 7 is left out of the list because the colour is read as an integer: a float has
        // 24 bits of precision and could round a larger value.
        if (!FloatsOf(args, {4, 5, 6, 8}, v)) return;
        xs = v[0];
        ys = v[1];
        angle = v[2] * kPhysicsPi / 180.0f;
        alpha = v[3];
        colour = Arg_GetInt32(args, 7);
    }
    // Quads through the renderer: the frame's page entry about the sprite's
    // origin; a frame without a page draws nothing.
    const DrawingService& drawing = DrawingService_Get();
    const float inv = 1.0f / world->scale;
    for (int32_t i = 0; i < p->Count(); ++i) {
        if (!Matches(*p, i, typeMask, category)) continue;
        // Back from world units to the units the sprite is drawn in.
        const b2Vec2 at = inv * p->Position(i);
        bool drawn;
        if (ext) {
            drawn = drawing.spriteFrameQuad(sprite, frame, at.x, at.y, xs, ys, angle, static_cast<uint32_t>(colour), alpha);
        } else {
            // The particle's alpha byte as the quad's alpha (x 255 and truncated gives the byte back).
            const PhysicsParticleColour pc = p->Colour(i);
            // The added half keeps the byte from slipping down by one through rounding: 128
            // becomes 128.5 / 255, and times 255 that is about 128.5, which truncates to 128. The
            // colour is put back together with red lowest, as ColourOf took it apart.
            drawn = drawing.spriteFrameQuad(sprite, frame, at.x, at.y, 1, 1, 0, pc.r | pc.g << 8 | pc.b << 16,
                                            (static_cast<float>(pc.a) + 0.5f) / 255.0f);
        }
        // Every particle uses the same sprite and frame, so after one refused quad the rest are
        // not tried.
        if (!drawn) return;
    }
}

// Shared body of the group getters. The result tells three cases apart: -1 without a world, 0 for
// a slot that holds no group, else what f returns. As f runs only after GroupAt has accepted the
// slot, the lambdas below may dereference GroupAt(s) without testing it again.
template <typename F>
void GroupQuery(RValue& result, const RValue* args, const char* name, F&& f)
{
    RValue_AssignReal(&result, -1);
    CPhysicsWorld* world = nullptr;
    if (!Layer(name, &world)) return;
    const int32_t slot = Arg_GetInt32(args, 0);
    RValue_AssignReal(&result, world->particles.GroupAt(slot) ? f(*world, slot) : 0.0);
}

} // namespace

// Arguments are flags, x, y, two velocity components, colour, alpha and the user value that serves
// as category. The result stays -1 when there is no world or a number is refused; otherwise it is
// the index from Create.
void F_PhysicsParticleCreate(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_AssignReal(&result, -1);
    CPhysicsWorld* world = nullptr;
    PhysicsParticles* p = Layer("physics_particle_create", &world);
    float v[5];
    // The list jumps from 4 to 6 because 5 is the colour, so v[4] is the alpha.
    if (!p || !FloatsOf(args, {1, 2, 3, 4, 6}, v)) return;
    const float s = world->scale;
    const int32_t index = p->Create(Arg_GetUint32(args, 0), b2Vec2(v[0] * s, v[1] * s), b2Vec2(v[2] * s, v[3] * s),
                                    ColourOf(Arg_GetInt32(args, 5), v[4]), Arg_GetInt32(args, 7));
    RValue_AssignReal(&result, index);
}

void F_PhysicsParticleDelete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (PhysicsParticles* p = Layer("physics_particle_delete")) p->MarkZombie(Arg_GetInt32(args, 0));
}

void F_PhysicsParticleDeleteRegionCircle(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPhysicsWorld* world = nullptr;
    PhysicsParticles* p = Layer("physics_particle_delete_region_circle", &world);
    float v[3];
    if (!p || !FloatsOf(args, {0, 1, 2}, v)) return;
    b2CircleShape circle;
    // A negative radius counts as its absolute value: at a scale of 0.1, -50 gives a circle of
    // radius 5. The box below treats negative sizes differently.
    circle.m_radius = std::fabs(v[2] * world->scale);
    // The shape lies around its own origin and the transform carries it to the region's centre.
    p->MarkInShape(circle, b2Transform(b2Vec2(v[0] * world->scale, v[1] * world->scale), b2Rot(0)));
}

void F_PhysicsParticleDeleteRegionBox(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPhysicsWorld* world = nullptr;
    PhysicsParticles* p = Layer("physics_particle_delete_region_box", &world);
    float v[4];
    if (!p || !FloatsOf(args, {0, 1, 2, 3}, v)) return;
    // A negative half extent gives a box that holds nothing.
    if (v[2] < 0 || v[3] < 0) return;
    b2PolygonShape box;
    // SetAsBox takes half extents, so a value of 10 covers 20 units across, centred on the given
    // point.
    box.SetAsBox(v[2] * world->scale, v[3] * world->scale);
    p->MarkInShape(box, b2Transform(b2Vec2(v[0] * world->scale, v[1] * world->scale), b2Rot(0)));
}

void F_PhysicsParticleDeleteRegionPoly(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPhysicsWorld* world = nullptr;
    PhysicsParticles* p = Layer("physics_particle_delete_region_poly", &world);
    if (!p) return;
    b2Vec2 points[b2_maxPolygonVertices];
    int32_t n = 0;
    {
        // The list is read only inside this block. The points are copied out, so the hull test and
        // the marking run after the lock's scope has ended.
        DsLock lock;
        const CDS_List* list = DS_GetList(Arg_GetInt32(args, 0));
        // A missing or empty list ends the call quietly; only a list with too few or flat points
        // reaches the error below.
        if (!list || list->Size() == 0) return;
        // Values are taken as x, y pairs. A last value without a partner is dropped, so 7 values
        // give 3 points, and pairs beyond Box2D's vertex limit are ignored.
        for (int32_t i = 0; i + 1 < list->Size() && n < b2_maxPolygonVertices; i += 2)
            points[n++] = b2Vec2(static_cast<float>(RValue_AsReal(list->GetItem(i)) * world->scale),
                                 static_cast<float>(RValue_AsReal(list->GetItem(i + 1)) * world->scale));
    }
    // Must come before Set, which expects at least 3 points that enclose an area.
    if (!PhysicsFixture_HullIsSound(points, n)) {
        Runtime_ReportError("physics_particle_delete_region_poly: the region needs at least 3 points enclosing an area");
        return;
    }
    b2PolygonShape poly;
    // Set builds the convex hull of the points, so the region that gets marked is convex.
    poly.Set(points, n);
    // The points are already in world coordinates, so the transform is the identity, unlike for
    // the circle and the box.
    p->MarkInShape(poly, b2Transform(b2Vec2(0, 0), b2Rot(0)));
}

void F_PhysicsParticleSetFlags(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (PhysicsParticles* p = Layer("physics_particle_set_flags")) p->SetFlags(Arg_GetInt32(args, 0), Arg_GetUint32(args, 1));
}

void F_PhysicsParticleSetCategoryFlags(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (PhysicsParticles* p = Layer("physics_particle_set_category_flags"))
        p->SetCategoryFlags(Arg_GetInt32(args, 0), Arg_GetUint32(args, 1));
}

void F_PhysicsParticleDraw(RValue&, CInstance*, CInstance*, int, RValue* args) { Draw(args, false); }
void F_PhysicsParticleDrawExt(RValue&, CInstance*, CInstance*, int, RValue* args) { Draw(args, true); }

void F_PhysicsParticleCount(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Set before the lookup, so -1 means no world while an empty layer answers 0.
    RValue_AssignReal(&result, -1);
    if (PhysicsParticles* p = Layer("physics_particle_count")) RValue_AssignReal(&result, p->Count());
}

void F_PhysicsParticleGetData(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // This value stays in place after a successful export too: the data goes out through the
    // buffer, not through the result.
    RValue_AssignReal(&result, -1);
    CPhysicsWorld* world = nullptr;
    if (!Layer("physics_particle_data", &world)) return;
    if (IBuffer* b = BufferArg(args, 0)) Export(*world, b, Arg_GetUint32(args, 1), 0, world->particles.Count());
}

void F_PhysicsParticleGetDataParticle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_AssignReal(&result, -1);
    CPhysicsWorld* world = nullptr;
    if (!Layer("physics_particle_get_data_particle", &world)) return;
    const int32_t index = Arg_GetInt32(args, 0);
    // One particle is the range index to index + 1. A negative index or one past the last particle
    // fails Export's range test, so nothing is written and no error is raised.
    if (IBuffer* b = BufferArg(args, 1)) Export(*world, b, Arg_GetUint32(args, 2), index, index + 1);
}

// Starts a group by filling the world's pending definition, which the shape calls extend and the
// end call turns into a group. Shape, radius, extents and points are not touched here, so a shape
// chosen earlier stays until a shape call replaces it.
void F_PhysicsParticleGroupBegin(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPhysicsWorld* world = nullptr;
    PhysicsParticles* p = Layer("physics_particle_group_begin", &world);
    float v[8]; // x, y, angle, vx, vy, angular velocity, alpha, strength
    // All the floats are read before pending changes, so a refused number leaves the previous
    // definition whole. Arguments 8 and 11 are read as integers further down.
    if (!p || !FloatsOf(args, {2, 3, 4, 5, 6, 7, 9, 10}, v)) return;
    const float s = world->scale;
    PhysicsParticleGroupDef& d = p->pending;
    d.flags = Arg_GetUint32(args, 0);
    d.groupFlags = Arg_GetUint32(args, 1);
    d.position = b2Vec2(v[0] * s, v[1] * s);
    // Degrees to radians with the sign turned: 90 becomes about -1.571. The angular velocity below
    // is converted without the change of sign.
    d.angle = -v[2] * kPhysicsPi / 180.0f;
    d.linearVelocity = b2Vec2(v[3] * s, v[4] * s);
    d.angularVelocity = v[5] * kPhysicsPi / 180.0f;
    d.colour = ColourOf(Arg_GetInt32(args, 8), v[6]);
    d.strength = v[7];
    d.userData = Arg_GetInt32(args, 11);
}

void F_PhysicsParticleGroupCircle(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPhysicsWorld* world = nullptr;
    PhysicsParticles* p = Layer("physics_particle_group_circle", &world);
    float r = 0;
    if (!p || !PhysArg_Float(args, 0, &r)) return;
    // Only the shape and its size change; the position, velocity and colour from the begin call
    // remain.
    p->pending.shape = PhysicsParticleGroupDef::Shape::Circle;
    p->pending.radius = std::fabs(r * world->scale);
}

void F_PhysicsParticleGroupBox(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPhysicsWorld* world = nullptr;
    PhysicsParticles* p = Layer("physics_particle_group_box", &world);
    float v[2];
    if (!p || !FloatsOf(args, {0, 1}, v)) return;
    // A half extent of exactly 0 becomes 1 before scaling, so the box keeps an area: 0 and 20 at a
    // scale of 0.1 give 0.1 and 2.
    for (float& e : v)
        if (e == 0) e = 1;
    p->pending.shape = PhysicsParticleGroupDef::Shape::Box;
    p->pending.halfExtents = b2Vec2(v[0] * world->scale, v[1] * world->scale);
}

// Must come before the points are added: it selects the shape that the add call checks for, and it
// drops points left from an earlier polygon.
void F_PhysicsParticleGroupPolygon(RValue&, CInstance*, CInstance*, int, RValue*)
{
    if (PhysicsParticles* p = Layer("physics_particle_group_polygon")) {
        p->pending.shape = PhysicsParticleGroupDef::Shape::Polygon;
        p->pending.points.clear();
    }
}

void F_PhysicsParticleGroupAddPoint(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPhysicsWorld* world = nullptr;
    PhysicsParticles* p = Layer("physics_particle_group_add_point", &world);
    float v[2];
    if (!p || !FloatsOf(args, {0, 1}, v)) return;
    PhysicsParticleGroupDef& d = p->pending;
    // A point is ignored without an error when the pending shape is not a polygon or when 8 points
    // are already there; a ninth has no effect.
    if (d.shape == PhysicsParticleGroupDef::Shape::Polygon && d.points.size() < 8)
        d.points.push_back(b2Vec2(v[0] * world->scale, v[1] * world->scale));
}

// Builds the group from what the begin, shape and point calls left in pending. The result is what
// CreateGroup returns, or -1 without a world.
void F_PhysicsParticleGroupEnd(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_AssignReal(&result, -1);
    if (PhysicsParticles* p = Layer("physics_particle_group_end"))
        RValue_AssignReal(&result, p->CreateGroup(p->pending, "physics_particle_group_end"));
}

void F_PhysicsParticleGroupJoin(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (PhysicsParticles* p = Layer("physics_particle_group_join")) p->JoinGroups(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1));
}

void F_PhysicsParticleGroupDelete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (PhysicsParticles* p = Layer("physics_particle_group_delete")) p->DeleteGroup(Arg_GetInt32(args, 0));
}

void F_PhysicsParticleGroupCount(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    GroupQuery(result, args, "physics_particle_group_count",
               [](const CPhysicsWorld& w, int32_t s) { return double(w.particles.GroupCount(s)); });
}

void F_PhysicsParticleGroupGetData(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_AssignReal(&result, -1);
    CPhysicsWorld* world = nullptr;
    if (!Layer("physics_particle_group_get_data", &world)) return;
    const PhysicsParticles::Group* g = world->particles.GroupAt(Arg_GetInt32(args, 0));
    IBuffer* b = BufferArg(args, 1);
    // A group's particles lie in one run, first included and last not, which is the range Export
    // takes. Both arguments are looked up before this test, so a bad buffer is reported even if
    // the slot holds no group.
    if (g && b) Export(*world, b, Arg_GetUint32(args, 2), g->first, g->last);
}

void F_PhysicsParticleGroupGetMass(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    GroupQuery(result, args, "physics_particle_group_get_mass",
               [](const CPhysicsWorld& w, int32_t s) { return double(w.particles.GroupMass(s)); });
}

void F_PhysicsParticleGroupGetInertia(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Given in the world's own units, as the mass is; the centre, velocity and position getters
    // divide by the scale instead.
    GroupQuery(result, args, "physics_particle_group_get_inertia",
               [](const CPhysicsWorld& w, int32_t s) { return double(w.particles.GroupInertia(s)); });
}

void F_PhysicsParticleGroupGetCentreX(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Lengths go back to script units: at a scale of 0.1 a centre held at 25 is answered as 250.
    GroupQuery(result, args, "physics_particle_group_get_centre_x",
               [](const CPhysicsWorld& w, int32_t s) { return double(w.particles.GroupCentre(s).x / w.scale); });
}

void F_PhysicsParticleGroupGetCentreY(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    GroupQuery(result, args, "physics_particle_group_get_centre_y",
               [](const CPhysicsWorld& w, int32_t s) { return double(w.particles.GroupCentre(s).y / w.scale); });
}

void F_PhysicsParticleGroupGetVelX(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    GroupQuery(result, args, "physics_particle_group_get_vel_x",
               [](const CPhysicsWorld& w, int32_t s) { return double(w.particles.GroupVelocity(s).x / w.scale); });
}

void F_PhysicsParticleGroupGetVelY(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    GroupQuery(result, args, "physics_particle_group_get_vel_y",
               [](const CPhysicsWorld& w, int32_t s) { return double(w.particles.GroupVelocity(s).y / w.scale); });
}

void F_PhysicsParticleGroupGetAngVel(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Radians per second to degrees per second, so pi is answered as 180.
    GroupQuery(result, args, "physics_particle_group_get_ang_vel", [](const CPhysicsWorld& w, int32_t s) {
        return double(w.particles.GroupAngularVelocity(s) * 180.0f / kPhysicsPi);
    });
}

void F_PhysicsParticleGroupGetX(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The group's stored position, the origin of its rest shape, and not its centre. The solver
    // rewrites it for moving rigid groups as the fitted centre minus the turned rest centre, so
    // the two differ when the rest shape is not centred on its origin.
    GroupQuery(result, args, "physics_particle_group_get_x",
               [](const CPhysicsWorld& w, int32_t s) { return double(w.particles.GroupAt(s)->position.x / w.scale); });
}

void F_PhysicsParticleGroupGetY(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    GroupQuery(result, args, "physics_particle_group_get_y",
               [](const CPhysicsWorld& w, int32_t s) { return double(w.particles.GroupAt(s)->position.y / w.scale); });
}

void F_PhysicsParticleGroupGetAngle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The stored angle, which the solver updates along with the position for moving rigid groups.
    GroupQuery(result, args, "physics_particle_group_get_angle", [](const CPhysicsWorld& w, int32_t s) {
        return double(w.particles.GroupAt(s)->angle * 180.0f / kPhysicsPi);
    });
}

void F_PhysicsParticleSetGroupFlags(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The solver looks up the solid and rigid bits anew in each part of a step, so a change takes
    // effect without rebuilding the group.
    if (PhysicsParticles* p = Layer("physics_particle_set_group_flags"))
        p->SetGroupFlags(Arg_GetInt32(args, 0), Arg_GetUint32(args, 1));
}

void F_PhysicsParticleGetGroupFlags(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    GroupQuery(result, args, "physics_particle_get_group_flags",
               [](const CPhysicsWorld& w, int32_t s) { return double(w.particles.GroupAt(s)->groupFlags); });
}

namespace {

// The parameter builtins: getters answer the value (-1 without a world), setters take a checked number.
template <typename Get>
void Parameter(RValue& result, const char* name, Get&& get)
{
    RValue_AssignReal(&result, -1);
    CPhysicsWorld* world = nullptr;
    if (Layer(name, &world)) RValue_AssignReal(&result, get(*world));
}

// The world is looked up first. Without one the argument is not read, so the call raises one error
// and not two, and set runs only with a number that was accepted.
template <typename Set>
void SetParameter(const RValue* args, const char* name, Set&& set)
{
    CPhysicsWorld* world = nullptr;
    float v = 0;
    if (Layer(name, &world) && PhysArg_Float(args, 0, &v)) set(*world, v);
}

} // namespace

void F_PhysicsParticleGetMaxCount(RValue& r, CInstance*, CInstance*, int, RValue*)
{
    Parameter(r, "physics_particle_max_count", [](CPhysicsWorld& w) { return double(w.particles.maxCount); });
}
void F_PhysicsParticleGetRadius(RValue& r, CInstance*, CInstance*, int, RValue*)
{
    // Held in world units, hence the division; the setter multiplies by the same scale.
    Parameter(r, "physics_particle_radius", [](CPhysicsWorld& w) { return double(w.particles.radius / w.scale); });
}
void F_PhysicsParticleGetDensity(RValue& r, CInstance*, CInstance*, int, RValue*)
{
    Parameter(r, "physics_particle_density", [](CPhysicsWorld& w) { return double(w.particles.density); });
}
void F_PhysicsParticleGetDamping(RValue& r, CInstance*, CInstance*, int, RValue*)
{
    Parameter(r, "physics_particle_damping", [](CPhysicsWorld& w) { return double(w.particles.damping); });
}
void F_PhysicsParticleGetGravityScale(RValue& r, CInstance*, CInstance*, int, RValue*)
{
    // Gravity may be scaled by a negative number, so an answer of -1 can be a real setting as well
    // as the mark of a missing world.
    Parameter(r, "physics_particle_gravity_scale", [](CPhysicsWorld& w) { return double(w.particles.gravityScale); });
}

void F_PhysicsParticleSetMaxCount(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPhysicsWorld* world = nullptr;
    if (Layer("physics_particle_set_max_count", &world)) {
        const int32_t n = Arg_GetInt32(args, 0);
        // A negative count also becomes 0 and so lifts the limit instead of barring new particles.
        world->particles.maxCount = n > 0 ? n : 0; // 0: no limit
    }
}

void F_PhysicsParticleSetRadius(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    SetParameter(args, "physics_particle_set_radius", [](CPhysicsWorld& w, float v) {
        const float r = v * w.scale;
        // The scaled value is tested, not the argument, so a radius that shrinks to 0 or overflows
        // through the scale is refused and the old one stays. The solver divides by the diameter
        // and skips its step when the radius is not above 0.
        if (r > 0 && std::isfinite(r)) w.particles.radius = r;
        else Runtime_ReportError("physics_particle_set_radius: the radius must be above 0");
    });
}

void F_PhysicsParticleSetDensity(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Stored as given, without the world scale.
    SetParameter(args, "physics_particle_set_density", [](CPhysicsWorld& w, float v) { w.particles.density = v; });
}

void F_PhysicsParticleSetDamping(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // In each part of a step the solver multiplies velocities by 1 - dt * damping, not going below
    // 0: a damping of 3 over 0.01 s keeps 0.97 of the speed. Zero and negative values turn damping
    // off.
    SetParameter(args, "physics_particle_set_damping", [](CPhysicsWorld& w, float v) { w.particles.damping = v; });
}

void F_PhysicsParticleSetGravityScale(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Multiplies the world's gravity in the solver: 0 makes particles weightless and a negative
    // factor drives them against gravity.
    SetParameter(args, "physics_particle_set_gravity_scale",
                 [](CPhysicsWorld& w, float v) { w.particles.gravityScale = v; });
}

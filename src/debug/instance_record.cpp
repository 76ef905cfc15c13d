/*
 * Serialises one live instance into a debugger reply as a long run of values in one fixed order.
 * Debug_WriteInstance copies the plain fields from the instance, then adds path, sprite, physics
 * and timeline values, and ends with a counted list of the instance's variables. Where the path
 * state, sprite or physics body is absent, placeholder values go out in its stead, so every later
 * field keeps its position. Values that may refer to objects go through Debug_WriteValue together
 * with the session's handles.
 */
#include "debug/instance_record.h"

#include "core/builtin_variable.h"
#include "core/error.h"
#include "core/object.h"
#include "core/value.h"
#include "core/variable.h"
#include "debug/debug_session.h"
#include "debug/read_commands.h"
#include "world/instance.h"
#include "world/sprites.h"

namespace {

// Fields 57 to 74: the built-in variables of these names, whole numbers
// (flags) as u32, the rest as f32.
struct PhysicsField {
    const char* name;
    // Picks the wire type: true sends a u32, false an f32.
    bool whole;
};
// Row order is wire order, so moving, adding or removing a row shifts everything that follows it
// in the reply.
constexpr PhysicsField kPhysicsFields[] = {
    {"phy_active", true},       {"phy_fixed_rotation", true},   {"phy_angular_velocity", false},
    {"phy_linear_velocity_x", false}, {"phy_linear_velocity_y", false}, {"phy_speed_x", false},
    {"phy_speed_y", false},     {"phy_position_x", false},      {"phy_position_y", false},
    {"phy_rotation", false},    {"phy_bullet", true},           {"phy_com_x", false},
    {"phy_com_y", false},       {"phy_dynamic", true},          {"phy_kinematic", true},
    {"phy_inertia", false},     {"phy_mass", false},            {"phy_sleeping", true},
};

// Reduces a masked bit to 0 or 1, so the reply does not depend on where the bit sits: a set flag
// 0x10 gives 1, not 16.
uint32_t Flag(const CInstance* i, uint32_t flag) { return (i->instanceFlags & flag) ? 1 : 0; }

void F32s(DebugReply& out, std::initializer_list<float> values)
{
    for (float v : values) out.F32(v);
}

// Instance variables: slot ids below the threshold by id, the rest by name.
void Debug_WriteInstanceVariables(DebugSession& s, CInstance* inst, DebugReply& out)
{
    // The count goes before the entries but is known only after the walk, so its place is reserved
    // here and patched at the end.
    const size_t at = out.Placeholder();
    uint32_t n = 0;
    reinterpret_cast<VVObjectBase*>(inst)->ForEachMember([&](int32_t id, RValue* cell) {
        // Skipped before the count goes up, so the count matches the entries written.
        if (RValue_Kind(cell) == RV_UNSET) return;
        if (id < s.threshold) {
            out.S32(id);
        } else {
            // -1 announces that a name follows. With a threshold of 100, id 42 is sent as 42,
            // while id 100 is sent as -1 and then its name.
            out.S32(-1);
            out.String(Code_Variable_GetName(id));
        }
        Debug_WriteValue(out, *cell, &s.handles);
        ++n;
    });
    out.Patch(at, n);
}

// A body's fields as the built-in variables give them (errors suppressed; a
// variable without a value, or one that fails, is 0); all zero without a body.
void WritePhysics(CInstance* inst, DebugReply& out)
{
    for (const PhysicsField& f : kPhysicsFields) {
        double value = 0;
        const int32_t variable = inst->physicsObject ? Variable_BuiltIn_Find(f.name) : -1;
        if (variable >= 0) {
            RValue v;
            v.flags = 0;
            RValue_InitUndefined(&v);
            Debug_ReadQuietly([&] {
                // Both the result and the pending error are tested before the value is taken, so a
                // failed read leaves 0.
                if (!Variable_GetBuiltIn(inst, variable, ARRAY_INDEX_NONE, &v) || g_bErrorPending) return false;
                value = RValue_AsReal(&v);
                return true;
            });
            RValue_FreeIfRef(&v);
            // Only NaN differs from itself; converting it to an integer below would be undefined.
            if (value != value) value = 0;
        }
        // Goes through int64 because converting a negative double straight to an unsigned type is
        // undefined; -1 becomes 4294967295.
        if (f.whole) out.U32(static_cast<uint32_t>(static_cast<int64_t>(value)));
        else out.F32(static_cast<float>(value));
    }
}

} // namespace

void Debug_WriteInstance(DebugSession& s, CInstance* i, DebugReply& out)
{
    out.U32(static_cast<uint32_t>(i->id));
    out.U32(static_cast<uint32_t>(i->objectIndex));
    F32s(out, {i->x, i->y, i->direction, i->friction, i->gravity, i->gravity_direction, i->hspeed, i->vspeed,
               i->speed, i->xprevious, i->yprevious});
    out.U32(static_cast<uint32_t>(i->sprite_index));
    F32s(out, {i->image_alpha, i->image_angle});
    out.U32(i->image_blend);
    out.F32(i->image_index);
    out.U32(static_cast<uint32_t>(i->GetImageNumber()));
    F32s(out, {i->image_speed, i->image_xscale, i->image_yscale});
    for (int a = 0; a < 12; ++a) out.U32(static_cast<uint32_t>(i->alarm[a]));
    const CPathAndTimeline* p = i->path_state;
    // Both branches must write the same seven fields with the same types in the same order.
    if (p) {
        out.S32(p->path_index);
        F32s(out, {p->path_position, p->path_positionprevious});
        out.U32(static_cast<uint32_t>(p->path_endaction));
        out.F32(p->path_scale);
        F32s(out, {p->path_speed, p->path_orientation});
    } else {
        out.S32(-1);       // path_index
        F32s(out, {0, 0}); // path_position, path_positionprevious
        out.U32(0);        // path_endaction
        out.F32(1);        // path_scale
        F32s(out, {0, 0}); // path_speed, path_orientation
    }
    F32s(out, {i->xstart, i->ystart});
    out.U32(Flag(i, INSTANCE_FLAG_PERSISTENT));
    out.F32(i->depth);
    out.U32(Flag(i, INSTANCE_FLAG_VISIBLE));
    out.S32(i->mask_index);
    out.U32(Flag(i, INSTANCE_FLAG_SOLID));
    // The box is brought up to date first, or the four edges below would be stale.
    if (i->instanceFlags & INSTANCE_FLAG_BBOX_DIRTY) i->ComputeBoundingBox(true);
    F32s(out, {i->bbox_top, i->bbox_bottom, i->bbox_left, i->bbox_right});
    // The sprite's size and origin at the instance's scale.
    if (const CSprite* sprite = Sprite_FromIndex(i->sprite_index))
        F32s(out, {float(sprite->width) * i->image_xscale, float(sprite->height) * i->image_yscale,
                   float(sprite->xOrigin) * i->image_xscale, float(sprite->yOrigin) * i->image_yscale});
    else F32s(out, {0, 0, 0, 0});
    WritePhysics(i, out);
    out.S32(p ? p->timeline_index : -1);
    out.U32(Flag(i, INSTANCE_FLAG_TIMELINE_RUNNING));
    if (p) F32s(out, {p->timeline_speed, p->timeline_position});
    else F32s(out, {-1, -1}); // timeline_speed, timeline_position
    out.U32(Flag(i, INSTANCE_FLAG_TIMELINE_LOOP));
    out.F32(static_cast<float>(i->layer_id));
    // Wraps the sequence pointer in a value by hand so it can use the common value writer. The
    // pointer is only borrowed, so nothing is freed here.
    RValue sequence;
    sequence.flags = 0;
    if (i->sequence_instance) {
        sequence.kind = RV_OBJECT;
        sequence.obj = i->sequence_instance;
    } else {
        sequence.kind = RV_UNSET;
        sequence.v64 = 0;
    }
    Debug_WriteValue(out, sequence, &s.handles);
    Debug_WriteInstanceVariables(s, i, out);
}

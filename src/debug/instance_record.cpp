#include "debug/instance_record.h"

#include "core/object.h"
#include "core/value.h"
#include "core/variable.h"
#include "debug/debug_session.h"
#include "debug/read_commands.h"
#include "world/instance.h"

namespace {

constexpr int kPhysicsFields = 18; // phy_active .. phy_sleeping, all 4 bytes

uint32_t Flag(const CInstance* i, uint32_t flag) { return (i->instanceFlags & flag) ? 1 : 0; }

void F32s(DebugReply& out, std::initializer_list<float> values)
{
    for (float v : values) out.F32(v);
}

// Instance variables: slot ids below the threshold by id, the rest by name.
void WriteVariables(DebugSession& s, CInstance* inst, DebugReply& out)
{
    const size_t at = out.Placeholder();
    uint32_t n = 0;
    reinterpret_cast<VVObjectBase*>(inst)->ForEachMember([&](int32_t id, RValue* cell) {
        if (RValue_Kind(cell) == RV_UNSET) return;
        if (id < s.threshold || s.threshold == 0) {
            out.S32(id);
        } else {
            out.S32(-1);
            out.String(Code_Variable_GetName(id));
        }
        Debug_WriteValue(out, *cell, &s.handles);
        ++n;
    });
    out.Patch(at, n);
}

} // namespace

// Path and timeline state, sprite extents and physics are sent as an instance
// without them has them (this link reads none of those tables).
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
    out.S32(-1);              // path_index
    F32s(out, {0, 0});        // path_position, path_positionprevious
    out.U32(0);               // path_endaction
    out.F32(1);               // path_scale
    F32s(out, {0, 0});        // path_speed, path_orientation
    F32s(out, {i->xstart, i->ystart});
    out.U32(Flag(i, INSTANCE_FLAG_PERSISTENT));
    out.F32(i->depth);
    out.U32(Flag(i, INSTANCE_FLAG_VISIBLE));
    out.S32(i->mask_index);
    out.U32(Flag(i, INSTANCE_FLAG_SOLID));
    F32s(out, {i->bbox_top, i->bbox_bottom, i->bbox_left, i->bbox_right});
    F32s(out, {0, 0, 0, 0}); // sprite extents
    for (int f = 0; f < kPhysicsFields; ++f) out.U32(0);
    out.S32(-1); // timeline_index
    out.U32(Flag(i, INSTANCE_FLAG_TIMELINE_RUNNING));
    F32s(out, {-1, -1}); // timeline_speed, timeline_position
    out.U32(Flag(i, INSTANCE_FLAG_TIMELINE_LOOP));
    out.F32(static_cast<float>(i->layer_id));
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
    WriteVariables(s, i, out);
}

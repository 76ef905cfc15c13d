// The world's builtin variables: the instances' own fields, rooms and views,
// bound in the core's table (whose fixed list gives their ids).
#include "world/builtin_variables.h"

#include "core/builtin_variable.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "core/arg.h"
#include "core/array.h"
#include "core/error.h"
#include "core/event_context.h"
#include "core/hash_map.h"
#include "world/instance.h"
#include "world/layer_placement.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/sprites.h"
#include "core/memory.h"
#include "core/object.h"
#include "core/value.h"
#include "platform/frame_pacer.h"

namespace {

// ---- value helpers ------------------------------------------------------------------------------

bool Num(RValue* out, double d) { return Variable_OutNumber(out, d); }
// These helpers hand back whatever the core's writer returns, so a getter can end in one of them
// and pass success or failure on in the same statement.
bool Ref(RValue* out, uint32_t tag, int32_t index) { return Variable_OutRef(out, tag, index); }
bool Undefined(RValue* out) { return Variable_OutUndefined(out); }
bool Text(RValue* out, const char* text) { return Variable_OutText(out, text); }
bool Holder(RValue* out, RefString* holder) { return Variable_OutHolder(out, holder); }

// Each setter picks one of these readers, and the pick decides what a fraction does: Real keeps
// it, Round and RoundInt drop it, one giving a double and the other an int32.
double Real(const RValue* v) { return RValue_AsReal(v); }
double Round(const RValue* v) { return Variable_Round(v); }
int32_t RoundInt(const RValue* v) { return Variable_RoundInt(v); }
bool Flag(const RValue* v) { return Variable_Flag(v); }

// The instance that self is; null for a plain struct.
CInstance* IV(CInstance* self)
{
    // Accepts a null self as well, so the accessors need this one test before they touch a member.
    // Most of the instance rows turn the null into a false result; the id row answers -1 instead.
    return (self && self->OBJECT_KIND == OBJKIND_INSTANCE) ? self : nullptr;
}

// Truncated toward zero into int32 (NaN 0, out of range saturated).
int32_t TruncInt(const RValue* v)
{
    // Cuts toward zero on both sides: 2.9 gives 2 and -2.9 gives -2.
    const double d = std::trunc(Real(v));
    // NaN has to be caught first. It fails both range tests below and would reach the cast, which
    // C++ leaves undefined for it.
    if (std::isnan(d)) return 0;
    // Casting a double outside int32 is undefined too, so both ends are cut off beforehand:
    // 3000000000 becomes 2147483647.
    if (d <= -2147483648.0) return INT32_MIN;
    if (d >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(d);
}

// The array rows' index rule: 0..n-1, anything else reads entry 0.
int32_t Clamp(int32_t i, int32_t n) { return (i >= 0 && i < n) ? i : 0; }

// ---- getter and setter shapes ---------------------------------------------------------------

using G = BuiltinVariableGetter;
using S = BuiltinVariableSetter;

// Plain fields of the instance, read and stored directly.
template <float CInstance::*F>
bool GetField(CInstance* self, int32_t, RValue* out)
{
    CInstance* inst = IV(self);
    // With no instance the && stops before the write, so the getter answers false and leaves `out`
    // as it was.
    return inst && Num(out, inst->*F);
}
// The member is a template argument and not a captured value, so every row gets an ordinary
// function whose address fits the table.
template <float CInstance::*F>
bool SetField(CInstance* self, int32_t, RValue* value)
{
    CInstance* inst = IV(self);
    if (!inst) return false;
    // The script's double is narrowed to the field's float, so whole numbers above 16777216 may
    // not survive: 16777217 reads back as 16777216.
    inst->*F = static_cast<float>(Real(value));
    return true;
}

// Answers 1 or 0 and not the masked bit itself, whose value would depend on where the flag sits in
// the word.
template <uint32_t Bit>
bool GetFlag(CInstance* self, int32_t, RValue* out)
{
    CInstance* inst = IV(self);
    return inst && Num(out, (inst->instanceFlags & Bit) ? 1.0 : 0.0);
}
// Touches no bit outside `bit`. The word is shared with unrelated state such as the dirty box and
// the layer membership, so assigning it whole would lose that.
void PutFlag(CInstance* inst, uint32_t bit, bool on)
{
    inst->instanceFlags = on ? (inst->instanceFlags | bit) : (inst->instanceFlags & ~bit);
}
// Rounded value non-zero.
template <uint32_t Bit>
bool SetFlagNonZero(CInstance* self, int32_t, RValue* value)
{
    CInstance* inst = IV(self);
    if (!inst) return false;
    // Any non-zero result switches the flag on, negative ones included: -1 sets it, 0 clears it.
    PutFlag(inst, Bit, Round(value) != 0);
    return true;
}
// Rounded value > 0.5.
template <uint32_t Bit>
bool SetFlagHalf(CInstance* self, int32_t, RValue* value)
{
    CInstance* inst = IV(self);
    if (!inst) return false;
    PutFlag(inst, Bit, Flag(value));
    return true;
}

// Writes through the instance's own setter, which keeps the dependent fields consistent.
template <void (CInstance::*Set)(float)>
bool SetVia(CInstance* self, int32_t, RValue* value)
{
    CInstance* inst = IV(self);
    if (!inst) return false;
    (inst->*Set)(static_cast<float>(Real(value)));
    // The member setter returns nothing, so the write counts as done once there was an instance to
    // call it on.
    return true;
}

// Image fields that only the plain-draw flag depends on: stored, then the flag follows.
template <float CInstance::*F>
bool SetPlainDrawField(CInstance* self, int32_t, RValue* value)
{
    CInstance* inst = IV(self);
    if (!inst) return false;
    inst->*F = static_cast<float>(Real(value));
    // The flag is worked out from the stored fields, so this has to follow the store; called
    // earlier it would judge the old value.
    inst->UpdatePlainDrawFlag();
    return true;
}

// Bounding-box edge, recomputed first when dirty.
template <float CInstance::*F>
bool GetBBox(CInstance* self, int32_t, RValue* out)
{
    CInstance* inst = IV(self);
    if (!inst) return false;
    // A change may merely mark the box dirty and leave the edges stale, so the cost of computing
    // them is paid here, on a read. Returning the field without this test could give the edge of
    // an earlier position.
    if (inst->instanceFlags & INSTANCE_FLAG_BBOX_DIRTY) inst->ComputeBoundingBox(true);
    return Num(out, inst->*F);
}

// Sprite measure times the instance's scale; 0 without a valid sprite.
template <int What>
bool GetSpriteMeasure(CInstance* self, int32_t, RValue* out)
{
    CInstance* inst = IV(self);
    if (!inst) return false;
    // Looked up on each read, so the measure follows a change of sprite at once and there is no
    // cached size to keep up to date.
    const CSprite* s = Sprite_FromIndex(inst->sprite_index);
    if (!s) return Num(out, 0);
    // The template number picks the measure: 0 width, 1 height, 2 x origin, 3 y origin. The scale
    // keeps its sign, so a sprite 32 wide at an x scale of -2 reads -64.
    switch (What) {
    case 0: return Num(out, s->width * inst->image_xscale);
    case 1: return Num(out, s->height * inst->image_yscale);
    case 2: return Num(out, s->xOrigin * inst->image_xscale);
    default: return Num(out, s->yOrigin * inst->image_yscale);
    }
}

// Path and time-line rows: the state's field, or Missing without state.
template <typename T, T CPathAndTimeline::*F, int Missing>
bool GetPath(CInstance* self, int32_t, RValue* out)
{
    CInstance* inst = IV(self);
    if (!inst) return false;
    return Num(out, inst->path_state ? static_cast<double>(inst->path_state->*F) : Missing);
}
// The instance's setter makes the state on first write.
template <void (CInstance::*Set)(float)>
bool SetPath(CInstance* self, int32_t, RValue* value)
{
    CInstance* inst = IV(self);
    if (!inst) return false;
    (inst->*Set)(static_cast<float>(Real(value)));
    return true;
}
// The counterpart of SetPath for setters that take an integer. The value is rounded first, since a
// bare conversion would cut 2.7 down to 2.
template <void (CInstance::*Set)(int32_t)>
bool SetPathRounded(CInstance* self, int32_t, RValue* value)
{
    CInstance* inst = IV(self);
    if (!inst) return false;
    (inst->*Set)(RoundInt(value));
    return true;
}

// ---- views --------------------------------------------------------------------------------------

template <typename T, T CRoomView::*F>
bool GetView(CInstance*, int32_t index, RValue* out)
{
    // Views belong to the current room, so self is ignored and these rows work the same from a
    // struct or with no self at all.
    CRoom* room = Room_Current();
    if (!room) return Num(out, -1);
    // An index of 8 or -1 lands on view 0 and never outside the array. The cast turns a bool field
    // into 1 or 0.
    return Num(out, static_cast<double>(room->views[Clamp(index, ROOM_VIEW_COUNT)].*F));
}
// Integers are rounded; `refresh` writes refresh the cameras.
template <typename T, T CRoomView::*F, bool Refresh>
bool SetView(CInstance*, int32_t index, RValue* value)
{
    CRoom* room = Room_Current();
    // With no room there is nothing to store to, yet the write is reported as handled, unlike the
    // instance setters, which answer false without an instance.
    if (!room) return true;
    CRoomView& view = room->views[Clamp(index, ROOM_VIEW_COUNT)];
    // The branch is picked at compile time from the field's type. Whatever is neither bool nor
    // float falls into the rounding branch, so a new kind of field needs a branch of its own.
    if constexpr (std::is_same_v<T, bool>) view.*F = Flag(value);
    else if constexpr (std::is_same_v<T, float>) view.*F = static_cast<float>(Real(value));
    else view.*F = RoundInt(value);
    // Runs after the store, so the refresh works from the new value. It is not skipped when the
    // value written equals the old one.
    if (Refresh) Room_RefreshViewCameras();
    return true;
}

} // namespace

// The templates above sit in an unnamed namespace and can't be reached from other sources. These
// named functions give the declared accessors external linkage and are bound in the table as well,
// so both routes run the same code.
bool VarGet_ViewVisible(CInstance* self, int32_t index, RValue* out)
{
    return GetView<bool, &CRoomView::visible>(self, index, out);
}
// Needs no refresh: the camera manager tests the view's visible field itself on every update pass.
bool SV_ViewVisible(CInstance* self, int32_t index, RValue* value)
{
    return SetView<bool, &CRoomView::visible, false>(self, index, value);
}
bool VarGet_ViewXport(CInstance* self, int32_t index, RValue* out)
{
    return GetView<int32_t, &CRoomView::portX>(self, index, out);
}
// The port fields are integers, so a fraction is rounded away on the store; the cameras are
// refreshed afterwards, as for the three other port setters.
bool SV_ViewXport(CInstance* self, int32_t index, RValue* value)
{
    return SetView<int32_t, &CRoomView::portX, true>(self, index, value);
}
bool VarGet_ViewYport(CInstance* self, int32_t index, RValue* out)
{
    return GetView<int32_t, &CRoomView::portY>(self, index, out);
}
bool SV_ViewYport(CInstance* self, int32_t index, RValue* value)
{
    return SetView<int32_t, &CRoomView::portY, true>(self, index, value);
}
bool VarGet_ViewWport(CInstance* self, int32_t index, RValue* out)
{
    return GetView<int32_t, &CRoomView::portWidth>(self, index, out);
}
bool SV_ViewWport(CInstance* self, int32_t index, RValue* value)
{
    return SetView<int32_t, &CRoomView::portWidth, true>(self, index, value);
}
bool VarGet_ViewHport(CInstance* self, int32_t index, RValue* out)
{
    return GetView<int32_t, &CRoomView::portHeight>(self, index, out);
}
bool SV_ViewHport(CInstance* self, int32_t index, RValue* value)
{
    return SetView<int32_t, &CRoomView::portHeight, true>(self, index, value);
}
// Written out because GetView can answer nothing but a number, while this has to be a surface
// reference. Without a room it is still the plain number -1.
bool VarGet_ViewSurfaceId(CInstance*, int32_t index, RValue* out)
{
    CRoom* r = Room_Current();
    if (!r) return Num(out, -1);
    return Ref(out, REFKIND_SURFACE, r->views[Clamp(index, ROOM_VIEW_COUNT)].surfaceId);
}
bool SV_ViewSurfaceId(CInstance*, int32_t index, RValue* value)
{
    // Converted before the room is looked up, so the argument goes through the same check whether
    // or not there is a room to store it in.
    const int32_t surface = Arg_GetSurface(value, 0);
    if (CRoom* r = Room_Current()) r->views[Clamp(index, ROOM_VIEW_COUNT)].surfaceId = surface;
    return true;
}
// Answers 0 without a room, where the shared GetView would answer -1; that is why it has a body of
// its own.
bool VarGet_ViewCamera(CInstance*, int32_t index, RValue* out)
{
    CRoom* r = Room_Current();
    return Num(out, r ? r->views[Clamp(index, ROOM_VIEW_COUNT)].cameraId : 0);
}
// Stores the id and nothing more. The manager's update pass looks the camera up by this id each
// time, so the next pass already uses the new one.
bool SV_ViewCamera(CInstance* self, int32_t index, RValue* value)
{
    return SetView<int32_t, &CRoomView::cameraId, false>(self, index, value);
}

namespace
{

// ---- the instance group ---------------------------------------------------------------------------

void BindInstanceFields()
{
    // Wraps the bind call with typed parameters. The lambdas below carry a leading + to become
    // plain function pointers, which means they can't capture anything. A row with a null setter
    // supplies no way to write.
    auto reg = [](const char* name, G g, S s) { Variable_BuiltIn_Bind(name, g, s); };

    // The position setter takes both axes, so the current y is handed back unchanged. Storing x
    // directly would bypass whatever has to follow a move, such as the bounding box.
    reg("x", GetField<&CInstance::x>, +[](CInstance* self, int32_t, RValue* v) -> bool {
        CInstance* inst = IV(self);
        if (!inst) return false;
        inst->SetPosition(static_cast<float>(Real(v)), inst->y);
        return true;
    });
    reg("y", GetField<&CInstance::y>, +[](CInstance* self, int32_t, RValue* v) -> bool {
        CInstance* inst = IV(self);
        if (!inst) return false;
        inst->SetPosition(inst->x, static_cast<float>(Real(v)));
        return true;
    });
    // Plain stores: writing the previous or start position does not move the instance and marks
    // nothing dirty.
    reg("xprevious", GetField<&CInstance::xprevious>, SetField<&CInstance::xprevious>);
    reg("yprevious", GetField<&CInstance::yprevious>, SetField<&CInstance::yprevious>);
    reg("xstart", GetField<&CInstance::xstart>, SetField<&CInstance::xstart>);
    reg("ystart", GetField<&CInstance::ystart>, SetField<&CInstance::ystart>);
    // Horizontal and vertical speed describe the same motion as speed and direction. These four
    // rows go through the instance's setters because a plain store to one pair would leave the
    // other pair stale.
    reg("hspeed", GetField<&CInstance::hspeed>, SetVia<&CInstance::SetHSpeed>);
    reg("vspeed", GetField<&CInstance::vspeed>, SetVia<&CInstance::SetVSpeed>);
    reg("direction", GetField<&CInstance::direction>, SetVia<&CInstance::SetDirection>);
    reg("speed", GetField<&CInstance::speed>, SetVia<&CInstance::SetSpeed>);
    reg("friction", GetField<&CInstance::friction>, SetField<&CInstance::friction>);
    reg("gravity", GetField<&CInstance::gravity>, SetField<&CInstance::gravity>);
    reg("gravity_direction", GetField<&CInstance::gravity_direction>, SetField<&CInstance::gravity_direction>);
    // No setter is bound, because the bit mirrors membership of the collision tree; writing it
    // alone would make the two disagree.
    reg("in_collision_tree", GetFlag<INSTANCE_FLAG_IN_COLLISION_TREE>, nullptr);
    reg("object_index", +[](CInstance* self, int32_t, RValue* out) -> bool {
        return IV(self) && Ref(out, REFKIND_OBJECT, self->objectIndex);
    }, nullptr);
    reg("id", +[](CInstance* self, int32_t, RValue* out) -> bool {
        // A plain struct has no instance id.
        if (!IV(self)) return Num(out, -1);
        return Ref(out, REFKIND_INSTANCE, self->id);
    }, nullptr);
    reg("alarm", +[](CInstance* self, int32_t index, RValue* out) -> bool {
        CInstance* inst = IV(self);
        // An index outside the alarms reads alarm 0, and the setter below follows the same rule,
        // so a bad index writes alarm 0 too.
        return inst && Num(out, inst->GetAlarm(Clamp(index, INSTANCE_ALARMS)));
    }, +[](CInstance* self, int32_t index, RValue* v) -> bool {
        CInstance* inst = IV(self);
        if (!inst) return false;
        // Truncated, where the view rows round: writing 5.9 sets the alarm to 5.
        inst->SetAlarm(Clamp(index, INSTANCE_ALARMS), TruncInt(v));
        return true;
    });
    reg("solid", GetFlag<INSTANCE_FLAG_SOLID>, +[](CInstance* self, int32_t, RValue* v) -> bool {
        CInstance* inst = IV(self);
        if (!inst) return false;
        if (Round(v) != 0) {
            // Both bits go in before MarkMoved, so the call finds the instance already solid and
            // with its box due for recomputing.
            inst->instanceFlags |= INSTANCE_FLAG_SOLID | INSTANCE_FLAG_BBOX_DIRTY;
            inst->MarkMoved();
        } else {
            inst->instanceFlags &= ~INSTANCE_FLAG_SOLID;
            // A solid instance may also be in the tree for other reasons. It leaves only when
            // tracking is not on for all instances and its object neither has collisions nor is
            // tracked; an instance without an object counts as untracked.
            const bool objectTracked =
                inst->object && (inst->object->flags & (OBJECTINFO_HAS_COLLISIONS | OBJECTINFO_TRACKED));
            if (!g_InstanceTrackAll && !objectTracked) inst->RemoveFromCollisionTree();
        }
        return true;
    });
    reg("visible", GetFlag<INSTANCE_FLAG_VISIBLE>, SetFlagNonZero<INSTANCE_FLAG_VISIBLE>);
    reg("managed", GetFlag<INSTANCE_FLAG_MANAGED>, nullptr);
    reg("persistent", GetFlag<INSTANCE_FLAG_PERSISTENT>, SetFlagNonZero<INSTANCE_FLAG_PERSISTENT>);
    reg("depth", GetField<&CInstance::depth>, +[](CInstance* self, int32_t, RValue* v) -> bool {
        CInstance* inst = IV(self);
        if (!inst) return false;
        const float d = static_cast<float>(Real(v));
        // Scripts may write the same depth every step, and this keeps such writes from queueing a
        // change. NaN compares unequal even to itself, so writing it queues one every time.
        if (d != inst->depth) {
            inst->depth = d;
            // Queued after the store, so the instance already carries its new depth when the
            // change is taken up.
            DepthChange_Add(inst);
        }
        return true;
    });
    reg("bbox_left", GetBBox<&CInstance::bbox_left>, nullptr);
    reg("bbox_right", GetBBox<&CInstance::bbox_right>, nullptr);
    reg("bbox_top", GetBBox<&CInstance::bbox_top>, nullptr);
    reg("bbox_bottom", GetBBox<&CInstance::bbox_bottom>, nullptr);
    reg("sprite_index", +[](CInstance* self, int32_t, RValue* out) -> bool {
        CInstance* inst = IV(self);
        return inst && Ref(out, REFKIND_SPRITE, inst->sprite_index);
    }, +[](CInstance* self, int32_t, RValue* v) -> bool {
        CInstance* inst = IV(self);
        if (!inst) return false;
        // Goes through the instance's setter and not a plain store, as mask_index does, so that
        // what hangs on the sprite can follow.
        inst->SetSpriteIndex(Arg_GetRefIndex(v, 0, REFKIND_SPRITE));
        return true;
    });
    reg("image_index", +[](CInstance* self, int32_t, RValue* out) -> bool {
        CInstance* inst = IV(self);
        // Read through a method while the setter stores the raw field, so a value read back need
        // not equal the one written.
        return inst && Num(out, inst->GetImageIndex());
    }, +[](CInstance* self, int32_t, RValue* v) -> bool {
        CInstance* inst = IV(self);
        if (!inst) return false;
        inst->image_index = static_cast<float>(Real(v));
        // The carry belongs to the animation position being replaced; left in place it would leak
        // into the frame just chosen.
        inst->image_wrap_carry = 0;
        return true;
    });
    reg("image_single", +[](CInstance* self, int32_t, RValue* out) -> bool {
        CInstance* inst = IV(self);
        // One value for two states: -1 while the image animates at any non-zero speed, otherwise
        // the frame it stands on.
        return inst && Num(out, inst->image_speed != 0 ? -1.0 : inst->GetImageIndex());
    }, +[](CInstance* self, int32_t, RValue* v) -> bool {
        CInstance* inst = IV(self);
        if (!inst) return false;
        const double d = Real(v);
        if (d < 0) {
            // A negative value restarts the animation at speed 1, whatever the speed was before,
            // and leaves the current frame alone.
            inst->image_speed = 1;
        } else {
            // Zero or more freezes the image. Writing 3 stores frame 3, drops the carry and sets
            // the speed to 0, after which the getter reports the frame and no longer -1.
            inst->image_index = static_cast<float>(d);
            inst->image_wrap_carry = 0;
            inst->image_speed = 0;
        }
        return true;
    });
    reg("image_number", +[](CInstance* self, int32_t, RValue* out) -> bool {
        CInstance* inst = IV(self);
        return inst && Num(out, inst->GetImageNumber());
    }, nullptr);
    // The numbers are GetSpriteMeasure's cases. The rows have no setter because both factors, the
    // sprite and the scale, have rows of their own.
    reg("sprite_width", GetSpriteMeasure<0>, nullptr);
    reg("sprite_height", GetSpriteMeasure<1>, nullptr);
    reg("sprite_xoffset", GetSpriteMeasure<2>, nullptr);
    reg("sprite_yoffset", GetSpriteMeasure<3>, nullptr);
    reg("image_xscale", GetField<&CInstance::image_xscale>, SetVia<&CInstance::SetImageXScale>);
    reg("image_yscale", GetField<&CInstance::image_yscale>, SetVia<&CInstance::SetImageYScale>);
    reg("image_angle", GetField<&CInstance::image_angle>, SetVia<&CInstance::SetImageAngle>);
    reg("image_alpha", GetField<&CInstance::image_alpha>, SetPlainDrawField<&CInstance::image_alpha>);
    reg("image_blend", +[](CInstance* self, int32_t, RValue* out) -> bool {
        CInstance* inst = IV(self);
        return inst && Num(out, inst->image_blend);
    }, +[](CInstance* self, int32_t, RValue* v) -> bool {
        CInstance* inst = IV(self);
        if (!inst) return false;
        // The colour is an unsigned integer, so the float template SetPlainDrawField can't serve
        // it; the order is the same, store first and flag second.
        inst->image_blend = Arg_GetUint32(v, 0);
        inst->UpdatePlainDrawFlag();
        return true;
    });
    reg("image_speed", GetField<&CInstance::image_speed>, SetField<&CInstance::image_speed>);
    reg("mask_index", +[](CInstance* self, int32_t, RValue* out) -> bool {
        CInstance* inst = IV(self);
        return inst && Ref(out, REFKIND_SPRITE, inst->mask_index);
    }, +[](CInstance* self, int32_t, RValue* v) -> bool {
        CInstance* inst = IV(self);
        if (!inst) return false;
        inst->SetMaskIndex(Arg_GetRefIndex(v, 0, REFKIND_SPRITE));
        return true;
    });
    reg("path_index", +[](CInstance* self, int32_t, RValue* out) -> bool {
        CInstance* inst = IV(self);
        // Without path state this is still a path reference, holding -1. GetPath would give a
        // plain number, so the row is written out.
        return inst && Ref(out, REFKIND_PATH, inst->path_state ? inst->path_state->path_index : -1);
    }, nullptr);
    using P = CPathAndTimeline;
    // The last argument of GetPath is what the row reads before any path or time-line value has
    // been set. Writing makes the state, after which the stored field is read instead.
    reg("path_position", GetPath<float, &P::path_position, 0>, SetPath<&CInstance::SetPathPosition>);
    reg("path_positionprevious", GetPath<float, &P::path_positionprevious, 0>,
        SetPath<&CInstance::SetPathPositionPrevious>);
    reg("path_speed", GetPath<float, &P::path_speed, 0>, SetPath<&CInstance::SetPathSpeed>);
    reg("path_scale", GetPath<float, &P::path_scale, 1>, SetPath<&CInstance::SetPathScale>);
    reg("path_orientation", GetPath<float, &P::path_orientation, 0>, SetPath<&CInstance::SetPathOrientation>);
    reg("path_endaction", GetPath<int32_t, &P::path_endaction, 0>, SetPathRounded<&CInstance::SetPathEndAction>);
    reg("timeline_index", GetPath<int32_t, &P::timeline_index, -1>, SetPathRounded<&CInstance::SetTimelineIndex>);
    reg("timeline_position", GetPath<float, &P::timeline_position, -1>, SetPath<&CInstance::SetTimelinePosition>);
    reg("timeline_speed", GetPath<float, &P::timeline_speed, -1>, SetPath<&CInstance::SetTimelineSpeed>);
    // These two live in the instance's flag word and not in the path state, so they can be read
    // and written before that state exists.
    reg("timeline_running", GetFlag<INSTANCE_FLAG_TIMELINE_RUNNING>, SetFlagHalf<INSTANCE_FLAG_TIMELINE_RUNNING>);
    reg("timeline_loop", GetFlag<INSTANCE_FLAG_TIMELINE_LOOP>, SetFlagHalf<INSTANCE_FLAG_TIMELINE_LOOP>);
    reg("layer", +[](CInstance* self, int32_t, RValue* out) -> bool {
        CInstance* inst = IV(self);
        if (!inst) return false;
        // The bit alone is not enough, since the layer may be gone by now. Either test failing
        // gives a layer reference holding -1 and not a stale id.
        const bool onLayer = (inst->instanceFlags & INSTANCE_FLAG_ON_LAYER) && Layer_Exists(inst->layer_id);
        return Ref(out, REFKIND_LAYER, onLayer ? inst->layer_id : -1);
    }, +[](CInstance* self, int32_t, RValue* v) -> bool {
        CInstance* inst = IV(self);
        if (!inst) return false;
        const int32_t layer = Arg_GetRefIndex(v, 0, REFKIND_LAYER);
        // Off its layer first; a layer that does not exist keeps the id and
        // holds nothing, so `layer` then reads an invalid layer.
        CLayerManager_RemoveInstance(inst);
        // There is no shortcut for the layer the instance is already on: it is taken off and added
        // again.
        if (Layer_Exists(layer)) CLayerManager_AddInstanceToLayer(layer, inst);
        else inst->layer_id = layer;
        return true;
    });
    reg("in_sequence", GetFlag<INSTANCE_FLAG_IN_SEQUENCE>, nullptr);
    reg("sequence_instance", +[](CInstance* self, int32_t, RValue* out) -> bool {
        CInstance* inst = IV(self);
        if (!inst) return false;
        // An instance outside any sequence reads as undefined, not as a reference to nothing.
        if (!inst->sequence_instance) return Undefined(out);
        // The old value is released and its flags cleared before the object goes in; initialising
        // over it directly would lose a reference it might hold.
        RValue_FreeIfRef(out);
        out->flags = 0;
        RValue_InitObject(out, inst->sequence_instance);
        return true;
    }, nullptr);
    reg("drawn_by_sequence", GetFlag<INSTANCE_FLAG_DRAWN_BY_SEQUENCE>, +[](CInstance* self, int32_t, RValue* v) -> bool {
        CInstance* inst = IV(self);
        if (!inst) return false;
        PutFlag(inst, INSTANCE_FLAG_DRAWN_BY_SEQUENCE, Arg_GetBool(v, 0));
        return true;
    });
}

// ---- rooms and views ------------------------------------------------------------------------------

void BindRoomsAndViews()
{
    auto reg = [](const char* name, G g, S s) { Variable_BuiltIn_Bind(name, g, s); };

    reg("room_first", +[](CInstance*, int32_t, RValue* out) -> bool { return Ref(out, REFKIND_ROOM, Room_First()); },
        nullptr);
    reg("room_last", +[](CInstance*, int32_t, RValue* out) -> bool { return Ref(out, REFKIND_ROOM, Room_Last()); },
        nullptr);
    reg("instance_count", +[](CInstance*, int32_t, RValue* out) -> bool { return Num(out, Room_InstanceCount()); },
        nullptr);
    reg("instance_id", +[](CInstance*, int32_t index, RValue* out) -> bool {
        const int32_t n = Room_InstanceCount();
        // The array rule of falling back to entry 0 is not used here. An index past the end gives
        // the number -4, so a script can't mistake the first instance for the one it asked for.
        CInstance* inst = (index >= 0 && index < n) ? Room_InstanceAt(index) : nullptr;
        return inst ? Ref(out, REFKIND_INSTANCE, inst->id) : Num(out, -4);
    }, nullptr);
    reg("room_width", +[](CInstance*, int32_t, RValue* out) -> bool {
        CRoom* r = Room_Current();
        return Num(out, r ? r->width : -1);
    }, +[](CInstance*, int32_t, RValue* v) -> bool {
        // Goes straight into the current room. Camera following reads the room's size on each
        // update, so the new limit applies from the next one.
        if (CRoom* r = Room_Current()) r->width = RoundInt(v);
        return true;
    });
    reg("room_height", +[](CInstance*, int32_t, RValue* out) -> bool {
        CRoom* r = Room_Current();
        return Num(out, r ? r->height : -1);
    }, +[](CInstance*, int32_t, RValue* v) -> bool {
        if (CRoom* r = Room_Current()) r->height = RoundInt(v);
        return true;
    });
    reg("room_caption", +[](CInstance*, int32_t, RValue* out) -> bool {
        CRoom* r = Room_Current();
        return r ? Holder(out, r->caption) : Text(out, "");
    }, +[](CInstance*, int32_t, RValue* v) -> bool {
        CRoom* r = Room_Current();
        if (!r) return true;
        // The room holds a reference to its caption, so overwriting the pointer without releasing
        // it would leak the string.
        if (r->caption) RefString_Release(r->caption);
        // A value that is not a string clears the caption; it is not converted to text.
        r->caption = RValue_Kind(v) == RV_STRING ? RefString_New(RValue_GetText(v)) : nullptr;
        return true;
    });
    reg("room_speed", +[](CInstance*, int32_t, RValue* out) -> bool { return Num(out, FramePacer::GetTargetFPS()); },
        +[](CInstance*, int32_t, RValue* v) -> bool {
            // Rounded before the test, so 0.4 becomes 0 and is refused, while 59.6 becomes 60 and
            // is what the pacer receives.
            const double rate = Round(v);
            if (rate <= 0) {
                Runtime_ReportError("Trying to set the room speed to a value <= 0.");
                // The pacer has not been touched at this point, so a refused write leaves the
                // running rate as it was.
                return false;
            }
            FramePacer::SetTargetFPS(rate);
            return true;
        });
    reg("room_persistent", +[](CInstance*, int32_t, RValue* out) -> bool {
        CRoom* r = Room_Current();
        // Three answers: 1 or 0 for a room, and -1 when there is none, which a script testing for
        // truth should tell apart from 1.
        return Num(out, r ? (r->persistent ? 1 : 0) : -1);
    }, +[](CInstance*, int32_t, RValue* v) -> bool {
        // Compared without rounding: 0.6 makes the room persistent, 0.5 does not.
        if (CRoom* r = Room_Current()) r->persistent = Real(v) > 0.5;
        return true;
    });
    reg("view_enabled", +[](CInstance*, int32_t, RValue* out) -> bool {
        CRoom* r = Room_Current();
        return Num(out, r ? (r->viewsEnabled ? 1 : 0) : -1);
    }, +[](CInstance*, int32_t, RValue* v) -> bool {
        if (CRoom* r = Room_Current()) r->viewsEnabled = Flag(v);
        return true;
    });
    // The camera manager sets this to the view being updated before it runs that view's camera, so
    // a camera script reads its own view here.
    reg("view_current", +[](CInstance*, int32_t, RValue* out) -> bool { return Num(out, g_ViewCurrent); }, nullptr);
    reg("view_visible", VarGet_ViewVisible, SV_ViewVisible);
    // The view rectangle and the angle keep fractions, and each write refreshes the cameras. A
    // script setting all four edges therefore causes four refreshes.
    reg("view_xview", GetView<float, &CRoomView::x>, SetView<float, &CRoomView::x, true>);
    reg("view_yview", GetView<float, &CRoomView::y>, SetView<float, &CRoomView::y, true>);
    reg("view_wview", GetView<float, &CRoomView::width>, SetView<float, &CRoomView::width, true>);
    reg("view_hview", GetView<float, &CRoomView::height>, SetView<float, &CRoomView::height, true>);
    reg("view_xport", VarGet_ViewXport, SV_ViewXport);
    reg("view_yport", VarGet_ViewYport, SV_ViewYport);
    reg("view_wport", VarGet_ViewWport, SV_ViewWport);
    reg("view_hport", VarGet_ViewHport, SV_ViewHport);
    reg("view_angle", GetView<float, &CRoomView::angle>, SetView<float, &CRoomView::angle, true>);
    // Border, speed and object are stored on the view without a refresh. A camera made from the
    // view took its own copies of them when it was created.
    reg("view_hborder", GetView<int32_t, &CRoomView::hborder>, SetView<int32_t, &CRoomView::hborder, false>);
    reg("view_vborder", GetView<int32_t, &CRoomView::vborder>, SetView<int32_t, &CRoomView::vborder, false>);
    reg("view_hspeed", GetView<int32_t, &CRoomView::hspeed>, SetView<int32_t, &CRoomView::hspeed, false>);
    reg("view_vspeed", GetView<int32_t, &CRoomView::vspeed>, SetView<int32_t, &CRoomView::vspeed, false>);
    reg("view_object", GetView<int32_t, &CRoomView::object>, SetView<int32_t, &CRoomView::object, false>);
    reg("view_surface_id", VarGet_ViewSurfaceId, SV_ViewSurfaceId);
    reg("view_camera", VarGet_ViewCamera, SV_ViewCamera);
}

} // namespace

void World_BindBuiltinVariables()
{
    // The two groups share no name, so their order does not matter.
    BindInstanceFields();
    BindRoomsAndViews();
}

// Every builtin variable of the runtime, registered into the core's table in
// its fixed order: the instance group, then the rest (rooms, views, the game,
// input, physics, arguments, dates).
#include "world/builtin_variables.h"

#include "core/builtin_variable.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <type_traits>

#include "core/arg.h"
#include "core/array.h"
#include "core/code_unit.h"
#include "core/error.h"
#include "core/event_context.h"
#include "core/hash_map.h"
#include "world/instance.h"
#include "world/layer_placement.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/stand_ins.h"
#include "core/memory.h"
#include "core/object.h"
#include "core/value.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/frame_pacer.h"
#include "platform/input_state.h"

namespace {

// ---- value helpers ------------------------------------------------------------------------------

bool Num(RValue* out, double d)
{
    RValue_FreeIfRef(out);
    out->flags = 0;
    RValue_InitReal(out, d);
    return true;
}

bool Ref(RValue* out, uint32_t tag, int32_t index)
{
    RValue_FreeIfRef(out);
    out->flags = 0;
    RValue_InitRefTag(out, tag, index);
    return true;
}

bool Undefined(RValue* out)
{
    RValue_FreeIfRef(out);
    out->flags = 0;
    RValue_InitUndefined(out);
    return true;
}

bool Text(RValue* out, const char* text)
{
    RValue_SetString(out, text ? text : "");
    return true;
}

// A string value sharing the holder (empty for none).
bool Holder(RValue* out, RefString* holder)
{
    if (!holder) return Text(out, "");
    RefString_AddRef(holder);
    RValue_FreeIfRef(out);
    out->flags = 0;
    out->kind = RV_STRING;
    out->str = holder;
    return true;
}

// The assigned string's holder with one more reference; none for other kinds.
void TakeHolder(RefString*& slot, const RValue* value)
{
    RefString* h = (RValue_Kind(value) == RV_STRING) ? value->str : nullptr;
    if (h) RefString_AddRef(h);
    if (slot) RefString_Release(slot);
    slot = h;
}

double Real(const RValue* v) { return RValue_AsReal(v); }
// Nearest integer, ties to even.
double Round(const RValue* v) { return std::nearbyint(Real(v)); }
int32_t RoundInt(const RValue* v)
{
    const double r = Round(v);
    return (r >= -2147483648.0 && r <= 2147483647.0) ? static_cast<int32_t>(r) : 0;
}
bool Flag(const RValue* v) { return Round(v) > 0.5; }

// The instance that self is; null for a plain struct.
CInstance* IV(CInstance* self)
{
    return (self && self->OBJECT_KIND == OBJKIND_INSTANCE) ? self : nullptr;
}

// Truncated toward zero into int32 (NaN 0, out of range saturated).
int32_t TruncInt(const RValue* v)
{
    const double d = std::trunc(Real(v));
    if (std::isnan(d)) return 0;
    if (d <= -2147483648.0) return INT32_MIN;
    if (d >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(d);
}

// The array rows' index rule: 0..n-1, anything else reads entry 0.
int32_t Clamp(int32_t i, int32_t n) { return (i >= 0 && i < n) ? i : 0; }

// Directory texts end in "\\" unless they already end in a separator.
bool Directory(RValue* out, const char* dir)
{
    if (!dir) dir = "";
    const size_t n = std::strlen(dir);
    if (n > 0 && (dir[n - 1] == '/' || dir[n - 1] == '\\')) return Text(out, dir);
    char* text = static_cast<char*>(MEM_ALLOC(n + 2));
    std::memcpy(text, dir, n);
    text[n] = '\\';
    text[n + 1] = 0;
    Text(out, text);
    MEM_FREE(text);
    return true;
}

// ---- getter and setter shapes ---------------------------------------------------------------

using G = BuiltinVariableGetter;
using S = BuiltinVariableSetter;

// Plain fields of the instance, read and stored directly.
template <float CInstance::*F>
bool GetField(CInstance* self, int32_t, RValue* out)
{
    CInstance* inst = IV(self);
    return inst && Num(out, inst->*F);
}
template <float CInstance::*F>
bool SetField(CInstance* self, int32_t, RValue* value)
{
    CInstance* inst = IV(self);
    if (!inst) return false;
    inst->*F = static_cast<float>(Real(value));
    return true;
}

template <uint32_t Bit>
bool GetFlag(CInstance* self, int32_t, RValue* out)
{
    CInstance* inst = IV(self);
    return inst && Num(out, (inst->instanceFlags & Bit) ? 1.0 : 0.0);
}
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
    return true;
}

// Image fields that only the plain-draw flag depends on: stored, then the flag follows.
template <float CInstance::*F>
bool SetPlainDrawField(CInstance* self, int32_t, RValue* value)
{
    CInstance* inst = IV(self);
    if (!inst) return false;
    inst->*F = static_cast<float>(Real(value));
    inst->UpdatePlainDrawFlag();
    return true;
}

// Bounding-box edge, recomputed first when dirty.
template <float CInstance::*F>
bool GetBBox(CInstance* self, int32_t, RValue* out)
{
    CInstance* inst = IV(self);
    if (!inst) return false;
    if (inst->instanceFlags & INSTANCE_FLAG_BBOX_DIRTY) inst->ComputeBoundingBox(true);
    return Num(out, inst->*F);
}

// Sprite measure times the instance's scale; 0 without a valid sprite.
template <int What>
bool GetSpriteMeasure(CInstance* self, int32_t, RValue* out)
{
    CInstance* inst = IV(self);
    if (!inst) return false;
    const CSprite* s = Sprite_FromIndex(inst->sprite_index);
    if (!s) return Num(out, 0);
    switch (What) {
    case 0: return Num(out, s->width * inst->image_xscale);
    case 1: return Num(out, s->height * inst->image_yscale);
    case 2: return Num(out, s->xorigin * inst->image_xscale);
    default: return Num(out, s->yorigin * inst->image_yscale);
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
template <void (CInstance::*Set)(int32_t)>
bool SetPathRounded(CInstance* self, int32_t, RValue* value)
{
    CInstance* inst = IV(self);
    if (!inst) return false;
    (inst->*Set)(RoundInt(value));
    return true;
}

// ---- physics ------------------------------------------------------------------------------------

bool PhyGet(CInstance* self, int32_t, RValue* out)
{
    // No physics body exists until the physics subsystem does.
    if (!IV(self)) return false;
    return Undefined(out);
}

bool PhySet(CInstance* self, int32_t, RValue*)
{
    if (!IV(self)) return false;
    if (!Physics_HasBody(self)) {
        Runtime_ReportError(
            "Can not set the physics property for object \"%s\", as physics have not been enabled for this object.",
            Object_GetName(self->objectIndex));
        return false;
    }
    CRoom* room = Run_CurrentRoom();
    if (!room || !room->hasPhysicsWorld) {
        Runtime_ReportError("Can not set any physics properties as physics has not been in this room.");
        return false;
    }
    return true;
}

constexpr const char* kCollisionNames[] = {"phy_collision_x", "phy_collision_y", "phy_col_normal_x",
                                           "phy_col_normal_y"};
template <int N>
bool PhyCollision(CInstance* self, int32_t index, RValue* out)
{
    if (!IV(self)) return false;
    if (index < 0 && index != ARRAY_INDEX_NONE) {
        Runtime_ReportError("Invalid index passed to %s %d", kCollisionNames[N], index);
        return false;
    }
    return Undefined(out);
}

// ---- views --------------------------------------------------------------------------------------

template <typename T, T CRoomView::*F>
bool GetView(CInstance*, int32_t index, RValue* out)
{
    CRoom* room = Run_CurrentRoom();
    if (!room) return Num(out, -1);
    return Num(out, static_cast<double>(room->views[Clamp(index, ROOM_VIEW_COUNT)].*F));
}
// Integers are rounded; `refresh` writes refresh the cameras.
template <typename T, T CRoomView::*F, bool Refresh>
bool SetView(CInstance*, int32_t index, RValue* value)
{
    CRoom* room = Run_CurrentRoom();
    if (!room) return true;
    CRoomView& view = room->views[Clamp(index, ROOM_VIEW_COUNT)];
    if constexpr (std::is_same_v<T, bool>) view.*F = Flag(value);
    else if constexpr (std::is_same_v<T, float>) view.*F = static_cast<float>(Real(value));
    else view.*F = RoundInt(value);
    if (Refresh) Room_RefreshViewCameras();
    return true;
}

} // namespace

bool VarGet_ViewVisible(CInstance* self, int32_t index, RValue* out)
{
    return GetView<bool, &CRoomView::visible>(self, index, out);
}
bool SV_ViewVisible(CInstance* self, int32_t index, RValue* value)
{
    return SetView<bool, &CRoomView::visible, false>(self, index, value);
}
bool VarGet_ViewXport(CInstance* self, int32_t index, RValue* out)
{
    return GetView<int32_t, &CRoomView::portX>(self, index, out);
}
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
bool VarGet_ViewSurfaceId(CInstance*, int32_t index, RValue* out)
{
    CRoom* r = Run_CurrentRoom();
    if (!r) return Num(out, -1);
    return Ref(out, 0x8000004, r->views[Clamp(index, ROOM_VIEW_COUNT)].surfaceId);
}
bool SV_ViewSurfaceId(CInstance*, int32_t index, RValue* value)
{
    const int32_t surface = Arg_GetRefIndex(value, 0, 0x8000004);
    if (CRoom* r = Run_CurrentRoom()) r->views[Clamp(index, ROOM_VIEW_COUNT)].surfaceId = surface;
    return true;
}
bool VarGet_ViewCamera(CInstance*, int32_t index, RValue* out)
{
    CRoom* r = Run_CurrentRoom();
    return Num(out, r ? r->views[Clamp(index, ROOM_VIEW_COUNT)].cameraId : 0);
}
bool SV_ViewCamera(CInstance* self, int32_t index, RValue* value)
{
    return SetView<int32_t, &CRoomView::cameraId, false>(self, index, value);
}

namespace
{

// ---- arguments -----------------------------------------------------------------------------------

template <int N>
bool GetArgumentN(CInstance* self, int32_t index, RValue* out)
{
    if (VMArgumentCount <= N || !VMArguments) return Undefined(out);
    return Array_GetElement(out, &VMArguments[N], self, index, false, false);
}

template <int N>
bool SetArgumentN(CInstance* self, int32_t index, RValue* value)
{
    // Only the caller's values exist: nothing is written past them.
    if (VMArgumentCount <= N || !VMArguments) {
        Runtime_ReportError("illegal access of argument, argument is not provided to script");
        return false;
    }
    Array_SetElement(&VMArguments[N], value, self, index);
    return true;
}

bool GetArgument(CInstance*, int32_t index, RValue* out)
{
    if (index < 0 || index >= VMArgumentCount || !VMArguments) {
        Runtime_ReportError("illegal access of argument, argument is not provided to script");
        return false;
    }
    RValue_Assign(out, &VMArguments[index]);
    return true;
}

bool SetArgument(CInstance*, int32_t index, RValue* value)
{
    if (index < 0 || index >= VMArgumentCount || !VMArguments) {
        Runtime_ReportError("illegal access of argument, argument is not provided to script");
        return false;
    }
    RValue_Assign(&VMArguments[index], value);
    return true;
}

// ---- date and time -------------------------------------------------------------------------------

template <int Field>
bool GetDate(CInstance*, int32_t, RValue* out)
{
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    if (Game_State().dateLocalTime) localtime_r(&now, &t);
    else gmtime_r(&now, &t);
    const int values[] = {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_wday, t.tm_hour, t.tm_min, t.tm_sec};
    return Num(out, values[Field]);
}

// ---- the instance group ---------------------------------------------------------------------------

void RegisterInstanceGroup()
{
    auto reg = [](const char* name, G g, S s) { Variable_BuiltIn_Register(name, g, s); };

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
    reg("xprevious", GetField<&CInstance::xprevious>, SetField<&CInstance::xprevious>);
    reg("yprevious", GetField<&CInstance::yprevious>, SetField<&CInstance::yprevious>);
    reg("xstart", GetField<&CInstance::xstart>, SetField<&CInstance::xstart>);
    reg("ystart", GetField<&CInstance::ystart>, SetField<&CInstance::ystart>);
    reg("hspeed", GetField<&CInstance::hspeed>, SetVia<&CInstance::SetHSpeed>);
    reg("vspeed", GetField<&CInstance::vspeed>, SetVia<&CInstance::SetVSpeed>);
    reg("direction", GetField<&CInstance::direction>, SetVia<&CInstance::SetDirection>);
    reg("speed", GetField<&CInstance::speed>, SetVia<&CInstance::SetSpeed>);
    reg("friction", GetField<&CInstance::friction>, SetField<&CInstance::friction>);
    reg("gravity", GetField<&CInstance::gravity>, SetField<&CInstance::gravity>);
    reg("gravity_direction", GetField<&CInstance::gravity_direction>, SetField<&CInstance::gravity_direction>);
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
        return inst && Num(out, inst->GetAlarm(Clamp(index, INSTANCE_ALARMS)));
    }, +[](CInstance* self, int32_t index, RValue* v) -> bool {
        CInstance* inst = IV(self);
        if (!inst) return false;
        inst->SetAlarm(Clamp(index, INSTANCE_ALARMS), TruncInt(v));
        return true;
    });
    reg("solid", GetFlag<INSTANCE_FLAG_SOLID>, +[](CInstance* self, int32_t, RValue* v) -> bool {
        CInstance* inst = IV(self);
        if (!inst) return false;
        if (Round(v) != 0) {
            inst->instanceFlags |= INSTANCE_FLAG_SOLID | INSTANCE_FLAG_BBOX_DIRTY;
            inst->MarkMoved();
        } else {
            inst->instanceFlags &= ~INSTANCE_FLAG_SOLID;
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
        if (d != inst->depth) {
            inst->depth = d;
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
        return inst && Ref(out, 0x1000001, inst->sprite_index);
    }, +[](CInstance* self, int32_t, RValue* v) -> bool {
        CInstance* inst = IV(self);
        if (!inst) return false;
        inst->SetSpriteIndex(Arg_GetRefIndex(v, 0, 0x1000001));
        return true;
    });
    reg("image_index", +[](CInstance* self, int32_t, RValue* out) -> bool {
        CInstance* inst = IV(self);
        return inst && Num(out, inst->GetImageIndex());
    }, +[](CInstance* self, int32_t, RValue* v) -> bool {
        CInstance* inst = IV(self);
        if (!inst) return false;
        inst->image_index = static_cast<float>(Real(v));
        inst->image_wrap_carry = 0;
        return true;
    });
    reg("image_single", +[](CInstance* self, int32_t, RValue* out) -> bool {
        CInstance* inst = IV(self);
        return inst && Num(out, inst->image_speed != 0 ? -1.0 : inst->GetImageIndex());
    }, +[](CInstance* self, int32_t, RValue* v) -> bool {
        CInstance* inst = IV(self);
        if (!inst) return false;
        const double d = Real(v);
        if (d < 0) {
            inst->image_speed = 1;
        } else {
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
        inst->image_blend = Arg_GetUint32(v, 0);
        inst->UpdatePlainDrawFlag();
        return true;
    });
    reg("image_speed", GetField<&CInstance::image_speed>, SetField<&CInstance::image_speed>);
    reg("mask_index", +[](CInstance* self, int32_t, RValue* out) -> bool {
        CInstance* inst = IV(self);
        return inst && Ref(out, 0x1000001, inst->mask_index);
    }, +[](CInstance* self, int32_t, RValue* v) -> bool {
        CInstance* inst = IV(self);
        if (!inst) return false;
        inst->SetMaskIndex(Arg_GetRefIndex(v, 0, 0x1000001));
        return true;
    });
    reg("path_index", +[](CInstance* self, int32_t, RValue* out) -> bool {
        CInstance* inst = IV(self);
        return inst && Ref(out, 0x1000004, inst->path_state ? inst->path_state->path_index : -1);
    }, nullptr);
    using P = CPathAndTimeline;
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
    reg("timeline_running", GetFlag<INSTANCE_FLAG_TIMELINE_RUNNING>, SetFlagHalf<INSTANCE_FLAG_TIMELINE_RUNNING>);
    reg("timeline_loop", GetFlag<INSTANCE_FLAG_TIMELINE_LOOP>, SetFlagHalf<INSTANCE_FLAG_TIMELINE_LOOP>);
    reg("async_load", +[](CInstance*, int32_t, RValue* out) -> bool {
        return Ref(out, 0x2000002, Game_State().asyncLoad);
    }, nullptr);
    reg("event_data", +[](CInstance*, int32_t, RValue* out) -> bool {
        return Ref(out, 0x2000002, Game_State().eventData);
    }, nullptr);

    static const char* const kPhysicsSettable[] = {
        "phy_rotation",          "phy_position_x",        "phy_position_y", "phy_angular_velocity",
        "phy_linear_velocity_x", "phy_linear_velocity_y", "phy_speed_x",    "phy_speed_y",
        "phy_angular_damping",   "phy_linear_damping",    "phy_bullet",     "phy_fixed_rotation",
        "phy_active"};
    for (const char* name : kPhysicsSettable) reg(name, PhyGet, PhySet);
    static const char* const kPhysicsReadOnly[] = {
        "phy_mass",    "phy_inertia",   "phy_com_x",      "phy_com_y",
        "phy_speed",   "phy_dynamic",   "phy_kinematic",  "phy_sleeping",
        "phy_position_xprevious", "phy_position_yprevious", "phy_collision_points"};
    for (const char* name : kPhysicsReadOnly) reg(name, PhyGet, nullptr);
    reg("phy_collision_x", PhyCollision<0>, nullptr);
    reg("phy_collision_y", PhyCollision<1>, nullptr);
    reg("phy_col_normal_x", PhyCollision<2>, nullptr);
    reg("phy_col_normal_y", PhyCollision<3>, nullptr);

    reg("display_aa", +[](CInstance*, int32_t, RValue* out) -> bool { return Num(out, Game_State().displayAA); },
        nullptr);
    reg("delta_time", +[](CInstance*, int32_t, RValue* out) -> bool {
        return Num(out, static_cast<double>(Game_State().deltaTime));
    }, nullptr);
    reg("webgl_enabled", +[](CInstance*, int32_t, RValue* out) -> bool { return Num(out, 1); }, nullptr);
    reg("layer", +[](CInstance* self, int32_t, RValue* out) -> bool {
        CInstance* inst = IV(self);
        if (!inst) return false;
        const bool onLayer = (inst->instanceFlags & INSTANCE_FLAG_ON_LAYER) && Layer_Exists(inst->layer_id);
        return Ref(out, 0x8000006, onLayer ? inst->layer_id : -1);
    }, +[](CInstance* self, int32_t, RValue* v) -> bool {
        CInstance* inst = IV(self);
        if (!inst) return false;
        const int32_t layer = Arg_GetRefIndex(v, 0, 0x8000006);
        if (Layer_Exists(layer)) {
            CLayerManager_RemoveInstance(inst);
            CLayerManager_AddInstanceToLayer(layer, inst);
        }
        return true;
    });
    reg("in_sequence", GetFlag<INSTANCE_FLAG_IN_SEQUENCE>, nullptr);
    reg("sequence_instance", +[](CInstance* self, int32_t, RValue* out) -> bool {
        CInstance* inst = IV(self);
        if (!inst) return false;
        if (!inst->sequence_instance) return Undefined(out);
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

// ---- the second group ------------------------------------------------------------------------------

void RegisterSecondGroup()
{
    auto reg = [](const char* name, G g, S s) { Variable_BuiltIn_Register(name, g, s); };

    reg("argument_relative", +[](CInstance*, int32_t, RValue* out) -> bool {
        return Num(out, Game_State().relativeAction ? 1 : 0);
    }, nullptr);
    reg("argument", GetArgument, SetArgument);
    reg("argument0", GetArgumentN<0>, SetArgumentN<0>);
    reg("argument1", GetArgumentN<1>, SetArgumentN<1>);
    reg("argument2", GetArgumentN<2>, SetArgumentN<2>);
    reg("argument3", GetArgumentN<3>, SetArgumentN<3>);
    reg("argument4", GetArgumentN<4>, SetArgumentN<4>);
    reg("argument5", GetArgumentN<5>, SetArgumentN<5>);
    reg("argument6", GetArgumentN<6>, SetArgumentN<6>);
    reg("argument7", GetArgumentN<7>, SetArgumentN<7>);
    reg("argument8", GetArgumentN<8>, SetArgumentN<8>);
    reg("argument9", GetArgumentN<9>, SetArgumentN<9>);
    reg("argument10", GetArgumentN<10>, SetArgumentN<10>);
    reg("argument11", GetArgumentN<11>, SetArgumentN<11>);
    reg("argument12", GetArgumentN<12>, SetArgumentN<12>);
    reg("argument13", GetArgumentN<13>, SetArgumentN<13>);
    reg("argument14", GetArgumentN<14>, SetArgumentN<14>);
    reg("argument15", GetArgumentN<15>, SetArgumentN<15>);
    reg("argument_count", +[](CInstance*, int32_t, RValue* out) -> bool { return Num(out, VMArgumentCount); },
        nullptr);
    reg("debug_mode", +[](CInstance*, int32_t, RValue* out) -> bool {
        return Num(out, (Game_State().debugWord & 1) == 0 ? 1 : 0);
    }, nullptr);
    reg("pointer_invalid", +[](CInstance*, int32_t, RValue* out) -> bool {
        RValue_FreeIfRef(out);
        out->flags = 0;
        RValue_InitPtr(out, reinterpret_cast<void*>(intptr_t(-1)));
        return true;
    }, nullptr);
    reg("pointer_null", +[](CInstance*, int32_t, RValue* out) -> bool {
        RValue_FreeIfRef(out);
        out->flags = 0;
        RValue_InitPtr(out, nullptr);
        return true;
    }, nullptr);
    reg("undefined", +[](CInstance*, int32_t, RValue* out) -> bool { return Undefined(out); }, nullptr);
    reg("NaN", +[](CInstance*, int32_t, RValue* out) -> bool {
        Num(out, 0);
        out->v64 = 0x7FF8000000000000LL;
        return true;
    }, nullptr);
    reg("infinity", +[](CInstance*, int32_t, RValue* out) -> bool { return Num(out, HUGE_VAL); }, nullptr);
    reg("room", +[](CInstance*, int32_t, RValue* out) -> bool { return Ref(out, 0x1000003, g_CurrentRoomIndex); },
        +[](CInstance*, int32_t, RValue* v) -> bool {
            Room_RequestChange(Arg_GetInt32(v, 0), Game_State().transitionKind);
            return true;
        });
    reg("room_first", +[](CInstance*, int32_t, RValue* out) -> bool { return Ref(out, 0x1000003, Room_First()); },
        nullptr);
    reg("room_last", +[](CInstance*, int32_t, RValue* out) -> bool { return Ref(out, 0x1000003, Room_Last()); },
        nullptr);
    reg("transition_kind", +[](CInstance*, int32_t, RValue* out) -> bool {
        return Num(out, Game_State().transitionKind);
    }, +[](CInstance*, int32_t, RValue*) -> bool {
        VM_DebugPrint("SV_TransitionKind :: room transitions are not supported\n");
        Game_State().transitionKind = 0;
        return true;
    });
    reg("transition_steps", +[](CInstance*, int32_t, RValue* out) -> bool { return Num(out, 0); },
        +[](CInstance*, int32_t, RValue*) -> bool { return true; });
    reg("score", +[](CInstance*, int32_t, RValue* out) -> bool { return Num(out, Game_State().score); },
        +[](CInstance*, int32_t, RValue* v) -> bool {
            Game_State().score = Round(v);
            return true;
        });
    reg("lives", +[](CInstance*, int32_t, RValue* out) -> bool { return Num(out, Game_State().lives); },
        +[](CInstance*, int32_t, RValue* v) -> bool {
            GameState& g = Game_State();
            const double old = g.lives;
            g.lives = Round(v);
            if (old > 0 && g.lives < 1) PerformEventAll(7, 6);
            return true;
        });
    reg("health", +[](CInstance*, int32_t, RValue* out) -> bool { return Num(out, Game_State().health); },
        +[](CInstance*, int32_t, RValue* v) -> bool {
            GameState& g = Game_State();
            const double old = g.health;
            g.health = Real(v);
            if (old > 0 && g.health <= 0) PerformEventAll(7, 9);
            return true;
        });
    reg("game_id", +[](CInstance*, int32_t, RValue* out) -> bool { return Num(out, Game_State().gameId); }, nullptr);
    reg("game_display_name", +[](CInstance*, int32_t, RValue* out) -> bool {
        return Text(out, Game_State().displayName);
    }, nullptr);
    reg("game_project_name", +[](CInstance*, int32_t, RValue* out) -> bool {
        return Text(out, Game_State().projectName);
    }, nullptr);
    reg("game_save_id", +[](CInstance*, int32_t, RValue* out) -> bool {
        return Directory(out, Game_State().savePrefix);
    }, nullptr);
    reg("working_directory", +[](CInstance*, int32_t, RValue* out) -> bool {
        return Directory(out, Game_State().workingDirectory);
    }, nullptr);
    reg("temp_directory", +[](CInstance*, int32_t, RValue* out) -> bool {
        const char* dir = TempDirectory_Get();
        return dir ? Text(out, dir) : Undefined(out);
    }, nullptr);
    reg("cache_directory", +[](CInstance*, int32_t, RValue* out) -> bool {
        const char* project = Game_State().projectName;
        const char* dir = (project && *project) ? CacheDirectory_Get(project) : nullptr;
        return dir ? Text(out, dir) : Undefined(out);
    }, nullptr);
    reg("program_directory", +[](CInstance*, int32_t, RValue* out) -> bool {
        return Directory(out, Game_State().programDirectory);
    }, nullptr);
    reg("instance_count", +[](CInstance*, int32_t, RValue* out) -> bool { return Num(out, Room_InstanceCount()); },
        nullptr);
    reg("instance_id", +[](CInstance*, int32_t index, RValue* out) -> bool {
        const int32_t n = Room_InstanceCount();
        CInstance* inst = (index >= 0 && index < n) ? Room_InstanceAt(index) : nullptr;
        return inst ? Ref(out, REFKIND_INSTANCE, inst->id) : Num(out, -4);
    }, nullptr);
    reg("room_width", +[](CInstance*, int32_t, RValue* out) -> bool {
        CRoom* r = Run_CurrentRoom();
        return Num(out, r ? r->width : -1);
    }, +[](CInstance*, int32_t, RValue* v) -> bool {
        if (CRoom* r = Run_CurrentRoom()) r->width = RoundInt(v);
        return true;
    });
    reg("room_height", +[](CInstance*, int32_t, RValue* out) -> bool {
        CRoom* r = Run_CurrentRoom();
        return Num(out, r ? r->height : -1);
    }, +[](CInstance*, int32_t, RValue* v) -> bool {
        if (CRoom* r = Run_CurrentRoom()) r->height = RoundInt(v);
        return true;
    });
    reg("room_caption", +[](CInstance*, int32_t, RValue* out) -> bool {
        CRoom* r = Run_CurrentRoom();
        return r ? Holder(out, r->caption) : Text(out, "");
    }, +[](CInstance*, int32_t, RValue* v) -> bool {
        CRoom* r = Run_CurrentRoom();
        if (!r) return true;
        if (r->caption) RefString_Release(r->caption);
        r->caption = RValue_Kind(v) == RV_STRING ? RefString_New(RValue_GetText(v)) : nullptr;
        return true;
    });
    reg("room_speed", +[](CInstance*, int32_t, RValue* out) -> bool { return Num(out, FramePacer::GetTargetFPS()); },
        +[](CInstance*, int32_t, RValue* v) -> bool {
            const double rate = Round(v);
            if (rate <= 0) {
                Runtime_ReportError("Trying to set the room speed to a value <= 0.");
                return false;
            }
            FramePacer::SetTargetFPS(rate);
            return true;
        });
    reg("room_persistent", +[](CInstance*, int32_t, RValue* out) -> bool {
        CRoom* r = Run_CurrentRoom();
        return Num(out, r ? (r->persistent ? 1 : 0) : -1);
    }, +[](CInstance*, int32_t, RValue* v) -> bool {
        if (CRoom* r = Run_CurrentRoom()) r->persistent = Real(v) > 0.5;
        return true;
    });
    reg("view_enabled", +[](CInstance*, int32_t, RValue* out) -> bool {
        CRoom* r = Run_CurrentRoom();
        return Num(out, r ? (r->viewsEnabled ? 1 : 0) : -1);
    }, +[](CInstance*, int32_t, RValue* v) -> bool {
        if (CRoom* r = Run_CurrentRoom()) r->viewsEnabled = Flag(v);
        return true;
    });
    reg("view_current", +[](CInstance*, int32_t, RValue* out) -> bool { return Num(out, g_ViewCurrent); }, nullptr);
    reg("view_visible", VarGet_ViewVisible, SV_ViewVisible);
    reg("view_xview", GetView<float, &CRoomView::x>, SetView<float, &CRoomView::x, true>);
    reg("view_yview", GetView<float, &CRoomView::y>, SetView<float, &CRoomView::y, true>);
    reg("view_wview", GetView<float, &CRoomView::width>, SetView<float, &CRoomView::width, true>);
    reg("view_hview", GetView<float, &CRoomView::height>, SetView<float, &CRoomView::height, true>);
    reg("view_xport", VarGet_ViewXport, SV_ViewXport);
    reg("view_yport", VarGet_ViewYport, SV_ViewYport);
    reg("view_wport", VarGet_ViewWport, SV_ViewWport);
    reg("view_hport", VarGet_ViewHport, SV_ViewHport);
    reg("view_angle", GetView<float, &CRoomView::angle>, SetView<float, &CRoomView::angle, true>);
    reg("view_hborder", GetView<int32_t, &CRoomView::hborder>, SetView<int32_t, &CRoomView::hborder, false>);
    reg("view_vborder", GetView<int32_t, &CRoomView::vborder>, SetView<int32_t, &CRoomView::vborder, false>);
    reg("view_hspeed", GetView<int32_t, &CRoomView::hspeed>, SetView<int32_t, &CRoomView::hspeed, false>);
    reg("view_vspeed", GetView<int32_t, &CRoomView::vspeed>, SetView<int32_t, &CRoomView::vspeed, false>);
    reg("view_object", GetView<int32_t, &CRoomView::object>, SetView<int32_t, &CRoomView::object, false>);
    reg("view_surface_id", VarGet_ViewSurfaceId, SV_ViewSurfaceId);
    reg("view_camera", VarGet_ViewCamera, SV_ViewCamera);
    reg("mouse_x", +[](CInstance*, int32_t, RValue* out) -> bool { return Num(out, IO_DeviceMouseRoomX(0)); },
        nullptr);
    reg("mouse_y", +[](CInstance*, int32_t, RValue* out) -> bool { return Num(out, IO_DeviceMouseRoomY(0)); },
        nullptr);
    reg("mouse_button", +[](CInstance*, int32_t, RValue* out) -> bool { return Num(out, IO_GetMouseButton(0)); },
        +[](CInstance*, int32_t, RValue* v) -> bool {
            IO_SetMouseButton(RoundInt(v), 0);
            return true;
        });
    reg("mouse_lastbutton", +[](CInstance*, int32_t, RValue* out) -> bool {
        return Num(out, IO_GetMouseLastButton(0));
    }, +[](CInstance*, int32_t, RValue* v) -> bool {
        IO_SetMouseLastButton(RoundInt(v), 0);
        return true;
    });
    reg("keyboard_key", +[](CInstance*, int32_t, RValue* out) -> bool { return Num(out, IO_GetKey()); },
        +[](CInstance*, int32_t, RValue* v) -> bool {
            IO_SetKey(RoundInt(v));
            return true;
        });
    reg("keyboard_lastkey", +[](CInstance*, int32_t, RValue* out) -> bool {
        return Num(out, IO_GetLastKey());
    }, +[](CInstance*, int32_t, RValue* v) -> bool {
        IO_SetLastKey(RoundInt(v));
        return true;
    });
    reg("keyboard_lastchar", +[](CInstance*, int32_t, RValue* out) -> bool {
        // The UTF-8 text of one character.
        char text[kUtf8CharMax + 1] = {};
        Utf8_EncodeChar(static_cast<uint32_t>(IO_GetLastChar()), text);
        return Text(out, text);
    }, +[](CInstance*, int32_t, RValue* v) -> bool {
        // The first byte of a text, as a signed byte; other values change nothing.
        if (RValue_Kind(v) == RV_STRING) IO_SetLastChar(static_cast<signed char>(RValue_GetText(v)[0]));
        return true;
    });
    reg("keyboard_string", +[](CInstance*, int32_t, RValue* out) -> bool {
        char text[kInputTextCells * kUtf8CharMax];
        IO_GetKeyboardString(text, static_cast<int32_t>(sizeof text));
        return Text(out, text);
    }, +[](CInstance*, int32_t, RValue* v) -> bool {
        IO_SetKeyboardString(RValue_Kind(v) == RV_STRING ? RValue_GetText(v) : nullptr);
        return true;
    });
    reg("cursor_sprite", +[](CInstance*, int32_t, RValue* out) -> bool { return Num(out, Game_State().cursorSprite); },
        +[](CInstance*, int32_t, RValue* v) -> bool {
            Game_State().cursorSprite = RoundInt(v);
            return true;
        });
    reg("show_score", +[](CInstance*, int32_t, RValue* out) -> bool { return Num(out, Game_State().showScore); },
        +[](CInstance*, int32_t, RValue* v) -> bool {
            Game_State().showScore = Flag(v);
            return true;
        });
    reg("show_lives", +[](CInstance*, int32_t, RValue* out) -> bool { return Num(out, Game_State().showLives); },
        +[](CInstance*, int32_t, RValue* v) -> bool {
            Game_State().showLives = Flag(v);
            return true;
        });
    reg("show_health", +[](CInstance*, int32_t, RValue* out) -> bool { return Num(out, Game_State().showHealth); },
        +[](CInstance*, int32_t, RValue* v) -> bool {
            Game_State().showHealth = Flag(v);
            return true;
        });
    reg("caption_score", +[](CInstance*, int32_t, RValue* out) -> bool {
        return Holder(out, Game_State().captionScore);
    }, +[](CInstance*, int32_t, RValue* v) -> bool {
        TakeHolder(Game_State().captionScore, v);
        return true;
    });
    reg("caption_lives", +[](CInstance*, int32_t, RValue* out) -> bool {
        return Holder(out, Game_State().captionLives);
    }, +[](CInstance*, int32_t, RValue* v) -> bool {
        TakeHolder(Game_State().captionLives, v);
        return true;
    });
    reg("caption_health", +[](CInstance*, int32_t, RValue* out) -> bool {
        return Holder(out, Game_State().captionHealth);
    }, +[](CInstance*, int32_t, RValue* v) -> bool {
        TakeHolder(Game_State().captionHealth, v);
        return true;
    });
    reg("fps", +[](CInstance*, int32_t, RValue* out) -> bool { return Num(out, Game_State().fps); }, nullptr);
    reg("fps_real", +[](CInstance*, int32_t, RValue* out) -> bool { return Num(out, Game_State().fpsReal); }, nullptr);
    reg("current_time", +[](CInstance*, int32_t, RValue* out) -> bool {
        return Num(out, static_cast<double>(Timing_Microseconds() / 1000));
    }, nullptr);
    reg("current_year", GetDate<0>, nullptr);
    reg("current_month", GetDate<1>, nullptr);
    reg("current_day", GetDate<2>, nullptr);
    reg("current_weekday", GetDate<3>, nullptr);
    reg("current_hour", GetDate<4>, nullptr);
    reg("current_minute", GetDate<5>, nullptr);
    reg("current_second", GetDate<6>, nullptr);
    reg("event_type", +[](CInstance*, int32_t, RValue* out) -> bool { return Num(out, g_CurrentEventType); }, nullptr);
    reg("event_number", +[](CInstance*, int32_t, RValue* out) -> bool { return Num(out, g_CurrentEventSubtype); },
        nullptr);
    reg("event_object", +[](CInstance*, int32_t, RValue* out) -> bool {
        return Ref(out, REFKIND_OBJECT, g_CurrentObjectIndex);
    }, nullptr);
    reg("event_action", +[](CInstance*, int32_t, RValue* out) -> bool { return Num(out, Game_State().eventAction); },
        nullptr);
    reg("error_occurred", +[](CInstance*, int32_t, RValue* out) -> bool { return Num(out, g_bErrorOccurred); },
        +[](CInstance*, int32_t, RValue* v) -> bool {
            g_bErrorOccurred = Real(v) >= 0.5;
            return true;
        });
    reg("error_last", +[](CInstance*, int32_t, RValue* out) -> bool { return Holder(out, g_pLastError); },
        +[](CInstance*, int32_t, RValue* v) -> bool {
            TakeHolder(g_pLastError, v);
            return true;
        });
    reg("application_surface", +[](CInstance*, int32_t, RValue* out) -> bool {
        return Ref(out, 0x8000004, Game_State().applicationSurface);
    }, nullptr);
    reg("font_texture_page_size", +[](CInstance*, int32_t, RValue* out) -> bool {
        RValue_FreeIfRef(out);
        out->flags = 0;
        RValue_InitInt64(out, Game_State().fontTexturePageSize);
        return true;
    }, +[](CInstance*, int32_t, RValue* v) -> bool {
        Game_State().fontTexturePageSize = Arg_GetInt32(v, 0);
        return true;
    });
    reg("audio_bus_main", +[](CInstance*, int32_t, RValue* out) -> bool {
        Audio_GetBusMain(out);
        return true;
    }, nullptr);
}

} // namespace

void Variable_BuiltIn_RegisterAll()
{
    Variable_BuiltIn_Begin();
    RegisterInstanceGroup();
    Variable_BuiltIn_EndInstanceGroup();
    RegisterSecondGroup();
}

void Variable_InitWorkingDirectory(const char* dataFilePath)
{
    GameState& g = Game_State();
    if (g.workingDirectory || !dataFilePath) return;
    const char* cut = std::strrchr(dataFilePath, '/');
    if (!cut) cut = std::strrchr(dataFilePath, '\\');
    if (!cut) {
        g.workingDirectory = VM_StrDup("");
        return;
    }
    const size_t n = static_cast<size_t>(cut - dataFilePath) + 1;
    g.workingDirectory = static_cast<char*>(MEM_ALLOC(n + 1));
    std::memcpy(g.workingDirectory, dataFilePath, n);
    g.workingDirectory[n] = 0;
    char line[74];
    std::memset(line, '#', 73);
    line[73] = 0;
    VM_DebugPrint("%s\n", line);
    VM_DebugPrint("####!!!!$$$$$$ pwd - %s\n", g.workingDirectory);
    VM_DebugPrint("%s\n", line);
}

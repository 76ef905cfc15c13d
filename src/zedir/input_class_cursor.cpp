// scripts/input/__input_class_cursor: a player's cursor, steered by the mouse,
// the aim verbs or the gyro, gliding, pulled to an anchor and held in a limit.
#include <cmath>
#include <initializer_list>
#include <string_view>
#include <tuple>

#include "core/builtin_variable.h"
#include "zedir/library.h"

namespace
{

double N(CInstance* self, const VariableSlot& slot)
{
    return hvl::Num(hvl::Get(self, slot));
}
bool Defined(CInstance* self, const VariableSlot& slot)
{
    return !hvl::IsUndefined(hvl::Get(self, slot));
}
double Clamp(double v, double lo, double hi)
{
    return std::fmin(hi, std::fmax(lo, v));
}

// `delta_time`: the frame time in microseconds. It stands among the builtin
// variables that a read on an instance reaches, and a struct's read of the
// name finds only the struct's own member (unset in a cursor), so it is read
// as the game-wide value it is.
double DeltaTime(CInstance* self)
{
    hvl::Value out;
    Variable_GetBuiltIn(self, HVL_VAR("delta_time").id, ARRAY_INDEX_NONE, &out);
    return hvl::Num(out);
}

// The gyro's rate about the axis a player chose (0 x, 1 y, 2 z), or none.
bool GyroRate(CInstance* self, CInstance* other, const RValue& motion, const RValue& axis, double& rate)
{
    static_cast<void>(self);
    static_cast<void>(other);
    if (hvl::Eq(axis, 0))
        rate = hvl::Num(hvl::GetOn(motion, HVL_VAR("angular_velocity_x")));
    else if (hvl::Eq(axis, 1))
        rate = hvl::Num(hvl::GetOn(motion, HVL_VAR("angular_velocity_y")));
    else if (hvl::Eq(axis, 2))
        rate = hvl::Num(hvl::GetOn(motion, HVL_VAR("angular_velocity_z")));
    else
        return false;
    return true;
}

} // namespace

// static __set = function(_x, _y, _relative) {
//     if (_relative) { __x += _x; __y += _y; __prev_x += _x; __prev_y += _y; }
//     else { __x = _x; __y = _y; __prev_x = _x; __prev_y = _y; }
// }
HVL_METHOD(__input_class_cursor, __set, _x, _y, _relative)
{
    if (hvl::Truthy(_relative)) {
        hvl::AddTo(self, HVL_VAR("__x"), _x);
        hvl::AddTo(self, HVL_VAR("__y"), _y);
        hvl::AddTo(self, HVL_VAR("__prev_x"), _x);
        hvl::AddTo(self, HVL_VAR("__prev_y"), _y);
    } else {
        hvl::Set(self, HVL_VAR("__x"), _x);
        hvl::Set(self, HVL_VAR("__y"), _y);
        hvl::Set(self, HVL_VAR("__prev_x"), _x);
        hvl::Set(self, HVL_VAR("__prev_y"), _y);
    }
    return result;
}

// static __translate = function(_x, _y, _duration, _relative) {
//     __translation_start_x = __x; __translation_start_y = __y;
//     if (_relative) {
//         __translation_end_x = (__translation_start_x == undefined)? undefined : (__translation_start_x + _x);
//         __translation_end_y = (__translation_start_y == undefined)? undefined : (__translation_start_y + _y);
//     } else { __translation_end_x = _x; __translation_end_y = _y; }
//     __translation_active = true;
//     __translation_start_time = __input_get_time();
//     __translation_end_time = __translation_start_time + _duration;
// }
HVL_METHOD(__input_class_cursor, __translate, _x, _y, _duration, _relative)
{
    hvl::Set(self, HVL_VAR("__translation_start_x"), hvl::Get(self, HVL_VAR("__x")));
    hvl::Set(self, HVL_VAR("__translation_start_y"), hvl::Get(self, HVL_VAR("__y")));
    if (hvl::Truthy(_relative)) {
        for (const auto& [start, end, by] :
             {std::tuple(&HVL_VAR("__translation_start_x"), &HVL_VAR("__translation_end_x"), &_x),
              std::tuple(&HVL_VAR("__translation_start_y"), &HVL_VAR("__translation_end_y"), &_y)}) {
            const hvl::Value from = hvl::Get(self, *start);
            hvl::Set(self, *end, hvl::IsUndefined(from) ? hvl::Value() : hvl::Add(from, *by));
        }
    } else {
        hvl::Set(self, HVL_VAR("__translation_end_x"), _x);
        hvl::Set(self, HVL_VAR("__translation_end_y"), _y);
    }
    hvl::Set(self, HVL_VAR("__translation_active"), true);
    hvl::Set(self, HVL_VAR("__translation_start_time"), HVL_CALL_SCRIPT(__input_get_time));
    hvl::Set(self, HVL_VAR("__translation_end_time"),
             hvl::Add(hvl::Get(self, HVL_VAR("__translation_start_time")), _duration));
    return result;
}

// static __limit = function() {
//     if (box) { __x = clamp(__x, __limit_l, __limit_r); __y = clamp(__y, __limit_t, __limit_b); }
//     else if (circle) { (pulled radially onto the circle when outside it) }
//     else if (__limit_boundary_margin != undefined) { (the visible rectangle of __coord_space, less the margin;
//         a rotated view camera clamps in the camera's frame) }
// }
HVL_METHOD(__input_class_cursor, __limit)
{
    if (Defined(self, HVL_VAR("__limit_l")) && Defined(self, HVL_VAR("__limit_t")) &&
        Defined(self, HVL_VAR("__limit_r")) && Defined(self, HVL_VAR("__limit_b"))) {
        hvl::Set(
            self, HVL_VAR("__x"),
            Clamp(N(self, HVL_VAR("__x")), N(self, HVL_VAR("__limit_l")), N(self, HVL_VAR("__limit_r"))));
        hvl::Set(
            self, HVL_VAR("__y"),
            Clamp(N(self, HVL_VAR("__y")), N(self, HVL_VAR("__limit_t")), N(self, HVL_VAR("__limit_b"))));
        return result;
    }
    if (Defined(self, HVL_VAR("__limit_x")) && Defined(self, HVL_VAR("__limit_y")) &&
        Defined(self, HVL_VAR("__limit_radius"))) {
        const double cx = N(self, HVL_VAR("__limit_x")), cy = N(self, HVL_VAR("__limit_y")),
                     radius = N(self, HVL_VAR("__limit_radius"));
        const double dx = N(self, HVL_VAR("__x")) - cx, dy = N(self, HVL_VAR("__y")) - cy,
                     d = std::sqrt(dx * dx + dy * dy);
        if (hvl::Gt(hvl::Value(d), 0) && hvl::Gt(hvl::Value(d), radius)) {
            hvl::Set(self, HVL_VAR("__x"), cx + radius / d * dx);
            hvl::Set(self, HVL_VAR("__y"), cy + radius / d * dy);
        }
        return result;
    }
    if (!Defined(self, HVL_VAR("__limit_boundary_margin"))) return result;
    const double m = N(self, HVL_VAR("__limit_boundary_margin"));
    double l = 0, t = 0, r = 0, b = 0, angle = 0;
    const hvl::Value space = hvl::Get(self, HVL_VAR("__coord_space"));
    if (hvl::Eq(space, zedir::COORD_SPACE_ROOM)) {
        if (hvl::Truthy(hvl::Get(self, HVL_VAR("view_enabled"))) &&
            hvl::Truthy(hvl::GetElement(self, HVL_VAR("view_visible"), 0))) {
            const hvl::Value camera = hvl::GetElement(self, HVL_VAR("view_camera"), 0);
            l = hvl::Num(HVL_CALL(camera_get_view_x, camera));
            t = hvl::Num(HVL_CALL(camera_get_view_y, camera));
            r = l + hvl::Num(HVL_CALL(camera_get_view_width, camera)) - 1;
            b = t + hvl::Num(HVL_CALL(camera_get_view_height, camera)) - 1;
            angle = hvl::Num(HVL_CALL(camera_get_view_angle, camera));
        } else {
            r = N(self, HVL_VAR("room_width"));
            b = N(self, HVL_VAR("room_height"));
        }
    } else if (hvl::Eq(space, zedir::COORD_SPACE_GUI)) {
        r = hvl::Num(HVL_CALL(display_get_gui_width));
        b = hvl::Num(HVL_CALL(display_get_gui_height));
    } else if (hvl::Eq(space, zedir::COORD_SPACE_WINDOW)) {
        r = hvl::Num(HVL_CALL(window_get_width));
        b = hvl::Num(HVL_CALL(window_get_height));
    } else {
        // Any other space has no visible rectangle: its bounds stay unset,
        // and the runtime's arithmetic reports the first sum made with them.
        hvl::Add(hvl::Undefined(), m);
    }
    const double x = N(self, HVL_VAR("__x")), y = N(self, HVL_VAR("__y"));
    if (!hvl::Eq(hvl::Value(angle), 0)) {
        const double cx = (l + r) / 2, cy = (t + b) / 2;
        const double c = hvl::Num(HVL_CALL(dcos, -angle)), s = hvl::Num(HVL_CALL(dsin, -angle));
        double rx = (x - cx) * c - (y - cy) * s, ry = (x - cx) * s + (y - cy) * c;
        rx = Clamp(rx, l + m - cx, r - m - cx);
        ry = Clamp(ry, t + m - cy, b - m - cy);
        hvl::Set(self, HVL_VAR("__x"), cx + rx * c + ry * s);
        hvl::Set(self, HVL_VAR("__y"), cy - rx * s + ry * c);
    } else {
        hvl::Set(self, HVL_VAR("__x"), Clamp(x, l + m, r - m));
        hvl::Set(self, HVL_VAR("__y"), Clamp(y, t + m, b - m));
    }
    return result;
}

// static __tick = function() {
//     __prev_x = __x; __prev_y = __y;
//     var _sign = __player.__cursor_inverted? -1 : 1;
//     var _mouse_active = __global.__game_input_allowed && __player.__mouse_enabled
//                         && __player.__source_contains(__global.__source_mouse);
//     if ((__global.__pointer_moved || __using_mouse) && _mouse_active && __global.__mouse_allowed) {
//         __using_mouse = true;
//         if (__global.__mouse_capture) { __x += __global.__pointer_dx[__coord_space];
//                                         __y += __global.__pointer_dy[__coord_space]*_sign; }
//         else { __x = __global.__pointer_x[__coord_space]; __y = __global.__pointer_y[__coord_space]; }
//     }
//     if (__global.__game_input_allowed && __global.__cursor_verbs_valid
//         && (!__global.__pointer_moved || !_mouse_active) && (__player.__rebind_state <= 0)) {
//         if (__player.__gyro_enabled) { (the gyro's rates, per second, times the gyro screen size and
//                                         sensitivity, quantised to tenths) }
//         var _v = input_xy(INPUT_CURSOR_VERB_LEFT, INPUT_CURSOR_VERB_RIGHT, INPUT_CURSOR_VERB_UP,
//                           INPUT_CURSOR_VERB_DOWN, __player.__index);
//         if ((_v.x != 0) || (_v.y != 0)) { __using_mouse = false; __x += __speed*_v.x; __y += __speed*_v.y*_sign; }
//     }
//     if ((__elastic_strength > 0) && !__using_mouse) {
//         __x += (__x - __prev_x)/__elastic_strength; __y += (__y - __prev_y)/__elastic_strength;
//         __x = lerp(__x, __elastic_x, __elastic_strength); __y = lerp(__y, __elastic_y, __elastic_strength);
//     }
//     if (__translation_active) {
//         var _t = clamp((__input_get_time() - __translation_start_time)
//                        / (__translation_end_time - __translation_start_time), 0, 1);
//         if (__translation_end_x != undefined) __x = lerp(__translation_start_x, __translation_end_x, _t);
//         if (__translation_end_y != undefined) __y = lerp(__translation_start_y, __translation_end_y, _t);
//         if (_t >= 1) { __translation_active = false; __translation_end_x = undefined; __translation_end_y = undefined; }
//     }
//     __limit();
// }
// A glide of no duration completes at its target in the first tick (its
// fraction in a tick of the frame it started in would be 0/0).
HVL_METHOD(__input_class_cursor, __tick)
{
    ZEDIR_CLASS_GLOBAL(g);
    const hvl::Value player = hvl::Get(self, HVL_VAR("__player"));
    hvl::Set(self, HVL_VAR("__prev_x"), hvl::Get(self, HVL_VAR("__x")));
    hvl::Set(self, HVL_VAR("__prev_y"), hvl::Get(self, HVL_VAR("__y")));
    const double sign = hvl::TruthyOn(player, HVL_VAR("__cursor_inverted")) ? -1 : 1;
    const bool mouseActive =
        hvl::TruthyOn(g, HVL_VAR("__game_input_allowed")) &&
        hvl::TruthyOn(player, HVL_VAR("__mouse_enabled")) &&
        hvl::Truthy(HVL_CALL_MEMBER(player, __source_contains, hvl::GetOn(g, HVL_VAR("__source_mouse"))));
    const bool pointerMoved = hvl::TruthyOn(g, HVL_VAR("__pointer_moved"));
    if ((pointerMoved || hvl::Truthy(hvl::Get(self, HVL_VAR("__using_mouse")))) && mouseActive &&
        hvl::TruthyOn(g, HVL_VAR("__mouse_allowed"))) {
        const int32_t space = hvl::Int(hvl::Get(self, HVL_VAR("__coord_space")));
        CInstance* const gi = hvl::AsInstance(g);
        hvl::Set(self, HVL_VAR("__using_mouse"), true);
        if (hvl::TruthyOn(g, HVL_VAR("__mouse_capture"))) {
            hvl::Set(self, HVL_VAR("__x"),
                     N(self, HVL_VAR("__x")) + hvl::Num(hvl::GetElement(gi, HVL_VAR("__pointer_dx"), space)));
            hvl::Set(self, HVL_VAR("__y"),
                     N(self, HVL_VAR("__y")) +
                         hvl::Num(hvl::GetElement(gi, HVL_VAR("__pointer_dy"), space)) * sign);
        } else {
            hvl::Set(self, HVL_VAR("__x"), hvl::GetElement(gi, HVL_VAR("__pointer_x"), space));
            hvl::Set(self, HVL_VAR("__y"), hvl::GetElement(gi, HVL_VAR("__pointer_y"), space));
        }
    }
    if (hvl::TruthyOn(g, HVL_VAR("__game_input_allowed")) &&
        hvl::TruthyOn(g, HVL_VAR("__cursor_verbs_valid")) && (!pointerMoved || !mouseActive) &&
        hvl::Le(hvl::GetOn(player, HVL_VAR("__rebind_state")), 0)) {
        if (hvl::TruthyOn(player, HVL_VAR("__gyro_enabled"))) {
            const hvl::Value motion = HVL_CALL_MEMBER(player, __motion_data_get);
            if (hvl::Truthy(HVL_CALL(is_struct, motion))) {
                const double seconds = DeltaTime(self) / 1000000;
                double rate = 0;
                if (GyroRate(self, other, motion, hvl::GetOn(player, HVL_VAR("__gyro_axis_x")), rate))
                    hvl::Set(
                        self, HVL_VAR("__x"),
                        N(self, HVL_VAR("__x")) +
                            hvl::Num(HVL_CALL(
                                round, rate * seconds *
                                           hvl::Num(hvl::GetOn(player, HVL_VAR("__gyro_screen_width"))) *
                                           hvl::Num(hvl::GetOn(player, HVL_VAR("__gyro_sensitivity_x"))) *
                                           10)) /
                                10);
                if (GyroRate(self, other, motion, hvl::GetOn(player, HVL_VAR("__gyro_axis_y")), rate))
                    hvl::Set(
                        self, HVL_VAR("__y"),
                        N(self, HVL_VAR("__y")) +
                            hvl::Num(HVL_CALL(
                                round, rate * seconds *
                                           hvl::Num(hvl::GetOn(player, HVL_VAR("__gyro_screen_height"))) *
                                           hvl::Num(hvl::GetOn(player, HVL_VAR("__gyro_sensitivity_y"))) *
                                           10)) /
                                10 * sign);
            }
        }
        // The verb names as constant strings (no string made per tick).
        static_assert(std::string_view(zedir::INPUT_CURSOR_VERB_LEFT) == "aim_left" &&
                      std::string_view(zedir::INPUT_CURSOR_VERB_RIGHT) == "aim_right" &&
                      std::string_view(zedir::INPUT_CURSOR_VERB_UP) == "aim_up" &&
                      std::string_view(zedir::INPUT_CURSOR_VERB_DOWN) == "aim_down");
        const hvl::Value v =
            HVL_CALL_SCRIPT(input_xy, HVL_STR("aim_left"), HVL_STR("aim_right"), HVL_STR("aim_up"),
                            HVL_STR("aim_down"), hvl::GetOn(player, HVL_VAR("__index")));
        const hvl::Value vx = hvl::GetOn(v, HVL_VAR("x")), vy = hvl::GetOn(v, HVL_VAR("y"));
        if (hvl::Ne(vx, 0) || hvl::Ne(vy, 0)) {
            hvl::Set(self, HVL_VAR("__using_mouse"), false);
            const double speed = N(self, HVL_VAR("__speed"));
            hvl::Set(self, HVL_VAR("__x"), N(self, HVL_VAR("__x")) + speed * hvl::Num(vx));
            hvl::Set(self, HVL_VAR("__y"), N(self, HVL_VAR("__y")) + speed * hvl::Num(vy) * sign);
        }
    }
    const double strength = N(self, HVL_VAR("__elastic_strength"));
    if (hvl::Gt(hvl::Value(strength), 0) && !hvl::Truthy(hvl::Get(self, HVL_VAR("__using_mouse")))) {
        double x = N(self, HVL_VAR("__x")), y = N(self, HVL_VAR("__y"));
        x += (x - N(self, HVL_VAR("__prev_x"))) / strength;
        y += (y - N(self, HVL_VAR("__prev_y"))) / strength;
        hvl::Set(self, HVL_VAR("__x"), x + (N(self, HVL_VAR("__elastic_x")) - x) * strength);
        hvl::Set(self, HVL_VAR("__y"), y + (N(self, HVL_VAR("__elastic_y")) - y) * strength);
    }
    if (hvl::Truthy(hvl::Get(self, HVL_VAR("__translation_active")))) {
        const double start = N(self, HVL_VAR("__translation_start_time")),
                     end = N(self, HVL_VAR("__translation_end_time"));
        const double span = end - start;
        const double t = span == 0 ? 1.0 : Clamp((hvl::Num(HVL_CALL_SCRIPT(__input_get_time)) - start) / span, 0, 1);
        auto glide = [&](const VariableSlot& from, const VariableSlot& to, const VariableSlot& member) {
            if (!Defined(self, to)) return;
            const double a = N(self, from);
            hvl::Set(self, member, a + (N(self, to) - a) * t);
        };
        glide(HVL_VAR("__translation_start_x"), HVL_VAR("__translation_end_x"), HVL_VAR("__x"));
        glide(HVL_VAR("__translation_start_y"), HVL_VAR("__translation_end_y"), HVL_VAR("__y"));
        if (hvl::Ge(hvl::Value(t), 1)) {
            hvl::Set(self, HVL_VAR("__translation_active"), false);
            hvl::Set(self, HVL_VAR("__translation_end_x"), hvl::Undefined());
            hvl::Set(self, HVL_VAR("__translation_end_y"), hvl::Undefined());
        }
    }
    HVL_CALL_MEMBER(hvl::Self(self), __limit);
    return result;
}

namespace
{
// `_coord_space ?? __coord_space`: undefined or a null pointer is the cursor's
// own space; any other value goes to the transform as it is, which reports a
// space it does not handle.
hvl::Value SpaceOrOwn(const RValue& cursor, const RValue& space)
{
    const bool nullish = hvl::IsUndefined(space) || (hvl::KindOf(space) == RV_PTR && space.ptr == nullptr);
    return nullish ? hvl::GetOn(cursor, HVL_VAR("__coord_space")) : hvl::Value(space);
}
} // namespace

hvl::Value Zedir_CursorIn(CInstance* self, CInstance* other, const RValue&, const RValue& cursor, const RValue& space,
                          bool wantX)
{
    const hvl::Value point = HVL_CALL_SCRIPT(
        __input_transform_coordinate, hvl::GetOn(cursor, HVL_VAR("__x")), hvl::GetOn(cursor, HVL_VAR("__y")),
        hvl::GetOn(cursor, HVL_VAR("__coord_space")), SpaceOrOwn(cursor, space));
    return hvl::GetOn(point, wantX ? HVL_VAR("x") : HVL_VAR("y"));
}

hvl::Value Zedir_CursorMoved(CInstance* self, CInstance* other, const RValue& cursor, const RValue& space, bool wantX)
{
    const hvl::Value to = SpaceOrOwn(cursor, space);
    const hvl::Value from = hvl::GetOn(cursor, HVL_VAR("__coord_space"));
    const VariableSlot& slot = wantX ? HVL_VAR("x") : HVL_VAR("y");
    const double now =
        hvl::Num(hvl::GetOn(HVL_CALL_SCRIPT(__input_transform_coordinate, hvl::GetOn(cursor, HVL_VAR("__x")),
                                            hvl::GetOn(cursor, HVL_VAR("__y")), from, to),
                            slot));
    const double before = hvl::Num(
        hvl::GetOn(HVL_CALL_SCRIPT(__input_transform_coordinate, hvl::GetOn(cursor, HVL_VAR("__prev_x")),
                                   hvl::GetOn(cursor, HVL_VAR("__prev_y")), from, to),
                   slot));
    return hvl::Value(now - before);
}

void Zedir_CursorLimits(CInstance* self, CInstance* other, const RValue& cursor, const RValue& l, const RValue& t,
                        const RValue& r, const RValue& b, const RValue& x, const RValue& y, const RValue& radius,
                        const RValue& margin)
{
    hvl::SetOn(cursor, HVL_VAR("__limit_l"), l);
    hvl::SetOn(cursor, HVL_VAR("__limit_t"), t);
    hvl::SetOn(cursor, HVL_VAR("__limit_r"), r);
    hvl::SetOn(cursor, HVL_VAR("__limit_b"), b);
    hvl::SetOn(cursor, HVL_VAR("__limit_x"), x);
    hvl::SetOn(cursor, HVL_VAR("__limit_y"), y);
    hvl::SetOn(cursor, HVL_VAR("__limit_radius"), radius);
    hvl::SetOn(cursor, HVL_VAR("__limit_boundary_margin"), margin);
    HVL_CALL_MEMBER(cursor, __limit);
}

// function __input_class_cursor() constructor {
//     static __global = __input_global(); (the methods)
//     __player = undefined; __prev_x = 0; __prev_y = 0; __x = 0; __y = 0;
//     (the limits, the anchor and the glide undefined; __elastic_strength = 0; __translation_active = false)
//     __using_mouse = false; __speed = INPUT_CURSOR_START_SPEED; __coord_space = COORD_SPACE_ROOM;
// }
HVL_CONSTRUCTOR(__input_class_cursor)
{
    HVL_STATICS(st);
    HVL_STATIC_INIT(st)
    {
        hvl::Set(st, HVL_VAR("__global"), HVL_CALL_SCRIPT(__input_global));
        HVL_SET_METHOD(st, __input_class_cursor, __set);
        HVL_SET_METHOD(st, __input_class_cursor, __translate);
        HVL_SET_METHOD(st, __input_class_cursor, __tick);
        HVL_SET_METHOD(st, __input_class_cursor, __limit);
    }
    hvl::Set(self, HVL_VAR("__player"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__prev_x"), 0);
    hvl::Set(self, HVL_VAR("__prev_y"), 0);
    hvl::Set(self, HVL_VAR("__x"), 0);
    hvl::Set(self, HVL_VAR("__y"), 0);
    hvl::Set(self, HVL_VAR("__limit_l"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__limit_t"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__limit_r"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__limit_b"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__limit_x"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__limit_y"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__limit_radius"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__limit_boundary_margin"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__elastic_x"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__elastic_y"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__elastic_strength"), 0);
    hvl::Set(self, HVL_VAR("__translation_active"), false);
    hvl::Set(self, HVL_VAR("__translation_start_x"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__translation_start_y"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__translation_start_time"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__translation_end_x"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__translation_end_y"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__translation_end_time"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__using_mouse"), false);
    hvl::Set(self, HVL_VAR("__speed"), zedir::INPUT_CURSOR_START_SPEED);
    hvl::Set(self, HVL_VAR("__coord_space"), zedir::COORD_SPACE_ROOM);
    return result;
}

ZEDIR_UNIT(__input_class_cursor);

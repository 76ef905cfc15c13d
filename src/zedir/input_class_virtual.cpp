// scripts/input/__input_class_virtual: an on-screen touch control (button,
// pads, thumbstick, touchpad) in GUI space, feeding the touch player's verbs.
// The values the per-frame update computes with are checked where they are
// given (finite shapes, thresholds with minimum < maximum, priorities that
// order, reference points from their table: Deviations), so the update never
// meets a value it cannot use; the rest is stored as it is given.
#include <cmath>
#include <initializer_list>
#include <utility>

#include "core/maths.h"
#include "zedir/library.h"

namespace
{

// Kinds, reference points and release behaviours.
enum : int32_t {
    INPUT_VIRTUAL_KIND_BUTTON = 0,
    INPUT_VIRTUAL_KIND_DPAD_4 = 1,
    INPUT_VIRTUAL_KIND_DPAD_8 = 2,
    INPUT_VIRTUAL_KIND_HPAD = 3,
    INPUT_VIRTUAL_KIND_VPAD = 4,
    INPUT_VIRTUAL_KIND_THUMBSTICK = 5,
    INPUT_VIRTUAL_KIND_TOUCHPAD = 6,
};
enum : int32_t { INPUT_VIRTUAL_REF_CENTRE = 0, INPUT_VIRTUAL_REF_TOUCH_START = 1, INPUT_VIRTUAL_REF_PREVIOUS = 2 };
enum : int32_t {
    INPUT_VIRTUAL_ON_RELEASE_KEEP = 0,
    INPUT_VIRTUAL_ON_RELEASE_DESTROY = 1,
    INPUT_VIRTUAL_ON_RELEASE_RETURN = 2,
};
// The history holds one sample more than the frames it spans.
constexpr int32_t kHistorySamples = static_cast<int32_t>(zedir::INPUT_TOUCH_HISTORY_FRAMES) + 1;

double N(CInstance* self, const VariableSlot& slot)
{
    return hvl::Num(hvl::Get(self, slot));
}
bool Is(CInstance* self, const VariableSlot& slot)
{
    return hvl::Truthy(hvl::Get(self, slot));
}
bool Refused(CInstance* self, bool alsoBackground)
{
    return Is(self, HVL_VAR("__destroyed")) || (alsoBackground && Is(self, HVL_VAR("__background")));
}
double Clamp01(double v)
{
    return v < 0 ? 0.0 : v > 1 ? 1.0 : v;
}
// The touch position of a device in GUI space.
void TouchAt(CInstance* self, CInstance* other, const RValue& device, double& x, double& y)
{
    x = hvl::Num(HVL_CALL(device_mouse_x_to_gui, device));
    y = hvl::Num(HVL_CALL(device_mouse_y_to_gui, device));
}
// A digital verb for the touch player.
void SendDigital(CInstance* self, CInstance* other, const RValue& player, const VariableSlot& verb)
{
    HVL_CALL_MEMBER(player, __verb_set_from_virtual, hvl::Get(self, verb), 1, 1, false);
}
void SendAnalogue(CInstance* self, CInstance* other, const RValue& player, const VariableSlot& verb, double raw,
                  double value)
{
    HVL_CALL_MEMBER(player, __verb_set_from_virtual, hvl::Get(self, verb), raw, value, true);
}
// floor(a*scale + add) modulo count, the product and sum formed in single precision.
int32_t Sector(double a, float scale, float add, int32_t count)
{
    const float f = static_cast<float>(a) * scale + add;
    const int64_t k = static_cast<int64_t>(std::floor(static_cast<double>(f)));
    return static_cast<int32_t>(Maths_Wrap<int64_t>(k, count));
}
// A 64-bit integer value, as the kinds, reference points and release behaviours are stored.
hvl::Value Int64(CInstance* self, CInstance* other, int32_t v)
{
    return HVL_CALL(int64, v);
}
// A getter's shared result struct, made on its first call and kept in the
// getter's statics (ZEDIR_SHARED_RESULT): each call fills its members (first
// of each pair, in order) from the button's fields (second) and returns it.
hvl::Value FillShared(CInstance* self, CInstance* statics,
                      std::initializer_list<std::pair<const VariableSlot*, const VariableSlot*>> members)
{
    const hvl::Value out = hvl::Get(statics, HVL_VAR("_result"));
    for (const auto& [member, field] : members) hvl::SetOn(out, *member, hvl::Get(self, *field));
    return out;
}
// The shape methods' values, checked before anything is stored: each must be
// a finite number (Deviations), else the library error names it.
void RequireCoordinates(CInstance* self, CInstance* other,
                        std::initializer_list<std::pair<const RValue*, const RValue*>> values)
{
    for (const auto& [value, name] : values) zedir::RequireNumber(self, other, *value, *name);
}
// The five verbs a kind method stores.
void SetVerbs(CInstance* self, CInstance* other, int32_t type, const RValue& click, const RValue& left, const RValue& right,
              const RValue& up, const RValue& down)
{
    hvl::Set(self, HVL_VAR("__type"), Int64(self, other, type));
    hvl::Set(self, HVL_VAR("__verb_click"), click);
    hvl::Set(self, HVL_VAR("__verb_left"), left);
    hvl::Set(self, HVL_VAR("__verb_right"), right);
    hvl::Set(self, HVL_VAR("__verb_up"), up);
    hvl::Set(self, HVL_VAR("__verb_down"), down);
}

} // namespace

#define ZEDIR_SHARED_RESULT(st)                                                                              \
    HVL_STATICS(st);                                                                                         \
    HVL_STATIC_INIT(st)                                                                                      \
    {                                                                                                        \
        hvl::Set(st, HVL_VAR("_result"), hvl::NewStruct());                                                  \
    }

// static destroy = function() { __destroyed = true; __global.__virtual_order_dirty = true; }
HVL_METHOD(__input_class_virtual, destroy)
{
    ZEDIR_CLASS_GLOBAL(g);
    hvl::Set(self, HVL_VAR("__destroyed"), true);
    hvl::SetOn(g, HVL_VAR("__virtual_order_dirty"), true);
    return result;
}

// static debug_draw = function() {
//     if (__destroyed || __background) return;
//     if (__active && is_struct(__global.__touch_player)) {
//         if (__circular == true) { draw_circle(__x, __y, __radius, true); draw_circle(__x, __y, __radius - 4, true);
//                                   draw_circle(__x, __y, __radius - 8, !__held); }
//         else if (__circular == false) { draw_rectangle(__left, __top, __right, __bottom, true);
//                                         (inset by 4, outline; inset by 8, !__held) }
//     } else {
//         var _alpha = draw_get_alpha(); draw_set_alpha(0.33*_alpha);
//         if (__circular == true) draw_circle(__x, __y, __radius, true);
//         else if (__circular == false) draw_rectangle(__left, __top, __right, __bottom, true);
//         draw_set_alpha(_alpha);
//     }
// }
HVL_METHOD(__input_class_virtual, debug_draw)
{
    if (Refused(self, true)) return result;
    ZEDIR_CLASS_GLOBAL(g);
    const hvl::Value circular = hvl::Get(self, HVL_VAR("__circular"));
    const bool circle = hvl::Eq(circular, true), box = hvl::Eq(circular, false);
    if (Is(self, HVL_VAR("__active")) &&
        hvl::Truthy(HVL_CALL(is_struct, hvl::GetOn(g, HVL_VAR("__touch_player"))))) {
        const bool fill = !Is(self, HVL_VAR("__held"));
        if (circle) {
            const hvl::Value x = hvl::Get(self, HVL_VAR("__x")), y = hvl::Get(self, HVL_VAR("__y")),
                             r = hvl::Get(self, HVL_VAR("__radius"));
            HVL_CALL(draw_circle, x, y, r, true);
            HVL_CALL(draw_circle, x, y, hvl::Sub(r, 4), true);
            HVL_CALL(draw_circle, x, y, hvl::Sub(r, 8), fill);
        } else if (box) {
            const hvl::Value l = hvl::Get(self, HVL_VAR("__left")), t = hvl::Get(self, HVL_VAR("__top"));
            const hvl::Value r = hvl::Get(self, HVL_VAR("__right")), b = hvl::Get(self, HVL_VAR("__bottom"));
            HVL_CALL(draw_rectangle, l, t, r, b, true);
            HVL_CALL(draw_rectangle, hvl::Add(l, 4), hvl::Add(t, 4), hvl::Sub(r, 4), hvl::Sub(b, 4), true);
            HVL_CALL(draw_rectangle, hvl::Add(l, 8), hvl::Add(t, 8), hvl::Sub(r, 8), hvl::Sub(b, 8), fill);
        }
        return result;
    }
    const hvl::Value alpha = HVL_CALL(draw_get_alpha);
    HVL_CALL(draw_set_alpha, hvl::Mul(0.33, alpha));
    if (circle)
        HVL_CALL(draw_circle, hvl::Get(self, HVL_VAR("__x")), hvl::Get(self, HVL_VAR("__y")),
                 hvl::Get(self, HVL_VAR("__radius")), true);
    else if (box)
        HVL_CALL(draw_rectangle, hvl::Get(self, HVL_VAR("__left")), hvl::Get(self, HVL_VAR("__top")),
                 hvl::Get(self, HVL_VAR("__right")), hvl::Get(self, HVL_VAR("__bottom")), true);
    HVL_CALL(draw_set_alpha, alpha);
    return result;
}

// static rectangle = function(_left, _top, _right, _bottom) {
//     if (__destroyed || __background) return self;
//     var _l = min(_left, _right), _t = min(_top, _bottom), _r = max(_left, _right), _b = max(_top, _bottom);
//     __circular = false; __left = _l; __top = _t; __right = _r; __bottom = _b;
//     __width = 1 + _r - _l; __height = 1 + _b - _t; __x = 0.5*(_l + _r); __y = 0.5*(_b + _t);
//     __radius = undefined; __start_x = __x; __start_y = __y; return self;
// }
HVL_METHOD(__input_class_virtual, rectangle, _left, _top, _right, _bottom)
{
    if (Refused(self, true)) return hvl::Return(result, hvl::Self(self));
    RequireCoordinates(self, other,
                       {{&_left, &HVL_STR("Left")}, {&_top, &HVL_STR("Top")}, {&_right, &HVL_STR("Right")},
                        {&_bottom, &HVL_STR("Bottom")}});
    const hvl::Value l = HVL_CALL(min, _left, _right), t = HVL_CALL(min, _top, _bottom);
    const hvl::Value r = HVL_CALL(max, _left, _right), b = HVL_CALL(max, _top, _bottom);
    hvl::Set(self, HVL_VAR("__circular"), false);
    hvl::Set(self, HVL_VAR("__left"), l);
    hvl::Set(self, HVL_VAR("__top"), t);
    hvl::Set(self, HVL_VAR("__right"), r);
    hvl::Set(self, HVL_VAR("__bottom"), b);
    hvl::Set(self, HVL_VAR("__width"), hvl::Sub(hvl::Add(1, r), l));
    hvl::Set(self, HVL_VAR("__height"), hvl::Sub(hvl::Add(1, b), t));
    hvl::Set(self, HVL_VAR("__x"), hvl::Mul(0.5, hvl::Add(l, r)));
    hvl::Set(self, HVL_VAR("__y"), hvl::Mul(0.5, hvl::Add(b, t)));
    hvl::Set(self, HVL_VAR("__radius"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__start_x"), hvl::Get(self, HVL_VAR("__x")));
    hvl::Set(self, HVL_VAR("__start_y"), hvl::Get(self, HVL_VAR("__y")));
    return hvl::Return(result, hvl::Self(self));
}

// static circle = function(_x, _y, _radius) {
//     if (__destroyed || __background) return self;
//     __circular = true; __left = _x - _radius; __top = _y - _radius; __right = _x + _radius; __bottom = _y + _radius;
//     __width = 2*_radius; __height = 2*_radius; __x = _x; __y = _y; __radius = _radius;
//     __start_x = __x; __start_y = __y; return self;
// }
HVL_METHOD(__input_class_virtual, circle, _x, _y, _radius)
{
    if (Refused(self, true)) return hvl::Return(result, hvl::Self(self));
    RequireCoordinates(self, other, {{&_x, &HVL_STR("X")}, {&_y, &HVL_STR("Y")}, {&_radius, &HVL_STR("Radius")}});
    hvl::Set(self, HVL_VAR("__circular"), true);
    hvl::Set(self, HVL_VAR("__left"), hvl::Sub(_x, _radius));
    hvl::Set(self, HVL_VAR("__top"), hvl::Sub(_y, _radius));
    hvl::Set(self, HVL_VAR("__right"), hvl::Add(_x, _radius));
    hvl::Set(self, HVL_VAR("__bottom"), hvl::Add(_y, _radius));
    hvl::Set(self, HVL_VAR("__width"), hvl::Mul(2, _radius));
    hvl::Set(self, HVL_VAR("__height"), hvl::Mul(2, _radius));
    hvl::Set(self, HVL_VAR("__x"), _x);
    hvl::Set(self, HVL_VAR("__y"), _y);
    hvl::Set(self, HVL_VAR("__radius"), _radius);
    hvl::Set(self, HVL_VAR("__start_x"), hvl::Get(self, HVL_VAR("__x")));
    hvl::Set(self, HVL_VAR("__start_y"), hvl::Get(self, HVL_VAR("__y")));
    return hvl::Return(result, hvl::Self(self));
}

// static get_position = function() { static _result = {...}; (the nine shape fields) return _result; }
HVL_METHOD(__input_class_virtual, get_position)
{
    ZEDIR_SHARED_RESULT(st);
    return hvl::Return(result, FillShared(self, st,
                                          {{&HVL_VAR("__left"), &HVL_VAR("__left")},
                                           {&HVL_VAR("__top"), &HVL_VAR("__top")},
                                           {&HVL_VAR("__right"), &HVL_VAR("__right")},
                                           {&HVL_VAR("__bottom"), &HVL_VAR("__bottom")},
                                           {&HVL_VAR("__width"), &HVL_VAR("__width")},
                                           {&HVL_VAR("__height"), &HVL_VAR("__height")},
                                           {&HVL_VAR("__x"), &HVL_VAR("__x")},
                                           {&HVL_VAR("__y"), &HVL_VAR("__y")},
                                           {&HVL_VAR("__radius"), &HVL_VAR("__radius")}}));
}

// static button = function(_click) { if (__destroyed || __background) return self;
//     __type = INPUT_VIRTUAL_KIND_BUTTON; __verb_click = _click; (the four directions undefined) return self; }
HVL_METHOD(__input_class_virtual, button, _click)
{
    if (!Refused(self, true))
        SetVerbs(self, other, INPUT_VIRTUAL_KIND_BUTTON, _click, hvl::Undefined(), hvl::Undefined(), hvl::Undefined(),
                 hvl::Undefined());
    return hvl::Return(result, hvl::Self(self));
}

// static hpad = function(_click, _left, _right) { ... __type = INPUT_VIRTUAL_KIND_HPAD; ... }
HVL_METHOD(__input_class_virtual, hpad, _click, _left, _right)
{
    if (!Refused(self, true))
        SetVerbs(self, other, INPUT_VIRTUAL_KIND_HPAD, _click, _left, _right, hvl::Undefined(), hvl::Undefined());
    return hvl::Return(result, hvl::Self(self));
}

// static vpad = function(_click, _up, _down) { ... __type = INPUT_VIRTUAL_KIND_VPAD; ... }
HVL_METHOD(__input_class_virtual, vpad, _click, _up, _down)
{
    if (!Refused(self, true))
        SetVerbs(self, other, INPUT_VIRTUAL_KIND_VPAD, _click, hvl::Undefined(), hvl::Undefined(), _up, _down);
    return hvl::Return(result, hvl::Self(self));
}

// static dpad = function(_click, _left, _right, _up, _down, _4dir = false) {
//     ... __type = _4dir? INPUT_VIRTUAL_KIND_DPAD_4 : INPUT_VIRTUAL_KIND_DPAD_8; ... }
HVL_METHOD(__input_class_virtual, dpad, _click, _left, _right, _up, _down, _4dir)
{
    if (!Refused(self, true))
        SetVerbs(self, other, hvl::Truthy(_4dir) ? INPUT_VIRTUAL_KIND_DPAD_4 : INPUT_VIRTUAL_KIND_DPAD_8, _click, _left,
                 _right, _up, _down);
    return hvl::Return(result, hvl::Self(self));
}

// static thumbstick = function(_click, _left, _right, _up, _down) { ... INPUT_VIRTUAL_KIND_THUMBSTICK ... }
HVL_METHOD(__input_class_virtual, thumbstick, _click, _left, _right, _up, _down)
{
    if (!Refused(self, true)) SetVerbs(self, other, INPUT_VIRTUAL_KIND_THUMBSTICK, _click, _left, _right, _up, _down);
    return hvl::Return(result, hvl::Self(self));
}

// static touchpad = function(_click, _left, _right, _up, _down, _max_distance = 10) {
//     ... INPUT_VIRTUAL_KIND_TOUCHPAD ...; __max_distance = _max_distance; return self; }
HVL_METHOD(__input_class_virtual, touchpad, _click, _left, _right, _up, _down, _max_distance)
{
    if (Refused(self, true)) return hvl::Return(result, hvl::Self(self));
    SetVerbs(self, other, INPUT_VIRTUAL_KIND_TOUCHPAD, _click, _left, _right, _up, _down);
    hvl::Set(self, HVL_VAR("__max_distance"),
             hvl::IsUndefined(_max_distance) ? hvl::Value(10) : hvl::Value(_max_distance));
    return hvl::Return(result, hvl::Self(self));
}

// static get_verbs = function() { static _result = {...}; (the five verbs) return _result; }
HVL_METHOD(__input_class_virtual, get_verbs)
{
    ZEDIR_SHARED_RESULT(st);
    return hvl::Return(result, FillShared(self, st,
                                          {{&HVL_VAR("__click"), &HVL_VAR("__verb_click")},
                                           {&HVL_VAR("__left"), &HVL_VAR("__verb_left")},
                                           {&HVL_VAR("__right"), &HVL_VAR("__verb_right")},
                                           {&HVL_VAR("__up"), &HVL_VAR("__verb_up")},
                                           {&HVL_VAR("__down"), &HVL_VAR("__verb_down")}}));
}

// static threshold = function(_min, _max) { if (__destroyed) return self;
//     __threshold_min = _min; __threshold_max = _max; return self; }
// The analogue output divides by the range, so an empty one is refused
// (Deviations); a reversed one gives the inverted response.
HVL_METHOD(__input_class_virtual, threshold, _min, _max)
{
    if (Refused(self, false)) return hvl::Return(result, hvl::Self(self));
    if (!zedir::IsNumberOrReport(self, other, _min, HVL_STR("Minimum threshold")) ||
        !zedir::IsNumberOrReport(self, other, _max, HVL_STR("Maximum threshold")))
        return result;
    if (hvl::Num(_min) == hvl::Num(_max)) {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Minimum threshold ("), _min,
                        HVL_STR(") must differ from maximum threshold ("), _max, HVL_STR(")"));
        return result;
    }
    hvl::Set(self, HVL_VAR("__threshold_min"), _min);
    hvl::Set(self, HVL_VAR("__threshold_max"), _max);
    return hvl::Return(result, hvl::Self(self));
}

// static get_threshold = function() { static _result = { __mini: undefined, __maxi: undefined }; ... }
HVL_METHOD(__input_class_virtual, get_threshold)
{
    ZEDIR_SHARED_RESULT(st);
    return hvl::Return(result, FillShared(self, st,
                                          {{&HVL_VAR("__mini"), &HVL_VAR("__threshold_min")},
                                           {&HVL_VAR("__maxi"), &HVL_VAR("__threshold_max")}}));
}

// static active = function(_state) { if (__destroyed) return self;
//     if (!_state && __active) __clear_state(); __active = _state; return self; }
HVL_METHOD(__input_class_virtual, active, _state)
{
    if (Refused(self, false)) return hvl::Return(result, hvl::Self(self));
    if (!hvl::Truthy(_state) && Is(self, HVL_VAR("__active")))
        HVL_CALL_MEMBER(hvl::Self(self), __clear_state);
    hvl::Set(self, HVL_VAR("__active"), _state);
    return hvl::Return(result, hvl::Self(self));
}

// static priority = function(_priority) { if (__destroyed) return self;
//     if (_priority != __priority) { __priority = _priority; __global.__virtual_order_dirty = true; } return self; }
// The reorder compares priorities, so only numbers that order are taken (the
// infinities too), never NaN or a value of another kind (Deviations).
HVL_METHOD(__input_class_virtual, priority, _priority)
{
    if (Refused(self, false)) return hvl::Return(result, hvl::Self(self));
    if (std::isnan(zedir::RequireNumberKind(self, other, _priority, HVL_STR("Priority"))))
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Priority must be a number (got "), _priority, HVL_STR(")"));
    if (hvl::Ne(_priority, hvl::Get(self, HVL_VAR("__priority")))) {
        ZEDIR_CLASS_GLOBAL(g);
        hvl::Set(self, HVL_VAR("__priority"), _priority);
        hvl::SetOn(g, HVL_VAR("__virtual_order_dirty"), true);
    }
    return hvl::Return(result, hvl::Self(self));
}

// static follow = function(_state) { if (__destroyed) return self; __follow = _state; return self; }
HVL_METHOD(__input_class_virtual, follow, _state)
{
    if (!Refused(self, false)) hvl::Set(self, HVL_VAR("__follow"), _state);
    return hvl::Return(result, hvl::Self(self));
}

// static release_behavior = function(_value) { __release_behavior = _value; return self; }
HVL_METHOD(__input_class_virtual, release_behavior, _value)
{
    hvl::Set(self, HVL_VAR("__release_behavior"), _value);
    return hvl::Return(result, hvl::Self(self));
}

// static first_touch_only = function(_state) {
//     if (_state && (__touch_device > 0)) __clear_state(); __first_touch_only = _state; return self; }
HVL_METHOD(__input_class_virtual, first_touch_only, _state)
{
    if (hvl::Truthy(_state) && hvl::Gt(hvl::Get(self, HVL_VAR("__touch_device")), 0))
        HVL_CALL_MEMBER(hvl::Self(self), __clear_state);
    hvl::Set(self, HVL_VAR("__first_touch_only"), _state);
    return hvl::Return(result, hvl::Self(self));
}

// static reference_point = function(_value) { __reference = _value; return self; }
// A point outside the table is refused here, not in every update (Deviations).
HVL_METHOD(__input_class_virtual, reference_point, _value)
{
    if (hvl::KindOf(_value) == RV_STRING ||
        !(hvl::Eq(_value, INPUT_VIRTUAL_REF_CENTRE) || hvl::Eq(_value, INPUT_VIRTUAL_REF_TOUCH_START) ||
          hvl::Eq(_value, INPUT_VIRTUAL_REF_PREVIOUS)))
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Reference point type ("), _value, HVL_STR(") not supported"));
    hvl::Set(self, HVL_VAR("__reference"), _value);
    return hvl::Return(result, hvl::Self(self));
}

// static momentary = function(_state) { __momentary = _state; return self; }
HVL_METHOD(__input_class_virtual, momentary, _state)
{
    hvl::Set(self, HVL_VAR("__momentary"), _state);
    return hvl::Return(result, hvl::Self(self));
}

// The plain getters: static get_type = function() { return __type; } (and so on).
#define ZEDIR_VIRTUAL_GETTER(method, field)                                                                  \
    HVL_METHOD(__input_class_virtual, method)                                                                \
    {                                                                                                        \
        return hvl::Return(result, hvl::Get(self, HVL_VAR(field)));                                          \
    }
ZEDIR_VIRTUAL_GETTER(get_type, "__type")
ZEDIR_VIRTUAL_GETTER(get_active, "__active")
ZEDIR_VIRTUAL_GETTER(get_priority, "__priority")
ZEDIR_VIRTUAL_GETTER(get_follow, "__follow")
ZEDIR_VIRTUAL_GETTER(get_release_behavior, "__release_behavior")
ZEDIR_VIRTUAL_GETTER(get_first_touch_only, "__first_touch_only")
ZEDIR_VIRTUAL_GETTER(get_reference_point, "__reference")
ZEDIR_VIRTUAL_GETTER(get_momentary, "__momentary")
#undef ZEDIR_VIRTUAL_GETTER

// ---- state and history queries ----

// static pressed / check / released = function() { return __destroyed? false : __pressed (__held, __released); }
HVL_METHOD(__input_class_virtual, pressed)
{
    return hvl::Return(result,
                       hvl::Bool(!Is(self, HVL_VAR("__destroyed")) && Is(self, HVL_VAR("__pressed"))));
}
HVL_METHOD(__input_class_virtual, check)
{
    return hvl::Return(result, hvl::Bool(!Is(self, HVL_VAR("__destroyed")) && Is(self, HVL_VAR("__held"))));
}
HVL_METHOD(__input_class_virtual, released)
{
    return hvl::Return(result,
                       hvl::Bool(!Is(self, HVL_VAR("__destroyed")) && Is(self, HVL_VAR("__released"))));
}

// static get_x / get_y / get_touch_x / ... = function() { return __destroyed? 0 : (the field); }
#define ZEDIR_VIRTUAL_FIELD_GETTER(method, field)                                                            \
    HVL_METHOD(__input_class_virtual, method)                                                                \
    {                                                                                                        \
        if (Is(self, HVL_VAR("__destroyed"))) return hvl::Return(result, 0);                                 \
        return hvl::Return(result, hvl::Get(self, HVL_VAR(field)));                                          \
    }
ZEDIR_VIRTUAL_FIELD_GETTER(get_x, "__normalized_x")
ZEDIR_VIRTUAL_FIELD_GETTER(get_y, "__normalized_y")
ZEDIR_VIRTUAL_FIELD_GETTER(get_touch_x, "__touch_x")
ZEDIR_VIRTUAL_FIELD_GETTER(get_touch_y, "__touch_y")
ZEDIR_VIRTUAL_FIELD_GETTER(get_touch_start_x, "__touch_start_x")
ZEDIR_VIRTUAL_FIELD_GETTER(get_touch_start_y, "__touch_start_y")
#undef ZEDIR_VIRTUAL_FIELD_GETTER

// static get_touch_dx = function() { if (__destroyed) return 0; return (__prev_x == undefined)? 0 : (__touch_x - __prev_x); }
// (get_touch_dy alike). A touch already let go (its position undefined) moved 0.
#define ZEDIR_VIRTUAL_DELTA_GETTER(method, now, before)                                                      \
    HVL_METHOD(__input_class_virtual, method)                                                                \
    {                                                                                                        \
        if (Is(self, HVL_VAR("__destroyed"))) return hvl::Return(result, 0);                                 \
        const hvl::Value a = hvl::Get(self, HVL_VAR(now)), b = hvl::Get(self, HVL_VAR(before));              \
        if (hvl::IsUndefined(a) || hvl::IsUndefined(b)) return hvl::Return(result, 0);                       \
        return hvl::Return(result, hvl::Sub(a, b));                                                          \
    }
ZEDIR_VIRTUAL_DELTA_GETTER(get_touch_dx, "__touch_x", "__prev_x")
ZEDIR_VIRTUAL_DELTA_GETTER(get_touch_dy, "__touch_y", "__prev_y")
#undef ZEDIR_VIRTUAL_DELTA_GETTER

// static record_history = function(_state) {
//     if (__destroyed) return undefined; __record_history = _state;
//     if (__record_history != is_array(__history_array)) {
//         if (__record_history) { __history_array = array_create(INPUT_TOUCH_HISTORY_FRAMES + 1, undefined);
//                                 __history_count = 0; (each element a new { x: undefined, y: undefined }) }
//         else { __history_array = undefined; __history_count = 0; }
//     }
//     return self;
// }
HVL_METHOD(__input_class_virtual, record_history, _state)
{
    if (Is(self, HVL_VAR("__destroyed"))) return result;
    hvl::Set(self, HVL_VAR("__record_history"), _state);
    const bool on = hvl::Truthy(_state);
    // The runtime's inequality: 2 differs from true (1), so it makes the history anew.
    if (hvl::Ne(_state, HVL_CALL(is_array, hvl::Get(self, HVL_VAR("__history_array"))))) {
        if (on) {
            hvl::Set(self, HVL_VAR("__history_array"),
                     HVL_CALL(array_create, kHistorySamples, hvl::Undefined()));
            hvl::Set(self, HVL_VAR("__history_count"), 0);
            for (int32_t i = 0; i < kHistorySamples; ++i)
                hvl::SetElement(
                    self, HVL_VAR("__history_array"), i,
                    hvl::NewStruct(HVL_VAR("x"), hvl::Undefined(), HVL_VAR("y"), hvl::Undefined()));
        } else {
            hvl::Set(self, HVL_VAR("__history_array"), hvl::Undefined());
            hvl::Set(self, HVL_VAR("__history_count"), 0);
        }
    }
    return hvl::Return(result, hvl::Self(self));
}

// static get_history = function() { return __destroyed? undefined : __history_array; }
HVL_METHOD(__input_class_virtual, get_history)
{
    if (Is(self, HVL_VAR("__destroyed"))) return result;
    return hvl::Return(result, hvl::Get(self, HVL_VAR("__history_array")));
}

namespace
{
// The count check of the direction and distance queries, in the script's
// order: the default 10, the destroyed button, the two reports, then
// min(__history_count - 1, _frames, INPUT_TOUCH_HISTORY_FRAMES) as the frames
// to use. False when the query answers undefined (destroyed, or a report that
// came back). The comparisons and min are the runtime's, so NaN and the
// infinities meet the reports as the script's numbers do.
bool HistoryFrames(CInstance* self, CInstance* other, const RValue& _frames, hvl::Value& frames)
{
    const hvl::Value asked = hvl::IsUndefined(_frames) ? hvl::Value(zedir::INPUT_TOUCH_HISTORY_FRAMES) : hvl::Value(_frames);
    if (Is(self, HVL_VAR("__destroyed"))) return false;
    if (!hvl::Gt(asked, 0)) {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Number of sampling frames must be 1 or greater"));
        return false;
    }
    if (hvl::Gt(asked, zedir::INPUT_TOUCH_HISTORY_FRAMES)) {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Number of sampling frames ("), asked,
                        HVL_STR(") cannot exceed INPUT_TOUCH_HISTORY_FRAMES ("), zedir::INPUT_TOUCH_HISTORY_FRAMES,
                        HVL_STR(")"));
        return false;
    }
    frames = HVL_CALL(min, hvl::Sub(hvl::Get(self, HVL_VAR("__history_count")), 1), asked,
                      zedir::INPUT_TOUCH_HISTORY_FRAMES);
    return true;
}
// The path length over the last `frames` steps of the history (a fractional
// count repeats its whole part).
double HistoryDistance(CInstance* self, const RValue& frames)
{
    double distance = 0;
    hvl::Value newer = hvl::GetElement(self, HVL_VAR("__history_array"), 0);
    const int32_t steps = hvl::Int(frames);
    for (int32_t i = 1; i <= steps; ++i) {
        const hvl::Value older = hvl::GetElement(self, HVL_VAR("__history_array"), i);
        const double dx =
            hvl::Num(hvl::GetOn(older, HVL_VAR("x"))) - hvl::Num(hvl::GetOn(newer, HVL_VAR("x")));
        const double dy =
            hvl::Num(hvl::GetOn(older, HVL_VAR("y"))) - hvl::Num(hvl::GetOn(newer, HVL_VAR("y")));
        distance += std::sqrt(dx * dx + dy * dy);
        newer = older;
    }
    return distance;
}
} // namespace

// static get_history_direction = function(_frames = INPUT_TOUCH_HISTORY_FRAMES) {
//     (the count check); if (!(_frames > 0)) return 0;
//     var _a = __history_array[0], _b = __history_array[_frames];
//     return point_direction(_b.x, _b.y, _a.x, _a.y); }
HVL_METHOD(__input_class_virtual, get_history_direction, _frames)
{
    hvl::Value frames;
    if (!HistoryFrames(self, other, _frames, frames)) return result;
    if (!hvl::Gt(frames, 0)) return hvl::Return(result, 0);
    const hvl::Value newest = hvl::GetElement(self, HVL_VAR("__history_array"), 0);
    const hvl::Value older = hvl::GetElement(self, HVL_VAR("__history_array"), hvl::Int(frames));
    return hvl::Return(result, HVL_CALL(point_direction, hvl::GetOn(older, HVL_VAR("x")),
                                        hvl::GetOn(older, HVL_VAR("y")), hvl::GetOn(newest, HVL_VAR("x")),
                                        hvl::GetOn(newest, HVL_VAR("y"))));
}

// static get_history_distance = function(_frames = INPUT_TOUCH_HISTORY_FRAMES) {
//     (the count check); if (!(_frames > 0)) return 0; (the sum of the steps between samples 0 to _frames) }
HVL_METHOD(__input_class_virtual, get_history_distance, _frames)
{
    hvl::Value frames;
    if (!HistoryFrames(self, other, _frames, frames)) return result;
    if (!hvl::Gt(frames, 0)) return hvl::Return(result, 0);
    return hvl::Return(result, HistoryDistance(self, frames));
}

// static get_history_speed = function(_frames = INPUT_TOUCH_HISTORY_FRAMES) {
//     if (__destroyed) return undefined;
//     _frames = min(__history_count - 1, _frames, INPUT_TOUCH_HISTORY_FRAMES);
//     if (!(_frames > 0)) return 0;
//     return get_history_distance(_frames) / _frames; }
HVL_METHOD(__input_class_virtual, get_history_speed, _frames)
{
    const hvl::Value asked = hvl::IsUndefined(_frames) ? hvl::Value(zedir::INPUT_TOUCH_HISTORY_FRAMES) : hvl::Value(_frames);
    if (Is(self, HVL_VAR("__destroyed"))) return result;
    const hvl::Value frames = HVL_CALL(min, hvl::Sub(hvl::Get(self, HVL_VAR("__history_count")), 1), asked,
                                       zedir::INPUT_TOUCH_HISTORY_FRAMES);
    if (!hvl::Gt(frames, 0)) return hvl::Return(result, 0);
    return hvl::Return(result, hvl::Div(HVL_CALL_MEMBER(hvl::Self(self), get_history_distance, frames), frames));
}

// static __history_push = function(_x, _y) {
//     var _sample = __history_array[INPUT_TOUCH_HISTORY_FRAMES]; _sample.x = _x; _sample.y = _y;
//     array_delete(__history_array, INPUT_TOUCH_HISTORY_FRAMES, 1); array_insert(__history_array, 0, _sample);
//     __history_count++; }
// The samples move down one place in the array itself: nothing is made.
HVL_METHOD(__input_class_virtual, __history_push, _x, _y)
{
    const hvl::Value sample = hvl::GetElement(self, HVL_VAR("__history_array"), kHistorySamples - 1);
    hvl::SetOn(sample, HVL_VAR("x"), _x);
    hvl::SetOn(sample, HVL_VAR("y"), _y);
    for (int32_t i = kHistorySamples - 1; i > 0; --i)
        hvl::SetElement(self, HVL_VAR("__history_array"), i,
                        hvl::GetElement(self, HVL_VAR("__history_array"), i - 1));
    hvl::SetElement(self, HVL_VAR("__history_array"), 0, sample);
    hvl::Inc(self, HVL_VAR("__history_count"));
    return result;
}

// ---- touch capture and tick ----

// static __set_as_background = function() {
//     var _size = max(display_get_width(), display_get_height()); rectangle(0, 0, _size, _size);
//     __priority = -infinity; __background = true; return self; }
HVL_METHOD(__input_class_virtual, __set_as_background)
{
    const hvl::Value size = HVL_CALL(max, HVL_CALL(display_get_width), HVL_CALL(display_get_height));
    HVL_CALL_MEMBER(hvl::Self(self), rectangle, 0, 0, size, size);
    hvl::Set(self, HVL_VAR("__priority"), -INFINITY);
    hvl::Set(self, HVL_VAR("__background"), true);
    return hvl::Return(result, hvl::Self(self));
}

// static __clear_state = function() {
//     __touch_device = undefined; __pressed = false; __held = false; __released = false; __held_buffer = false;
//     __normalized_x = 0; __normalized_y = 0;
//     __touch_x = undefined; __touch_y = undefined; __touch_start_x = undefined; __touch_start_y = undefined;
//     if (__record_history) { __history_count = 0; (each sample's x and y undefined) }
//     switch (__release_behavior) {
//         case INPUT_VIRTUAL_ON_RELEASE_RETURN: if ((__start_x != undefined) && (__start_y != undefined)) {
//             var _dx = __start_x - __x, _dy = __start_y - __y; __left += _dx; __top += _dy; __right += _dx;
//             __bottom += _dy; __x = __start_x; __y = __start_y; } break;
//         case INPUT_VIRTUAL_ON_RELEASE_DESTROY: destroy(); break;
//     }
// }
HVL_METHOD(__input_class_virtual, __clear_state)
{
    hvl::Set(self, HVL_VAR("__touch_device"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__pressed"), false);
    hvl::Set(self, HVL_VAR("__held"), false);
    hvl::Set(self, HVL_VAR("__released"), false);
    hvl::Set(self, HVL_VAR("__held_buffer"), false);
    hvl::Set(self, HVL_VAR("__normalized_x"), 0);
    hvl::Set(self, HVL_VAR("__normalized_y"), 0);
    hvl::Set(self, HVL_VAR("__touch_x"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__touch_y"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__touch_start_x"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__touch_start_y"), hvl::Undefined());
    if (Is(self, HVL_VAR("__record_history")) &&
        hvl::Truthy(HVL_CALL(is_array, hvl::Get(self, HVL_VAR("__history_array"))))) {
        hvl::Set(self, HVL_VAR("__history_count"), 0);
        for (int32_t i = 0; i < kHistorySamples; ++i) {
            const hvl::Value sample = hvl::GetElement(self, HVL_VAR("__history_array"), i);
            hvl::SetOn(sample, HVL_VAR("x"), hvl::Undefined());
            hvl::SetOn(sample, HVL_VAR("y"), hvl::Undefined());
        }
    }
    const hvl::Value behaviour = hvl::Get(self, HVL_VAR("__release_behavior"));
    if (hvl::Eq(behaviour, INPUT_VIRTUAL_ON_RELEASE_RETURN)) {
        if (!hvl::IsUndefined(hvl::Get(self, HVL_VAR("__start_x"))) &&
            !hvl::IsUndefined(hvl::Get(self, HVL_VAR("__start_y")))) {
            const double dx = N(self, HVL_VAR("__start_x")) - N(self, HVL_VAR("__x"));
            const double dy = N(self, HVL_VAR("__start_y")) - N(self, HVL_VAR("__y"));
            hvl::AddTo(self, HVL_VAR("__left"), dx);
            hvl::AddTo(self, HVL_VAR("__top"), dy);
            hvl::AddTo(self, HVL_VAR("__right"), dx);
            hvl::AddTo(self, HVL_VAR("__bottom"), dy);
            hvl::Set(self, HVL_VAR("__x"), hvl::Get(self, HVL_VAR("__start_x")));
            hvl::Set(self, HVL_VAR("__y"), hvl::Get(self, HVL_VAR("__start_y")));
        }
    } else if (hvl::Eq(behaviour, INPUT_VIRTUAL_ON_RELEASE_DESTROY)) {
        HVL_CALL_MEMBER(hvl::Self(self), destroy);
    }
    return result;
}

// static __capture_touchpoint = function(_device) {
//     if ((__touch_device != undefined) || (__circular == undefined) || !__active) return false;
//     if (__first_touch_only && (_device > 0)) return false;
//     var _x = device_mouse_x_to_gui(_device), _y = device_mouse_y_to_gui(_device);
//     var _hit = __circular? point_in_circle(_x, _y, __x, __y, __radius)
//                          : point_in_rectangle(_x, _y, __left, __top, __right, __bottom);
//     if (_hit) { __touch_start_x = _x; __touch_start_y = _y; __touch_x = __touch_start_x; __touch_y = __touch_start_y;
//                 if (__record_history) __history_push(_x, _y);
//                 __touch_device = _device; __capture_frame = __global.__frame; }
//     return _hit;
// }
HVL_METHOD(__input_class_virtual, __capture_touchpoint, _device)
{
    if (!hvl::IsUndefined(hvl::Get(self, HVL_VAR("__touch_device")))) return hvl::Return(result, false);
    const hvl::Value circular = hvl::Get(self, HVL_VAR("__circular"));
    if (hvl::IsUndefined(circular) || !Is(self, HVL_VAR("__active"))) return hvl::Return(result, false);
    if (Is(self, HVL_VAR("__first_touch_only")) && hvl::Gt(_device, 0)) return hvl::Return(result, false);
    const hvl::Value x = HVL_CALL(device_mouse_x_to_gui, _device), y = HVL_CALL(device_mouse_y_to_gui, _device);
    const bool hit = hvl::Truthy(
        hvl::Truthy(circular) ? HVL_CALL(point_in_circle, x, y, hvl::Get(self, HVL_VAR("__x")),
                                         hvl::Get(self, HVL_VAR("__y")), hvl::Get(self, HVL_VAR("__radius")))
                              : HVL_CALL(point_in_rectangle, x, y, hvl::Get(self, HVL_VAR("__left")),
                                         hvl::Get(self, HVL_VAR("__top")), hvl::Get(self, HVL_VAR("__right")),
                                         hvl::Get(self, HVL_VAR("__bottom"))));
    if (hit) {
        ZEDIR_CLASS_GLOBAL(g);
        hvl::Set(self, HVL_VAR("__touch_start_x"), x);
        hvl::Set(self, HVL_VAR("__touch_start_y"), y);
        hvl::Set(self, HVL_VAR("__touch_x"), x);
        hvl::Set(self, HVL_VAR("__touch_y"), y);
        if (Is(self, HVL_VAR("__record_history"))) HVL_CALL_MEMBER(hvl::Self(self), __history_push, x, y);
        hvl::Set(self, HVL_VAR("__touch_device"), _device);
        hvl::Set(self, HVL_VAR("__capture_frame"), hvl::GetOn(g, HVL_VAR("__frame")));
    }
    return hvl::Return(result, hit);
}

// static __tick = function() {
//     if (__destroyed || (__touch_device == undefined)) return;
//     if (__released) { __clear_state(); if (__destroyed) return; }
//     if (__capture_frame == __global.__frame) { __pressed = true; __held = true; __released = false;
//         __prev_x = device_mouse_x_to_gui(__touch_device); __prev_y = device_mouse_y_to_gui(__touch_device); }
//     else { __pressed = false; __released = false; }
//     if (!__held) { __prev_x = undefined; __prev_y = undefined; return; }
//     var _down = __momentary? (__capture_frame == __global.__frame) : device_mouse_check_button(__touch_device, mb_left);
//     if (!_down) { __pressed = false; __held = false; __released = true; return; }
//     var _player = __global.__touch_player; _player.__verb_set_from_virtual(__verb_click, 1, 1, false);
//     __prev_x = __touch_x; __prev_y = __touch_y;
//     __touch_x = device_mouse_x_to_gui(__touch_device); __touch_y = device_mouse_y_to_gui(__touch_device);
//     if (__record_history) __history_push(__touch_x, __touch_y);
//     (the offset from the reference point, the analogue vector through the thresholds, following the
//      touch, and the kind's directional verbs)
// }
HVL_METHOD(__input_class_virtual, __tick)
{
    if (Is(self, HVL_VAR("__destroyed"))) return result;
    const hvl::Value device = hvl::Get(self, HVL_VAR("__touch_device"));
    if (hvl::IsUndefined(device)) return result;
    if (Is(self, HVL_VAR("__released"))) {
        HVL_CALL_MEMBER(hvl::Self(self), __clear_state);
        if (Is(self, HVL_VAR("__destroyed"))) return result;
    }
    ZEDIR_CLASS_GLOBAL(g);
    const bool captureFrame =
        hvl::Eq(hvl::Get(self, HVL_VAR("__capture_frame")), hvl::GetOn(g, HVL_VAR("__frame")));
    if (captureFrame) {
        hvl::Set(self, HVL_VAR("__pressed"), true);
        hvl::Set(self, HVL_VAR("__held"), true);
        hvl::Set(self, HVL_VAR("__released"), false);
        hvl::Set(self, HVL_VAR("__prev_x"), HVL_CALL(device_mouse_x_to_gui, device));
        hvl::Set(self, HVL_VAR("__prev_y"), HVL_CALL(device_mouse_y_to_gui, device));
    } else {
        hvl::Set(self, HVL_VAR("__pressed"), false);
        hvl::Set(self, HVL_VAR("__released"), false);
    }
    if (!Is(self, HVL_VAR("__held"))) {
        hvl::Set(self, HVL_VAR("__prev_x"), hvl::Undefined());
        hvl::Set(self, HVL_VAR("__prev_y"), hvl::Undefined());
        return result;
    }
    const bool down = Is(self, HVL_VAR("__momentary"))
                          ? captureFrame
                          : hvl::Truthy(HVL_CALL(device_mouse_check_button, device, hvl::mb_left));
    if (!down) {
        hvl::Set(self, HVL_VAR("__pressed"), false);
        hvl::Set(self, HVL_VAR("__held"), false);
        hvl::Set(self, HVL_VAR("__released"), true);
        return result;
    }
    const hvl::Value player = hvl::GetOn(g, HVL_VAR("__touch_player"));
    SendDigital(self, other, player, HVL_VAR("__verb_click"));
    hvl::Set(self, HVL_VAR("__prev_x"), hvl::Get(self, HVL_VAR("__touch_x")));
    hvl::Set(self, HVL_VAR("__prev_y"), hvl::Get(self, HVL_VAR("__touch_y")));
    double tx = 0, ty = 0;
    TouchAt(self, other, device, tx, ty);
    hvl::Set(self, HVL_VAR("__touch_x"), tx);
    hvl::Set(self, HVL_VAR("__touch_y"), ty);
    if (Is(self, HVL_VAR("__record_history"))) HVL_CALL_MEMBER(hvl::Self(self), __history_push, tx, ty);

    const hvl::Value type = hvl::Get(self, HVL_VAR("__type"));
    const hvl::Value reference = hvl::Eq(type, INPUT_VIRTUAL_KIND_TOUCHPAD)
                                     ? hvl::Value(INPUT_VIRTUAL_REF_PREVIOUS)
                                     : hvl::Get(self, HVL_VAR("__reference"));
    double dx = 0, dy = 0;
    if (hvl::Eq(reference, INPUT_VIRTUAL_REF_CENTRE)) {
        dx = tx - N(self, HVL_VAR("__x"));
        dy = ty - N(self, HVL_VAR("__y"));
    } else if (hvl::Eq(reference, INPUT_VIRTUAL_REF_TOUCH_START)) {
        dx = tx - N(self, HVL_VAR("__touch_start_x"));
        dy = ty - N(self, HVL_VAR("__touch_start_y"));
    } else if (hvl::Eq(reference, INPUT_VIRTUAL_REF_PREVIOUS)) {
        dx = tx - N(self, HVL_VAR("__prev_x"));
        dy = ty - N(self, HVL_VAR("__prev_y"));
    } else {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Reference point type ("), reference, HVL_STR(") not supported"));
    }

    const double minimum = N(self, HVL_VAR("__threshold_min")), maximum = N(self, HVL_VAR("__threshold_max"));
    const double s = dx * dx + dy * dy;
    double scale = 0;
    if (!(s > 0)) {
        hvl::Set(self, HVL_VAR("__normalized_x"), 0);
        hvl::Set(self, HVL_VAR("__normalized_y"), 0);
    } else {
        const double length = std::sqrt(s);
        scale = Clamp01((length - minimum) / (maximum - minimum)) / length;
        hvl::Set(self, HVL_VAR("__normalized_x"), scale * dx);
        hvl::Set(self, HVL_VAR("__normalized_y"), scale * dy);
        if (Is(self, HVL_VAR("__follow"))) {
            double fx = 0, fy = 0;
            if (Is(self, HVL_VAR("__circular"))) {
                const double over = std::fmax(0.0, length - N(self, HVL_VAR("__radius")));
                fx = over * dx / length;
                fy = over * dy / length;
            } else {
                fx = std::fmin(0.0, tx - N(self, HVL_VAR("__left"))) +
                     std::fmax(0.0, tx - N(self, HVL_VAR("__right")));
                fy = std::fmin(0.0, ty - N(self, HVL_VAR("__top"))) +
                     std::fmax(0.0, ty - N(self, HVL_VAR("__bottom")));
            }
            hvl::AddTo(self, HVL_VAR("__x"), fx);
            hvl::AddTo(self, HVL_VAR("__y"), fy);
            hvl::AddTo(self, HVL_VAR("__left"), fx);
            hvl::AddTo(self, HVL_VAR("__top"), fy);
            hvl::AddTo(self, HVL_VAR("__right"), fx);
            hvl::AddTo(self, HVL_VAR("__bottom"), fy);
        }
    }
    if (!(scale > 0)) return result;

    const double nx = N(self, HVL_VAR("__normalized_x")), ny = N(self, HVL_VAR("__normalized_y"));
    const int32_t kind = hvl::KindOf(type) == RV_STRING ? -1 : hvl::Int(type);
    auto direction = [&] { return hvl::Num(HVL_CALL(point_direction, 0, 0, nx, ny)); };
    switch (kind) {
    case INPUT_VIRTUAL_KIND_VPAD:
        SendDigital(self, other, player,
                    Sector(direction(), 1.0f / 180.0f, 0.0f, 2) == 1 ? HVL_VAR("__verb_down")
                                                                     : HVL_VAR("__verb_up"));
        break;
    case INPUT_VIRTUAL_KIND_HPAD:
        SendDigital(self, other, player,
                    Sector(direction(), 1.0f / 180.0f, 1.5f, 2) == 1 ? HVL_VAR("__verb_right")
                                                                     : HVL_VAR("__verb_left"));
        break;
    case INPUT_VIRTUAL_KIND_DPAD_4: {
        static const VariableSlot* const sectors[4] = {&HVL_VAR("__verb_right"), &HVL_VAR("__verb_up"),
                                                       &HVL_VAR("__verb_left"), &HVL_VAR("__verb_down")};
        SendDigital(self, other, player, *sectors[Sector(direction(), 1.0f / 90.0f, 0.5f, 4)]);
        break;
    }
    case INPUT_VIRTUAL_KIND_DPAD_8: {
        const int32_t k = Sector(direction(), 1.0f / 45.0f, 0.5f, 8);
        if (k == 7 || k == 0 || k == 1) SendDigital(self, other, player, HVL_VAR("__verb_right"));
        if (k == 3 || k == 4 || k == 5) SendDigital(self, other, player, HVL_VAR("__verb_left"));
        if (k == 1 || k == 2 || k == 3) SendDigital(self, other, player, HVL_VAR("__verb_up"));
        if (k == 5 || k == 6 || k == 7) SendDigital(self, other, player, HVL_VAR("__verb_down"));
        break;
    }
    case INPUT_VIRTUAL_KIND_THUMBSTICK: {
        auto axis = [&](double d) {
            return Clamp01((std::fabs(d) - minimum) / (maximum - minimum)) * (d > 0 ? 1.0 : d < 0 ? -1.0 : 0.0);
        };
        const double ax = axis(dx), ay = axis(dy);
        SendAnalogue(self, other, player, HVL_VAR("__verb_left"), std::fmax(0.0, -dx), std::fmax(0.0, -ax));
        SendAnalogue(self, other, player, HVL_VAR("__verb_up"), std::fmax(0.0, -dy), std::fmax(0.0, -ay));
        SendAnalogue(self, other, player, HVL_VAR("__verb_right"), std::fmax(0.0, dx), std::fmax(0.0, ax));
        SendAnalogue(self, other, player, HVL_VAR("__verb_down"), std::fmax(0.0, dy), std::fmax(0.0, ay));
        break;
    }
    case INPUT_VIRTUAL_KIND_TOUCHPAD:
        SendAnalogue(self, other, player, HVL_VAR("__verb_left"), std::fmax(0.0, -nx), std::fmax(0.0, -nx));
        SendAnalogue(self, other, player, HVL_VAR("__verb_up"), std::fmax(0.0, -ny), std::fmax(0.0, -ny));
        SendAnalogue(self, other, player, HVL_VAR("__verb_right"), std::fmax(0.0, nx), std::fmax(0.0, nx));
        SendAnalogue(self, other, player, HVL_VAR("__verb_down"), std::fmax(0.0, ny), std::fmax(0.0, ny));
        break;
    default: break;
    }
    return result;
}

// function __input_class_virtual() constructor {
//     static __global = __input_global(); (the methods)
//     array_push(__global.__virtual_array, self); __global.__virtual_order_dirty = true;
//     __destroyed = false; __background = false; __circular = undefined; (the shape undefined)
//     __type = INPUT_VIRTUAL_KIND_BUTTON; __reference = INPUT_VIRTUAL_REF_CENTRE; (the verbs undefined)
//     __max_distance = 1; __threshold_min = INPUT_VIRTUAL_BUTTON_MIN_THRESHOLD;
//     __threshold_max = INPUT_VIRTUAL_BUTTON_MAX_THRESHOLD; __release_behavior = INPUT_VIRTUAL_ON_RELEASE_KEEP;
//     __active = true; __priority = 0; __follow = false; __record_history = false; __first_touch_only = false;
//     __momentary = false; __touch_device = undefined; (the state false, 0 or undefined)
//     __history_array = undefined; __history_count = 0; __capture_frame = undefined;
// }
HVL_CONSTRUCTOR(__input_class_virtual)
{
    HVL_STATICS(st);
    HVL_STATIC_INIT(st)
    {
        hvl::Set(st, HVL_VAR("__global"), HVL_CALL_SCRIPT(__input_global));
#define ZEDIR_VIRTUAL_METHOD(name) HVL_SET_METHOD(st, __input_class_virtual, name)
        ZEDIR_VIRTUAL_METHOD(destroy);
        ZEDIR_VIRTUAL_METHOD(debug_draw);
        ZEDIR_VIRTUAL_METHOD(rectangle);
        ZEDIR_VIRTUAL_METHOD(circle);
        ZEDIR_VIRTUAL_METHOD(get_position);
        ZEDIR_VIRTUAL_METHOD(button);
        ZEDIR_VIRTUAL_METHOD(hpad);
        ZEDIR_VIRTUAL_METHOD(vpad);
        ZEDIR_VIRTUAL_METHOD(dpad);
        ZEDIR_VIRTUAL_METHOD(thumbstick);
        ZEDIR_VIRTUAL_METHOD(touchpad);
        ZEDIR_VIRTUAL_METHOD(get_type);
        ZEDIR_VIRTUAL_METHOD(get_verbs);
        ZEDIR_VIRTUAL_METHOD(threshold);
        ZEDIR_VIRTUAL_METHOD(get_threshold);
        ZEDIR_VIRTUAL_METHOD(active);
        ZEDIR_VIRTUAL_METHOD(get_active);
        ZEDIR_VIRTUAL_METHOD(priority);
        ZEDIR_VIRTUAL_METHOD(get_priority);
        ZEDIR_VIRTUAL_METHOD(follow);
        ZEDIR_VIRTUAL_METHOD(get_follow);
        ZEDIR_VIRTUAL_METHOD(release_behavior);
        ZEDIR_VIRTUAL_METHOD(get_release_behavior);
        ZEDIR_VIRTUAL_METHOD(first_touch_only);
        ZEDIR_VIRTUAL_METHOD(get_first_touch_only);
        ZEDIR_VIRTUAL_METHOD(reference_point);
        ZEDIR_VIRTUAL_METHOD(get_reference_point);
        ZEDIR_VIRTUAL_METHOD(momentary);
        ZEDIR_VIRTUAL_METHOD(get_momentary);
        ZEDIR_VIRTUAL_METHOD(pressed);
        ZEDIR_VIRTUAL_METHOD(check);
        ZEDIR_VIRTUAL_METHOD(released);
        ZEDIR_VIRTUAL_METHOD(get_x);
        ZEDIR_VIRTUAL_METHOD(get_y);
        ZEDIR_VIRTUAL_METHOD(get_touch_x);
        ZEDIR_VIRTUAL_METHOD(get_touch_y);
        ZEDIR_VIRTUAL_METHOD(get_touch_dx);
        ZEDIR_VIRTUAL_METHOD(get_touch_dy);
        ZEDIR_VIRTUAL_METHOD(get_touch_start_x);
        ZEDIR_VIRTUAL_METHOD(get_touch_start_y);
        ZEDIR_VIRTUAL_METHOD(record_history);
        ZEDIR_VIRTUAL_METHOD(get_history);
        ZEDIR_VIRTUAL_METHOD(get_history_direction);
        ZEDIR_VIRTUAL_METHOD(get_history_distance);
        ZEDIR_VIRTUAL_METHOD(get_history_speed);
        ZEDIR_VIRTUAL_METHOD(__set_as_background);
        ZEDIR_VIRTUAL_METHOD(__clear_state);
        ZEDIR_VIRTUAL_METHOD(__capture_touchpoint);
        ZEDIR_VIRTUAL_METHOD(__tick);
        ZEDIR_VIRTUAL_METHOD(__history_push);
#undef ZEDIR_VIRTUAL_METHOD
    }
    ZEDIR_CLASS_GLOBAL(g);
    HVL_CALL(array_push, hvl::GetOn(g, HVL_VAR("__virtual_array")), hvl::Self(self));
    hvl::SetOn(g, HVL_VAR("__virtual_order_dirty"), true);
    hvl::Set(self, HVL_VAR("__destroyed"), false);
    hvl::Set(self, HVL_VAR("__background"), false);
    for (const VariableSlot* field :
         {&HVL_VAR("__circular"), &HVL_VAR("__left"), &HVL_VAR("__top"), &HVL_VAR("__right"),
          &HVL_VAR("__bottom"), &HVL_VAR("__width"), &HVL_VAR("__height"), &HVL_VAR("__x"), &HVL_VAR("__y"),
          &HVL_VAR("__radius"), &HVL_VAR("__start_x"), &HVL_VAR("__start_y"), &HVL_VAR("__prev_x"),
          &HVL_VAR("__prev_y")})
        hvl::Set(self, *field, hvl::Undefined());
    hvl::Set(self, HVL_VAR("__type"), Int64(self, other, INPUT_VIRTUAL_KIND_BUTTON));
    hvl::Set(self, HVL_VAR("__reference"), Int64(self, other, INPUT_VIRTUAL_REF_CENTRE));
    for (const VariableSlot* verb :
         {&HVL_VAR("__verb_click"), &HVL_VAR("__verb_left"), &HVL_VAR("__verb_right"), &HVL_VAR("__verb_up"),
          &HVL_VAR("__verb_down")})
        hvl::Set(self, *verb, hvl::Undefined());
    hvl::Set(self, HVL_VAR("__max_distance"), 1);
    hvl::Set(self, HVL_VAR("__threshold_min"), zedir::INPUT_VIRTUAL_BUTTON_MIN_THRESHOLD);
    hvl::Set(self, HVL_VAR("__threshold_max"), zedir::INPUT_VIRTUAL_BUTTON_MAX_THRESHOLD);
    hvl::Set(self, HVL_VAR("__release_behavior"), Int64(self, other, INPUT_VIRTUAL_ON_RELEASE_KEEP));
    hvl::Set(self, HVL_VAR("__active"), true);
    hvl::Set(self, HVL_VAR("__priority"), 0);
    hvl::Set(self, HVL_VAR("__follow"), false);
    hvl::Set(self, HVL_VAR("__record_history"), false);
    hvl::Set(self, HVL_VAR("__first_touch_only"), false);
    hvl::Set(self, HVL_VAR("__momentary"), false);
    hvl::Set(self, HVL_VAR("__touch_device"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__pressed"), false);
    hvl::Set(self, HVL_VAR("__held"), false);
    hvl::Set(self, HVL_VAR("__released"), false);
    hvl::Set(self, HVL_VAR("__held_buffer"), false);
    hvl::Set(self, HVL_VAR("__normalized_x"), 0);
    hvl::Set(self, HVL_VAR("__normalized_y"), 0);
    for (const VariableSlot* field :
         {&HVL_VAR("__touch_x"), &HVL_VAR("__touch_y"), &HVL_VAR("__touch_start_x"),
          &HVL_VAR("__touch_start_y"), &HVL_VAR("__history_array")})
        hvl::Set(self, *field, hvl::Undefined());
    hvl::Set(self, HVL_VAR("__history_count"), 0);
    hvl::Set(self, HVL_VAR("__capture_frame"), hvl::Undefined());
    return result;
}

ZEDIR_UNIT(__input_class_virtual);

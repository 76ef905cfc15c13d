// scripts/input/__input_class_gamepad_mapping: one engine gamepad constant read
// from its place on the raw device (a button, an axis, a hat direction, or a
// pair of them forming one axis), normalised every frame.
#include "zedir/library.h"

namespace
{

// h(x, m): whether hat x of the device has any of the direction bits m. A
// pair whose definition gave only one half leaves the other undefined, and an
// undefined place reads nothing (the runtime would raise on it).
double HatHas(CInstance* self, CInstance* other, const RValue& pad, const RValue& hat, const RValue& mask)
{
    if (hvl::IsUndefined(hat) || hvl::IsUndefined(mask)) return 0;
    const int32_t bits = hvl::Int(HVL_CALL(gamepad_hat_value, pad, hat));
    return (bits & hvl::Int(mask)) > 0 ? 1.0 : 0.0;
}
double ButtonDown(CInstance* self, CInstance* other, const RValue& pad, const RValue& button)
{
    if (hvl::IsUndefined(button)) return 0;
    return hvl::Truthy(HVL_CALL(gamepad_button_check, pad, button)) ? 1.0 : 0.0;
}
double AxisOf(CInstance* self, CInstance* other, const RValue& pad, const RValue& axis)
{
    if (hvl::IsUndefined(axis)) return 0;
    return hvl::Num(HVL_CALL(gamepad_axis_value, pad, axis));
}
double ClampTo(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }
bool Flag(CInstance* self, const VariableSlot& slot) { return hvl::Truthy(hvl::Get(self, slot)); }

} // namespace

// static __tick = function(_gamepad, _active) {
//     __held_previous = __held;
//     if (__value_previous != undefined) __value_previous = __value;
//     __value = 0; __held = false; __press = false; __release = false;
//     if (!_active) return;
//     if (_global.__game_input_allowed || (_global.__allow_gamepad_tester
//         && _global.__gamepad_tester_data.__enabled && is_debug_overlay_open())) {
//         switch (__type) { (button, axis, hat, hat_pair, button_pair, axis_pair: read the raw device) }
//         if (__limited_range) __value = 2*__value - 1;
//         if (__extended_range) __value = 0.5*__value + 0.5;
//         if (__reverse) __value = -__value;
//         if (__clamp_negative) __value = clamp(__value, -1, 0);
//         if (__clamp_positive) __value = clamp(__value, 0, 1);
//         if (__invert) __value = 1 - __value;
//         __value = clamp(__scale*__value, -1, 1);
//         if (__value_previous == undefined) __value_previous = __value;
//         __value_delta = __value - __value_previous;
//         __held = (abs(__value) > 0.2);
//     }
//     if (__held_previous != __held) { if (__held) __press = true; else __release = true; }
// }
HVL_METHOD(__input_class_gamepad_mapping, __tick, _gamepad, _active)
{
    ZEDIR_CLASS_GLOBAL(g);
    hvl::Set(self, HVL_VAR("__held_previous"), hvl::Get(self, HVL_VAR("__held")));
    if (!hvl::IsUndefined(hvl::Get(self, HVL_VAR("__value_previous"))))
        hvl::Set(self, HVL_VAR("__value_previous"), hvl::Get(self, HVL_VAR("__value")));
    hvl::Set(self, HVL_VAR("__value"), 0.0);
    hvl::Set(self, HVL_VAR("__held"), false);
    hvl::Set(self, HVL_VAR("__press"), false);
    hvl::Set(self, HVL_VAR("__release"), false);
    if (!hvl::Truthy(_active)) return result;

    bool read = hvl::TruthyOn(g, HVL_VAR("__game_input_allowed"));
    if (!read && hvl::TruthyOn(g, HVL_VAR("__allow_gamepad_tester"))) {
        const hvl::Value tester = hvl::GetOn(g, HVL_VAR("__gamepad_tester_data"));
        read = hvl::Truthy(HVL_CALL(is_struct, tester)) && hvl::TruthyOn(tester, HVL_VAR("__enabled")) &&
               hvl::Truthy(hvl::CallBuiltinNamed(self, other, "is_debug_overlay_open"));
    }
    if (read) {
        const hvl::Value type = hvl::Get(self, HVL_VAR("__type"));
        double value = 0;
        if (hvl::Eq(type, zedir::kMappingButton)) {
            value = ButtonDown(self, other, _gamepad, hvl::Get(self, HVL_VAR("__raw")));
        } else if (hvl::Eq(type, zedir::kMappingAxis)) {
            value = AxisOf(self, other, _gamepad, hvl::Get(self, HVL_VAR("__raw")));
        } else if (hvl::Eq(type, zedir::kMappingHat)) {
            value = HatHas(self, other, _gamepad, hvl::Get(self, HVL_VAR("__raw")),
                           hvl::Get(self, HVL_VAR("__hat_mask")));
        } else if (hvl::Eq(type, zedir::kMappingHatPair)) {
            const double p = HatHas(self, other, _gamepad, hvl::Get(self, HVL_VAR("__raw_positive")),
                                    hvl::Get(self, HVL_VAR("__hat_mask_positive")));
            value = p - HatHas(self, other, _gamepad, hvl::Get(self, HVL_VAR("__raw_negative")),
                               hvl::Get(self, HVL_VAR("__hat_mask_negative")));
        } else if (hvl::Eq(type, zedir::kMappingButtonPair)) {
            const double p = ButtonDown(self, other, _gamepad, hvl::Get(self, HVL_VAR("__raw_positive")));
            value = p - ButtonDown(self, other, _gamepad, hvl::Get(self, HVL_VAR("__raw_negative")));
        } else if (hvl::Eq(type, zedir::kMappingAxisPair)) {
            double p = AxisOf(self, other, _gamepad, hvl::Get(self, HVL_VAR("__raw_positive")));
            double n = AxisOf(self, other, _gamepad, hvl::Get(self, HVL_VAR("__raw_negative")));
            if (Flag(self, HVL_VAR("__positive_clamp_negative"))) p = ClampTo(p, -1, 0);
            if (Flag(self, HVL_VAR("__positive_clamp_positive"))) p = ClampTo(p, 0, 1);
            if (Flag(self, HVL_VAR("__negative_clamp_negative"))) n = ClampTo(n, -1, 0);
            if (Flag(self, HVL_VAR("__negative_clamp_positive"))) n = ClampTo(n, 0, 1);
            value = p - n;
        }
        if (Flag(self, HVL_VAR("__limited_range"))) value = 2 * value - 1;
        if (Flag(self, HVL_VAR("__extended_range"))) value = 0.5 * value + 0.5;
        if (Flag(self, HVL_VAR("__reverse"))) value = -value;
        if (Flag(self, HVL_VAR("__clamp_negative"))) value = ClampTo(value, -1, 0);
        if (Flag(self, HVL_VAR("__clamp_positive"))) value = ClampTo(value, 0, 1);
        if (Flag(self, HVL_VAR("__invert"))) value = 1 - value;
        value = ClampTo(hvl::Num(hvl::Get(self, HVL_VAR("__scale"))) * value, -1, 1);
        hvl::Set(self, HVL_VAR("__value"), value);
        if (hvl::IsUndefined(hvl::Get(self, HVL_VAR("__value_previous"))))
            hvl::Set(self, HVL_VAR("__value_previous"), value);
        hvl::Set(self, HVL_VAR("__value_delta"),
                 value - hvl::Num(hvl::Get(self, HVL_VAR("__value_previous"))));
        hvl::Set(self, HVL_VAR("__held"), hvl::Gt(hvl::Value(value < 0 ? -value : value), hvl::Value(0.2)));
    }
    if (hvl::Ne(hvl::Get(self, HVL_VAR("__held_previous")), hvl::Get(self, HVL_VAR("__held")))) {
        if (Flag(self, HVL_VAR("__held")))
            hvl::Set(self, HVL_VAR("__press"), true);
        else
            hvl::Set(self, HVL_VAR("__release"), true);
    }
    return result;
}

// function __input_class_gamepad_mapping(_hv, _raw, _type, _sdl_name) constructor {
//     static __global = __input_global(); static __tick = function(...) {...};
//     __hv = _hv; __raw = _raw; __type = _type; __sdl_name = _sdl_name;
//     __invert = false; ... __value_delta = 0; (26 members)
// }
HVL_CONSTRUCTOR(__input_class_gamepad_mapping, _hv, _raw, _type, _sdl_name)
{
    HVL_STATICS(st);
    HVL_STATIC_INIT(st)
    {
        hvl::Set(st, HVL_VAR("__global"), HVL_CALL_SCRIPT(__input_global));
        HVL_SET_METHOD(st, __input_class_gamepad_mapping, __tick);
    }
    hvl::Set(self, HVL_VAR("__hv"), _hv);
    hvl::Set(self, HVL_VAR("__raw"), _raw);
    hvl::Set(self, HVL_VAR("__type"), _type);
    hvl::Set(self, HVL_VAR("__sdl_name"), _sdl_name);
    hvl::Set(self, HVL_VAR("__invert"), false);
    hvl::Set(self, HVL_VAR("__clamp_negative"), false);
    hvl::Set(self, HVL_VAR("__clamp_positive"), false);
    hvl::Set(self, HVL_VAR("__reverse"), false);
    hvl::Set(self, HVL_VAR("__limited_range"), false);
    hvl::Set(self, HVL_VAR("__extended_range"), false);
    hvl::Set(self, HVL_VAR("__hat_mask"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__scale"), 1.0);
    hvl::Set(self, HVL_VAR("__raw_negative"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__raw_positive"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__hat_mask_negative"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__hat_mask_positive"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__positive_clamp_negative"), false);
    hvl::Set(self, HVL_VAR("__positive_clamp_positive"), false);
    hvl::Set(self, HVL_VAR("__negative_clamp_negative"), false);
    hvl::Set(self, HVL_VAR("__negative_clamp_positive"), false);
    hvl::Set(self, HVL_VAR("__held_previous"), false);
    hvl::Set(self, HVL_VAR("__value"), 0.0);
    hvl::Set(self, HVL_VAR("__held"), false);
    hvl::Set(self, HVL_VAR("__press"), false);
    hvl::Set(self, HVL_VAR("__release"), false);
    hvl::Set(self, HVL_VAR("__value_previous"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__value_delta"), 0.0);
    return result;
}

ZEDIR_UNIT(__input_class_gamepad_mapping);

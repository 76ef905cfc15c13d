// scripts/input/__input_class_vibration_curve: a vibration that plays an animation curve over a duration.
#include "zedir/library.h"

namespace
{

// clamp(animcurve_channel_evaluate(_channel, _position), 0, 1)
hvl::Value Evaluate(CInstance* self, CInstance* other, const RValue& channel, const RValue& position)
{
    return HVL_CALL(clamp, hvl::CallBuiltinNamed(self, other, "animcurve_channel_evaluate", channel, position), 0, 1);
}

} // namespace

// static __tick = function(_step) {
//     __time += _step;
//     var _t = __time / __duration;
//     var _channels = __curve.channels;
//     if (array_length(_channels) == 1) {
//         __output_left = clamp(animcurve_channel_evaluate(animcurve_get_channel(__curve, 0), _t), 0, 1);
//         __output_right = __output_left;
//     } else {
//         var _left = animcurve_get_channel(__curve, 0), _right = animcurve_get_channel(__curve, 1);
//         if (_left != -1) __output_left = clamp(animcurve_channel_evaluate(_left, _t), 0, 1);
//         if (_right != -1) __output_right = clamp(animcurve_channel_evaluate(_right, _t), 0, 1);
//     }
//     __output_left *= __strength_left; __output_right *= __strength_right;
//     return (__time < __duration);
// }
// The curve builtins are looked up by name at the call (a runtime without
// animation curves still loads the library). An event of duration 0 outputs
// nothing and ends in its first tick (the position would divide by zero).
HVL_METHOD(__input_class_vibration_curve, __tick, _step)
{
    hvl::AddTo(self, HVL_VAR("__time"), _step);
    const hvl::Value duration = hvl::Get(self, HVL_VAR("__duration"));
    if (zedir::EndWithoutDuration(self, duration)) return hvl::Return(result, hvl::Bool(false));
    const hvl::Value t = hvl::Div(hvl::Get(self, HVL_VAR("__time")), duration);
    const hvl::Value curve = hvl::Get(self, HVL_VAR("__curve"));
    const hvl::Value channels = hvl::GetOn(curve, HVL_VAR("channels"));
    const int32_t count = hvl::Truthy(HVL_CALL(is_array, channels)) ? hvl::Length(channels) : 0;
    if (count == 1) {
        const hvl::Value channel = hvl::CallBuiltinNamed(self, other, "animcurve_get_channel", curve, 0);
        hvl::Set(self, HVL_VAR("__output_left"), Evaluate(self, other, channel, t));
        hvl::Set(self, HVL_VAR("__output_right"), hvl::Get(self, HVL_VAR("__output_left")));
    } else {
        const hvl::Value left = hvl::CallBuiltinNamed(self, other, "animcurve_get_channel", curve, 0);
        const hvl::Value right = hvl::CallBuiltinNamed(self, other, "animcurve_get_channel", curve, 1);
        if (hvl::Ne(left, -1)) hvl::Set(self, HVL_VAR("__output_left"), Evaluate(self, other, left, t));
        if (hvl::Ne(right, -1)) hvl::Set(self, HVL_VAR("__output_right"), Evaluate(self, other, right, t));
    }
    hvl::Set(self, HVL_VAR("__output_left"),
             hvl::Mul(hvl::Get(self, HVL_VAR("__output_left")), hvl::Get(self, HVL_VAR("__strength_left"))));
    hvl::Set(self, HVL_VAR("__output_right"),
             hvl::Mul(hvl::Get(self, HVL_VAR("__output_right")), hvl::Get(self, HVL_VAR("__strength_right"))));
    return hvl::Return(result, hvl::Bool(hvl::Lt(hvl::Get(self, HVL_VAR("__time")), duration)));
}

// function __input_class_vibration_curve(_strength, _curve, _pan, _duration, _force) constructor {
//     static __tick = function(_step) { ... };
//     __force = _force; __output_left = 0; __output_right = 0;
//     __strength_left = _strength*clamp(1 - _pan, 0, 1); __strength_right = _strength*clamp(1 + _pan, 0, 1);
//     __curve = _curve; __time = 0; __duration = _duration;
// }
HVL_CONSTRUCTOR(__input_class_vibration_curve, _strength, _curve, _pan, _duration, _force)
{
    HVL_STATICS(st);
    HVL_STATIC_INIT(st)
    {
        HVL_SET_METHOD(st, __input_class_vibration_curve, __tick);
    }
    zedir::StartVibrationEvent(self, other, _force, _strength, _pan);
    hvl::Set(self, HVL_VAR("__curve"), _curve);
    hvl::Set(self, HVL_VAR("__time"), 0);
    hvl::Set(self, HVL_VAR("__duration"), _duration);
    return result;
}

ZEDIR_UNIT(__input_class_vibration_curve);

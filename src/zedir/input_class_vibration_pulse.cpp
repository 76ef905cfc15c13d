// scripts/input/__input_class_vibration_pulse: a vibration of smooth pulses over a duration.
#include "zedir/library.h"

// static __tick = function(_step) {
//     __time += _step;
//     var _t = __time / __duration;
//     var _wave = 0.5 + 0.5*dsin(_t*(360*__repeats - 180));
//     __output_left = _wave*__strength_left; __output_right = _wave*__strength_right;
//     return (__time < __duration);
// }
// An event of duration 0 outputs nothing and ends in its first tick (the
// position would divide by zero).
HVL_METHOD(__input_class_vibration_pulse, __tick, _step)
{
    hvl::AddTo(self, HVL_VAR("__time"), _step);
    const hvl::Value duration = hvl::Get(self, HVL_VAR("__duration"));
    if (zedir::EndWithoutDuration(self, duration)) return hvl::Return(result, hvl::Bool(false));
    const hvl::Value t = hvl::Div(hvl::Get(self, HVL_VAR("__time")), duration);
    const hvl::Value wave = hvl::Add(
        0.5, hvl::Mul(0.5, HVL_CALL(dsin, hvl::Mul(t, hvl::Sub(hvl::Mul(360, hvl::Get(self, HVL_VAR("__repeats"))), 180)))));
    hvl::Set(self, HVL_VAR("__output_left"), hvl::Mul(wave, hvl::Get(self, HVL_VAR("__strength_left"))));
    hvl::Set(self, HVL_VAR("__output_right"), hvl::Mul(wave, hvl::Get(self, HVL_VAR("__strength_right"))));
    return hvl::Return(result, hvl::Bool(hvl::Lt(hvl::Get(self, HVL_VAR("__time")), duration)));
}

// function __input_class_vibration_pulse(_strength, _pan, _repeats, _duration, _force) constructor {
//     static __tick = function(_step) { ... };
//     __force = _force; __output_left = 0; __output_right = 0;
//     __strength_left = _strength*clamp(1 - _pan, 0, 1); __strength_right = _strength*clamp(1 + _pan, 0, 1);
//     __repeats = _repeats; __time = 0; __duration = _duration;
// }
HVL_CONSTRUCTOR(__input_class_vibration_pulse, _strength, _pan, _repeats, _duration, _force)
{
    HVL_STATICS(st);
    HVL_STATIC_INIT(st)
    {
        HVL_SET_METHOD(st, __input_class_vibration_pulse, __tick);
    }
    zedir::StartVibrationEvent(self, other, _force, _strength, _pan);
    hvl::Set(self, HVL_VAR("__repeats"), _repeats);
    hvl::Set(self, HVL_VAR("__time"), 0);
    hvl::Set(self, HVL_VAR("__duration"), _duration);
    return result;
}

ZEDIR_UNIT(__input_class_vibration_pulse);

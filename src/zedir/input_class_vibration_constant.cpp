// scripts/input/__input_class_vibration_constant: a vibration of one strength for a duration.
#include "zedir/library.h"

// static __tick = function(_step) { __time += _step; return (__time < __duration); }
HVL_METHOD(__input_class_vibration_constant, __tick, _step)
{
    hvl::AddTo(self, HVL_VAR("__time"), _step);
    return hvl::Return(result, hvl::Bool(hvl::Lt(hvl::Get(self, HVL_VAR("__time")), hvl::Get(self, HVL_VAR("__duration")))));
}

// function __input_class_vibration_constant(_strength, _pan, _duration, _force) constructor {
//     static __tick = function(_step) { ... };
//     __force = _force;
//     __output_left = _strength*clamp(1 - _pan, 0, 1); __output_right = _strength*clamp(1 + _pan, 0, 1);
//     __time = 0; __duration = _duration;
// }
HVL_CONSTRUCTOR(__input_class_vibration_constant, _strength, _pan, _duration, _force)
{
    HVL_STATICS(st);
    HVL_STATIC_INIT(st)
    {
        HVL_SET_METHOD(st, __input_class_vibration_constant, __tick);
    }
    hvl::Set(self, HVL_VAR("__force"), _force);
    hvl::Set(self, HVL_VAR("__output_left"), hvl::Mul(_strength, HVL_CALL(clamp, hvl::Sub(1, _pan), 0, 1)));
    hvl::Set(self, HVL_VAR("__output_right"), hvl::Mul(_strength, HVL_CALL(clamp, hvl::Add(1, _pan), 0, 1)));
    hvl::Set(self, HVL_VAR("__time"), 0);
    hvl::Set(self, HVL_VAR("__duration"), _duration);
    return result;
}

ZEDIR_UNIT(__input_class_vibration_constant);

// scripts/input/__input_class_vibration_adsr: a vibration with an attack, decay, sustain and release envelope.
#include "zedir/library.h"

// static __tick = function(_step) {
//     __time_in_phase += _step;
//     var _start, _end, _duration;
//     switch(__phase) { case 0: _start = 0; _end = 1; _duration = __attack; break;
//         case 1: _start = 1; _end = __sustain_level; _duration = __decay; break;
//         case 2: _start = __sustain_level; _end = __sustain_level; _duration = __sustain; break;
//         case 3: _start = __sustain_level; _end = 0; _duration = __release; break;
//         default: _start = 0; _end = 0; _duration = infinity; break; }
//     var _envelope = lerp(_start, _end, clamp(__time_in_phase / _duration, 0, 1));
//     __output_left = _envelope*__strength_left; __output_right = _envelope*__strength_right;
//     __time_in_phase += _step;
//     if (__time_in_phase > _duration) { __time_in_phase -= _duration; __phase++; }
//     return (__phase <= 3);
// }
HVL_METHOD(__input_class_vibration_adsr, __tick, _step)
{
    hvl::AddTo(self, HVL_VAR("__time_in_phase"), _step);
    const hvl::Value phase = hvl::Get(self, HVL_VAR("__phase"));
    const hvl::Value sustain = hvl::Get(self, HVL_VAR("__sustain_level"));
    hvl::Value start = 0, end = 0, duration = hvl::Get(self, HVL_VAR("infinity"));
    if (hvl::Eq(phase, 0)) {
        end = 1;
        duration = hvl::Get(self, HVL_VAR("__attack"));
    } else if (hvl::Eq(phase, 1)) {
        start = 1;
        end = sustain;
        duration = hvl::Get(self, HVL_VAR("__decay"));
    } else if (hvl::Eq(phase, 2)) {
        start = sustain;
        end = sustain;
        duration = hvl::Get(self, HVL_VAR("__sustain"));
    } else if (hvl::Eq(phase, 3)) {
        start = sustain;
        duration = hvl::Get(self, HVL_VAR("__release"));
    }
    const hvl::Value envelope =
        HVL_CALL(lerp, start, end, HVL_CALL(clamp, hvl::Div(hvl::Get(self, HVL_VAR("__time_in_phase")), duration), 0, 1));
    hvl::Set(self, HVL_VAR("__output_left"), hvl::Mul(envelope, hvl::Get(self, HVL_VAR("__strength_left"))));
    hvl::Set(self, HVL_VAR("__output_right"), hvl::Mul(envelope, hvl::Get(self, HVL_VAR("__strength_right"))));
    hvl::AddTo(self, HVL_VAR("__time_in_phase"), _step);
    if (hvl::Gt(hvl::Get(self, HVL_VAR("__time_in_phase")), duration)) {
        hvl::SubFrom(self, HVL_VAR("__time_in_phase"), duration);
        hvl::Inc(self, HVL_VAR("__phase"));
    }
    return hvl::Return(result, hvl::Bool(hvl::Le(hvl::Get(self, HVL_VAR("__phase")), 3)));
}

// function __input_class_vibration_adsr(_strength, _sustain_level, _pan, _attack, _decay, _sustain, _release,
//                                       _force) constructor {
//     static __tick = function(_step) { ... };
//     __force = _force; __output_left = 0; __output_right = 0;
//     __strength_left = _strength*clamp(1 - _pan, 0, 1); __strength_right = _strength*clamp(1 + _pan, 0, 1);
//     __sustain_level = _sustain_level; __pan = _pan;
//     __attack = _attack; __decay = _decay; __sustain = _sustain; __release = _release;
//     __phase = 0; __time_in_phase = 0;
// }
HVL_CONSTRUCTOR(__input_class_vibration_adsr, _strength, _sustain_level, _pan, _attack, _decay, _sustain, _release,
                _force)
{
    HVL_STATICS(st);
    HVL_STATIC_INIT(st)
    {
        HVL_SET_METHOD(st, __input_class_vibration_adsr, __tick);
    }
    zedir::StartVibrationEvent(self, other, _force, _strength, _pan);
    hvl::Set(self, HVL_VAR("__sustain_level"), _sustain_level);
    hvl::Set(self, HVL_VAR("__pan"), _pan);
    hvl::Set(self, HVL_VAR("__attack"), _attack);
    hvl::Set(self, HVL_VAR("__decay"), _decay);
    hvl::Set(self, HVL_VAR("__sustain"), _sustain);
    hvl::Set(self, HVL_VAR("__release"), _release);
    hvl::Set(self, HVL_VAR("__phase"), 0);
    hvl::Set(self, HVL_VAR("__time_in_phase"), 0);
    return result;
}

ZEDIR_UNIT(__input_class_vibration_adsr);

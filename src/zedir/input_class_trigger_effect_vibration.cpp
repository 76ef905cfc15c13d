// scripts/input/__input_class_trigger_effect_vibration: the adaptive-trigger effect "vibration".
#include "zedir/library.h"

// static __steam_get_state = function(_gamepad, _trigger) {
//     return (input_gamepad_value(_gamepad, _trigger) < __params.position/10)? 6 : 7;
// }
HVL_METHOD(__input_class_trigger_effect_vibration, __steam_get_state, _gamepad, _trigger)
{
    const hvl::Value v = HVL_CALL_SCRIPT(input_gamepad_value, _gamepad, _trigger);
    const hvl::Value position = hvl::GetOn(hvl::Get(self, HVL_VAR("__params")), HVL_VAR("position"));
    return hvl::Return(result, hvl::Lt(v, hvl::Div(position, 10)) ? 6 : 7);
}

// function __input_class_trigger_effect_vibration(_position, _amplitude, _frequency) constructor {
//     static __mode_name = "vibration"; static __mode = int64(3); static __steam_get_state = function(...) { ... };
//     __params = { position: clamp(_position*10, 0, 9), amplitude: clamp(_amplitude*8, 0, 8),
//                  frequency: clamp(_frequency*255, 0, 255) };
// }
HVL_CONSTRUCTOR(__input_class_trigger_effect_vibration, _position, _amplitude, _frequency)
{
    HVL_STATICS(st);
    HVL_STATIC_INIT(st)
    {
        hvl::Set(st, HVL_VAR("__mode_name"), HVL_STR("vibration"));
        hvl::Set(st, HVL_VAR("__mode"), HVL_CALL(int64, 3));
        HVL_SET_METHOD(st, __input_class_trigger_effect_vibration, __steam_get_state);
    }
    const hvl::Value params = hvl::NewStruct();
    hvl::SetOn(params, HVL_VAR("position"), HVL_CALL(clamp, hvl::Mul(_position, 10), 0, 9));
    hvl::SetOn(params, HVL_VAR("amplitude"), HVL_CALL(clamp, hvl::Mul(_amplitude, 8), 0, 8));
    hvl::SetOn(params, HVL_VAR("frequency"), HVL_CALL(clamp, hvl::Mul(_frequency, 255), 0, 255));
    hvl::Set(self, HVL_VAR("__params"), params);
    return result;
}

ZEDIR_UNIT(__input_class_trigger_effect_vibration);

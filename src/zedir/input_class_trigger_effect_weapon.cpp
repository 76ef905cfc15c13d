// scripts/input/__input_class_trigger_effect_weapon: the adaptive-trigger effect "weapon".
#include "zedir/library.h"

// static __steam_get_state = function(_gamepad, _trigger) {
//     var _value = input_gamepad_value(_gamepad, _trigger);
//     if (_value > min(9.9, __params.end_position + 2)/10) return 5;
//     if (_value >= __params.start_position/10) return 4;
//     return 3;
// }
HVL_METHOD(__input_class_trigger_effect_weapon, __steam_get_state, _gamepad, _trigger)
{
    const hvl::Value v = HVL_CALL_SCRIPT(input_gamepad_value, _gamepad, _trigger);
    const hvl::Value params = hvl::Get(self, HVL_VAR("__params"));
    if (hvl::Gt(v, hvl::Div(HVL_CALL(min, 9.9, hvl::Add(hvl::GetOn(params, HVL_VAR("end_position")), 2)), 10)))
        return hvl::Return(result, 5);
    if (hvl::Ge(v, hvl::Div(hvl::GetOn(params, HVL_VAR("start_position")), 10))) return hvl::Return(result, 4);
    return hvl::Return(result, 3);
}

// function __input_class_trigger_effect_weapon(_start, _end, _strength) constructor {
//     static __mode_name = "weapon"; static __mode = int64(2); static __steam_get_state = function(...) { ... };
//     __params = { start_position: clamp(_start*10, 2, 7),
//                  end_position: clamp(_end*10, max(_end*10, _start*10), 8), strength: clamp(_strength*8, 0, 8) };
// }
HVL_CONSTRUCTOR(__input_class_trigger_effect_weapon, _start, _end, _strength)
{
    HVL_STATICS(st);
    HVL_STATIC_INIT(st)
    {
        hvl::Set(st, HVL_VAR("__mode_name"), HVL_STR("weapon"));
        hvl::Set(st, HVL_VAR("__mode"), HVL_CALL(int64, 2));
        HVL_SET_METHOD(st, __input_class_trigger_effect_weapon, __steam_get_state);
    }
    const hvl::Value params = hvl::NewStruct();
    hvl::SetOn(params, HVL_VAR("start_position"), HVL_CALL(clamp, hvl::Mul(_start, 10), 2, 7));
    hvl::SetOn(params, HVL_VAR("end_position"),
               HVL_CALL(clamp, hvl::Mul(_end, 10), HVL_CALL(max, hvl::Mul(_end, 10), hvl::Mul(_start, 10)), 8));
    hvl::SetOn(params, HVL_VAR("strength"), HVL_CALL(clamp, hvl::Mul(_strength, 8), 0, 8));
    hvl::Set(self, HVL_VAR("__params"), params);
    return result;
}

ZEDIR_UNIT(__input_class_trigger_effect_weapon);

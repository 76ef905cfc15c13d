// scripts/input/input_led_pattern_get: the player-indicator lights a slot's pad shows.
#include "zedir/library.h"

// function input_led_pattern_get(_index) {
//     static _global = __input_global();
//     static _led_pattern_unknown = { __value: 0, __pattern: [], __layout: "unknown" };
//     if ((_index == undefined) || (_index < 0) || (_index >= array_length(_global.__gamepads))) return _led_pattern_unknown;
//     var _gamepad = _global.__gamepads[_index];
//     if (!is_struct(_gamepad) || (_gamepad.__led_pattern == undefined) || (_gamepad.__led_pattern == pointer_null))
//         return _led_pattern_unknown;
//     return _gamepad.__led_pattern;
// }
HVL_SCRIPT(input_led_pattern_get, _index)
{
    ZEDIR_STATIC_GLOBAL(g);
    CInstance* const st = zedir_statics_; // the function's statics
    if (!hvl::Truthy(HVL_CALL(is_struct, hvl::Get(st, HVL_VAR("_led_pattern_unknown")))))
        hvl::Set(st, HVL_VAR("_led_pattern_unknown"),
                 hvl::NewStruct(HVL_VAR("__value"), 0, HVL_VAR("__pattern"), hvl::NewArray(), HVL_VAR("__layout"),
                                HVL_STR("unknown")));
    const hvl::Value gamepad = zedir::GamepadAt(g, _index);
    const hvl::Value pattern = hvl::IsUndefined(gamepad) ? hvl::Undefined() : hvl::GetOn(gamepad, HVL_VAR("__led_pattern"));
    if (hvl::IsUndefined(pattern) || (hvl::KindOf(pattern) == RV_PTR && pattern.ptr == nullptr))
        return hvl::Return(result, hvl::Get(st, HVL_VAR("_led_pattern_unknown")));
    return hvl::Return(result, pattern);
}

ZEDIR_UNIT(input_led_pattern_get);

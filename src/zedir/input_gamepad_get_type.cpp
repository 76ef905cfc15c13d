// scripts/input/input_gamepad_get_type: the slot's device's __simple_type.
#include "zedir/library.h"

// function input_gamepad_get_type(_index) {
//     static _global = __input_global();
//     if ((_index == undefined) || (_index < 0) || (_index >= array_length(_global.__gamepads))) return "unknown";
//     var _gamepad = _global.__gamepads[_index];
//     if (!is_struct(_gamepad)) return "unknown";
//     return _gamepad.__simple_type;
// }
HVL_SCRIPT(input_gamepad_get_type, _index)
{
    ZEDIR_STATIC_GLOBAL(g);
    const hvl::Value gamepad = zedir::GamepadAt(g, _index);
    if (hvl::IsUndefined(gamepad)) return hvl::Return(result, HVL_STR("unknown"));
    return hvl::Return(result, hvl::GetOn(gamepad, HVL_VAR("__simple_type")));
}

ZEDIR_UNIT(input_gamepad_get_type);

// scripts/input/input_gamepad_get_description: the slot's device's __description.
#include "zedir/library.h"

// function input_gamepad_get_description(_index) {
//     static _global = __input_global();
//     if ((_index == undefined) || (_index < 0) || (_index >= array_length(_global.__gamepads))) return "Unknown";
//     var _gamepad = _global.__gamepads[_index];
//     if (!is_struct(_gamepad)) return "Unknown";
//     return _gamepad.__description;
// }
HVL_SCRIPT(input_gamepad_get_description, _index)
{
    ZEDIR_STATIC_GLOBAL(g);
    const hvl::Value gamepad = zedir::GamepadAt(g, _index);
    if (hvl::IsUndefined(gamepad)) return hvl::Return(result, HVL_STR("Unknown"));
    return hvl::Return(result, hvl::GetOn(gamepad, HVL_VAR("__description")));
}

ZEDIR_UNIT(input_gamepad_get_description);

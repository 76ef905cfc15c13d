// scripts/input/input_gamepad_is_axis: the gamepad's __is_axis of one constant, from the slot's device.
#include "zedir/library.h"

// function input_gamepad_is_axis(_index, _gp) {
//     static _global = __input_global();
//     if ((_index == undefined) || (_index < 0) || (_index >= array_length(_global.__gamepads))) return false;
//     var _gamepad = _global.__gamepads[_index];
//     if (!is_struct(_gamepad)) return false;
//     return _gamepad.__is_axis(_gp);
// }
HVL_SCRIPT(input_gamepad_is_axis, _index, _gp)
{
    ZEDIR_STATIC_GLOBAL(g);
    const hvl::Value gamepad = zedir::GamepadAt(g, _index);
    if (hvl::IsUndefined(gamepad)) return hvl::Return(result, hvl::Bool(false));
    return hvl::Return(result, HVL_CALL_MEMBER(gamepad, __is_axis, _gp));
}

ZEDIR_UNIT(input_gamepad_is_axis);

// scripts/input/input_gamepad_delta: the gamepad's __get_delta of one constant, from the slot's device.
#include "zedir/library.h"

// function input_gamepad_delta(_index, _gp) {
//     static _global = __input_global();
//     if (_global.__cleared) return false;
//     if ((_index == undefined) || (_index < 0) || (_index >= array_length(_global.__gamepads))) return false;
//     var _gamepad = _global.__gamepads[_index];
//     if (!is_struct(_gamepad)) return false;
//     return _gamepad.__get_delta(_gp);
// }
HVL_SCRIPT(input_gamepad_delta, _index, _gp)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::TruthyOn(g, HVL_VAR("__cleared"))) return hvl::Return(result, hvl::Bool(false));
    const hvl::Value gamepad = zedir::GamepadAt(g, _index);
    if (hvl::IsUndefined(gamepad)) return hvl::Return(result, hvl::Bool(false));
    return hvl::Return(result, HVL_CALL_MEMBER(gamepad, __get_delta, _gp));
}

ZEDIR_UNIT(input_gamepad_delta);

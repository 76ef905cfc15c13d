// scripts/input/__input_gamepad_value_internal: one constant's value on a slot's gamepad, without the input checks.
#include "zedir/library.h"

// function __input_gamepad_value_internal(_index, _gp) {
//     static _global = __input_global();
//     if ((_index == undefined) || (_index < 0) || (_index >= array_length(_global.__gamepads))) return 0;
//     var _gamepad = _global.__gamepads[_index];
//     if (!is_struct(_gamepad)) return false;
//     return _gamepad.__get_value(_gp);
// }
HVL_SCRIPT(__input_gamepad_value_internal, _index, _gp)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (!zedir::GamepadIndexValid(g, _index)) return hvl::Return(result, hvl::Value(0));
    const hvl::Value gamepad = zedir::GamepadAt(g, _index);
    if (hvl::IsUndefined(gamepad)) return hvl::Return(result, hvl::Bool(false));
    return hvl::Return(result, HVL_CALL_MEMBER(gamepad, __get_value, _gp));
}

ZEDIR_UNIT(__input_gamepad_value_internal);

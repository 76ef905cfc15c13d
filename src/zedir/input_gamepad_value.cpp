// scripts/input/input_gamepad_value: one constant's value on a slot's gamepad.
#include "zedir/library.h"

// function input_gamepad_value(_index, _gp) {
//     static _global = __input_global();
//     if (!_global.__game_input_allowed || !_global.__gamepad_allowed) return 0;
//     return __input_gamepad_value_internal(_index, _gp);
// }
HVL_SCRIPT(input_gamepad_value, _index, _gp)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (!zedir::GamepadInputAllowed(g)) return hvl::Return(result, hvl::Value(0));
    return hvl::Return(result, HVL_CALL_SCRIPT(__input_gamepad_value_internal, _index, _gp));
}

ZEDIR_UNIT(input_gamepad_value);

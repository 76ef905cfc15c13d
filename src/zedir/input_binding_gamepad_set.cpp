// scripts/input/input_binding_gamepad_set: ties a binding to a connected gamepad slot (0 to 11, or undefined).
#include "zedir/library.h"

// function input_binding_gamepad_set(_binding, _gamepad) {
//     static _global = __input_global();
//     if (!input_value_is_binding(_binding))
//         __input_error("Parameter is not a binding (typeof=", typeof(_binding), ")");
//     _binding.__gamepad_set(_gamepad);
// }
HVL_SCRIPT(input_binding_gamepad_set, _binding, _gamepad)
{
    ZEDIR_STATIC_GLOBAL(g);
    static_cast<void>(g);
    if (!zedir::RequireBinding(self, other, _binding)) return result;
    HVL_CALL_MEMBER(_binding, __gamepad_set, _gamepad);
    return result;
}

ZEDIR_UNIT(input_binding_gamepad_set);

// scripts/input/input_binding_gamepad_get: the gamepad slot a binding is tied to.
#include "zedir/library.h"

// function input_binding_gamepad_get(_binding) {
//     static _global = __input_global();
//     if (!input_value_is_binding(_binding))
//         __input_error("Parameter is not a binding (typeof=", typeof(_binding), ")");
//     return _binding.__gamepad_get();
// }
HVL_SCRIPT(input_binding_gamepad_get, _binding)
{
    ZEDIR_STATIC_GLOBAL(g);
    static_cast<void>(g);
    if (!zedir::RequireBinding(self, other, _binding)) return result;
    return hvl::Return(result, HVL_CALL_MEMBER(_binding, __gamepad_get));
}

ZEDIR_UNIT(input_binding_gamepad_get);

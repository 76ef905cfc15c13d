// scripts/input/input_gamepad_is_any_connected: whether any slot holds a connected gamepad.
#include "zedir/library.h"

// function input_gamepad_is_any_connected() {
//     static _global = __input_global();
//     var _i = 0; repeat(array_length(_global.__gamepads)) { if (input_gamepad_is_connected(_i)) return true; ++_i; }
//     return false;
// }
HVL_SCRIPT(input_gamepad_is_any_connected)
{
    ZEDIR_STATIC_GLOBAL(g);
    const int32_t count = hvl::Length(hvl::GetOn(g, HVL_VAR("__gamepads")));
    for (int32_t i = 0; i < count; ++i)
        if (hvl::Truthy(HVL_CALL_SCRIPT(input_gamepad_is_connected, i))) return hvl::Return(result, hvl::Bool(true));
    return hvl::Return(result, hvl::Bool(false));
}

ZEDIR_UNIT(input_gamepad_is_any_connected);

// scripts/input/input_gamepads_get_status: this frame's gamepad connection report (the struct itself).
#include "zedir/library.h"

// function input_gamepads_get_status() {
//     static _global = __input_global();
//     return _global.__gamepads_status;
// }
HVL_SCRIPT(input_gamepads_get_status)
{
    ZEDIR_STATIC_GLOBAL(g);
    return hvl::Return(result, hvl::GetOn(g, HVL_VAR("__gamepads_status")));
}

ZEDIR_UNIT(input_gamepads_get_status);

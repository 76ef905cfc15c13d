// scripts/input/input_mouse_wheel_up: the wheel turned up this frame.
#include "zedir/library.h"

// function input_mouse_wheel_up() {
//     static _global = __input_global();
//     if (!_global.__mouse_allowed || !_global.__game_input_allowed || _global.__cleared) return false;
//     return mouse_wheel_up();
// }
HVL_SCRIPT(input_mouse_wheel_up)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (!hvl::TruthyOn(g, HVL_VAR("__mouse_allowed")) ||
        !hvl::TruthyOn(g, HVL_VAR("__game_input_allowed")) || hvl::TruthyOn(g, HVL_VAR("__cleared")))
        return hvl::Return(result, false);
    return hvl::Return(result, HVL_CALL(mouse_wheel_up));
}

ZEDIR_UNIT(input_mouse_wheel_up);

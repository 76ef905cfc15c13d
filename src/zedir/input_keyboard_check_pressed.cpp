// scripts/input/input_keyboard_check_pressed: a key pressed this frame, behind the library's keyboard permission.
#include "zedir/library.h"

// function input_keyboard_check_pressed(_key) {
//     static _global = __input_global();
//     if (!_global.__keyboard_allowed || _global.__cleared) return false;
//     return keyboard_check_pressed(_key);
// }
HVL_SCRIPT(input_keyboard_check_pressed, _key)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (!hvl::TruthyOn(g, HVL_VAR("__keyboard_allowed")) || hvl::TruthyOn(g, HVL_VAR("__cleared")))
        return hvl::Return(result, false);
    return hvl::Return(result, HVL_CALL(keyboard_check_pressed, _key));
}

ZEDIR_UNIT(input_keyboard_check_pressed);

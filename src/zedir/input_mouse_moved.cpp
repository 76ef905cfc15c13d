// scripts/input/input_mouse_moved: whether the pointer moved noticeably this frame.
#include "zedir/library.h"

// function input_mouse_moved() {
//     static _global = __input_global();
//     return (_global.__mouse_allowed && _global.__pointer_moved);
// }
HVL_SCRIPT(input_mouse_moved)
{
    ZEDIR_STATIC_GLOBAL(g);
    return hvl::Return(result, hvl::TruthyOn(g, HVL_VAR("__mouse_allowed")) &&
                                   hvl::TruthyOn(g, HVL_VAR("__pointer_moved")));
}

ZEDIR_UNIT(input_mouse_moved);

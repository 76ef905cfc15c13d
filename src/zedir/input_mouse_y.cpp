// scripts/input/input_mouse_y: the pointer's y in a coordinate space (the library's by default).
#include "zedir/library.h"

// function input_mouse_y(_coord_space = undefined) {
//     static _global = __input_global();
//     return _global.__pointer_y[_coord_space ?? _global.__pointer_coord_space];
// }
HVL_SCRIPT(input_mouse_y, _coord_space)
{
    ZEDIR_STATIC_GLOBAL(g);
    return hvl::Return(result, hvl::GetElement(hvl::AsInstance(g), HVL_VAR("__pointer_y"),
                                               Zedir_PointerSpace(g, _coord_space)));
}

ZEDIR_UNIT(input_mouse_y);

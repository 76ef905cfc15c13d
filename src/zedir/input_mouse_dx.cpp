// scripts/input/input_mouse_dx: the pointer's x movement this frame in a coordinate space (the library's by default).
#include "zedir/library.h"

// function input_mouse_dx(_coord_space = undefined) {
//     static _global = __input_global();
//     return _global.__pointer_dx[_coord_space ?? _global.__pointer_coord_space];
// }
HVL_SCRIPT(input_mouse_dx, _coord_space)
{
    ZEDIR_STATIC_GLOBAL(g);
    return hvl::Return(result, hvl::GetElement(hvl::AsInstance(g), HVL_VAR("__pointer_dx"),
                                               Zedir_PointerSpace(g, _coord_space)));
}

ZEDIR_UNIT(input_mouse_dx);

// scripts/input/input_mouse_coord_space_get: the library-wide coordinate space of the mouse readers.
#include "zedir/library.h"

// function input_mouse_coord_space_get() { static _global = __input_global(); return _global.__pointer_coord_space; }
HVL_SCRIPT(input_mouse_coord_space_get)
{
    ZEDIR_STATIC_GLOBAL(g);
    return hvl::Return(result, hvl::GetOn(g, HVL_VAR("__pointer_coord_space")));
}

ZEDIR_UNIT(input_mouse_coord_space_get);

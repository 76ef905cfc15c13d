// scripts/input/input_mouse_coord_space_set: the library-wide coordinate space of the mouse readers.
#include "zedir/library.h"

// `_coord_space ?? _global.__pointer_coord_space` as an index of the
// pointer's arrays, converted as the runtime converts an index: 1.5 reads
// space 1, and a value that is no index raises the runtime's own error.
int32_t Zedir_PointerSpace(const RValue& g, const RValue& space)
{
    return hvl::Int(zedir::IsNullish(space) ? hvl::GetOn(g, HVL_VAR("__pointer_coord_space"))
                                            : hvl::Value(space));
}

// function input_mouse_coord_space_set(_coord_space) {
//     static _global = __input_global();
//     _global.__pointer_coord_space = _coord_space;
// }
HVL_SCRIPT(input_mouse_coord_space_set, _coord_space)
{
    ZEDIR_STATIC_GLOBAL(g);
    hvl::SetOn(g, HVL_VAR("__pointer_coord_space"), _coord_space);
    return result;
}

ZEDIR_UNIT(input_mouse_coord_space_set);

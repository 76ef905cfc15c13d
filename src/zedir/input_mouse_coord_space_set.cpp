// scripts/input/input_mouse_coord_space_set: the library-wide coordinate space of the mouse readers.
#include <initializer_list>

#include "zedir/library.h"

// A space as given: only 0, 1 and 2, of any numeric kind, index the pointer's
// arrays; anything else raises the library error naming the value.
int32_t Zedir_CoordSpaceChecked(CInstance* self, CInstance* other, const RValue& space)
{
    const uint32_t kind = hvl::KindOf(space);
    const bool number = kind == RV_NUMBER || kind == RV_INT32 || kind == RV_INT64;
    for (int32_t s : {zedir::COORD_SPACE_ROOM, zedir::COORD_SPACE_GUI, zedir::COORD_SPACE_WINDOW})
        if (number && hvl::Num(space) == s) return s;
    HVL_CALL_SCRIPT(__input_error, HVL_STR("Invalid coordinate space ("), space,
                    HVL_STR("), must be COORD_SPACE_ROOM, COORD_SPACE_GUI or COORD_SPACE_WINDOW"));
    return zedir::COORD_SPACE_ROOM;
}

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

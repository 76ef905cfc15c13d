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

// A space from the readers' argument: undefined (or a null pointer) reads the
// library's own. Only 0, 1 and 2 index the pointer's arrays: anything else
// raises the library error where it is given, not later in the tick.
int32_t Zedir_CoordSpace(CInstance* self, CInstance* other, const RValue& g, const RValue& space)
{
    const hvl::Value chosen = hvl::IsUndefined(space) || hvl::KindOf(space) == RV_PTR
                                  ? hvl::GetOn(g, HVL_VAR("__pointer_coord_space"))
                                  : hvl::Value(space);
    return Zedir_CoordSpaceChecked(self, other, chosen);
}

// function input_mouse_coord_space_set(_coord_space) {
//     static _global = __input_global();
//     _global.__pointer_coord_space = _coord_space;
// }
// The space is checked before it is stored.
HVL_SCRIPT(input_mouse_coord_space_set, _coord_space)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_coord_space))
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Invalid coordinate space ("), _coord_space,
                        HVL_STR("), must be COORD_SPACE_ROOM, COORD_SPACE_GUI or COORD_SPACE_WINDOW"));
    hvl::SetOn(g, HVL_VAR("__pointer_coord_space"), Zedir_CoordSpace(self, other, g, _coord_space));
    return result;
}

ZEDIR_UNIT(input_mouse_coord_space_set);

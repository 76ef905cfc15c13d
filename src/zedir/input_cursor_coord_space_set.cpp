// scripts/input/input_cursor_coord_space_set: moves a player's cursor into another coordinate space.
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

// function input_cursor_coord_space_set(_coord_space, _player_index = 0) {
//     static _global = __input_global();
//     (-3: every player)
//     __INPUT_VERIFY_PLAYER_INDEX
//     with (_global.__players[_player_index].__cursor) {
//         if (__coord_space == _coord_space) return;
//         __x = _global.__pointer_x[_coord_space]; __y = _global.__pointer_y[_coord_space];
//         __prev_x = __x - _global.__pointer_dx[_coord_space]; __prev_y = __y - _global.__pointer_dy[_coord_space];
//         __coord_space = _coord_space;
//     }
// }
HVL_SCRIPT_ARGS(input_cursor_coord_space_set, _coord_space, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (hvl::Eq(_player_index, hvl::all)) {
        for (int32_t i = 0; i < static_cast<int32_t>(zedir::INPUT_MAX_PLAYERS); ++i)
            HVL_CALL_SCRIPT(input_cursor_coord_space_set, _coord_space, i);
        return result;
    }
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    const hvl::Value cursor = zedir::CursorAt(g, _player_index);
    // The space is checked before anything is stored, and stored as given.
    const int32_t space = Zedir_CoordSpaceChecked(self, other, _coord_space);
    if (hvl::Eq(hvl::GetOn(cursor, HVL_VAR("__coord_space")), _coord_space)) return result;
    CInstance* const gi = hvl::AsInstance(g);
    const hvl::Value x = hvl::GetElement(gi, HVL_VAR("__pointer_x"), space);
    const hvl::Value y = hvl::GetElement(gi, HVL_VAR("__pointer_y"), space);
    hvl::SetOn(cursor, HVL_VAR("__x"), x);
    hvl::SetOn(cursor, HVL_VAR("__y"), y);
    hvl::SetOn(cursor, HVL_VAR("__prev_x"), hvl::Sub(x, hvl::GetElement(gi, HVL_VAR("__pointer_dx"), space)));
    hvl::SetOn(cursor, HVL_VAR("__prev_y"), hvl::Sub(y, hvl::GetElement(gi, HVL_VAR("__pointer_dy"), space)));
    hvl::SetOn(cursor, HVL_VAR("__coord_space"), _coord_space);
    return result;
}

ZEDIR_UNIT(input_cursor_coord_space_set);

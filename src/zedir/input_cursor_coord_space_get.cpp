// scripts/input/input_cursor_coord_space_get: the coordinate space a player's cursor is kept in.
#include "zedir/library.h"

// function input_cursor_coord_space_get(_player_index = 0) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     return _global.__players[_player_index].__cursor.__coord_space;
// }
HVL_SCRIPT_ARGS(input_cursor_coord_space_get, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    const hvl::Value cursor = zedir::CursorAt(g, _player_index);
    return hvl::Return(result, hvl::GetOn(cursor, HVL_VAR("__coord_space")));
}

ZEDIR_UNIT(input_cursor_coord_space_get);

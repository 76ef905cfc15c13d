// scripts/input/input_cursor_y: the y of a player's cursor, in its own or another coordinate space.
#include "zedir/library.h"

// function input_cursor_y(_player_index = 0, _coord_space = undefined) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     with (_global.__players[_player_index].__cursor)
//         return __input_transform_coordinate(__x, __y, __coord_space, _coord_space ?? __coord_space).y;
// }
HVL_SCRIPT_ARGS(input_cursor_y, _player_index, _coord_space)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    const hvl::Value cursor = zedir::CursorAt(g, _player_index);
    return hvl::Return(result, Zedir_CursorIn(self, other, g, cursor, _coord_space, false));
}

ZEDIR_UNIT(input_cursor_y);

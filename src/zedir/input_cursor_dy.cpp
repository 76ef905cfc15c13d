// scripts/input/input_cursor_dy: how far a player's cursor moved this frame, vertically.
#include "zedir/library.h"

// function input_cursor_dy(_player_index = 0, _coord_space = undefined) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     with (_global.__players[_player_index].__cursor) return __y - __prev_y;
// }
// In another space than the cursor's, the movement is the difference of the two
// positions converted there.
HVL_SCRIPT_ARGS(input_cursor_dy, _player_index, _coord_space)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    const hvl::Value cursor = zedir::CursorAt(g, _player_index);
    return hvl::Return(result, Zedir_CursorMoved(self, other, cursor, _coord_space, false));
}

ZEDIR_UNIT(input_cursor_dy);

// scripts/input/input_cursor_mouse_enabled_set: whether the mouse drives a player's cursor.
#include "zedir/library.h"

// function input_cursor_mouse_enabled_set(_state, _player_index = 0) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     _global.__players[_player_index].__mouse_enabled_set(_state);
// }
HVL_SCRIPT_ARGS(input_cursor_mouse_enabled_set, _state, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    HVL_CALL_MEMBER(zedir::PlayerAt(g, hvl::Int(_player_index)), __mouse_enabled_set, _state);
    return result;
}

ZEDIR_UNIT(input_cursor_mouse_enabled_set);

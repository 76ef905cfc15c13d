// scripts/input/input_cursor_speed_get: the speed of a player's cursor under the aim verbs.
#include "zedir/library.h"

// function input_cursor_speed_get(_player_index = 0) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     return _global.__players[_player_index].__cursor.__speed;
// }
HVL_SCRIPT_ARGS(input_cursor_speed_get, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    const hvl::Value cursor = zedir::CursorAt(g, _player_index);
    return hvl::Return(result, hvl::GetOn(cursor, HVL_VAR("__speed")));
}

ZEDIR_UNIT(input_cursor_speed_get);

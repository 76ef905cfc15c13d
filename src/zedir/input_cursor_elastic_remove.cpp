// scripts/input/input_cursor_elastic_remove: removes the elastic anchor of a player's cursor.
#include "zedir/library.h"

// function input_cursor_elastic_remove(_player_index = 0) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     with (_global.__players[_player_index].__cursor) { __elastic_x = undefined; __elastic_y = undefined; __elastic_strength = 0; }
// }
HVL_SCRIPT_ARGS(input_cursor_elastic_remove, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    const hvl::Value cursor = zedir::CursorAt(g, _player_index);
    hvl::SetOn(cursor, HVL_VAR("__elastic_x"), hvl::Undefined());
    hvl::SetOn(cursor, HVL_VAR("__elastic_y"), hvl::Undefined());
    hvl::SetOn(cursor, HVL_VAR("__elastic_strength"), 0);
    return result;
}

ZEDIR_UNIT(input_cursor_elastic_remove);

// scripts/input/input_cursor_elastic_get: the elastic anchor of a player's cursor, as a new struct.
#include "zedir/library.h"

// function input_cursor_elastic_get(_player_index = 0) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     with (_global.__players[_player_index].__cursor) return { x: __elastic_x, y: __elastic_y, strength: __elastic_strength };
// }
HVL_SCRIPT_ARGS(input_cursor_elastic_get, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    const hvl::Value cursor = zedir::CursorAt(g, _player_index);
    return hvl::Return(result, hvl::NewStruct(HVL_VAR("x"), hvl::GetOn(cursor, HVL_VAR("__elastic_x")), HVL_VAR("y"),
                                              hvl::GetOn(cursor, HVL_VAR("__elastic_y")), HVL_VAR("strength"),
                                              hvl::GetOn(cursor, HVL_VAR("__elastic_strength"))));
}

ZEDIR_UNIT(input_cursor_elastic_get);

// scripts/input/input_cursor_limit_get: the limit of a player's cursor, as a new struct.
#include "zedir/library.h"

// function input_cursor_limit_get(_player_index = 0) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     with (_global.__players[_player_index].__cursor) return { __left: __limit_l, __top: __limit_t, __right: __limit_r,
//         __bottom: __limit_b, __circle_x: __limit_x, __circle_y: __limit_y, __circle_radius: __limit_radius,
//         __boundary_margin: __limit_boundary_margin };
// }
HVL_SCRIPT_ARGS(input_cursor_limit_get, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    const hvl::Value cursor = zedir::CursorAt(g, _player_index);
    return hvl::Return(result,
                       hvl::NewStruct(HVL_VAR("__left"), hvl::GetOn(cursor, HVL_VAR("__limit_l")), HVL_VAR("__top"),
                                      hvl::GetOn(cursor, HVL_VAR("__limit_t")), HVL_VAR("__right"),
                                      hvl::GetOn(cursor, HVL_VAR("__limit_r")), HVL_VAR("__bottom"),
                                      hvl::GetOn(cursor, HVL_VAR("__limit_b")), HVL_VAR("__circle_x"),
                                      hvl::GetOn(cursor, HVL_VAR("__limit_x")), HVL_VAR("__circle_y"),
                                      hvl::GetOn(cursor, HVL_VAR("__limit_y")), HVL_VAR("__circle_radius"),
                                      hvl::GetOn(cursor, HVL_VAR("__limit_radius")), HVL_VAR("__boundary_margin"),
                                      hvl::GetOn(cursor, HVL_VAR("__limit_boundary_margin"))));
}

ZEDIR_UNIT(input_cursor_limit_get);

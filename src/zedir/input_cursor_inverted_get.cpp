// scripts/input/input_cursor_inverted_get: whether a player's cursor moves upside down.
#include "zedir/library.h"

// function input_cursor_inverted_get(_player_index = 0) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     return _global.__players[_player_index].__cursor_inverted;
// }
HVL_SCRIPT_ARGS(input_cursor_inverted_get, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    return hvl::Return(result, hvl::GetOn(zedir::PlayerAt(g, hvl::Int(_player_index)), HVL_VAR("__cursor_inverted")));
}

ZEDIR_UNIT(input_cursor_inverted_get);

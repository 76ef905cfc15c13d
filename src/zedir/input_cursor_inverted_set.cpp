// scripts/input/input_cursor_inverted_set: whether a player's cursor moves upside down.
#include "zedir/library.h"

// function input_cursor_inverted_set(_state, _player_index = 0) {
//     static _global = __input_global();
//     (-3: every player)
//     __INPUT_VERIFY_PLAYER_INDEX
//     _global.__players[_player_index].__cursor_inverted = _state;
// }
HVL_SCRIPT_ARGS(input_cursor_inverted_set, _state, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (hvl::Eq(_player_index, hvl::all)) {
        for (int32_t i = 0; i < static_cast<int32_t>(zedir::INPUT_MAX_PLAYERS); ++i)
            HVL_CALL_SCRIPT(input_cursor_inverted_set, _state, i);
        return result;
    }
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    hvl::SetOn(zedir::PlayerAt(g, hvl::Int(_player_index)), HVL_VAR("__cursor_inverted"), _state);
    return result;
}

ZEDIR_UNIT(input_cursor_inverted_set);

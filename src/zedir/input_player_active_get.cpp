// scripts/input/input_player_active_get: whether a player's verbs answer.
#include "zedir/library.h"

// function input_player_active_get(_player_index = 0) { __INPUT_VERIFY_PLAYER_INDEX;
// return _global.__players[_player_index].__active; }
HVL_SCRIPT_ARGS(input_player_active_get, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    // The default goes in before the check, so an omitted index is checked and read as player 0.
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    // The stored value is returned without conversion to bool, just as input_player_active_set
    // passes it on.
    return hvl::Return(result, hvl::GetOn(zedir::PlayerAt(g, hvl::Int(_player_index)), HVL_VAR("__active")));
}

ZEDIR_UNIT(input_player_active_get);

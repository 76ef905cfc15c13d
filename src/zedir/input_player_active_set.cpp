// scripts/input/input_player_active_set: switches a player's verbs on or off
// (it keeps its sources).
#include "zedir/library.h"

// function input_player_active_set(_state, _player_index = 0) { __INPUT_VERIFY_PLAYER_INDEX;
// _global.__players[_player_index].__active = _state; }
HVL_SCRIPT_ARGS(input_player_active_set, _state, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    hvl::SetOn(zedir::PlayerAt(g, hvl::Int(_player_index)), HVL_VAR("__active"), _state);
    return result;
}

ZEDIR_UNIT(input_player_active_set);

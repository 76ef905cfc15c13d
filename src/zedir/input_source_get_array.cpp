// scripts/input/input_source_get_array: the sources a player holds (its own
// array, which follows later changes).
#include "zedir/library.h"

// function input_source_get_array(_player_index = 0) { __INPUT_VERIFY_PLAYER_INDEX;
// return _global.__players[_player_index].__source_array; }
HVL_SCRIPT_ARGS(input_source_get_array, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    return hvl::Return(result, hvl::GetOn(zedir::PlayerAt(g, hvl::Int(_player_index)), HVL_VAR("__source_array")));
}

ZEDIR_UNIT(input_source_get_array);

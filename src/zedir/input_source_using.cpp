// scripts/input/input_source_using: whether a player holds a source (any
// gamepad source for the whole INPUT_GAMEPAD array).
#include "zedir/library.h"

// function input_source_using(_source, _player_index = 0) { __INPUT_VERIFY_PLAYER_INDEX;
// return _global.__players[_player_index].__source_contains(_source); }
HVL_SCRIPT_ARGS(input_source_using, _source, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    return hvl::Return(result, HVL_CALL_MEMBER(zedir::PlayerAt(g, hvl::Int(_player_index)), __source_contains, _source));
}

ZEDIR_UNIT(input_source_using);

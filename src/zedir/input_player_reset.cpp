// scripts/input/input_player_reset: a player's settings back to their defaults.
#include "zedir/library.h"

// function input_player_reset(_player_index = 0) { __INPUT_VERIFY_PLAYER_INDEX;
// _global.__players[_player_index].__reset(); }
HVL_SCRIPT_ARGS(input_player_reset, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    HVL_CALL_MEMBER(zedir::PlayerAt(g, hvl::Int(_player_index)), __reset);
    return result;
}

ZEDIR_UNIT(input_player_reset);

// scripts/input/input_profile_get: a player's current profile (undefined while none is chosen).
#include "zedir/library.h"

// function input_profile_get(_player_index = 0) { __INPUT_VERIFY_PLAYER_INDEX;
// return _global.__players[_player_index].__profile_get(); }
HVL_SCRIPT_ARGS(input_profile_get, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    return hvl::Return(result, HVL_CALL_MEMBER(zedir::PlayerAt(g, hvl::Int(_player_index)), __profile_get));
}

ZEDIR_UNIT(input_profile_get);

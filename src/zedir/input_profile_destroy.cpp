// scripts/input/input_profile_destroy: removes a player's profile (never a default one).
#include "zedir/library.h"

// function input_profile_destroy(_profile_name, _player_index = 0) { __INPUT_VERIFY_PLAYER_INDEX;
// _global.__players[_player_index].__profile_destroy(_profile_name); }
HVL_SCRIPT_ARGS(input_profile_destroy, _profile_name, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    HVL_CALL_MEMBER(zedir::PlayerAt(g, hvl::Int(_player_index)), __profile_destroy, _profile_name);
    return result;
}

ZEDIR_UNIT(input_profile_destroy);

// scripts/input/input_profile_exists: whether a player (or the default
// profiles, "default") has a profile.
#include "zedir/library.h"

// function input_profile_exists(_profile_name, _player_index = 0) {
//     if (is_string(_player_index) && (_player_index == "default")) return
//     _global.__default_player.__profile_exists(_profile_name);
//     __INPUT_VERIFY_PLAYER_INDEX; return _global.__players[_player_index].__profile_exists(_profile_name);
// }
HVL_SCRIPT_ARGS(input_profile_exists, _profile_name, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (hvl::KindOf(_player_index) == RV_STRING && hvl::Eq(_player_index, HVL_STR("default")))
        return hvl::Return(result,
                           HVL_CALL_MEMBER(hvl::GetOn(g, HVL_VAR("__default_player")), __profile_exists, _profile_name));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    return hvl::Return(result,
                       HVL_CALL_MEMBER(zedir::PlayerAt(g, hvl::Int(_player_index)), __profile_exists, _profile_name));
}

ZEDIR_UNIT(input_profile_exists);

// scripts/input/input_player_get_invalid_gamepad_bindings: the bindings of a profile that a player's gamepad lacks.
#include "zedir/library.h"

// function input_player_get_invalid_gamepad_bindings(_player_index = 0, _profile_name = undefined) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     if (!input_profile_exists(_profile_name, _player_index)) {
//         __input_error("Profile name \"", _profile_name, "\" doesn't exist"); return [];
//     }
//     return _global.__players[_player_index].__get_invalid_gamepad_bindings(_profile_name);
// }
// (input_profile_exists after the player index check is the player's __profile_exists.)
HVL_SCRIPT_ARGS(input_player_get_invalid_gamepad_bindings, _player_index, _profile_name)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    const hvl::Value player = zedir::PlayerAt(g, hvl::Int(_player_index));
    if (!hvl::Truthy(HVL_CALL_MEMBER(player, __profile_exists, _profile_name)))
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Profile name \""), _profile_name, HVL_STR("\" doesn't exist"));
    return hvl::Return(result, HVL_CALL_MEMBER(player, __get_invalid_gamepad_bindings, _profile_name));
}

ZEDIR_UNIT(input_player_get_invalid_gamepad_bindings);

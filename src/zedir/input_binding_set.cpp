// scripts/input/input_binding_set: stores a binding (by reference) in one
// slot of a player's profile; every verb of the player is consumed.
#include "zedir/library.h"

// function input_binding_set(_verb, _binding, _player_index = 0, _alternate = 0, _profile_name = undefined) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     __INPUT_VERIFY_ALTERNATE_INDEX
//     __INPUT_VERIFY_BASIC_VERB_NAME
//     __INPUT_VERIFY_PROFILE_NAME
//     if (!input_value_is_binding(_binding)) __input_error("Value provided is not a binding");
//     _global.__players[_player_index].__binding_set(_profile_name, _verb, _alternate, _binding);
//     input_verb_consume(all, _player_index);
// }
HVL_SCRIPT_ARGS(input_binding_set, _verb, _binding, _player_index, _alternate, _profile_name)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (hvl::IsUndefined(_alternate)) hvl::Assign(_alternate, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    if (!zedir::CheckAlternate(self, other, _alternate)) return result;
    if (!zedir::BasicVerbCheck(self, other, g, _verb)) return result;
    if (!zedir::CheckProfile(self, other, _profile_name, _player_index)) return result;
    if (!hvl::Truthy(HVL_CALL_SCRIPT(input_value_is_binding, _binding))) {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Value provided is not a binding"));
        return result;
    }
    HVL_CALL_MEMBER(zedir::PlayerAt(g, hvl::Int(_player_index)), __binding_set, _profile_name, _verb,
                    _alternate, _binding);
    HVL_CALL_SCRIPT(input_verb_consume, hvl::all, _player_index);
    return result;
}

ZEDIR_UNIT(input_binding_set);

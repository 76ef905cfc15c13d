// scripts/input/input_binding_swap: two slots of a player's profile exchange their bindings.
#include "zedir/library.h"

// function input_binding_swap(_verb_a, _alternate_a, _verb_b, _alternate_b, _player_index = 0,
//                             _profile_name = undefined) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     __INPUT_VERIFY_PROFILE_NAME
//     var _binding_a = input_binding_get(_verb_a, _player_index, _alternate_a, _profile_name);
//     var _binding_b = input_binding_get(_verb_b, _player_index, _alternate_b, _profile_name);
//     if (_binding_b != undefined) input_binding_set(_verb_a, _binding_b, _player_index, _alternate_a, _profile_name);
//     else input_binding_remove(_verb_a, _player_index, _alternate_a, _profile_name);
//     if (_binding_a != undefined) input_binding_set(_verb_b, _binding_a, _player_index, _alternate_b, _profile_name);
//     else input_binding_remove(_verb_b, _player_index, _alternate_b, _profile_name);
// }
HVL_SCRIPT_ARGS(input_binding_swap, _verb_a, _alternate_a, _verb_b, _alternate_b, _player_index,
                _profile_name)
{
    ZEDIR_STATIC_GLOBAL(g);
    static_cast<void>(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    if (!zedir::CheckProfile(self, other, _profile_name, _player_index)) return result;
    const hvl::Value a =
        HVL_CALL_SCRIPT(input_binding_get, _verb_a, _player_index, _alternate_a, _profile_name);
    const hvl::Value b =
        HVL_CALL_SCRIPT(input_binding_get, _verb_b, _player_index, _alternate_b, _profile_name);
    if (!hvl::IsUndefined(b))
        HVL_CALL_SCRIPT(input_binding_set, _verb_a, b, _player_index, _alternate_a, _profile_name);
    else
        HVL_CALL_SCRIPT(input_binding_remove, _verb_a, _player_index, _alternate_a, _profile_name);
    if (!hvl::IsUndefined(a))
        HVL_CALL_SCRIPT(input_binding_set, _verb_b, a, _player_index, _alternate_b, _profile_name);
    else
        HVL_CALL_SCRIPT(input_binding_remove, _verb_b, _player_index, _alternate_b, _profile_name);
    return result;
}

ZEDIR_UNIT(input_binding_swap);

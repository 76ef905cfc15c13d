// scripts/input/input_binding_test_collisions: the slots of a player's
// profile that hold the same input as a binding, within the verb's group.
#include "zedir/library.h"

// function input_binding_test_collisions(_verb, _binding, _player_index = 0, _profile_name = undefined) {
//     static _global = __input_global();
//     __INPUT_VERIFY_BASIC_VERB_NAME
//     __INPUT_VERIFY_PLAYER_INDEX
//     __INPUT_VERIFY_PROFILE_NAME
//     if (!input_value_is_binding(_binding)) __input_error("Value provided is not a binding");
//     var _group = input_verb_get_group(_verb);
//     var _output = [];
//     with (_global.__players[_player_index]) {
//         _profile_name = __profile_get(_profile_name);
//         if (_profile_name == undefined) {
//             __input_trace("Warning! Cannot test binding collisions, profile was <undefined>"); return _output;
//         }
//         var _verb_names = _global.__basic_verb_array;
//         var _v = 0; repeat(array_length(_verb_names)) {
//             var _verb_name = _verb_names[_v];
//             var _verb_group = input_verb_get_group(_verb_name);
//             if ((_group == undefined) || (_verb_group == undefined) || (_group == _verb_group)) {
//                 var _alternate = 0; repeat(INPUT_MAX_ALTERNATE_BINDINGS) {
//                     var _found = __binding_get(_profile_name, _verb_name, _alternate, false);
//                     if (is_struct(_found) && (_found.__label == _binding.__label)
//                     && ((_global.__source_mode != INPUT_SOURCE_MODE.MULTIDEVICE)
//                         || (_found.__gamepad_index == _binding.__gamepad_index)
//                         || (_found.__gamepad_index == undefined) || (_binding.__gamepad_index == undefined)))
//                         array_push(_output, { __verb: _verb_name, __alternate: _alternate });
//                     ++_alternate;
//                 }
//             }
//             ++_v;
//         }
//     }
//     return _output;
// }
HVL_SCRIPT_ARGS(input_binding_test_collisions, _verb, _binding, _player_index, _profile_name)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::BasicVerbCheck(self, other, g, _verb)) return result;
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    if (!zedir::CheckProfile(self, other, _profile_name, _player_index)) return result;
    if (!hvl::Truthy(HVL_CALL_SCRIPT(input_value_is_binding, _binding))) {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Value provided is not a binding"));
        return result;
    }
    const hvl::Value group = HVL_CALL_SCRIPT(input_verb_get_group, _verb);
    const hvl::Value player = zedir::PlayerAt(g, hvl::Int(_player_index));
    const hvl::Value profile = HVL_CALL_MEMBER(player, __profile_get, _profile_name);
    if (hvl::IsUndefined(profile)) {
        HVL_CALL_SCRIPT(__input_trace,
                        HVL_STR("Warning! Cannot test binding collisions, profile was <undefined>"));
        return hvl::Return(result, hvl::NewArray());
    }
    return hvl::Return(result, Zedir_BindingSlots(self, other, g, player, profile, _binding, true, group));
}

ZEDIR_UNIT(input_binding_test_collisions);

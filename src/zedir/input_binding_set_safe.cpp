// scripts/input/input_binding_set_safe: sets a binding, first moving the
// binding that already holds its input into the target slot's place.
#include "zedir/library.h"

// function input_binding_set_safe(_verb, _binding, _player_index = 0, _alternate = 0,
//                                 _profile_name = undefined) {
//     static _global = __input_global();
//     __INPUT_VERIFY_BASIC_VERB_NAME
//     __INPUT_VERIFY_PLAYER_INDEX
//     __INPUT_VERIFY_ALTERNATE_INDEX
//     if (!input_value_is_binding(_binding)) {
//         __input_trace("Warning! Value isn't a binding, ignoring");
//         return false;
//     }
//     var _collisions = input_binding_test_collisions(_verb, _binding, _player_index, _profile_name);
//     if (is_array(_collisions) && (array_length(_collisions) > 0)) {
//         if (array_length(_collisions) > 1)
//             __input_trace("Warning! More than one binding collision found, resolution may not be "
//                           + "desirable");
//         _profile_name = _global.__players[_player_index].__profile_get(_profile_name);
//         if (_profile_name == undefined) {
//             __input_trace("Warning! Cannot set binding, profile was <undefined>");
//             return false;
//         }
//         var _collision_verb = _collisions[0].__verb;
//         var _collision_alternate = _collisions[0].__alternate;
//         if ((_collision_verb == _verb) && (_collision_alternate == _alternate)) {
//             __input_trace("New binding (", input_binding_get_name(_binding),
//                           ") is the same as existing binding for profile=", _profile_name,
//                           ", verb=", _verb, ", alternate=", _alternate);
//             return true;
//         }
//         __input_trace("Collision found in profile=", _profile_name, ", verb=", _collision_verb,
//                       ", alternate=", _collision_alternate);
//         input_binding_swap(_verb, _alternate, _collision_verb, _collision_alternate, _player_index,
//                            _profile_name);
//     }
//     input_binding_set(_verb, _binding, _player_index, _alternate, _profile_name);
//     return true;
// }
HVL_SCRIPT_ARGS(input_binding_set_safe, _verb, _binding, _player_index, _alternate, _profile_name)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (hvl::IsUndefined(_alternate)) hvl::Assign(_alternate, hvl::ScalarValue(0));
    if (!zedir::BasicVerbCheck(self, other, g, _verb)) return result;
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    if (!zedir::CheckAlternate(self, other, _alternate)) return result;
    if (!hvl::Truthy(HVL_CALL_SCRIPT(input_value_is_binding, _binding))) {
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! Value isn't a binding, ignoring"));
        return hvl::Return(result, false);
    }
    const hvl::Value collisions =
        HVL_CALL_SCRIPT(input_binding_test_collisions, _verb, _binding, _player_index, _profile_name);
    const int32_t count = hvl::Length(collisions);
    if (count > 0) {
        if (count > 1)
            HVL_CALL_SCRIPT(
                __input_trace,
                HVL_STR("Warning! More than one binding collision found, resolution may not be desirable"));
        const hvl::Value profile =
            HVL_CALL_MEMBER(zedir::PlayerAt(g, hvl::Int(_player_index)), __profile_get, _profile_name);
        if (hvl::IsUndefined(profile)) {
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! Cannot set binding, profile was <undefined>"));
            return hvl::Return(result, false);
        }
        const hvl::Value first = hvl::Index(collisions, 0);
        const hvl::Value verb = hvl::GetOn(first, HVL_VAR("__verb"));
        const hvl::Value alternate = hvl::GetOn(first, HVL_VAR("__alternate"));
        if (hvl::Eq(verb, _verb) && hvl::Eq(alternate, _alternate)) {
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("New binding ("),
                            HVL_CALL_SCRIPT(input_binding_get_name, _binding),
                            HVL_STR(") is the same as existing binding for profile="), profile,
                            HVL_STR(", verb="), _verb, HVL_STR(", alternate="), _alternate);
            return hvl::Return(result, true);
        }
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("Collision found in profile="), profile, HVL_STR(", verb="),
                        verb, HVL_STR(", alternate="), alternate);
        HVL_CALL_SCRIPT(input_binding_swap, _verb, _alternate, verb, alternate, _player_index, profile);
        HVL_CALL_SCRIPT(input_binding_set, _verb, _binding, _player_index, _alternate, profile);
        return hvl::Return(result, true);
    }
    HVL_CALL_SCRIPT(input_binding_set, _verb, _binding, _player_index, _alternate, _profile_name);
    return hvl::Return(result, true);
}

ZEDIR_UNIT(input_binding_set_safe);

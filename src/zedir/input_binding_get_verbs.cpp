// scripts/input/input_binding_get_verbs: the slots of a player's profile that
// hold the same input as a binding, over every verb.
#include "zedir/library.h"

// The slots of a player's resolved profile whose binding has the binding's
// label, as slot records in verb order, alternate 0 first. With the group
// rule (the collision test), a verb of another group is passed over and, in
// the multidevice source mode, bindings tied to different pads do not match.
hvl::Value Zedir_BindingSlots(CInstance* self, CInstance* other, const RValue& g, const RValue& player,
                              const RValue& profile, const RValue& binding, bool groupRule,
                              const RValue& group)
{
    const hvl::Value output = hvl::NewArray();
    const bool multidevice =
        groupRule && hvl::Eq(hvl::GetOn(g, HVL_VAR("__source_mode")), zedir::kModeMultidevice);
    const hvl::Value label = hvl::GetOn(binding, HVL_VAR("__label"));
    const hvl::Value pad = hvl::GetOn(binding, HVL_VAR("__gamepad_index"));
    CInstance* const global = hvl::AsInstance(g);
    const int32_t count = hvl::Length(global, HVL_VAR("__basic_verb_array"));
    for (int32_t v = 0; v < count; ++v) {
        const hvl::Value name = hvl::GetElement(global, HVL_VAR("__basic_verb_array"), v);
        if (groupRule) {
            const hvl::Value verbGroup = HVL_CALL_SCRIPT(input_verb_get_group, name);
            if (!(hvl::IsUndefined(group) || hvl::IsUndefined(verbGroup) || hvl::Eq(group, verbGroup)))
                continue;
        }
        for (int32_t a = 0; a < static_cast<int32_t>(zedir::INPUT_MAX_ALTERNATE_BINDINGS); ++a) {
            const hvl::Value found = HVL_CALL_MEMBER(player, __binding_get, profile, name, a, false);
            if (!hvl::Truthy(HVL_CALL(is_struct, found)) ||
                !hvl::Eq(hvl::GetOn(found, HVL_VAR("__label")), label))
                continue;
            const hvl::Value foundPad = hvl::GetOn(found, HVL_VAR("__gamepad_index"));
            if (!multidevice || hvl::Eq(foundPad, pad) || hvl::IsUndefined(foundPad) || hvl::IsUndefined(pad))
                HVL_CALL(array_push, output,
                         hvl::NewStruct(HVL_VAR("__verb"), name, HVL_VAR("__alternate"), a));
        }
    }
    return output;
}

// function input_binding_get_verbs(_binding, _player_index = 0, _profile_name = undefined) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     __INPUT_VERIFY_PROFILE_NAME
//     if (!input_value_is_binding(_binding)) __input_error("Value provided is not a binding");
//     var _output = [];
//     with (_global.__players[_player_index]) {
//         _profile_name = __profile_get(_profile_name);
//         if (_profile_name == undefined) {
//             __input_trace("Warning! Cannot get verbs from binding, profile was <undefined>"); return _output;
//         }
//         var _v = 0; repeat(array_length(_global.__basic_verb_array)) {
//             var _verb_name = _global.__basic_verb_array[_v];
//             var _alternate = 0; repeat(INPUT_MAX_ALTERNATE_BINDINGS) {
//                 var _found = __binding_get(_profile_name, _verb_name, _alternate, false);
//                 if (is_struct(_found) && (_found.__label == _binding.__label))
//                     array_push(_output, { __verb: _verb_name, __alternate: _alternate });
//                 ++_alternate;
//             }
//             ++_v;
//         }
//     }
//     return _output;
// }
HVL_SCRIPT_ARGS(input_binding_get_verbs, _binding, _player_index, _profile_name)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    if (!zedir::CheckProfile(self, other, _profile_name, _player_index)) return result;
    if (!hvl::Truthy(HVL_CALL_SCRIPT(input_value_is_binding, _binding))) {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Value provided is not a binding"));
        return result;
    }
    const hvl::Value player = zedir::PlayerAt(g, hvl::Int(_player_index));
    const hvl::Value profile = HVL_CALL_MEMBER(player, __profile_get, _profile_name);
    if (hvl::IsUndefined(profile)) {
        HVL_CALL_SCRIPT(__input_trace,
                        HVL_STR("Warning! Cannot get verbs from binding, profile was <undefined>"));
        return hvl::Return(result, hvl::NewArray());
    }
    return hvl::Return(
        result, Zedir_BindingSlots(self, other, g, player, profile, _binding, false, hvl::Undefined()));
}

ZEDIR_UNIT(input_binding_get_verbs);

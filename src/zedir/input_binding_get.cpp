// scripts/input/input_binding_get: the binding in one slot of a player's
// profile (the stored struct), or a copy from the default profiles ("default").
#include "zedir/library.h"

// function input_binding_get(_verb, _player_index = 0, _alternate = 0, _profile_name = undefined) {
//     static _global = __input_global();
//     __INPUT_VERIFY_ALTERNATE_INDEX
//     __INPUT_VERIFY_BASIC_VERB_NAME
//     __INPUT_VERIFY_PROFILE_NAME
//     if (is_string(_player_index)) {
//         if (_player_index != "default") __input_error("Player \"", _player_index, "\" not supported");
//         if (_profile_name == undefined)
//             __input_error("Source must be specified when getting a binding from the default player");
//         with (_global.__default_player)
//             return __binding_get(_profile_name, _verb, _alternate, false).__duplicate();
//     }
//     __INPUT_VERIFY_PLAYER_INDEX
//     with (_global.__players[_player_index]) return __binding_get(_profile_name, _verb, _alternate, true);
// }
// A player argument that is a string other than "default" is refused before
// the profile check, which would read it as a player index.
HVL_SCRIPT_ARGS(input_binding_get, _verb, _player_index, _alternate, _profile_name)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (hvl::IsUndefined(_alternate)) hvl::Assign(_alternate, hvl::ScalarValue(0));
    if (!zedir::CheckAlternate(self, other, _alternate)) return result;
    if (!zedir::BasicVerbCheck(self, other, g, _verb)) return result;
    const bool named = hvl::Truthy(HVL_CALL(is_string, _player_index));
    if (named && !hvl::Eq(_player_index, HVL_STR("default"))) {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Player \""), _player_index, HVL_STR("\" not supported"));
        return result;
    }
    if (!zedir::CheckProfile(self, other, _profile_name, _player_index)) return result;
    if (named) {
        if (hvl::IsUndefined(_profile_name))
            HVL_CALL_SCRIPT(
                __input_error,
                HVL_STR("Source must be specified when getting a binding from the default player"));
        const hvl::Value stored = HVL_CALL_MEMBER(hvl::GetOn(g, HVL_VAR("__default_player")), __binding_get,
                                                  _profile_name, _verb, _alternate, false);
        if (!hvl::Truthy(HVL_CALL(is_struct, stored))) return result;
        return hvl::Return(result, HVL_CALL_MEMBER(stored, __duplicate));
    }
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    return hvl::Return(result, HVL_CALL_MEMBER(zedir::PlayerAt(g, hvl::Int(_player_index)), __binding_get,
                                               _profile_name, _verb, _alternate, true));
}

ZEDIR_UNIT(input_binding_get);

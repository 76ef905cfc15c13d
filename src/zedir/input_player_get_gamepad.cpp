// scripts/input/input_player_get_gamepad: the gamepad slot a player reads (a binding's own in the multidevice mode).
#include "zedir/library.h"

// function input_player_get_gamepad(_player_index = 0, _binding = undefined) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     if (_global.__source_mode != INPUT_SOURCE_MODE.MULTIDEVICE) _binding = undefined;
//     if (_binding != undefined) {
//         if (!input_value_is_binding(_binding)) { __input_error("Parameter is not a binding (typeof=", typeof(_binding), ")"); return undefined; }
//         var _gamepad = _binding.__gamepad_get(); if (_gamepad != undefined) return _gamepad;
//     }
//     return _global.__players[_player_index].__source_get_gamepad();
// }
HVL_SCRIPT_ARGS(input_player_get_gamepad, _player_index, _binding)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    if (hvl::Ne(hvl::GetOn(g, HVL_VAR("__source_mode")), zedir::kModeMultidevice)) hvl::Assign(_binding, hvl::Undefined());
    if (!hvl::IsUndefined(_binding)) {
        if (!zedir::RequireBinding(self, other, _binding)) return result;
        const hvl::Value gamepad = HVL_CALL_MEMBER(_binding, __gamepad_get);
        if (!hvl::IsUndefined(gamepad)) return hvl::Return(result, gamepad);
    }
    return hvl::Return(result, HVL_CALL_MEMBER(zedir::PlayerAt(g, hvl::Int(_player_index)), __source_get_gamepad));
}

ZEDIR_UNIT(input_player_get_gamepad);

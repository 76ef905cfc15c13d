// scripts/input/input_trigger_effect_get_state: the estimated state of a player's trigger under its effect.
#include "zedir/library.h"

// function input_trigger_effect_get_state(_trigger, _player_index = 0) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     if ((_trigger != gp_shoulderlb) && (_trigger != gp_shoulderrb)) {
//         __input_error("Value ", _trigger, " not a gamepad trigger"); return false;
//     }
//     var _gamepad = input_player_get_gamepad(_player_index);
//     if (_gamepad < 0) return undefined;
//     with (_global.__players[_player_index]) {
//         if (__trigger_effect_paused) return -1;
//         var _effect;
//         if (_trigger == gp_shoulderlb) { if (__trigger_intercepted_left) return -1; _effect = __trigger_effect_left; }
//         else { if (__trigger_intercepted_right) return -1; _effect = __trigger_effect_right; }
//         if (!is_struct(_effect)) return 0;
//         return _effect.__steam_get_state(_gamepad, _trigger);
//     }
// }
HVL_SCRIPT_ARGS(input_trigger_effect_get_state, _trigger, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    const bool left = hvl::Eq(_trigger, hvl::gp_shoulderlb);
    if (!left && !hvl::Eq(_trigger, hvl::gp_shoulderrb)) {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Value "), _trigger, HVL_STR(" not a gamepad trigger"));
        return hvl::Return(result, false);
    }
    const hvl::Value gamepad = HVL_CALL_SCRIPT(input_player_get_gamepad, _player_index);
    if (hvl::Lt(gamepad, 0)) return result;
    const hvl::Value player = zedir::PlayerAt(g, hvl::Int(_player_index));
    if (hvl::TruthyOn(player, HVL_VAR("__trigger_effect_paused"))) return hvl::Return(result, -1);
    if (hvl::TruthyOn(player, left ? HVL_VAR("__trigger_intercepted_left") : HVL_VAR("__trigger_intercepted_right")))
        return hvl::Return(result, -1);
    const hvl::Value effect = hvl::GetOn(player, left ? HVL_VAR("__trigger_effect_left") : HVL_VAR("__trigger_effect_right"));
    if (!hvl::Truthy(HVL_CALL(is_struct, effect))) return hvl::Return(result, 0);
    return hvl::Return(result, HVL_CALL_MEMBER(effect, __steam_get_state, gamepad, _trigger));
}

ZEDIR_UNIT(input_trigger_effect_get_state);

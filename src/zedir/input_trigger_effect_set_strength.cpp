// scripts/input/input_trigger_effect_set_strength: a player's trigger-effect strength (-3: every player).
#include "zedir/library.h"

// function input_trigger_effect_set_strength(_strength, _player_index = 0) {
//     static _global = __input_global();
//     if (_player_index == all) {
//         var _i = 0; repeat(INPUT_MAX_PLAYERS) { input_trigger_effect_set_strength(_strength, _i); ++_i; }
//         return;
//     }
//     __INPUT_VERIFY_PLAYER_INDEX
//     _strength = clamp(_strength, 0, 1);
//     with (_global.__players[_player_index]) {
//         if (__trigger_effect_strength == _strength) return;
//         __trigger_effect_strength = _strength;
//     }
//     __input_player_apply_trigger_effects(_player_index);
// }
// The strength must be a number the clamp brings in: a NaN would pass it and reach the triggers.
HVL_SCRIPT_ARGS(input_trigger_effect_set_strength, _strength, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (hvl::Eq(_player_index, hvl::all)) {
        for (int32_t i = 0; i < static_cast<int32_t>(zedir::INPUT_MAX_PLAYERS); ++i)
            HVL_CALL_SCRIPT(input_trigger_effect_set_strength, _strength, i);
        return result;
    }
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    if (!zedir::IsClampableOrReport(self, other, _strength, HVL_STR("Strength"))) return result;
    const double strength = hvl::Num(_strength);
    const hvl::Value clamped = HVL_CALL(clamp, strength, 0, 1);
    const hvl::Value player = zedir::PlayerAt(g, hvl::Int(_player_index));
    if (hvl::Eq(hvl::GetOn(player, HVL_VAR("__trigger_effect_strength")), clamped)) return result;
    hvl::SetOn(player, HVL_VAR("__trigger_effect_strength"), clamped);
    HVL_CALL_SCRIPT(__input_player_apply_trigger_effects, _player_index);
    return result;
}

ZEDIR_UNIT(input_trigger_effect_set_strength);

// scripts/input/__input_player_apply_trigger_effects: applies a player's kept trigger effects again (-3: every player).
#include "zedir/library.h"

// function __input_player_apply_trigger_effects(_player_index) {
//     static _global = __input_global();
//     if (_player_index == all) {
//         var _i = 0; repeat(INPUT_MAX_PLAYERS) { __input_player_apply_trigger_effects(_i); ++_i; }
//         return;
//     }
//     __INPUT_VERIFY_PLAYER_INDEX
//     with (_global.__players[_player_index]) {
//         if (__trigger_effect_paused) return;
//         __trigger_effect_set(gp_shoulderlb, __trigger_effect_left, false);
//         __trigger_effect_set(gp_shoulderrb, __trigger_effect_right, false);
//     }
// }
HVL_SCRIPT_ARGS(__input_player_apply_trigger_effects, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::Eq(_player_index, hvl::all)) {
        for (int32_t i = 0; i < static_cast<int32_t>(zedir::INPUT_MAX_PLAYERS); ++i)
            HVL_CALL_SCRIPT(__input_player_apply_trigger_effects, i);
        return result;
    }
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    const hvl::Value player = zedir::PlayerAt(g, hvl::Int(_player_index));
    if (hvl::TruthyOn(player, HVL_VAR("__trigger_effect_paused"))) return result;
    HVL_CALL_MEMBER(player, __trigger_effect_set, hvl::gp_shoulderlb, hvl::GetOn(player, HVL_VAR("__trigger_effect_left")),
                    false);
    HVL_CALL_MEMBER(player, __trigger_effect_set, hvl::gp_shoulderrb,
                    hvl::GetOn(player, HVL_VAR("__trigger_effect_right")), false);
    return result;
}

ZEDIR_UNIT(__input_player_apply_trigger_effects);

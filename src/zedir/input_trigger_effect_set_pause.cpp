// scripts/input/input_trigger_effect_set_pause: pauses or resumes a player's trigger effects (-3: every player).
#include "zedir/library.h"

// function input_trigger_effect_set_pause(_state, _player_index = 0) {
//     static _global = __input_global();
//     if (_player_index == all) {
//         var _i = 0; repeat(INPUT_MAX_PLAYERS) { input_trigger_effect_set_pause(_state, _i); ++_i; }
//         return;
//     }
//     __INPUT_VERIFY_PLAYER_INDEX
//     _global.__players[_player_index].__trigger_effect_pause(_state);
// }
HVL_SCRIPT_ARGS(input_trigger_effect_set_pause, _state, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (hvl::Eq(_player_index, hvl::all)) {
        for (int32_t i = 0; i < static_cast<int32_t>(zedir::INPUT_MAX_PLAYERS); ++i)
            HVL_CALL_SCRIPT(input_trigger_effect_set_pause, _state, i);
        return result;
    }
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    HVL_CALL_MEMBER(zedir::PlayerAt(g, hvl::Int(_player_index)), __trigger_effect_pause, _state);
    return result;
}

ZEDIR_UNIT(input_trigger_effect_set_pause);

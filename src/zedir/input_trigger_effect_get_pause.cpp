// scripts/input/input_trigger_effect_get_pause: whether a player's trigger effects are paused.
#include "zedir/library.h"

// function input_trigger_effect_get_pause(_player_index = 0) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     return _global.__players[_player_index].__trigger_effect_paused;
// }
HVL_SCRIPT_ARGS(input_trigger_effect_get_pause, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    return hvl::Return(result,
                       hvl::GetOn(zedir::PlayerAt(g, hvl::Int(_player_index)), HVL_VAR("__trigger_effect_paused")));
}

ZEDIR_UNIT(input_trigger_effect_get_pause);

// scripts/input/input_trigger_effect_get_strength: a player's trigger-effect strength.
#include "zedir/library.h"

// function input_trigger_effect_get_strength(_player_index = 0) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     return _global.__players[_player_index].__trigger_effect_strength;
// }
HVL_SCRIPT_ARGS(input_trigger_effect_get_strength, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    // An omitted argument reads as undefined, so the default of player 0 must be set before the
    // index check and the array read below.
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    // The setter stores a clamped value: after input_trigger_effect_set_strength with 1.5, this
    // reads 1.
    return hvl::Return(result,
                       hvl::GetOn(zedir::PlayerAt(g, hvl::Int(_player_index)), HVL_VAR("__trigger_effect_strength")));
}

ZEDIR_UNIT(input_trigger_effect_get_strength);

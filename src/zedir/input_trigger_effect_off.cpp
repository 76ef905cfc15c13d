// scripts/input/input_trigger_effect_off: sets a player's trigger to no effect.
#include "zedir/library.h"

// function input_trigger_effect_off(_trigger, _player_index = 0) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     _global.__players[_player_index].__trigger_effect_set(_trigger,
//         new __input_class_trigger_effect_off(), true);
// }
HVL_SCRIPT_ARGS(input_trigger_effect_off, _trigger, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    HVL_CALL_MEMBER(zedir::PlayerAt(g, hvl::Int(_player_index)), __trigger_effect_set, _trigger,
                    HVL_NEW(__input_class_trigger_effect_off), true);
    return result;
}

ZEDIR_UNIT(input_trigger_effect_off);

// scripts/input/input_trigger_effect_feedback: gives a player's trigger a resistance from a position.
#include "zedir/library.h"

// function input_trigger_effect_feedback(_trigger, _position, _strength, _player_index = 0) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     _global.__players[_player_index].__trigger_effect_set(_trigger,
//         new __input_class_trigger_effect_feedback(_position, _strength), true);
// }
// Each number must be one the clamps bring in: a NaN would pass them on to the trigger.
HVL_SCRIPT_ARGS(input_trigger_effect_feedback, _trigger, _position, _strength, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    if (!zedir::IsClampableOrReport(self, other, _position, HVL_STR("Position"))) return result;
    if (!zedir::IsClampableOrReport(self, other, _strength, HVL_STR("Strength"))) return result;
    HVL_CALL_MEMBER(zedir::PlayerAt(g, hvl::Int(_player_index)), __trigger_effect_set, _trigger,
                    HVL_NEW(__input_class_trigger_effect_feedback, _position, _strength), true);
    return result;
}

ZEDIR_UNIT(input_trigger_effect_feedback);

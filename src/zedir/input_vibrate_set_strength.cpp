// scripts/input/input_vibrate_set_strength: a player's vibration strength, 0 to 1.
#include "zedir/library.h"

// function input_vibrate_set_strength(_strength, _player_index = 0) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     _strength = clamp(_strength, 0, 1);
//     _global.__players[_player_index].__vibration_strength = _strength;
// }
// The strength must be a number other than NaN, which the clamp would pass on
// to the motors; an error the runtime lets come back ends the call as well.
HVL_SCRIPT_ARGS(input_vibrate_set_strength, _strength, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    double strength;
    if (!zedir::VibrationNumber(self, other, _strength, HVL_STR("Strength"), strength)) return result;
    hvl::SetOn(zedir::PlayerAt(g, hvl::Int(_player_index)), HVL_VAR("__vibration_strength"),
               HVL_CALL(clamp, strength, 0, 1));
    return result;
}

ZEDIR_UNIT(input_vibrate_set_strength);

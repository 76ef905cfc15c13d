// scripts/input/input_vibrate_adsr: starts an envelope vibration on a player's gamepad.
#include "zedir/library.h"

// function input_vibrate_adsr(_strength, _sustain_level, _pan, _attack, _decay, _sustain, _release,
//                             _player_index = 0, _force = false) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     _strength = clamp(_strength, 0, 1); _sustain_level = clamp(_sustain_level, 0, 1); _pan = clamp(_pan, -1, 1);
//     _attack = max(_attack, 0); _decay = max(_decay, 0); _sustain = max(_sustain, 0); _release = max(_release, 0);
//     _global.__players[_player_index].__vibration_add_event(new __input_class_vibration_adsr(_strength,
//         _sustain_level, _pan, _attack, _decay, _sustain, _release, _force));
// }
// Each value must be a number other than NaN, which the clamps would pass on
// to the motors; an error the runtime lets come back ends the call as well.
HVL_SCRIPT_ARGS(input_vibrate_adsr, _strength, _sustain_level, _pan, _attack, _decay, _sustain, _release, _player_index,
                _force)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (hvl::IsUndefined(_force)) hvl::Assign(_force, hvl::Bool(false));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    double strength, level, pan, attack, decay, sustain, release;
    if (!zedir::VibrationNumber(self, other, _strength, HVL_STR("Strength"), strength) ||
        !zedir::VibrationNumber(self, other, _sustain_level, HVL_STR("Sustain level"), level) ||
        !zedir::VibrationNumber(self, other, _pan, HVL_STR("Pan"), pan) ||
        !zedir::VibrationNumber(self, other, _attack, HVL_STR("Attack"), attack) ||
        !zedir::VibrationNumber(self, other, _decay, HVL_STR("Decay"), decay) ||
        !zedir::VibrationNumber(self, other, _sustain, HVL_STR("Sustain"), sustain) ||
        !zedir::VibrationNumber(self, other, _release, HVL_STR("Release"), release))
        return result;
    HVL_CALL_MEMBER(zedir::PlayerAt(g, hvl::Int(_player_index)), __vibration_add_event,
                    HVL_NEW(__input_class_vibration_adsr, HVL_CALL(clamp, strength, 0, 1), HVL_CALL(clamp, level, 0, 1),
                            HVL_CALL(clamp, pan, -1, 1), HVL_CALL(max, attack, 0), HVL_CALL(max, decay, 0),
                            HVL_CALL(max, sustain, 0), HVL_CALL(max, release, 0), _force));
    return result;
}

ZEDIR_UNIT(input_vibrate_adsr);

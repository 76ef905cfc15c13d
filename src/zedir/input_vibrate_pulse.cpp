// scripts/input/input_vibrate_pulse: starts a pulsing vibration on a player's gamepad.
#include "zedir/library.h"

// function input_vibrate_pulse(_strength, _pan, _repeats, _duration, _player_index = 0, _force = false) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     _strength = clamp(_strength, 0, 1); _pan = clamp(_pan, -1, 1);
//     _repeats = max(_repeats, 0); _duration = max(_duration, 0);
//     _global.__players[_player_index].__vibration_add_event(new __input_class_vibration_pulse(_strength, _pan,
//         _repeats, _duration, _force));
// }
// Each value must be a number other than NaN, which the clamps would pass on
// to the motors; an error the runtime lets come back ends the call as well.
// Repeats are at most kMaxVibrationRepeats: an infinite count makes the wave NaN.
HVL_SCRIPT_ARGS(input_vibrate_pulse, _strength, _pan, _repeats, _duration, _player_index, _force)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (hvl::IsUndefined(_force)) hvl::Assign(_force, hvl::Bool(false));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    double strength, pan, repeats, duration;
    if (!zedir::VibrationNumber(self, other, _strength, HVL_STR("Strength"), strength) ||
        !zedir::VibrationNumber(self, other, _pan, HVL_STR("Pan"), pan) ||
        !zedir::VibrationNumber(self, other, _repeats, HVL_STR("Repeats"), repeats) ||
        !zedir::VibrationNumber(self, other, _duration, HVL_STR("Duration"), duration))
        return result;
    HVL_CALL_MEMBER(zedir::PlayerAt(g, hvl::Int(_player_index)), __vibration_add_event,
                    HVL_NEW(__input_class_vibration_pulse, HVL_CALL(clamp, strength, 0, 1), HVL_CALL(clamp, pan, -1, 1),
                            HVL_CALL(clamp, repeats, 0, zedir::kMaxVibrationRepeats),
                            HVL_CALL(max, duration, 0), _force));
    return result;
}

ZEDIR_UNIT(input_vibrate_pulse);

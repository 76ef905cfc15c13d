// scripts/input/input_held_time_released: on the frame a verb is let go, how
// long it was held.
#include "zedir/library.h"

// function input_held_time_released(_verb, _player_index = 0) {
//     __INPUT_VERIFY_PLAYER_INDEX
//     (verb lookup)
//     if (!_verb_struct.__inactive && !_global.__cleared && _verb_struct.__release)
//         return max(0, (_global.__frame - 1) - _verb_struct.__press_time);
//     return -1;
// }
HVL_SCRIPT_ARGS(input_held_time_released, _verb, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    const hvl::Value state = zedir::VerbStateOf(self, other, g, _player_index, _verb);
    if (!hvl::TruthyOn(state, HVL_VAR("__inactive")) && !hvl::TruthyOn(g, HVL_VAR("__cleared")) &&
        hvl::TruthyOn(state, HVL_VAR("__release")))
        return hvl::Return(result, HVL_CALL(max, 0,
                                            hvl::Sub(hvl::Sub(hvl::GetOn(g, HVL_VAR("__frame")), 1),
                                                     hvl::GetOn(state, HVL_VAR("__press_time")))));
    return hvl::Return(result, -1);
}

ZEDIR_UNIT(input_held_time_released);

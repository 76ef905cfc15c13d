// scripts/input/input_held_time: frames since the current hold of a verb began.
#include "zedir/library.h"

// function input_held_time(_verb, _player_index = 0) {
//     __INPUT_VERIFY_PLAYER_INDEX
//     (verb lookup)
//     if (!_verb_struct.__inactive && _verb_struct.__held) return __input_get_time() - _verb_struct.__press_time;
//     return -1;
// }
HVL_SCRIPT_ARGS(input_held_time, _verb, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    const hvl::Value state = zedir::VerbStateOf(self, other, g, _player_index, _verb);
    if (!hvl::TruthyOn(state, HVL_VAR("__inactive")) && hvl::TruthyOn(state, HVL_VAR("__held")))
        return hvl::Return(result,
                           hvl::Sub(HVL_CALL_SCRIPT(__input_get_time), hvl::GetOn(state, HVL_VAR("__press_time"))));
    return hvl::Return(result, -1);
}

ZEDIR_UNIT(input_held_time);

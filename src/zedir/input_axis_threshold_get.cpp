// scripts/input/input_axis_threshold_get: a player's thresholds for one gamepad axis (defaults made on first use).
#include "zedir/library.h"

// function input_axis_threshold_get(_axis, _player_index = 0) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     return _global.__players[_player_index].__axis_threshold_get(_axis);
// }
HVL_SCRIPT_ARGS(input_axis_threshold_get, _axis, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    return hvl::Return(result, HVL_CALL_MEMBER(zedir::PlayerAt(g, hvl::Int(_player_index)), __axis_threshold_get, _axis));
}

ZEDIR_UNIT(input_axis_threshold_get);

// scripts/input/input_axis_threshold_set: a player's thresholds for one gamepad axis.
#include "zedir/library.h"

// function input_axis_threshold_set(_axis, _min, _max, _player_index = 0) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     return _global.__players[_player_index].__axis_threshold_set(_axis, _min, _max);
// }
// The thresholds are read every frame as (axis - min) / (max - min): finite
// numbers with 0 <= min < max <= 1 are accepted, anything else raises the
// library error and stores nothing.
HVL_SCRIPT_ARGS(input_axis_threshold_set, _axis, _min, _max, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    zedir::CheckPlayerIndex(self, other, _player_index);
    const double lower = zedir::RequireNumber(self, other, _min, HVL_STR("Minimum threshold"));
    const double upper = zedir::RequireNumber(self, other, _max, HVL_STR("Maximum threshold"));
    if (!(lower >= 0 && lower < upper && upper <= 1))
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Axis thresholds must satisfy 0 <= minimum < maximum <= 1 (got "), _min,
                        HVL_STR(" and "), _max, HVL_STR(")"));
    return hvl::Return(result, HVL_CALL_MEMBER(zedir::PlayerAt(g, hvl::Int(_player_index)), __axis_threshold_set, _axis,
                                               lower, upper));
}

ZEDIR_UNIT(input_axis_threshold_set);

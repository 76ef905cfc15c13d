// scripts/input/input_axis_threshold_set: a player's thresholds for one gamepad axis.
#include "zedir/library.h"

namespace
{

// A threshold is a finite real or integer; anything else raises the library
// error "<name> must be a number (got ...)" (a bool too, which the settings
// record would write as true or false).
bool RequireThreshold(CInstance* self, CInstance* other, const RValue& value, const RValue& name)
{
    if (hvl::KindOf(value) != RV_BOOL) return zedir::IsNumberOrReport(self, other, value, name);
    HVL_CALL_SCRIPT(__input_error, name, HVL_STR(" must be a number (got "), value, HVL_STR(")"));
    return false;
}

} // namespace

// function input_axis_threshold_set(_axis, _min, _max, _player_index = 0) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     return _global.__players[_player_index].__axis_threshold_set(_axis, _min, _max);
// }
// Each threshold must be a finite number (any order and range is stored as
// given): the player's settings export refuses numbers that are not finite,
// and the bindings' reading takes the pair as numbers every frame.
HVL_SCRIPT_ARGS(input_axis_threshold_set, _axis, _min, _max, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    if (!RequireThreshold(self, other, _min, HVL_STR("Minimum threshold")) ||
        !RequireThreshold(self, other, _max, HVL_STR("Maximum threshold")))
        return result;
    return hvl::Return(result, HVL_CALL_MEMBER(zedir::PlayerAt(g, hvl::Int(_player_index)), __axis_threshold_set, _axis,
                                               _min, _max));
}

ZEDIR_UNIT(input_axis_threshold_set);

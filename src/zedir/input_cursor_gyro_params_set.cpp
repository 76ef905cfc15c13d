// scripts/input/input_cursor_gyro_params_set: a player's gyro axes, sensitivities and gamepad (-3: every player).
#include <initializer_list>

#include "zedir/library.h"

// function input_cursor_gyro_params_set(_axis_x, _axis_y, _sensitivity_x, _sensitivity_y, _player_index = 0,
//                                       _gamepad = undefined) {
//     static _global = __input_global();
//     (-3: every player)
//     __INPUT_VERIFY_PLAYER_INDEX
//     with (_global.__players[_player_index]) {
//         if (_gamepad != undefined) __gyro_gamepad = _gamepad;
//         if (_axis_x != undefined) __gyro_axis_x = _axis_x; if (_axis_y != undefined) __gyro_axis_y = _axis_y;
//         if (_sensitivity_x != undefined) __gyro_sensitivity_x = _sensitivity_x;
//         if (_sensitivity_y != undefined) __gyro_sensitivity_y = _sensitivity_y;
//     }
// }
// An axis is 0, 1 or 2 and a sensitivity a finite number (or undefined, left
// alone); a refused call stores nothing. The gamepad is checked where it is read.
HVL_SCRIPT_ARGS(input_cursor_gyro_params_set, _axis_x, _axis_y, _sensitivity_x, _sensitivity_y, _player_index,
                _gamepad)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (hvl::Eq(_player_index, hvl::all)) {
        for (int32_t i = 0; i < static_cast<int32_t>(zedir::INPUT_MAX_PLAYERS); ++i)
            HVL_CALL_SCRIPT(input_cursor_gyro_params_set, _axis_x, _axis_y, _sensitivity_x, _sensitivity_y, i,
                            _gamepad);
        return result;
    }
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    for (const RValue* axis : {&_axis_x, &_axis_y})
        if (!hvl::IsUndefined(*axis) && !(zedir::NumberOrUndefined(*axis) &&
                                          (hvl::Num(*axis) == 0 || hvl::Num(*axis) == 1 || hvl::Num(*axis) == 2))) {
            HVL_CALL_SCRIPT(__input_error, HVL_STR("Gyro axis must be 0, 1 or 2 (got "), *axis, HVL_STR(")"));
            return result;
        }
    for (const RValue* sensitivity : {&_sensitivity_x, &_sensitivity_y})
        if (!zedir::NumberOrUndefined(*sensitivity)) {
            HVL_CALL_SCRIPT(__input_error, HVL_STR("Gyro sensitivity must be a number (got "), *sensitivity,
                            HVL_STR(")"));
            return result;
        }
    const hvl::Value player = zedir::PlayerAt(g, hvl::Int(_player_index));
    if (!hvl::IsUndefined(_gamepad)) hvl::SetOn(player, HVL_VAR("__gyro_gamepad"), _gamepad);
    if (!hvl::IsUndefined(_axis_x)) hvl::SetOn(player, HVL_VAR("__gyro_axis_x"), _axis_x);
    if (!hvl::IsUndefined(_axis_y)) hvl::SetOn(player, HVL_VAR("__gyro_axis_y"), _axis_y);
    if (!hvl::IsUndefined(_sensitivity_x)) hvl::SetOn(player, HVL_VAR("__gyro_sensitivity_x"), _sensitivity_x);
    if (!hvl::IsUndefined(_sensitivity_y)) hvl::SetOn(player, HVL_VAR("__gyro_sensitivity_y"), _sensitivity_y);
    return result;
}

ZEDIR_UNIT(input_cursor_gyro_params_set);

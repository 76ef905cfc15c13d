// scripts/input/input_cursor_gyro_params_get: a player's gyro axes, sensitivities and gamepad, in one shared struct.
#include "zedir/library.h"

// function input_cursor_gyro_params_get(_player_index = 0) {
//     static _global = __input_global(); static _result = {};
//     __INPUT_VERIFY_PLAYER_INDEX
//     with (_global.__players[_player_index]) {
//         _result.__axis_x = __gyro_axis_x; _result.__axis_y = __gyro_axis_y;
//         _result.__sensitivity_x = __gyro_sensitivity_x; _result.__sensitivity_y = __gyro_sensitivity_y;
//         _result.__gamepad = __gyro_gamepad;
//     }
//     return _result;
// }
HVL_SCRIPT_ARGS(input_cursor_gyro_params_get, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    CInstance* const st = zedir_statics_;
    if (hvl::KindOf(hvl::Get(st, HVL_VAR("_result"))) != RV_OBJECT) hvl::Set(st, HVL_VAR("_result"), hvl::NewStruct());
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    const hvl::Value player = zedir::PlayerAt(g, hvl::Int(_player_index));
    const hvl::Value out = hvl::Get(st, HVL_VAR("_result"));
    hvl::SetOn(out, HVL_VAR("__axis_x"), hvl::GetOn(player, HVL_VAR("__gyro_axis_x")));
    hvl::SetOn(out, HVL_VAR("__axis_y"), hvl::GetOn(player, HVL_VAR("__gyro_axis_y")));
    hvl::SetOn(out, HVL_VAR("__sensitivity_x"), hvl::GetOn(player, HVL_VAR("__gyro_sensitivity_x")));
    hvl::SetOn(out, HVL_VAR("__sensitivity_y"), hvl::GetOn(player, HVL_VAR("__gyro_sensitivity_y")));
    hvl::SetOn(out, HVL_VAR("__gamepad"), hvl::GetOn(player, HVL_VAR("__gyro_gamepad")));
    return hvl::Return(result, out);
}

ZEDIR_UNIT(input_cursor_gyro_params_get);

// scripts/input/input_combo_get_charge: how long the current attempt's charge has been measured, in frames.
#include "zedir/complex_verb.h"

// function input_combo_get_charge(_name, _player_index = 0) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     var _combo_state = _global.__players[_player_index].__combo_state_dict[$ _name];
//     if (!is_struct(_combo_state)) { __input_error("Combo with name \"", _name, "\" doesn't exist"); return undefined; }
//     if (_combo_state.__charge_start_time == undefined) return 0;
//     return _combo_state.__charge_end_time - _combo_state.__charge_start_time;
// }
HVL_SCRIPT_ARGS(input_combo_get_charge, _name, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    const hvl::Value state = zedir::ComboStateOf(self, other, g, _name, _player_index);
    if (hvl::IsUndefined(state)) return result;
    const hvl::Value start = hvl::GetOn(state, HVL_VAR("__charge_start_time"));
    if (hvl::IsUndefined(start)) return hvl::Return(result, 0);
    return hvl::Return(result, hvl::Sub(hvl::GetOn(state, HVL_VAR("__charge_end_time")), start));
}

ZEDIR_UNIT(input_combo_get_charge);

// scripts/input/input_combo_reset: a player's attempt at a combo (or at every combo) starts again.
#include "zedir/complex_verb.h"

// function input_combo_reset(_name, _player_index = 0) {
//     static _global = __input_global();
//     if (_name == all) { var _i = 0; repeat(array_length(_global.__combo_verb_array)) {
//         input_combo_reset(_global.__combo_verb_array[_i], _player_index); ++_i; } return; }
//     __INPUT_VERIFY_PLAYER_INDEX
//     var _combo_state = _global.__players[_player_index].__combo_state_dict[$ _name];
//     if (!is_struct(_combo_state)) __input_error("Combo with name \"", _name, "\" doesn't exist");
//     _combo_state.__reset();
// }
HVL_SCRIPT_ARGS(input_combo_reset, _name, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (hvl::Eq(_name, hvl::all)) {
        CInstance* const global = hvl::AsInstance(g);
        for (int32_t i = 0; i < hvl::Length(global, HVL_VAR("__combo_verb_array")); ++i)
            HVL_CALL_SCRIPT(input_combo_reset, hvl::GetElement(global, HVL_VAR("__combo_verb_array"), i), _player_index);
        return result;
    }
    const hvl::Value state = zedir::ComboStateOf(self, other, g, _name, _player_index);
    if (hvl::IsUndefined(state)) return result;
    HVL_CALL_MEMBER(state, __reset);
    return result;
}

ZEDIR_UNIT(input_combo_reset);

// scripts/input/input_combo_get_phase_count: how many phases a combo has (the same for every player).
#include "zedir/complex_verb.h"

// function input_combo_get_phase_count(_name) {
//     static _global = __input_global();
//     var _combo = _global.__combo_verb_dict[$ _name];
//     if (!is_struct(_combo)) __input_error("Combo with name \"", _name, "\" doesn't exist");
//     return array_length(_combo.__phase_array);
// }
HVL_SCRIPT(input_combo_get_phase_count, _name)
{
    ZEDIR_STATIC_GLOBAL(g);
    const hvl::Value combo = HVL_STRUCT_GET(hvl::GetOn(g, HVL_VAR("__combo_verb_dict")), _name);
    if (!hvl::Truthy(HVL_CALL(is_struct, combo)))
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Combo with name \""), _name, HVL_STR("\" doesn't exist"));
    return hvl::Return(result, hvl::Length(hvl::GetOn(combo, HVL_VAR("__phase_array"))));
}

ZEDIR_UNIT(input_combo_get_phase_count);

// scripts/input/input_combo_params_reset: no direction parameters; directional combos settle no direction.
#include "zedir/complex_verb.h"

// function input_combo_params_reset() {
//     static _global = __input_global();
//     with (_global.__combo_params) {
//         __reset = true; __side_on = undefined; __forward_verb = undefined; __counterclockwise_verb = undefined;
//         __backward_verb = undefined; __clockwise_verb = undefined; __reference_direction = undefined;
//     }
//     __input_trace("Combo params reset");
// }
HVL_SCRIPT(input_combo_params_reset)
{
    ZEDIR_STATIC_GLOBAL(g);
    const hvl::Value params = hvl::GetOn(g, HVL_VAR("__combo_params"));
    hvl::SetOn(params, HVL_VAR("__reset"), true);
    hvl::SetOn(params, HVL_VAR("__side_on"), hvl::Undefined());
    hvl::SetOn(params, HVL_VAR("__forward_verb"), hvl::Undefined());
    hvl::SetOn(params, HVL_VAR("__counterclockwise_verb"), hvl::Undefined());
    hvl::SetOn(params, HVL_VAR("__backward_verb"), hvl::Undefined());
    hvl::SetOn(params, HVL_VAR("__clockwise_verb"), hvl::Undefined());
    hvl::SetOn(params, HVL_VAR("__reference_direction"), hvl::Undefined());
    HVL_CALL_SCRIPT(__input_trace, HVL_STR("Combo params reset"));
    return result;
}

ZEDIR_UNIT(input_combo_params_reset);

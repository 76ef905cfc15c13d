// scripts/input/input_combo_params_get: a copy of the combo parameters, in one
// struct that every call refills.
#include "zedir/complex_verb.h"

// function input_combo_params_get() {
//     static _global = __input_global();
//     static _struct = {};
//     with (_global.__combo_params) {
//         _struct.__reset = __reset; _struct.__side_on = __side_on; _struct.__forward_verb = __forward_verb;
//         _struct.__counterclockwise_verb = __counterclockwise_verb; _struct.__backward_verb = __backward_verb;
//         _struct.__clockwise_verb = __clockwise_verb; _struct.__reference_direction = __reference_direction;
//     }
//     return _struct;
// }
HVL_SCRIPT(input_combo_params_get)
{
    HVL_STATICS(st);
    HVL_STATIC_INIT(st)
    {
        hvl::Set(st, HVL_VAR("_global"), HVL_CALL_SCRIPT(__input_global));
        hvl::Set(st, HVL_VAR("_struct"), hvl::NewStruct());
    }
    const hvl::Value g = hvl::Get(st, HVL_VAR("_global"));
    const hvl::Value copy = hvl::Get(st, HVL_VAR("_struct"));
    const hvl::Value params = hvl::GetOn(g, HVL_VAR("__combo_params"));
    for (const VariableSlot* member : {&HVL_VAR("__reset"), &HVL_VAR("__side_on"), &HVL_VAR("__forward_verb"),
                                       &HVL_VAR("__counterclockwise_verb"), &HVL_VAR("__backward_verb"),
                                       &HVL_VAR("__clockwise_verb"), &HVL_VAR("__reference_direction")})
        hvl::SetOn(copy, *member, hvl::GetOn(params, *member));
    return hvl::Return(result, copy);
}

ZEDIR_UNIT(input_combo_params_get);

// scripts/input/input_combo_params_set_top_down: directional combos turn through four verbs a quarter turn apart.
#include "zedir/complex_verb.h"

// function input_combo_params_set_top_down(_forward_verb, _counterclockwise_verb, _backward_verb, _clockwise_verb,
//                                          _reference_direction) {
//     static _global = __input_global();
//     with (_global.__combo_params) {
//         __reset = false; __side_on = false; __forward_verb = _forward_verb;
//         __counterclockwise_verb = _counterclockwise_verb; __backward_verb = _backward_verb;
//         __clockwise_verb = _clockwise_verb; __reference_direction = _reference_direction;
//     }
//     __input_trace("Combo params set for top-down usage (forward=\"", _forward_verb, "\", counter-clockwise=\"", ...);
// }
// Checked first, as the side-on parameters are.
HVL_SCRIPT(input_combo_params_set_top_down, _forward_verb, _counterclockwise_verb, _backward_verb, _clockwise_verb,
           _reference_direction)
{
    ZEDIR_STATIC_GLOBAL(g);
    for (const RValue* verb : {&_forward_verb, &_counterclockwise_verb, &_backward_verb, &_clockwise_verb})
        zedir::RequireVerb(self, other, g, *verb, zedir::VerbKinds::BasicOrChord);
    zedir::RequireNumber(self, other, _reference_direction, HVL_STR("Reference direction"));
    const hvl::Value params = hvl::GetOn(g, HVL_VAR("__combo_params"));
    hvl::SetOn(params, HVL_VAR("__reset"), false);
    hvl::SetOn(params, HVL_VAR("__side_on"), false);
    hvl::SetOn(params, HVL_VAR("__forward_verb"), _forward_verb);
    hvl::SetOn(params, HVL_VAR("__counterclockwise_verb"), _counterclockwise_verb);
    hvl::SetOn(params, HVL_VAR("__backward_verb"), _backward_verb);
    hvl::SetOn(params, HVL_VAR("__clockwise_verb"), _clockwise_verb);
    hvl::SetOn(params, HVL_VAR("__reference_direction"), _reference_direction);
    HVL_CALL_SCRIPT(__input_trace, HVL_STR("Combo params set for top-down usage (forward=\""), _forward_verb,
                    HVL_STR("\", counter-clockwise=\""), _counterclockwise_verb, HVL_STR("\", backward=\""),
                    _backward_verb, HVL_STR("\", clockwise=\""), _clockwise_verb, HVL_STR("\", reference direction="),
                    _reference_direction, HVL_STR(")"));
    return result;
}

ZEDIR_UNIT(input_combo_params_set_top_down);

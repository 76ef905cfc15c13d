// scripts/input/input_combo_params_set_side_on: directional combos turn between a forward and a backward verb.
#include "zedir/complex_verb.h"

// function input_combo_params_set_side_on(_forward_verb, _backward_verb, _reference_direction) {
//     static _global = __input_global();
//     with (_global.__combo_params) {
//         __reset = false; __side_on = true; __forward_verb = _forward_verb; __counterclockwise_verb = undefined;
//         __backward_verb = _backward_verb; __clockwise_verb = undefined; __reference_direction = _reference_direction;
//     }
//     __input_trace("Combo params set for side-on usage (forward=\"", _forward_verb, "\", backward=\"", _backward_verb,
//                   "\", reference direction=", _reference_direction, ")");
// }
// The verbs (basic verbs or chords) and the reference direction (a finite
// number) are checked first: a direction settled in the tick adds the
// reference direction and turns phases onto these verbs.
HVL_SCRIPT(input_combo_params_set_side_on, _forward_verb, _backward_verb, _reference_direction)
{
    ZEDIR_STATIC_GLOBAL(g);
    zedir::RequireVerb(self, other, g, _forward_verb, zedir::VerbKinds::BasicOrChord);
    zedir::RequireVerb(self, other, g, _backward_verb, zedir::VerbKinds::BasicOrChord);
    zedir::RequireNumber(self, other, _reference_direction, HVL_STR("Reference direction"));
    const hvl::Value params = hvl::GetOn(g, HVL_VAR("__combo_params"));
    hvl::SetOn(params, HVL_VAR("__reset"), false);
    hvl::SetOn(params, HVL_VAR("__side_on"), true);
    hvl::SetOn(params, HVL_VAR("__forward_verb"), _forward_verb);
    hvl::SetOn(params, HVL_VAR("__counterclockwise_verb"), hvl::Undefined());
    hvl::SetOn(params, HVL_VAR("__backward_verb"), _backward_verb);
    hvl::SetOn(params, HVL_VAR("__clockwise_verb"), hvl::Undefined());
    hvl::SetOn(params, HVL_VAR("__reference_direction"), _reference_direction);
    HVL_CALL_SCRIPT(__input_trace, HVL_STR("Combo params set for side-on usage (forward=\""), _forward_verb,
                    HVL_STR("\", backward=\""), _backward_verb, HVL_STR("\", reference direction="),
                    _reference_direction, HVL_STR(")"));
    return result;
}

ZEDIR_UNIT(input_combo_params_set_side_on);

// scripts/input/input_accessibility_verb_toggle_get: a basic verb is in the toggle set.
#include "zedir/library.h"

// function input_accessibility_verb_toggle_get(_verb) {
//     __INPUT_VERIFY_BASIC_VERB_NAME
//     return variable_struct_exists(_global.__toggle_momentary_dict, _verb);
// }
HVL_SCRIPT(input_accessibility_verb_toggle_get, _verb)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (!zedir::BasicVerbCheck(self, other, g, _verb)) return result;
    return hvl::Return(result, HVL_CALL(variable_struct_exists, hvl::GetOn(g, HVL_VAR("__toggle_momentary_dict")), _verb));
}

ZEDIR_UNIT(input_accessibility_verb_toggle_get);

// scripts/input/input_accessibility_verb_cooldown_get: a basic verb is in the cooldown set.
#include "zedir/library.h"

// function input_accessibility_verb_cooldown_get(_verb) {
//     __INPUT_VERIFY_BASIC_VERB_NAME
//     return variable_struct_exists(_global.__cooldown_dict, _verb);
// }
HVL_SCRIPT(input_accessibility_verb_cooldown_get, _verb)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (!zedir::BasicVerbCheck(self, other, g, _verb)) return result;
    return hvl::Return(result, HVL_CALL(variable_struct_exists, hvl::GetOn(g, HVL_VAR("__cooldown_dict")), _verb));
}

ZEDIR_UNIT(input_accessibility_verb_cooldown_get);

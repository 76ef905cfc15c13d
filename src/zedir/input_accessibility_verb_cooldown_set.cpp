// scripts/input/input_accessibility_verb_cooldown_set: basic verbs put into or taken
// out of the cooldown set.
#include "zedir/library.h"

// function input_accessibility_verb_cooldown_set(_verb, _state) {
//     if (is_array(_verb)) { (each element) input_accessibility_verb_cooldown_set(_verb[_i], _state); return; }
//     __INPUT_VERIFY_BASIC_VERB_NAME
//     if (_state) _global.__cooldown_dict[$ _verb] = true; else variable_struct_remove(_global.__cooldown_dict, _verb);
// }
HVL_SCRIPT(input_accessibility_verb_cooldown_set, _verb, _state)
{
    ZEDIR_STATIC_GLOBAL(g);
    Zedir_AccessibilityVerbSet(self, other, g, HVL_VAR("__cooldown_dict"), _verb, _state, 0);
    return result;
}

ZEDIR_UNIT(input_accessibility_verb_cooldown_set);

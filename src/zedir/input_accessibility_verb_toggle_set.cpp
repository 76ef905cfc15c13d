// scripts/input/input_accessibility_verb_toggle_set: basic verbs put into or taken
// out of the toggle set.
#include "zedir/library.h"

void Zedir_AccessibilityVerbSet(CInstance* self, CInstance* other, const RValue& g, const VariableSlot& set,
                                const RValue& verb, const RValue& state, int32_t depth)
{
    if (hvl::KindOf(verb) == RV_ARRAY) {
        zedir::CheckVerbArrayDepth(self, other, depth);
        const int32_t n = hvl::Length(verb);
        for (int32_t i = 0; i < n; ++i)
            Zedir_AccessibilityVerbSet(self, other, g, set, hvl::Index(verb, i), state, depth + 1);
        return;
    }
    if (!zedir::BasicVerbCheck(self, other, g, verb)) return;
    if (hvl::Truthy(state))
        HVL_CALL(variable_struct_set, hvl::GetOn(g, set), verb, true);
    else
        HVL_CALL(variable_struct_remove, hvl::GetOn(g, set), verb);
}

// function input_accessibility_verb_toggle_set(_verb, _state) {
//     if (is_array(_verb)) { (each element) input_accessibility_verb_toggle_set(_verb[_i], _state); return; }
//     __INPUT_VERIFY_BASIC_VERB_NAME
//     if (_state) _global.__toggle_momentary_dict[$ _verb] = true; else variable_struct_remove(_global.__toggle_momentary_dict, _verb);
// }
HVL_SCRIPT(input_accessibility_verb_toggle_set, _verb, _state)
{
    ZEDIR_STATIC_GLOBAL(g);
    Zedir_AccessibilityVerbSet(self, other, g, HVL_VAR("__toggle_momentary_dict"), _verb, _state, 0);
    return result;
}

ZEDIR_UNIT(input_accessibility_verb_toggle_set);

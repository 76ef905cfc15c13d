// scripts/input/input_combo_create: a combo verb, on for the one frame in
// which its phases are completed; the phases are added on the definition it answers.
#include "zedir/complex_verb.h"

// function input_combo_create(_name, _phase_timeout = 20, _directional = true) {
//     static _global = __input_global();
//     __input_ensure_unique_verb_name(_name);
//     var _definition = new __input_class_combo_definition(_name, _phase_timeout, _directional);
//     _global.__all_verb_dict[$ _name] = true; array_push(_global.__all_verb_array, _name);
//     _global.__combo_verb_dict[$ _name] = _definition; array_push(_global.__combo_verb_array, _name);
//     var _p = 0; repeat(INPUT_MAX_PLAYERS) {
//         _global.__players[_p].__add_combo_state(_name, _definition);
//         _global.__players[_p].__add_complex_verb(_name, __INPUT_VERB_TYPE.__COMBO);
//         ++_p;
//     }
//     return _definition;
// }
// The name's uniqueness and the phase time-out (a number: text or an array
// would raise in the time-out test of every frame of an attempt) are checked
// before anything is registered.
HVL_SCRIPT_ARGS(input_combo_create, _name, _phase_timeout, _directional)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_phase_timeout)) hvl::Assign(_phase_timeout, hvl::ScalarValue(zedir::kComboDefaultPhaseTimeout));
    if (hvl::IsUndefined(_directional)) hvl::Assign(_directional, hvl::Bool(true));
    HVL_CALL_SCRIPT(__input_ensure_unique_verb_name, _name);
    zedir::RequireNumberKind(self, other, _phase_timeout, HVL_STR("Combo phase timeout"));
    const hvl::Value definition = HVL_NEW(__input_class_combo_definition, _name, _phase_timeout, _directional);
    zedir::RegisterComplexVerb(self, other, g, _name, definition, HVL_VAR("__combo_verb_dict"), HVL_VAR("__combo_verb_array"),
                               HVL_VAR("__add_combo_state"));
    return hvl::Return(result, definition);
}

ZEDIR_UNIT(input_combo_create);

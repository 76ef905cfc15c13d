// scripts/input/input_chord_create: a chord verb, on while all of its basic
// verbs are held, provided they went down within a time of the first.
#include "zedir/complex_verb.h"

// function input_chord_create(_name, _max_time_between_presses = INPUT_CHORD_DEFAULT_TIME, ...) {
//     static _global = __input_global();
//     __input_ensure_unique_verb_name(_name);
//     var _verb_array = array_create(argument_count - 2);
//     var _i = 0; repeat(argument_count - 2) { _verb_array[@ _i] = argument[_i + 2]; ++_i; }
//     var _definition = new __input_class_chord_definition(_name, _max_time_between_presses, _verb_array);
//     _global.__all_verb_dict[$ _name] = true; array_push(_global.__all_verb_array, _name);
//     _global.__chord_verb_dict[$ _name] = _definition; array_push(_global.__chord_verb_array, _name);
//     var _p = 0; repeat(INPUT_MAX_PLAYERS) {
//         _global.__players[_p].__add_chord_state(_name, _definition);
//         _global.__players[_p].__add_complex_verb(_name, __INPUT_VERB_TYPE.__CHORD);
//         ++_p;
//     }
// }
// Everything is checked before anything is registered, so a refused chord
// leaves no trace: the name's uniqueness, the time window (a number: text or
// an array would raise in the comparison of every frame of an attempt) and
// each verb (a basic verb; evaluation would fail on anything else in every
// frame). A window of 0 asks for every verb on the frame of the first.
HVL_SCRIPT_ARGS(input_chord_create, _name, _max_time_between_presses)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_max_time_between_presses))
        hvl::Assign(_max_time_between_presses, hvl::ScalarValue(zedir::INPUT_CHORD_DEFAULT_TIME));
    HVL_CALL_SCRIPT(__input_ensure_unique_verb_name, _name);
    zedir::RequireNumberKind(self, other, _max_time_between_presses, HVL_STR("Chord maximum time between presses"));
    const int32_t count = argument.Count() > 2 ? argument.Count() - 2 : 0;
    for (int32_t i = 0; i < count; ++i)
        zedir::RequireVerb(self, other, g, argument.Get(i + 2), zedir::VerbKinds::Basic);
    hvl::Value verbs = HVL_CALL(array_create, count);
    for (int32_t i = 0; i < count; ++i) hvl::SetIndex(verbs, i, argument.Get(i + 2));
    const hvl::Value definition =
        HVL_NEW(__input_class_chord_definition, _name, _max_time_between_presses, verbs);
    zedir::RegisterComplexVerb(self, other, g, _name, definition, HVL_VAR("__chord_verb_dict"), HVL_VAR("__chord_verb_array"),
                               HVL_VAR("__add_chord_state"));
    return result;
}

ZEDIR_UNIT(input_chord_create);

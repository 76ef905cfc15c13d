// scripts/input/__input_class_chord_state: one player's progress through one
// chord: idle (0), gathering its verbs (1), on (2), waiting for every verb to
// be let go (3).
#include "zedir/complex_verb.h"

namespace
{

// _verb_state_dict[$ __definition_struct.__verb_array[_i]].__held
bool ChordVerbHeld(CInstance* self, CInstance* other, const RValue& dict, const RValue& verbs, int32_t i)
{
    return hvl::TruthyOn(HVL_STRUCT_GET(dict, hvl::Index(verbs, i)), HVL_VAR("__held"));
}

} // namespace

// static __evaluate = function(_verb_state_dict) {
//     var _verb_array = __definition_struct.__verb_array;
//     switch (__state) {
//         case 0: (the first held verb starts an attempt, evaluated again at once) return false;
//         case 1: if (__input_get_time() - __start_time > __definition_struct.__max_time_between_presses)
//                 { __state = 3; return false; } (any verb not held: return false) __state = 2; return true;
//         case 2: (any verb not held: __state = 3; return false) return true;
//         case 3: (any verb held: return false) __start_time = infinity; __state = 0; return false;
//         default: __input_error("State \"", __state, "\" not recognised"); break;
//     }
// }
HVL_METHOD(__input_class_chord_state, __evaluate, _verb_state_dict)
{
    const hvl::Value definition = hvl::Get(self, HVL_VAR("__definition_struct"));
    const hvl::Value verbs = hvl::GetOn(definition, HVL_VAR("__verb_array"));
    const int32_t count = hvl::Length(verbs);
    const hvl::Value state = hvl::Get(self, HVL_VAR("__state"));
    if (hvl::Eq(state, 0)) {
        for (int32_t i = 0; i < count; ++i) {
            if (!ChordVerbHeld(self, other, _verb_state_dict, verbs, i)) continue;
            hvl::Set(self, HVL_VAR("__start_time"), HVL_CALL_SCRIPT(__input_get_time));
            hvl::Set(self, HVL_VAR("__state"), 1);
            return hvl::Return(result, HVL_CALL_MEMBER(hvl::Self(self), __evaluate, _verb_state_dict));
        }
        return hvl::Return(result, false);
    }
    if (hvl::Eq(state, 1)) {
        const hvl::Value waited = hvl::Sub(HVL_CALL_SCRIPT(__input_get_time), hvl::Get(self, HVL_VAR("__start_time")));
        if (hvl::Gt(waited, hvl::GetOn(definition, HVL_VAR("__max_time_between_presses")))) {
            hvl::Set(self, HVL_VAR("__state"), 3);
            return hvl::Return(result, false);
        }
        for (int32_t i = 0; i < count; ++i)
            if (!ChordVerbHeld(self, other, _verb_state_dict, verbs, i)) return hvl::Return(result, false);
        hvl::Set(self, HVL_VAR("__state"), 2);
        return hvl::Return(result, true);
    }
    if (hvl::Eq(state, 2)) {
        for (int32_t i = 0; i < count; ++i) {
            if (ChordVerbHeld(self, other, _verb_state_dict, verbs, i)) continue;
            hvl::Set(self, HVL_VAR("__state"), 3);
            return hvl::Return(result, false);
        }
        return hvl::Return(result, true);
    }
    if (hvl::Eq(state, 3)) {
        for (int32_t i = 0; i < count; ++i)
            if (ChordVerbHeld(self, other, _verb_state_dict, verbs, i)) return hvl::Return(result, false);
        hvl::Set(self, HVL_VAR("__start_time"), hvl::Get(self, HVL_VAR("infinity")));
        hvl::Set(self, HVL_VAR("__state"), 0);
        return hvl::Return(result, false);
    }
    HVL_CALL_SCRIPT(__input_error, HVL_STR("State \""), state, HVL_STR("\" not recognised"));
    return result;
}

// function __input_class_chord_state(_name, _definition_struct) constructor {
//     static __evaluate = function(_verb_state_dict) { ... };
//     __name = _name; __definition_struct = _definition_struct; __start_time = infinity; __state = 0;
// }
HVL_CONSTRUCTOR(__input_class_chord_state, _name, _definition_struct)
{
    HVL_STATICS(st);
    HVL_STATIC_INIT(st)
    {
        HVL_SET_METHOD(st, __input_class_chord_state, __evaluate);
    }
    hvl::Set(self, HVL_VAR("__name"), _name);
    hvl::Set(self, HVL_VAR("__definition_struct"), _definition_struct);
    hvl::Set(self, HVL_VAR("__start_time"), hvl::Get(self, HVL_VAR("infinity")));
    hvl::Set(self, HVL_VAR("__state"), 0);
    return result;
}

ZEDIR_UNIT(__input_class_chord_state);

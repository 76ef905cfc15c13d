// scripts/input/__input_class_combo_state: one player's attempt at one combo:
// the phase reached, its start, the verbs that may or must stay held, the
// charge measured and the direction the combo is performed in.
#include <cmath>

#include "zedir/complex_verb.h"

namespace
{

// struct[$ name]

// The verb a phase names, turned by the attempt's direction mapping when it has an entry for it.
hvl::Value ComboMapped(CInstance* self, CInstance* other, const RValue& verb)
{
    // The mapping is written only together with the direction (and emptied with it).
    if (hvl::IsUndefined(hvl::Get(self, HVL_VAR("__direction")))) return hvl::Value(verb);
    hvl::Value mapped = HVL_STRUCT_GET(hvl::Get(self, HVL_VAR("__direction_mapping")), verb);
    return hvl::IsUndefined(mapped) ? hvl::Value(verb) : mapped;
}

// "Combo \"" + __name + "\"" and the rest of a trace.
template <class... Parts>
void ComboTrace(CInstance* self, CInstance* other, const Parts&... parts)
{
    HVL_CALL_SCRIPT(__input_trace, HVL_STR("Combo \""), hvl::Get(self, HVL_VAR("__name")), HVL_STR("\""),
                    parts...);
}

// A set or list of the attempt emptied in place, so that resets make no new
// objects: the require list resized to nothing, the allow set and the direction
// mapping cleared of the verbs they can hold (the phases' verbs and the
// direction verbs). A set still holding something (the parameters changed
// during the attempt) is replaced by a new one, as is a missing one.
void ComboFreshSet(CInstance* self, CInstance* other, const VariableSlot& slot, const RValue& name, bool array)
{
    if (!hvl::Truthy(HVL_CALL(variable_struct_exists, hvl::Self(self), name))) {
        hvl::Set(self, slot, array ? hvl::NewArray() : hvl::NewStruct());
        return;
    }
    const hvl::Value current = hvl::Get(self, slot);
    if (array) {
        if (hvl::Length(current) > 0) HVL_CALL(array_resize, current, 0);
        return;
    }
    if (hvl::Eq(HVL_CALL(variable_struct_names_count, current), 0)) return;
    const hvl::Value params = hvl::Get(self, HVL_VAR("__combo_params"));
    for (const VariableSlot* verb : {&HVL_VAR("__forward_verb"), &HVL_VAR("__counterclockwise_verb"),
                                     &HVL_VAR("__backward_verb"), &HVL_VAR("__clockwise_verb")}) {
        const hvl::Value v = hvl::GetOn(params, *verb);
        if (hvl::KindOf(v) == RV_STRING) HVL_CALL(variable_struct_remove, current, v);
    }
    const hvl::Value phases = hvl::GetOn(hvl::Get(self, HVL_VAR("__combo")), HVL_VAR("__phase_array"));
    for (int32_t i = 0; i < hvl::Length(phases); ++i)
        HVL_CALL(variable_struct_remove, current, hvl::GetOn(hvl::Index(phases, i), HVL_VAR("__verb")));
    if (hvl::Ne(HVL_CALL(variable_struct_names_count, current), 0)) hvl::Set(self, slot, hvl::NewStruct());
}

} // namespace

// static __reset = function() {
//     __success = false; __direction = undefined; __new_phase = (__phase != 0); __phase = 0;
//     __start_time = __input_get_time(); __charge_trigger = true; __charge_measure = false;
//     __charge_start_time = undefined; __charge_end_time = undefined;
//     __allow_hold_dict = {}; __require_hold_array = []; __direction_mapping = {};
// }
HVL_METHOD(__input_class_combo_state, __reset)
{
    hvl::Set(self, HVL_VAR("__success"), false);
    hvl::Set(self, HVL_VAR("__direction"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__new_phase"), hvl::Ne(hvl::Get(self, HVL_VAR("__phase")), 0));
    hvl::Set(self, HVL_VAR("__phase"), 0);
    hvl::Set(self, HVL_VAR("__start_time"), HVL_CALL_SCRIPT(__input_get_time));
    hvl::Set(self, HVL_VAR("__charge_trigger"), true);
    hvl::Set(self, HVL_VAR("__charge_measure"), false);
    hvl::Set(self, HVL_VAR("__charge_start_time"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__charge_end_time"), hvl::Undefined());
    ComboFreshSet(self, other, HVL_VAR("__allow_hold_dict"), HVL_STR("__allow_hold_dict"), false);
    ComboFreshSet(self, other, HVL_VAR("__require_hold_array"), HVL_STR("__require_hold_array"), true);
    ComboFreshSet(self, other, HVL_VAR("__direction_mapping"), HVL_STR("__direction_mapping"), false);
    return result;
}

// static __add_to_allow_hold_dict = function(_verb) { __allow_hold_dict[$ _verb] = true; }
HVL_METHOD(__input_class_combo_state, __add_to_allow_hold_dict, _verb)
{
    HVL_CALL(variable_struct_set, hvl::Get(self, HVL_VAR("__allow_hold_dict")), _verb, true);
    return result;
}

// static __remove_from_allow_hold_dict = function(_verb) { variable_struct_remove(__allow_hold_dict, _verb); }
HVL_METHOD(__input_class_combo_state, __remove_from_allow_hold_dict, _verb)
{
    HVL_CALL(variable_struct_remove, hvl::Get(self, HVL_VAR("__allow_hold_dict")), _verb);
    return result;
}

// static __add_to_require_hold_array = function(_verb) {
//     var _i = 0; repeat(array_length(__require_hold_array)) { if (__require_hold_array[_i] == _verb) return; ++_i; }
//     array_push(__require_hold_array, _verb);
// }
HVL_METHOD(__input_class_combo_state, __add_to_require_hold_array, _verb)
{
    for (int32_t i = 0; i < hvl::Length(self, HVL_VAR("__require_hold_array")); ++i)
        if (hvl::Eq(hvl::GetElement(self, HVL_VAR("__require_hold_array"), i), _verb)) return result;
    HVL_CALL(array_push, hvl::Get(self, HVL_VAR("__require_hold_array")), _verb);
    return result;
}

// static __remove_from_require_hold_array = function(_verb) {
//     var _i = 0; repeat(array_length(__require_hold_array)) {
//         if (__require_hold_array[_i] == _verb) { array_delete(__require_hold_array, _i, 1); return; } ++_i;
//     }
// }
HVL_METHOD(__input_class_combo_state, __remove_from_require_hold_array, _verb)
{
    for (int32_t i = 0; i < hvl::Length(self, HVL_VAR("__require_hold_array")); ++i) {
        if (!hvl::Eq(hvl::GetElement(self, HVL_VAR("__require_hold_array"), i), _verb)) continue;
        HVL_CALL(array_delete, hvl::Get(self, HVL_VAR("__require_hold_array")), i, 1);
        break;
    }
    return result;
}

// static __next_phase = function(_phase_array, _end_charge) {
//     if (__charge_measure) {
//         if (_end_charge) __charge_measure = false;
//         else { var _verb = _phase_array[__phase].__verb; (mapped) __remove_from_require_hold_array(_verb); }
//     }
//     if ((__phase < array_length(_phase_array)) && (_phase_array[__phase].__type == 4)) __charge_trigger = true;
//     __phase++; __new_phase = true; __start_time = __input_get_time();
// }
HVL_METHOD(__input_class_combo_state, __next_phase, _phase_array, _end_charge)
{
    const hvl::Value phase = hvl::Get(self, HVL_VAR("__phase"));
    if (hvl::Truthy(hvl::Get(self, HVL_VAR("__charge_measure")))) {
        if (hvl::Truthy(_end_charge)) {
            hvl::Set(self, HVL_VAR("__charge_measure"), false);
        } else {
            const hvl::Value verb = ComboMapped(
                self, other, hvl::GetOn(hvl::Index(_phase_array, hvl::Int(phase)), HVL_VAR("__verb")));
            HVL_CALL_MEMBER(hvl::Self(self), __remove_from_require_hold_array, verb);
        }
    }
    if (hvl::Lt(phase, hvl::Length(_phase_array)) &&
        hvl::Eq(hvl::GetOn(hvl::Index(_phase_array, hvl::Int(phase)), HVL_VAR("__type")),
                zedir::kPhaseCharge))
        hvl::Set(self, HVL_VAR("__charge_trigger"), true);
    hvl::Inc(self, HVL_VAR("__phase"));
    hvl::Set(self, HVL_VAR("__new_phase"), true);
    hvl::Set(self, HVL_VAR("__start_time"), HVL_CALL_SCRIPT(__input_get_time));
    return result;
}

// static __check_valid = function(_verb_state_dict) {
//     (every require-hold verb held, else the "not held" trace and false)
//     (every active verb of __all_verb_array: an allowed one let go leaves the allow set; a held one
//      neither allowed nor ignored fails, traced after phase 0)
//     return true;
// }
HVL_METHOD(__input_class_combo_state, __check_valid, _verb_state_dict)
{
    ZEDIR_CLASS_GLOBAL(g);
    for (int32_t i = 0; i < hvl::Length(self, HVL_VAR("__require_hold_array")); ++i) {
        const hvl::Value verb = hvl::GetElement(self, HVL_VAR("__require_hold_array"), i);
        if (hvl::TruthyOn(HVL_STRUCT_GET(_verb_state_dict, verb), HVL_VAR("__held"))) continue;
        ComboTrace(self, other, HVL_STR(" failed, verb \""), verb, HVL_STR("\" not held (phase="),
                   hvl::Get(self, HVL_VAR("__phase")), HVL_STR(")"));
        return hvl::Return(result, false);
    }
    CInstance* const global = hvl::AsInstance(g);
    const hvl::Value allow = hvl::Get(self, HVL_VAR("__allow_hold_dict"));
    const hvl::Value ignore = hvl::GetOn(hvl::Get(self, HVL_VAR("__combo")), HVL_VAR("__ignore_dict"));
    const bool allowEmpty = hvl::Eq(HVL_CALL(variable_struct_names_count, allow), 0);
    const int32_t count = hvl::Length(global, HVL_VAR("__all_verb_array"));
    for (int32_t i = 0; i < count; ++i) {
        const hvl::Value verb = hvl::GetElement(global, HVL_VAR("__all_verb_array"), i);
        const hvl::Value state = HVL_STRUCT_GET(_verb_state_dict, verb);
        if (hvl::TruthyOn(state, HVL_VAR("__inactive"))) continue;
        // Let go: an allowed verb may not come back; removing an absent one changes nothing.
        if (!hvl::TruthyOn(state, HVL_VAR("__held"))) {
            if (!allowEmpty) HVL_CALL(variable_struct_remove, allow, verb);
            continue;
        }
        if (hvl::Truthy(HVL_CALL(variable_struct_exists, allow, verb)) ||
            hvl::Truthy(HVL_CALL(variable_struct_exists, ignore, ComboMapped(self, other, verb))))
            continue;
        if (hvl::Ne(hvl::Get(self, HVL_VAR("__phase")), 0))
            ComboTrace(self, other, HVL_STR(" failed, verb \""), verb,
                       HVL_STR("\" pressed erroneously (phase="), hvl::Get(self, HVL_VAR("__phase")),
                       HVL_STR(")"));
        return hvl::Return(result, false);
    }
    return hvl::Return(result, true);
}

// static __set_direction = function(_direction) {
//     (the direction verbs mapped _direction degrees counter-clockwise; keys only for defined verbs)
//     __direction = (_direction + __combo_params.__reference_direction + 3600) mod 360;
// }
HVL_METHOD(__input_class_combo_state, __set_direction, _direction)
{
    const hvl::Value params = hvl::Get(self, HVL_VAR("__combo_params"));
    const hvl::Value cycle[4] = {
        hvl::GetOn(params, HVL_VAR("__forward_verb")), hvl::GetOn(params, HVL_VAR("__counterclockwise_verb")),
        hvl::GetOn(params, HVL_VAR("__backward_verb")), hvl::GetOn(params, HVL_VAR("__clockwise_verb"))};
    int32_t turns = -1;
    for (int32_t t = 0; t < 4; ++t)
        if (hvl::Eq(_direction, 90 * t)) turns = t;
    if (turns < 0) HVL_CALL_SCRIPT(__input_error, HVL_STR("Unhandled direction "), _direction);
    if (turns > 0)
        for (int32_t k = 0; k < 4; ++k)
            if (!hvl::IsUndefined(cycle[k]))
                HVL_CALL(variable_struct_set, hvl::Get(self, HVL_VAR("__direction_mapping")), cycle[k],
                         cycle[(k + turns) % 4]);
    // The setters keep the reference direction a finite number.
    const double turned =
        hvl::Num(_direction) + hvl::Num(hvl::GetOn(params, HVL_VAR("__reference_direction"))) + 3600;
    hvl::Set(self, HVL_VAR("__direction"), std::fmod(turned, 360.0));
    return result;
}

// static __determine_direction = function(_verb_state_dict, _verb) {
//     if (__combo_params.__reset) return;
//     (the first held verb walking forward -> counter-clockwise -> backward -> clockwise from the phase verb)
//     __set_direction(_angle); __input_trace("Combo \"", __name, "\" direction determined from verb \"", ...);
// }
HVL_METHOD(__input_class_combo_state, __determine_direction, _verb_state_dict, _verb)
{
    const hvl::Value params = hvl::Get(self, HVL_VAR("__combo_params"));
    if (hvl::TruthyOn(params, HVL_VAR("__reset"))) return result;
    const hvl::Value cycle[4] = {
        hvl::GetOn(params, HVL_VAR("__forward_verb")), hvl::GetOn(params, HVL_VAR("__counterclockwise_verb")),
        hvl::GetOn(params, HVL_VAR("__backward_verb")), hvl::GetOn(params, HVL_VAR("__clockwise_verb"))};
    const RValue* kinds[4] = {&HVL_STR("\" used as forward verb \""), &HVL_STR("\" used as counter-clockwise verb \""),
                              &HVL_STR("\" used as backward verb \""), &HVL_STR("\" used as clockwise verb \"")};
    int32_t from = -1;
    for (int32_t k = 3; k >= 0; --k)
        if (hvl::Eq(cycle[k], _verb)) from = k;
    if (from < 0) return result;
    for (int32_t j = 0; j < 4; ++j) {
        const hvl::Value& verb = cycle[(from + j) % 4];
        if (hvl::IsUndefined(verb)) continue;
        const hvl::Value state = HVL_STRUCT_GET(_verb_state_dict, verb);
        if (!hvl::Truthy(HVL_CALL(is_struct, state)) || hvl::TruthyOn(state, HVL_VAR("__inactive")) ||
            !hvl::TruthyOn(state, HVL_VAR("__held")))
            continue;
        HVL_CALL_MEMBER(hvl::Self(self), __set_direction, 90 * j);
        ComboTrace(self, other, HVL_STR(" direction determined from verb \""), verb, *kinds[from], _verb,
                   HVL_STR("\", direction="), hvl::Get(self, HVL_VAR("__direction")), HVL_STR(" (phase="),
                   hvl::Get(self, HVL_VAR("__phase")), HVL_STR(")"));
        break;
    }
    return result;
}

// static __evaluate = function(_verb_state_dict) { ... } (one frame of the combo; true only when it completes)
HVL_METHOD(__input_class_combo_state, __evaluate, _verb_state_dict)
{
    // 1. 2.
    hvl::Set(self, HVL_VAR("__new_phase"), false);
    if (hvl::Truthy(hvl::Get(self, HVL_VAR("__success")))) HVL_CALL_MEMBER(hvl::Self(self), __reset);
    // 3. 4.
    const hvl::Value combo = hvl::Get(self, HVL_VAR("__combo"));
    const hvl::Value phases = hvl::GetOn(combo, HVL_VAR("__phase_array"));
    const int32_t count = hvl::Length(phases);
    if (count <= 0) return hvl::Return(result, false);
    const hvl::Value record = hvl::Index(phases, hvl::Int(hvl::Get(self, HVL_VAR("__phase"))));
    const hvl::Value type = hvl::GetOn(record, HVL_VAR("__type"));
    // 5. 6.
    if (hvl::IsUndefined(hvl::Get(self, HVL_VAR("__direction"))) &&
        hvl::TruthyOn(combo, HVL_VAR("__directional")))
        HVL_CALL_MEMBER(hvl::Self(self), __determine_direction, _verb_state_dict,
                        hvl::GetOn(record, HVL_VAR("__verb")));
    const hvl::Value verb = ComboMapped(self, other, hvl::GetOn(record, HVL_VAR("__verb")));
    // 7.
    const hvl::Value now = HVL_CALL_SCRIPT(__input_get_time);
    if (hvl::Truthy(hvl::Get(self, HVL_VAR("__charge_measure")))) {
        hvl::Set(self, HVL_VAR("__charge_end_time"), now);
    } else if (hvl::Gt(hvl::Get(self, HVL_VAR("__phase")), 0) &&
               hvl::Gt(hvl::Sub(now, hvl::Get(self, HVL_VAR("__start_time"))),
                       hvl::GetOn(combo, HVL_VAR("__phase_timeout")))) {
        ComboTrace(self, other, HVL_STR(" timeout failed (phase="), hvl::Get(self, HVL_VAR("__phase")),
                   HVL_STR(")"));
        HVL_CALL_MEMBER(hvl::Self(self), __reset);
        return hvl::Return(result, false);
    }
    // 8.
    const hvl::Value state = HVL_STRUCT_GET(_verb_state_dict, verb);
    if (!hvl::TruthyOn(state, HVL_VAR("__inactive"))) {
        const hvl::Value phase = hvl::Get(self, HVL_VAR("__phase"));
        const bool press = hvl::TruthyOn(state, HVL_VAR("__press"));
        const bool held = hvl::TruthyOn(state, HVL_VAR("__held"));
        const int32_t kind = hvl::Int(type);
        // The steps a phase passed by going down, or by letting go, takes.
        const auto wentDown = [&](const RValue& what, bool require) {
            ComboTrace(self, other, HVL_STR(" phase "), phase, what, verb, HVL_STR("\")"));
            HVL_CALL_MEMBER(hvl::Self(self), __add_to_allow_hold_dict, verb);
            if (require) HVL_CALL_MEMBER(hvl::Self(self), __add_to_require_hold_array, verb);
            HVL_CALL_MEMBER(hvl::Self(self), __next_phase, phases, true);
        };
        const auto letGo = [&](const RValue& what) {
            ComboTrace(self, other, HVL_STR(" phase "), phase, what, verb, HVL_STR("\")"));
            HVL_CALL_MEMBER(hvl::Self(self), __remove_from_allow_hold_dict, verb);
            HVL_CALL_MEMBER(hvl::Self(self), __remove_from_require_hold_array, verb);
            HVL_CALL_MEMBER(hvl::Self(self), __next_phase, phases, true);
        };
        if (kind == zedir::kPhasePress && press) {
            wentDown(HVL_STR(" passed (press \""), false);
        } else if (kind == zedir::kPhaseRelease && !held) {
            letGo(HVL_STR(" passed (release \""));
        } else if (kind == zedir::kPhasePressOrRelease && press) {
            wentDown(HVL_STR(" passed (PRESS or release \""), false);
        } else if (kind == zedir::kPhasePressOrRelease && hvl::TruthyOn(state, HVL_VAR("__release"))) {
            letGo(HVL_STR(" passed (press or RELEASE \""));
        } else if (kind == zedir::kPhaseHold && held) {
            wentDown(HVL_STR(" passed (hold \""), true);
        } else if (kind == zedir::kPhaseCharge && held) {
            if (hvl::Truthy(hvl::Get(self, HVL_VAR("__charge_trigger")))) {
                hvl::Set(self, HVL_VAR("__charge_trigger"), false);
                hvl::Set(self, HVL_VAR("__charge_measure"), true);
                ComboTrace(self, other, HVL_STR(" phase "), phase, HVL_STR(" charge started (verb \""), verb,
                           HVL_STR("\")"));
                HVL_CALL_MEMBER(hvl::Self(self), __add_to_allow_hold_dict, verb);
                HVL_CALL_MEMBER(hvl::Self(self), __add_to_require_hold_array, verb);
                hvl::Set(self, HVL_VAR("__charge_start_time"), now);
                hvl::Set(self, HVL_VAR("__charge_end_time"), now);
            } else if (hvl::Gt(hvl::Sub(now, hvl::Get(self, HVL_VAR("__charge_start_time"))),
                               hvl::GetOn(record, HVL_VAR("__min_time")))) {
                ComboTrace(self, other, HVL_STR(" phase "), phase, HVL_STR(" passed (charge \""), verb,
                           HVL_STR("\" for over "), hvl::GetOn(record, HVL_VAR("__min_time")),
                           HVL_STR(" frames)"));
                HVL_CALL_MEMBER(hvl::Self(self), __next_phase, phases, false);
            }
        }
    }
    // 9.
    if (hvl::Truthy(HVL_CALL_MEMBER(hvl::Self(self), __check_valid, _verb_state_dict))) {
        if (hvl::Ge(hvl::Get(self, HVL_VAR("__phase")), count)) {
            ComboTrace(self, other, HVL_STR(" success"));
            hvl::Set(self, HVL_VAR("__success"), true);
            return hvl::Return(result, true);
        }
    } else {
        HVL_CALL_MEMBER(hvl::Self(self), __reset);
    }
    // 10.
    return hvl::Return(result, false);
}

// function __input_class_combo_state(_name, _combo) constructor {
//     static __global = __input_global(); static __combo_params = __global.__combo_params;
//     static __reset = ...; (the other methods)
//     __name = _name; __combo = _combo; __phase = 0; __reset();
// }
HVL_CONSTRUCTOR(__input_class_combo_state, _name, _combo)
{
    HVL_STATICS(st);
    HVL_STATIC_INIT(st)
    {
        hvl::Set(st, HVL_VAR("__global"), HVL_CALL_SCRIPT(__input_global));
        hvl::Set(st, HVL_VAR("__combo_params"),
                 hvl::GetOn(hvl::Get(st, HVL_VAR("__global")), HVL_VAR("__combo_params")));
        HVL_SET_METHOD(st, __input_class_combo_state, __reset);
        HVL_SET_METHOD(st, __input_class_combo_state, __evaluate);
        HVL_SET_METHOD(st, __input_class_combo_state, __next_phase);
        HVL_SET_METHOD(st, __input_class_combo_state, __check_valid);
        HVL_SET_METHOD(st, __input_class_combo_state, __add_to_allow_hold_dict);
        HVL_SET_METHOD(st, __input_class_combo_state, __remove_from_allow_hold_dict);
        HVL_SET_METHOD(st, __input_class_combo_state, __add_to_require_hold_array);
        HVL_SET_METHOD(st, __input_class_combo_state, __remove_from_require_hold_array);
        HVL_SET_METHOD(st, __input_class_combo_state, __determine_direction);
        HVL_SET_METHOD(st, __input_class_combo_state, __set_direction);
    }
    hvl::Set(self, HVL_VAR("__name"), _name);
    hvl::Set(self, HVL_VAR("__combo"), _combo);
    hvl::Set(self, HVL_VAR("__phase"), 0);
    HVL_CALL_MEMBER(hvl::Self(self), __reset);
    return result;
}

ZEDIR_UNIT(__input_class_combo_state);

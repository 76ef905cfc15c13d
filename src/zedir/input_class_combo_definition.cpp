// scripts/input/__input_class_combo_definition: one combo, shared by every
// player: its phases in order, the time allowed per phase, whether it turns
// with the player's facing, and the verbs that may be held during it. The
// builders check each verb where it is given (a phase names a basic verb or a
// chord; an ignored verb any verb), so that no evaluation meets an unknown one.
#include "zedir/complex_verb.h"

namespace
{

// __remove_ignored(_verb); array_push(__phase_array, _record); return self;
RValue& ComboAddPhase(CInstance* self, CInstance* other, RValue& result, const RValue& verb, int32_t type,
                      const RValue* minTime)
{
    zedir::RequireVerb(self, other, hvl::Get(self, HVL_VAR("__global")), verb, zedir::VerbKinds::BasicOrChord);
    HVL_CALL_MEMBER(hvl::Self(self), __remove_ignored, verb);
    const hvl::Value record =
        minTime ? hvl::NewStruct(HVL_VAR("__type"), HVL_CALL(int64, type), HVL_VAR("__verb"), verb,
                                 HVL_VAR("__min_time"), *minTime)
                : hvl::NewStruct(HVL_VAR("__type"), HVL_CALL(int64, type), HVL_VAR("__verb"), verb);
    HVL_CALL(array_push, hvl::Get(self, HVL_VAR("__phase_array")), record);
    return hvl::Return(result, hvl::Self(self));
}

} // namespace

// static ignore = function(_verbs) {
//     if (_verbs == all) _verbs = __global.__basic_verb_array;
//     var _i = 0; repeat(array_length(_verbs)) {
//         var _verb = _verbs[_i];
//         if (!variable_struct_exists(__used_dict, _verb)) __ignore_dict[$ _verb] = true;
//         ++_i;
//     }
//     return self;
// }
HVL_METHOD(__input_class_combo_definition, ignore, _verbs)
{
    const hvl::Value g = hvl::Get(self, HVL_VAR("__global"));
    // The script's `_verbs == all`: the text "-3" is all as well.
    const bool all = hvl::KindOf(_verbs) != RV_ARRAY && hvl::Eq(_verbs, hvl::all);
    const hvl::Value verbs = all ? hvl::GetOn(g, HVL_VAR("__basic_verb_array")) : hvl::Value(_verbs);
    const int32_t count = hvl::Length(verbs);
    for (int32_t i = 0; i < count; ++i) {
        const hvl::Value verb = hvl::Index(verbs, i);
        if (!hvl::Truthy(HVL_CALL(variable_struct_exists, hvl::Get(self, HVL_VAR("__used_dict")), verb)))
            HVL_CALL(variable_struct_set, hvl::Get(self, HVL_VAR("__ignore_dict")), verb, true);
    }
    return hvl::Return(result, hvl::Self(self));
}

// static __remove_ignored = function(_verb) { variable_struct_remove(__ignore_dict, _verb); __used_dict[$ _verb] = true; }
HVL_METHOD(__input_class_combo_definition, __remove_ignored, _verb)
{
    HVL_CALL(variable_struct_remove, hvl::Get(self, HVL_VAR("__ignore_dict")), _verb);
    HVL_CALL(variable_struct_set, hvl::Get(self, HVL_VAR("__used_dict")), _verb, true);
    return result;
}

// static press = function(_verb) { __remove_ignored(_verb); array_push(__phase_array, { __type: 0, __verb: _verb }); return self; }
HVL_METHOD(__input_class_combo_definition, press, _verb)
{
    return ComboAddPhase(self, other, result, _verb, zedir::kPhasePress, nullptr);
}

// static release = function(_verb) { ... { __type: 1, __verb: _verb } ... }
HVL_METHOD(__input_class_combo_definition, release, _verb)
{
    return ComboAddPhase(self, other, result, _verb, zedir::kPhaseRelease, nullptr);
}

// static press_or_release = function(_verb) { ... { __type: 2, __verb: _verb } ... }
HVL_METHOD(__input_class_combo_definition, press_or_release, _verb)
{
    return ComboAddPhase(self, other, result, _verb, zedir::kPhasePressOrRelease, nullptr);
}

// static hold = function(_verb) { ... { __type: 3, __verb: _verb } ... }
HVL_METHOD(__input_class_combo_definition, hold, _verb)
{
    return ComboAddPhase(self, other, result, _verb, zedir::kPhaseHold, nullptr);
}

// static charge = function(_verb, _min_time = 60) { ... { __type: 4, __verb: _verb, __min_time: _min_time } ... }
HVL_METHOD(__input_class_combo_definition, charge, _verb, _min_time)
{
    // A minimum time of no numeric kind would raise in the comparison of every frame of a charge.
    const hvl::Value minTime = hvl::IsUndefined(_min_time) ? hvl::Value(zedir::kComboDefaultChargeTime) : hvl::Value(_min_time);
    zedir::RequireNumberKind(self, other, minTime, HVL_STR("Charge minimum time"));
    return ComboAddPhase(self, other, result, _verb, zedir::kPhaseCharge, &minTime);
}

// function __input_class_combo_definition(_name, _phase_timeout, _directional) constructor {
//     static __global = __input_global();
//     static ignore = ...; static __remove_ignored = ...; static press = ...; static release = ...;
//     static press_or_release = ...; static hold = ...; static charge = ...;
//     __name = _name; __phase_timeout = _phase_timeout; __directional = _directional;
//     __ignore_dict = {}; __used_dict = {}; __phase_array = [];
// }
HVL_CONSTRUCTOR(__input_class_combo_definition, _name, _phase_timeout, _directional)
{
    HVL_STATICS(st);
    HVL_STATIC_INIT(st)
    {
        hvl::Set(st, HVL_VAR("__global"), HVL_CALL_SCRIPT(__input_global));
        HVL_SET_METHOD(st, __input_class_combo_definition, ignore);
        HVL_SET_METHOD(st, __input_class_combo_definition, __remove_ignored);
        HVL_SET_METHOD(st, __input_class_combo_definition, press);
        HVL_SET_METHOD(st, __input_class_combo_definition, release);
        HVL_SET_METHOD(st, __input_class_combo_definition, press_or_release);
        HVL_SET_METHOD(st, __input_class_combo_definition, hold);
        HVL_SET_METHOD(st, __input_class_combo_definition, charge);
    }
    hvl::Set(self, HVL_VAR("__name"), _name);
    hvl::Set(self, HVL_VAR("__phase_timeout"), _phase_timeout);
    hvl::Set(self, HVL_VAR("__directional"), _directional);
    hvl::Set(self, HVL_VAR("__ignore_dict"), hvl::NewStruct());
    hvl::Set(self, HVL_VAR("__used_dict"), hvl::NewStruct());
    hvl::Set(self, HVL_VAR("__phase_array"), hvl::NewArray());
    return result;
}

ZEDIR_UNIT(__input_class_combo_definition);

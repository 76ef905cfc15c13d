// What the chord and combo units share: their classes' declarations, the
// checks of the verb names and numbers they are given (made where they are
// given, so that evaluation in the player's tick always finds every verb),
// and the lookup of a player's combo state.
//
// Invariants:
// - A chord or combo names only verbs that exist and that it may name (checked
//   where they are given), so evaluation in a player's tick always finds every
//   verb it names.
#pragma once

#include "zedir/library.h"

HVL_DECLARE_SCRIPT(__input_class_chord_definition);
HVL_DECLARE_SCRIPT(__input_class_chord_state);
HVL_DECLARE_SCRIPT(__input_class_combo_definition);
HVL_DECLARE_SCRIPT(__input_class_combo_state);
HVL_DECLARE_SCRIPT(__input_ensure_unique_verb_name);

namespace zedir
{

// A combo's default phase time-out (frames) and a charge phase's default minimum time.
inline constexpr double kComboDefaultPhaseTimeout = 20;
inline constexpr double kComboDefaultChargeTime = 60;
// Phase types of a combo definition.
inline constexpr int32_t kPhasePress = 0, kPhaseRelease = 1, kPhasePressOrRelease = 2, kPhaseHold = 3,
                         kPhaseCharge = 4;

// Which verbs a chord or combo may name.
enum class VerbKinds {
    Basic,         // a chord's verbs: basic verbs only (chords are read after the basic verbs)
    BasicOrChord,  // a combo's phases and direction verbs: combos are read after basic verbs and chords
    Any,           // a combo's ignored verbs: any verb the library knows
};

// A verb name that names an existing verb of the accepted kinds, or the
// library error (which ends the call).
inline void RequireVerb(CInstance* self, CInstance* other, const RValue& g, const RValue& verb, VerbKinds kinds)
{
    const bool known = hvl::KindOf(verb) == RV_STRING &&
                       hvl::Truthy(HVL_CALL(variable_struct_exists, hvl::GetOn(g, HVL_VAR("__all_verb_dict")), verb));
    if (!known) HVL_CALL_SCRIPT(__input_error, HVL_STR("Verb \""), verb, HVL_STR("\" not recognised"));
    if (kinds == VerbKinds::Any) return;
    const RValue& must = kinds == VerbKinds::Basic ? HVL_STR(". Verbs passed to this function must be basic verb")
                                                   : HVL_STR(". Verbs passed to this function must be basic or chord verbs");
    if (hvl::Truthy(HVL_CALL(variable_struct_exists, hvl::GetOn(g, HVL_VAR("__combo_verb_dict")), verb)))
        HVL_CALL_SCRIPT(__input_error, HVL_STR("\""), verb, HVL_STR("\" is a combo verb"), must);
    if (kinds == VerbKinds::Basic &&
        hvl::Truthy(HVL_CALL(variable_struct_exists, hvl::GetOn(g, HVL_VAR("__chord_verb_dict")), verb)))
        HVL_CALL_SCRIPT(__input_error, HVL_STR("\""), verb, HVL_STR("\" is a chord verb"), must);
}

// var _player = _global.__players[_player_index]; var _state = _player.__combo_state_dict[$ _name];
// if (!is_struct(_state)) __input_error("Combo with name \"", _name, "\" doesn't exist");
// (the player index already defaulted and checked)
inline hvl::Value ComboStateOf(CInstance* self, CInstance* other, const RValue& g, const RValue& name,
                               const RValue& player)
{
    if (!CheckPlayerIndex(self, other, player)) return hvl::Undefined();
    hvl::Value state =
        HVL_STRUCT_GET(hvl::GetOn(PlayerAt(g, hvl::Int(player)), HVL_VAR("__combo_state_dict")), name);
    if (hvl::Truthy(HVL_CALL(is_struct, state))) return state;
    HVL_CALL_SCRIPT(__input_error, HVL_STR("Combo with name \""), name, HVL_STR("\" doesn't exist"));
    return hvl::Undefined();
}

// A checked chord or combo entered in the verb tables and given to every player:
//     _global.__all_verb_dict[$ _name] = true; array_push(_global.__all_verb_array, _name);
//     _global.<kind>_verb_dict[$ _name] = _definition; array_push(_global.<kind>_verb_array, _name);
//     (each player) .__add_<kind>_state(_name, _definition); .__add_complex_verb(_name, 1);
inline void RegisterComplexVerb(CInstance* self, CInstance* other, const RValue& g, const RValue& name,
                                const RValue& definition, const VariableSlot& dict, const VariableSlot& array,
                                const VariableSlot& addState)
{
    HVL_CALL(variable_struct_set, hvl::GetOn(g, HVL_VAR("__all_verb_dict")), name, true);
    HVL_CALL(array_push, hvl::GetOn(g, HVL_VAR("__all_verb_array")), name);
    HVL_CALL(variable_struct_set, hvl::GetOn(g, dict), name, definition);
    HVL_CALL(array_push, hvl::GetOn(g, array), name);
    for (int32_t p = 0; p < INPUT_MAX_PLAYERS; ++p) {
        const hvl::Value player = PlayerAt(g, p);
        hvl::CallMember(self, other, player, addState, name, definition);
        HVL_CALL_MEMBER(player, __add_complex_verb, name, HVL_CALL(int64, 1));
    }
}

} // namespace zedir

// The body of the combo getters: (name, player index = 0) -> a member of the player's combo state.
#define ZEDIR_COMBO_GETTER(name, member)                                                                     \
    HVL_SCRIPT_ARGS(name, _name, _player_index)                                                              \
    {                                                                                                        \
        ZEDIR_STATIC_GLOBAL(g);                                                                              \
        if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));                \
        const hvl::Value state = zedir::ComboStateOf(self, other, g, _name, _player_index);                  \
        if (hvl::IsUndefined(state)) return result;                                                          \
        return hvl::Return(result, hvl::GetOn(state, HVL_VAR(member)));                                      \
    }                                                                                                        \
    HVL_GLOBAL_SCRIPT(name)                                                                                  \
    {                                                                                                        \
        ZEDIR_BIND(name);                                                                                    \
        return result;                                                                                       \
    }

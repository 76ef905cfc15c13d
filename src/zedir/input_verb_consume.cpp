// scripts/input/input_verb_consume: a verb reads idle until its next press.
#include "zedir/library.h"

namespace
{

// An element of an array goes the way of a whole argument: -3 there is every
// verb of the player too.
void Consume(CInstance* self, CInstance* other, const RValue& player, const RValue& verb, int32_t depth)
{
    if (hvl::KindOf(verb) != RV_ARRAY && hvl::Eq(verb, hvl::all)) {
        const hvl::Value names =
            HVL_CALL(variable_struct_get_names, hvl::GetOn(player, HVL_VAR("__verb_state_dict")));
        Consume(self, other, player, names, depth + 1);
        return;
    }
    if (hvl::KindOf(verb) == RV_ARRAY) {
        if (depth >= zedir::kMaxVerbArrayDepth) {
            HVL_CALL_SCRIPT(__input_error, HVL_STR("Verb arrays nested too deeply (more than "),
                            zedir::kMaxVerbArrayDepth, HVL_STR(" levels)"));
            return;
        }
        for (int32_t i = 0; i < hvl::Length(verb); ++i)
            Consume(self, other, player, hvl::Index(verb, i), depth + 1);
        return;
    }
    const hvl::Value state =
        HVL_STRUCT_GET(hvl::GetOn(player, HVL_VAR("__verb_state_dict")), verb);
    if (!hvl::Truthy(HVL_CALL(is_struct, state))) {
        // Reports suppressed: this verb is passed over, as its own call would return.
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Verb not recognised ("), verb, HVL_STR(")"));
        return;
    }
    hvl::SetOn(state, HVL_VAR("__consumed"), true);
    hvl::SetOn(state, HVL_VAR("__previous_held"), true);
    hvl::SetOn(state, HVL_VAR("__inactive"), true);
    hvl::SetOn(state, HVL_VAR("__toggle_state"), false);
}

} // namespace

// function input_verb_consume(_verb, _player_index = 0) {
//     if (_player_index == all) { var _i = 0; repeat(INPUT_MAX_PLAYERS) { input_verb_consume(_verb, _i);
//     ++_i; } return; }
//     __INPUT_VERIFY_PLAYER_INDEX
//     if (_verb == all) { (every name of the player's __verb_state_dict) return; }
//     if (is_array(_verb)) { (each element) return; }
//     with (_verb_struct) { __consumed = true; __previous_held = true; __inactive = true; __toggle_state =
//     false; }
// }
HVL_SCRIPT_ARGS(input_verb_consume, _verb, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (hvl::Eq(_player_index, hvl::all)) {
        for (int32_t i = 0; i < static_cast<int32_t>(zedir::INPUT_MAX_PLAYERS); ++i)
            HVL_CALL_SCRIPT(input_verb_consume, _verb, i);
        return result;
    }
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    const hvl::Value player = zedir::PlayerAt(g, hvl::Int(_player_index));
    Consume(self, other, player, _verb, 0);
    return result;
}

ZEDIR_UNIT(input_verb_consume);

// scripts/input/input_is_analogue: a verb's value came from an analogue input.
#include "zedir/verb_value.h"

namespace
{

bool IsAnalogueVerb(CInstance* self, CInstance* other, const RValue& g, const RValue& verb, const RValue& player,
                    int32_t depth)
{
    if (hvl::KindOf(verb) == RV_ARRAY) {
        zedir::CheckVerbArrayDepth(self, other, depth);
        const int32_t n = hvl::Length(verb);
        for (int32_t i = 0; i < n; ++i)
            if (IsAnalogueVerb(self, other, g, hvl::Index(verb, i), player, depth + 1)) return true;
        return false;
    }
    return hvl::TruthyOn(zedir::VerbStateOf(self, other, g, player, verb), HVL_VAR("__analogue"));
}

} // namespace

// function input_is_analogue(_verb, _player_index = 0) {
//     __INPUT_VERIFY_PLAYER_INDEX
//     if (is_array(_verb)) { (for each element) if (input_is_analogue(_verb[_i], _player_index)) return true; return false; }
//     (verb lookup)
//     return _verb_struct.__analogue;
// }
HVL_SCRIPT_ARGS(input_is_analogue, _verb, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    return hvl::Return(result, IsAnalogueVerb(self, other, g, _verb, _player_index, 0));
}

ZEDIR_UNIT(input_is_analogue);

// What input_value, input_max_value and input_is_analogue share: steps 1 to
// 3 of the family (the player index, an array summed or searched, the verb
// lookup), differing in the member read and in what an array answers.
//
// Invariants:
// - The player index is checked before any verb state is read.
// - An array is followed at most kMaxVerbArrayDepth deep (the library error
//   past that); an inactive verb answers false, which adds 0 to a sum.
#pragma once

#include "zedir/library.h"

namespace zedir
{

// The verb's member, false while inactive; an array's members summed as the
// script's `+=` sums them (false adds 0, a toggled verb's true adds 1),
// nested at most kMaxVerbArrayDepth deep.
inline hvl::Value VerbValueSum(CInstance* self, CInstance* other, const RValue& g, const VariableSlot& member,
                               const RValue& verb, const RValue& player, int32_t depth)
{
    if (hvl::KindOf(verb) == RV_ARRAY) {
        CheckVerbArrayDepth(self, other, depth);
        hvl::Value sum(0);
        const int32_t n = hvl::Length(verb);
        for (int32_t i = 0; i < n; ++i) {
            sum = hvl::Add(sum, VerbValueSum(self, other, g, member, hvl::Index(verb, i), player, depth + 1));
        }
        return sum;
    }
    const hvl::Value state = VerbStateOf(self, other, g, player, verb);
    if (hvl::TruthyOn(state, HVL_VAR("__inactive"))) return hvl::Bool(false);
    return hvl::GetOn(state, member);
}

// input_value(_verb, _player_index = 0) and input_max_value: steps 1 to 3.
#define ZEDIR_VERB_VALUE(name, member)                                                                       \
    HVL_SCRIPT_ARGS(name, _verb, _player_index)                                                              \
    {                                                                                                        \
        ZEDIR_STATIC_GLOBAL(g);                                                                              \
        if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));                \
        zedir::CheckPlayerIndex(self, other, _player_index);                                                 \
        return hvl::Return(result,                                                                           \
                           zedir::VerbValueSum(self, other, g, HVL_VAR(member), _verb, _player_index, 0));   \
    }                                                                                                        \
    HVL_GLOBAL_SCRIPT(name)                                                                                  \
    {                                                                                                        \
        ZEDIR_BIND(name);                                                                                    \
        return result;                                                                                       \
    }

} // namespace zedir

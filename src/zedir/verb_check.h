// The steps the ten verb checks share: a verb name, an array of verbs
// (nested at most kMaxVerbArrayDepth deep: an array that holds itself must
// not overflow the stack) or -3 for every basic verb, one player, a buffer.
//
// Invariants:
// - A verb array is followed at most kMaxVerbArrayDepth levels deep: an array
//   that holds itself raises the library error instead of overflowing the
//   stack.
// - A check reads the player's verb state only after the player index has been
//   checked.
#pragma once

#include "zedir/library.h"

namespace zedir
{

// What distinguishes one check from another.
struct VerbCheck {
    const VariableSlot& flag; // the member read without a buffer
    const VariableSlot& time; // the member read with a buffer above 0
    bool blanked;             // __cleared blanks it
    bool acceptsAll;          // -3 stands for every basic verb
};

// A check's answer: held (or pressed...), not, or an error reported (the
// runtime suppresses reports): the call then answers undefined, and an
// element of a verb array that gave one counts as false.
enum class VerbAnswer { No, Yes, Error };

inline VerbAnswer CheckVerb(CInstance* self, CInstance* other, const RValue& g, const VerbCheck& check,
                            const RValue& verb, const RValue& player, const RValue& buffer, int32_t depth)
{
    // 4. every basic verb
    if (check.acceptsAll && IsAll(verb))
        return CheckVerb(self, other, g, check, hvl::GetOn(g, HVL_VAR("__basic_verb_array")), player, buffer,
                         depth);
    // 5. an array of verbs
    if (hvl::KindOf(verb) == RV_ARRAY) {
        if (depth >= kMaxVerbArrayDepth) {
            HVL_CALL_SCRIPT(__input_error, HVL_STR("Verb arrays nested too deeply (more than "),
                            kMaxVerbArrayDepth, HVL_STR(" levels)"));
            return VerbAnswer::Error;
        }
        const int32_t n = hvl::Length(verb);
        for (int32_t i = 0; i < n; ++i)
            if (CheckVerb(self, other, g, check, hvl::Index(verb, i), player, buffer, depth + 1) == VerbAnswer::Yes)
                return VerbAnswer::Yes;
        return VerbAnswer::No;
    }
    // 6. the verb state
    const hvl::Value state =
        HVL_STRUCT_GET(hvl::GetOn(PlayerAt(g, hvl::Int(player)), HVL_VAR("__verb_state_dict")), verb);
    if (!hvl::Truthy(HVL_CALL(is_struct, state))) {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Verb not recognised ("), verb, HVL_STR(")"));
        return VerbAnswer::Error;
    }
    const auto answer = [](bool b) { return b ? VerbAnswer::Yes : VerbAnswer::No; };
    // 7.
    if (hvl::TruthyOn(state, HVL_VAR("__inactive"))) return VerbAnswer::No;
    // 8. buffered
    if (hvl::Gt(buffer, 0)) {
        const hvl::Value time = hvl::GetOn(state, check.time);
        return answer(hvl::Ge(time, 0) && hvl::Le(hvl::Sub(HVL_CALL_SCRIPT(__input_get_time), time), buffer));
    }
    // 9.
    if (check.blanked && hvl::TruthyOn(g, HVL_VAR("__cleared"))) return VerbAnswer::No;
    return answer(hvl::TruthyOn(state, check.flag));
}

// input_check*(_verb, _player_index = 0, _buffer = 0): steps 1 to 3, then the check.
#define ZEDIR_VERB_CHECK(name, flagMember, timeMember, blanked, acceptsAll)                                  \
    HVL_SCRIPT_ARGS(name, _verb, _player_index, _buffer)                                                     \
    {                                                                                                        \
        ZEDIR_STATIC_GLOBAL(g);                                                                              \
        if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));                \
        if (hvl::IsUndefined(_buffer)) hvl::Assign(_buffer, hvl::ScalarValue(0));                            \
        if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;                             \
        static const zedir::VerbCheck check{HVL_VAR(flagMember), HVL_VAR(timeMember), blanked, acceptsAll};  \
        const zedir::VerbAnswer answer = zedir::CheckVerb(self, other, g, check, _verb, _player_index, _buffer, 0); \
        if (answer == zedir::VerbAnswer::Error) return result;                                               \
        return hvl::Return(result, answer == zedir::VerbAnswer::Yes);                                        \
    }                                                                                                        \
    HVL_GLOBAL_SCRIPT(name)                                                                                  \
    {                                                                                                        \
        ZEDIR_BIND(name);                                                                                    \
        return result;                                                                                       \
    }

} // namespace zedir

// scripts/input/input_verb_set: a value pushed into a verb for the player's
// next source reading.
#include <algorithm>

#include "zedir/library.h"

// function input_verb_set(_verb, _value, _player_index = 0, _analogue = true) {
//     __INPUT_VERIFY_PLAYER_INDEX
//     _global.__players[_player_index].__verb_set(_verb, clamp(_value, 0, 1), _analogue);
// }
// The runtime's clamp reads the value (numeric text as its number); a clamped
// NaN is refused: it would reach the verb's reading, whose comparison takes it
// as above 0 (a held verb of value NaN). The infinities clamp to 0 and 1.
HVL_SCRIPT_ARGS(input_verb_set, _verb, _value, _player_index, _analogue)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (hvl::IsUndefined(_analogue)) hvl::Assign(_analogue, hvl::Bool(true));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    const hvl::Value clamped = hvl::KindOf(_value) == RV_STRING ? HVL_CALL(clamp, _value, 0, 1) : _value;
    if (!zedir::IsClampableOrReport(self, other, clamped, HVL_STR("Verb value"))) return result;
    HVL_CALL_MEMBER(zedir::PlayerAt(g, hvl::Int(_player_index)), __verb_set, _verb,
                    std::clamp(hvl::Num(clamped), 0.0, 1.0), _analogue);
    return result;
}

ZEDIR_UNIT(input_verb_set);

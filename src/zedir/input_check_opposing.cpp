// scripts/input/input_check_opposing: two opposing verbs as -1, 0 or 1.
#include "zedir/library.h"

// Of two held verbs, whether the negative one was pressed later (the positive
// one wins ties): -1 when it was, else 1.
double Zedir_LaterOfOpposing(CInstance* self, CInstance* other, const RValue& g, const RValue& negative,
                             const RValue& positive, const RValue& player)
{
    const hvl::Value index = hvl::IsUndefined(player) ? hvl::Value(0) : hvl::Value(player);
    const hvl::Value n = zedir::VerbStateOf(self, other, g, index, negative);
    const hvl::Value p = zedir::VerbStateOf(self, other, g, index, positive);
    return hvl::Gt(hvl::GetOn(n, HVL_VAR("__press_time")), hvl::GetOn(p, HVL_VAR("__press_time"))) ? -1 : 1;
}

// function input_check_opposing(_verb_negative, _verb_positive, _player_index = 0, _most_recent = false) {
//     var _held_n = input_check(_verb_negative, _player_index), _held_p = input_check(_verb_positive, _player_index);
//     if (!_held_n && !_held_p) return 0; if (_held_p && !_held_n) return 1; if (_held_n && !_held_p) return -1;
//     if (!_most_recent) return 0;
//     return (_verb_n.__press_time > _verb_p.__press_time)? -1 : 1;
// }
HVL_SCRIPT(input_check_opposing, _verb_negative, _verb_positive, _player_index, _most_recent)
{
    ZEDIR_STATIC_GLOBAL(g);
    const bool n = hvl::Truthy(HVL_CALL_SCRIPT(input_check, _verb_negative, _player_index));
    const bool p = hvl::Truthy(HVL_CALL_SCRIPT(input_check, _verb_positive, _player_index));
    if (!n && !p) return hvl::Return(result, 0);
    if (p && !n) return hvl::Return(result, 1);
    if (n && !p) return hvl::Return(result, -1);
    if (!hvl::Truthy(_most_recent)) return hvl::Return(result, 0);
    return hvl::Return(result, Zedir_LaterOfOpposing(self, other, g, _verb_negative, _verb_positive, _player_index));
}

ZEDIR_UNIT(input_check_opposing);

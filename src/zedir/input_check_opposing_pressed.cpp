// scripts/input/input_check_opposing_pressed: a press of one of two opposing
// verbs as -1 or 1, counted only while the other is not held (or, with the
// most-recent flag, the two presses of the frame set against each other).
#include "zedir/library.h"

// function input_check_opposing_pressed(_verb_negative, _verb_positive, _player_index = 0, _most_recent = false) {
//     var _pressed_n = input_check_pressed(_verb_negative, _player_index), _pressed_p = input_check_pressed(_verb_positive, _player_index);
//     if (_most_recent) return _pressed_p - _pressed_n;
//     if (!_pressed_n && !_pressed_p) return 0;
//     var _held_n = input_check(_verb_negative, _player_index), _held_p = input_check(_verb_positive, _player_index);
//     if (_pressed_p && !_held_n) return 1; if (_pressed_n && !_held_p) return -1; return 0;
// }
HVL_SCRIPT(input_check_opposing_pressed, _verb_negative, _verb_positive, _player_index, _most_recent)
{
    const bool pn = hvl::Truthy(HVL_CALL_SCRIPT(input_check_pressed, _verb_negative, _player_index));
    const bool pp = hvl::Truthy(HVL_CALL_SCRIPT(input_check_pressed, _verb_positive, _player_index));
    if (hvl::Truthy(_most_recent)) return hvl::Return(result, (pp ? 1 : 0) - (pn ? 1 : 0));
    if (!pn && !pp) return hvl::Return(result, 0);
    const bool hn = hvl::Truthy(HVL_CALL_SCRIPT(input_check, _verb_negative, _player_index));
    const bool hp = hvl::Truthy(HVL_CALL_SCRIPT(input_check, _verb_positive, _player_index));
    if (pp && !hn) return hvl::Return(result, 1);
    if (pn && !hp) return hvl::Return(result, -1);
    return hvl::Return(result, 0);
}

ZEDIR_UNIT(input_check_opposing_pressed);

// scripts/input/input_check_opposing_repeat: the repeat of one of two opposing
// verbs as -1 or 1, held back while the other was held (or, both held,
// pressed) within the last delay + predelay frames.
#include "zedir/library.h"

// function input_check_opposing_repeat(_verb_negative, _verb_positive, _player_index = 0, _most_recent = false,
//                                      _delay = INPUT_REPEAT_DEFAULT_DELAY, _predelay = INPUT_REPEAT_DEFAULT_PREDELAY) {
//     var _held_n = input_check(_verb_negative, _player_index), _held_p = input_check(_verb_positive, _player_index);
//     if ((!_held_n && !_held_p) || (_held_n && _held_p && !_most_recent)) return 0;
//     var _repeat_n = input_check_repeat(_verb_negative, _player_index, _delay, _predelay);
//     var _repeat_p = input_check_repeat(_verb_positive, _player_index, _delay, _predelay);
//     if (!_repeat_n && !_repeat_p) return 0;
//     var _window = _delay + _predelay;
//     if (_held_n && !_held_p) return (_repeat_n && !input_check(_verb_positive, _player_index, _window))? -1 : 0;
//     if (_held_p && !_held_n) return (_repeat_p && !input_check(_verb_negative, _player_index, _window))? 1 : 0;
//     if (_verb_n.__press_time > _verb_p.__press_time) return (_repeat_n && !input_check_pressed(_verb_positive, _player_index, _window))? -1 : 0;
//     return (_repeat_p && !input_check_pressed(_verb_negative, _player_index, _window))? 1 : 0;
// }
HVL_SCRIPT_ARGS(input_check_opposing_repeat, _verb_negative, _verb_positive, _player_index, _most_recent, _delay,
                _predelay)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_delay)) hvl::Assign(_delay, hvl::ScalarValue(zedir::INPUT_REPEAT_DEFAULT_DELAY));
    if (hvl::IsUndefined(_predelay)) hvl::Assign(_predelay, hvl::ScalarValue(zedir::INPUT_REPEAT_DEFAULT_PREDELAY));
    Zedir_RepeatDelaysCheck(self, other, _delay);
    const bool hn = hvl::Truthy(HVL_CALL_SCRIPT(input_check, _verb_negative, _player_index));
    const bool hp = hvl::Truthy(HVL_CALL_SCRIPT(input_check, _verb_positive, _player_index));
    if ((!hn && !hp) || (hn && hp && !hvl::Truthy(_most_recent))) return hvl::Return(result, 0);
    const bool rn = hvl::Truthy(HVL_CALL_SCRIPT(input_check_repeat, _verb_negative, _player_index, _delay, _predelay));
    const bool rp = hvl::Truthy(HVL_CALL_SCRIPT(input_check_repeat, _verb_positive, _player_index, _delay, _predelay));
    if (!rn && !rp) return hvl::Return(result, 0);
    const hvl::Value window = hvl::Add(_delay, _predelay);
    if (hn && !hp)
        return hvl::Return(
            result, rn && !hvl::Truthy(HVL_CALL_SCRIPT(input_check, _verb_positive, _player_index, window)) ? -1 : 0);
    if (hp && !hn)
        return hvl::Return(
            result, rp && !hvl::Truthy(HVL_CALL_SCRIPT(input_check, _verb_negative, _player_index, window)) ? 1 : 0);
    if (Zedir_LaterOfOpposing(self, other, g, _verb_negative, _verb_positive, _player_index) < 0)
        return hvl::Return(
            result,
            rn && !hvl::Truthy(HVL_CALL_SCRIPT(input_check_pressed, _verb_positive, _player_index, window)) ? -1 : 0);
    return hvl::Return(
        result, rp && !hvl::Truthy(HVL_CALL_SCRIPT(input_check_pressed, _verb_negative, _player_index, window)) ? 1 : 0);
}

ZEDIR_UNIT(input_check_opposing_repeat);

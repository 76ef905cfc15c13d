// scripts/input/input_check_repeat: an auto-repeat while a verb is held: on
// press + predelay, then every delay frames.
#include "zedir/library.h"

// The repeat delay, checked where it is given: a number above 0 (a delay of
// 0 would divide by zero, NaN or one that is no number would never compare).
// The predelay is taken as it comes, as the schedule's arithmetic takes it.
void Zedir_RepeatDelaysCheck(CInstance* self, CInstance* other, const RValue& delay)
{
    if (!(zedir::RequireNumberKind(self, other, delay, HVL_STR("Repeat delay")) > 0))
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Repeat delay must be above 0 (got "), delay, HVL_STR(")"));
}

// function input_check_repeat(_verb, _player_index = 0, _delay = INPUT_REPEAT_DEFAULT_DELAY,
//                             _predelay = INPUT_REPEAT_DEFAULT_PREDELAY) {
//     __INPUT_VERIFY_PLAYER_INDEX
//     (verb lookup)
//     if (_global.__cleared || _verb_struct.__inactive || !_verb_struct.__held) return false;
//     var _elapsed = (__input_get_time() - _verb_struct.__press_time) - _predelay;
//     if (_elapsed < 0) return false;
//     var _before = (__input_get_previous_time() - _verb_struct.__press_time) - _predelay;
//     return (floor(_elapsed / _delay) > floor(_before / _delay));
// }
HVL_SCRIPT_ARGS(input_check_repeat, _verb, _player_index, _delay, _predelay)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (hvl::IsUndefined(_delay)) hvl::Assign(_delay, hvl::ScalarValue(zedir::INPUT_REPEAT_DEFAULT_DELAY));
    if (hvl::IsUndefined(_predelay)) hvl::Assign(_predelay, hvl::ScalarValue(zedir::INPUT_REPEAT_DEFAULT_PREDELAY));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    Zedir_RepeatDelaysCheck(self, other, _delay);
    const hvl::Value state = zedir::VerbStateOf(self, other, g, _player_index, _verb);
    if (hvl::TruthyOn(g, HVL_VAR("__cleared"))) return hvl::Return(result, false);
    if (hvl::TruthyOn(state, HVL_VAR("__inactive"))) return hvl::Return(result, false);
    if (!hvl::TruthyOn(state, HVL_VAR("__held"))) return hvl::Return(result, false);
    const hvl::Value pressed = hvl::GetOn(state, HVL_VAR("__press_time"));
    const hvl::Value elapsed = hvl::Sub(hvl::Sub(HVL_CALL_SCRIPT(__input_get_time), pressed), _predelay);
    if (hvl::Lt(elapsed, 0)) return hvl::Return(result, false);
    const hvl::Value before = hvl::Sub(hvl::Sub(HVL_CALL_SCRIPT(__input_get_previous_time), pressed), _predelay);
    return hvl::Return(result, hvl::Gt(HVL_CALL(floor, hvl::Div(elapsed, _delay)),
                                       HVL_CALL(floor, hvl::Div(before, _delay))));
}

ZEDIR_UNIT(input_check_repeat);

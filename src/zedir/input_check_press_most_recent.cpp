// scripts/input/input_check_press_most_recent: of a list of verbs (every basic
// verb by default), the held one pressed last.
#include "zedir/library.h"

// function input_check_press_most_recent(_verb_array = all, _player_index = 0) {
//     __INPUT_VERIFY_PLAYER_INDEX
//     if (!is_array(_verb_array)) _verb_array = _global.__basic_verb_array;
//     var _max_time = -1, _max_verb = undefined;
//     (for each _verb of the list) { var _time = _verb_state_dict[$ _verb].__press_time;
//         if ((_time > _max_time) && input_check(_verb, _player_index)) { _max_time = _time; _max_verb = _verb; } }
//     return _max_verb;
// }
// Chord and combo verbs count like basic ones; an element that names no verb
// of the player raises "Verb not recognised (" instead of reading no state.
HVL_SCRIPT_ARGS(input_check_press_most_recent, _verb_array, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    const bool given = hvl::KindOf(_verb_array) == RV_ARRAY;
    const hvl::Value list = given ? hvl::Value(_verb_array) : hvl::GetOn(g, HVL_VAR("__basic_verb_array"));
    hvl::Value best(-1);
    const int32_t n = hvl::Length(list);
    for (int32_t i = 0; i < n; ++i) {
        const hvl::Value verb = hvl::Index(list, i);
        const hvl::Value time =
            hvl::GetOn(zedir::VerbStateOf(self, other, g, _player_index, verb), HVL_VAR("__press_time"));
        if (hvl::Gt(time, best) && hvl::Truthy(HVL_CALL_SCRIPT(input_check, verb, _player_index))) {
            best = time;
            hvl::Assign(result, verb);
        }
    }
    return result;
}

ZEDIR_UNIT(input_check_press_most_recent);

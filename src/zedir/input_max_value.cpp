// scripts/input/input_max_value: a verb's greatest value since its press.
#include "zedir/verb_value.h"

// function input_max_value(_verb, _player_index = 0) {
//     __INPUT_VERIFY_PLAYER_INDEX
//     if (is_array(_verb)) { var _sum = 0; (for each element) _sum += input_max_value(_verb[_i], _player_index); return _sum; }
//     (verb lookup)
//     if (_verb_struct.__inactive) return false;
//     return _verb_struct.__max_value;
// }
ZEDIR_VERB_VALUE(input_max_value, "__max_value")

// scripts/input/input_value: a verb's value after thresholds.
#include "zedir/verb_value.h"

// function input_value(_verb, _player_index = 0) {
//     __INPUT_VERIFY_PLAYER_INDEX
//     if (is_array(_verb)) { var _sum = 0; (for each element) _sum += input_value(_verb[_i], _player_index); return _sum; }
//     (verb lookup)
//     if (_verb_struct.__inactive) return false;
//     return _verb_struct.__value;
// }
ZEDIR_VERB_VALUE(input_value, "__value")

// scripts/input/input_check_double: the verb is held since a double press.
#include "zedir/verb_check.h"

// function input_check_double(_verb, _player_index = 0, _buffer = 0) {
//     (player index check; -3 and arrays; verb lookup)
//     if (_verb_struct.__inactive) return false;
//     if (_buffer > 0) return (_verb_struct.__double_held_time >= 0) && (__input_get_time() -
//     _verb_struct.__double_held_time <= _buffer); return _verb_struct.__double_held;
// }
ZEDIR_VERB_CHECK(input_check_double, "__double_held", "__double_held_time", false, false)

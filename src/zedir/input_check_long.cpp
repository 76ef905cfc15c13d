// scripts/input/input_check_long: the verb has been held longer than the long delay.
#include "zedir/verb_check.h"

// function input_check_long(_verb, _player_index = 0, _buffer = 0) {
//     (player index check; -3 and arrays; verb lookup)
//     if (_verb_struct.__inactive) return false;
//     if (_buffer > 0) return (_verb_struct.__long_held_time >= 0) && (__input_get_time() -
//     _verb_struct.__long_held_time <= _buffer); return _verb_struct.__long_held;
// }
ZEDIR_VERB_CHECK(input_check_long, "__long_held", "__long_held_time", false, false)

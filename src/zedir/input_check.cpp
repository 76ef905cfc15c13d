// scripts/input/input_check: the verb is held.
#include "zedir/verb_check.h"

// function input_check(_verb, _player_index = 0, _buffer = 0) {
//     (player index check; -3 and arrays; verb lookup)
//     if (_verb_struct.__inactive) return false;
//     if (_buffer > 0) return (_verb_struct.__held_time >= 0) && (__input_get_time() -
//     _verb_struct.__held_time <= _buffer); return _verb_struct.__held;
// }
ZEDIR_VERB_CHECK(input_check, "__held", "__held_time", false, true)

// scripts/input/input_check_long_released: a long hold ended this frame.
#include "zedir/verb_check.h"

// function input_check_long_released(_verb, _player_index = 0, _buffer = 0) {
//     (player index check; -3 and arrays; verb lookup)
//     if (_verb_struct.__inactive) return false;
//     if (_buffer > 0) return (_verb_struct.__long_release_time >= 0) && (__input_get_time() -
//     _verb_struct.__long_release_time <= _buffer); return _verb_struct.__long_release;
// }
ZEDIR_VERB_CHECK(input_check_long_released, "__long_release", "__long_release_time", false, false)

// scripts/input/input_check_double_released: a double-press hold ended this frame.
#include "zedir/verb_check.h"

// function input_check_double_released(_verb, _player_index = 0, _buffer = 0) {
//     (player index check; -3 and arrays; verb lookup)
//     if (_verb_struct.__inactive) return false;
//     if (_buffer > 0) return (_verb_struct.__double_release_time >= 0) && (__input_get_time() -
//     _verb_struct.__double_release_time <= _buffer); return !_global.__cleared &&
//     _verb_struct.__double_release;
// }
ZEDIR_VERB_CHECK(input_check_double_released, "__double_release", "__double_release_time", true, false)

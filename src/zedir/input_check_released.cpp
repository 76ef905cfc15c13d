// scripts/input/input_check_released: the verb was released this frame.
#include "zedir/verb_check.h"

// function input_check_released(_verb, _player_index = 0, _buffer = 0) {
//     (player index check; -3 and arrays; verb lookup)
//     if (_verb_struct.__inactive) return false;
//     if (_buffer > 0) return (_verb_struct.__release_time >= 0) && (__input_get_time() -
//     _verb_struct.__release_time <= _buffer); return !_global.__cleared && _verb_struct.__release;
// }
ZEDIR_VERB_CHECK(input_check_released, "__release", "__release_time", true, true)

// scripts/input/input_system_reset: every player back to its defaults (the
// accessibility options and ignored keys stay as they are).
#include "zedir/library.h"

// function input_system_reset() { var _i = 0; repeat(INPUT_MAX_PLAYERS) { input_player_reset(_i); ++_i; } }
HVL_SCRIPT(input_system_reset)
{
    for (int32_t i = 0; i < static_cast<int32_t>(zedir::INPUT_MAX_PLAYERS); ++i)
        HVL_CALL_SCRIPT(input_player_reset, i);
    return result;
}

ZEDIR_UNIT(input_system_reset);

// scripts/input/input_vibrate_get_pause: a player's __vibration_paused.
#include "zedir/library.h"

// function input_vibrate_get_pause(_player_index = 0) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     return _global.__players[_player_index].__vibration_paused;
// }
HVL_SCRIPT_ARGS(input_vibrate_get_pause, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    // Must come before the check, so that a call without an argument is tested and read as player
    // 0.
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    // On a refused index the player array is not read, and result goes back as it came in.
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    return hvl::Return(result, hvl::GetOn(zedir::PlayerAt(g, hvl::Int(_player_index)), HVL_VAR("__vibration_paused")));
}

ZEDIR_UNIT(input_vibrate_get_pause);

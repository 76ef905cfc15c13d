// scripts/input/input_vibrate_stop: removes all of a player's vibration events.
#include "zedir/library.h"

// function input_vibrate_stop(_player_index = 0) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     array_resize(_global.__players[_player_index].__vibration_event_array, 0);
// }
HVL_SCRIPT_ARGS(input_vibrate_stop, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    HVL_CALL(array_resize, hvl::GetOn(zedir::PlayerAt(g, hvl::Int(_player_index)), HVL_VAR("__vibration_event_array")), 0);
    return result;
}

ZEDIR_UNIT(input_vibrate_stop);

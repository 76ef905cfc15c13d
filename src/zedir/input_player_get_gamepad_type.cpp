// scripts/input/input_player_get_gamepad_type: the simple type of the gamepad a player reads, "unknown" for none.
#include "zedir/library.h"

// function input_player_get_gamepad_type(_player_index = 0, _binding = undefined) {
//     (as input_player_get_gamepad, answering input_gamepad_get_type of the slot found)
// }
HVL_SCRIPT_ARGS(input_player_get_gamepad_type, _player_index, _binding)
{
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    const hvl::Value slot = HVL_CALL_SCRIPT(input_player_get_gamepad, _player_index, _binding);
    return hvl::Return(result, HVL_CALL_SCRIPT(input_gamepad_get_type, slot));
}

ZEDIR_UNIT(input_player_get_gamepad_type);

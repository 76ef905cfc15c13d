// scripts/input/input_player_gamepad_type_override_get: the gamepad type a player's prompts use in place of its pad's.
#include "zedir/library.h"

// function input_player_gamepad_type_override_get(_player_index = 0) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     return _global.__players[_player_index].__gamepad_type_override;
// }
HVL_SCRIPT_ARGS(input_player_gamepad_type_override_get, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    return hvl::Return(result, hvl::GetOn(zedir::PlayerAt(g, hvl::Int(_player_index)), HVL_VAR("__gamepad_type_override")));
}

ZEDIR_UNIT(input_player_gamepad_type_override_get);

// scripts/input/input_player_gamepad_type_override_set: sets or (with undefined) removes a player's gamepad type override.
#include "zedir/library.h"

// function input_player_gamepad_type_override_set(_gamepad_type, _player_index = 0) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     if (_gamepad_type != undefined) && (_gamepad_type != "xbox one") && ... (the nine simple types)
//         __input_error("Gamepad type \"", _gamepad_type, "\" not supported");
//     _global.__players[_player_index].__gamepad_type_override = _gamepad_type;
// }
// The library's error always ends the call: an unsupported type stores nothing.
HVL_SCRIPT_ARGS(input_player_gamepad_type_override_set, _gamepad_type, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    if (!hvl::IsUndefined(_gamepad_type) && !zedir::IsSupportedGamepadType(_gamepad_type))
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Gamepad type \""), _gamepad_type, HVL_STR("\" not supported"));
    hvl::SetOn(zedir::PlayerAt(g, hvl::Int(_player_index)), HVL_VAR("__gamepad_type_override"), _gamepad_type);
    return result;
}

ZEDIR_UNIT(input_player_gamepad_type_override_set);

// scripts/input/input_motion_data_get: a player's motion reading (rest values without Steam Input).
#include "zedir/library.h"

// function input_motion_data_get(_player_index = 0) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     return _global.__players[_player_index].__motion_data_get();
// }
HVL_SCRIPT_ARGS(input_motion_data_get, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    return hvl::Return(result, HVL_CALL_MEMBER(zedir::PlayerAt(g, hvl::Int(_player_index)), __motion_data_get));
}

ZEDIR_UNIT(input_motion_data_get);

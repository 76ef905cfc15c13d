// scripts/input/input_binding_scan_in_progress: whether a player's binding scan runs.
#include "zedir/library.h"

// function input_binding_scan_in_progress(_player_index = 0) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     return (_global.__players[_player_index].__rebind_state > 0);
// }
HVL_SCRIPT_ARGS(input_binding_scan_in_progress, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    return hvl::Return(
        result,
        hvl::Gt(hvl::GetOn(zedir::PlayerAt(g, hvl::Int(_player_index)), HVL_VAR("__rebind_state")), 0));
}

ZEDIR_UNIT(input_binding_scan_in_progress);

// scripts/input/input_binding_scan_abort: a running binding scan fails with -30.
#include "zedir/library.h"

// function input_binding_scan_abort(_player_index = 0) {
//     static _global = __input_global();
//     if (_player_index == all) { var _i = 0; repeat(INPUT_MAX_PLAYERS) { input_binding_scan_abort(_i); ++_i; } return; }
//     __INPUT_VERIFY_PLAYER_INDEX
//     with (_global.__players[_player_index]) if (__rebind_state > 0) __binding_scan_failure(INPUT_BINDING_SCAN_EVENT.ABORTED);
// }
HVL_SCRIPT_ARGS(input_binding_scan_abort, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (hvl::Eq(_player_index, hvl::all)) {
        for (int32_t i = 0; i < static_cast<int32_t>(zedir::INPUT_MAX_PLAYERS); ++i)
            HVL_CALL_SCRIPT(input_binding_scan_abort, i);
        return result;
    }
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    const hvl::Value player = zedir::PlayerAt(g, hvl::Int(_player_index));
    if (hvl::Gt(hvl::GetOn(player, HVL_VAR("__rebind_state")), 0))
        HVL_CALL_MEMBER(player, __binding_scan_failure, -30);
    return result;
}

ZEDIR_UNIT(input_binding_scan_abort);

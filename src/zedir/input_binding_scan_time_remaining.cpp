// scripts/input/input_binding_scan_time_remaining: milliseconds left before a running scan times out.
#include "zedir/library.h"

// function input_binding_scan_time_remaining(_player_index = 0) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     with (_global.__players[_player_index]) {
//         if (__rebind_state <= 0) return 0;
//         return clamp(INPUT_BINDING_SCAN_TIMEOUT - (_global.__current_time - __rebind_start_time), 0,
//                      INPUT_BINDING_SCAN_TIMEOUT);
//     }
// }
HVL_SCRIPT_ARGS(input_binding_scan_time_remaining, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    const hvl::Value player = zedir::PlayerAt(g, hvl::Int(_player_index));
    if (hvl::Le(hvl::GetOn(player, HVL_VAR("__rebind_state")), 0)) return hvl::Return(result, 0);
    const hvl::Value elapsed = hvl::Sub(hvl::GetOn(g, HVL_VAR("__current_time")),
                                        hvl::GetOn(player, HVL_VAR("__rebind_start_time")));
    return hvl::Return(result, HVL_CALL(clamp, hvl::Sub(zedir::INPUT_BINDING_SCAN_TIMEOUT, elapsed), 0,
                                        zedir::INPUT_BINDING_SCAN_TIMEOUT));
}

ZEDIR_UNIT(input_binding_scan_time_remaining);

// scripts/input/input_binding_scan_start: a player's binding scan starts
// (or restarts); the player's tick runs it.
#include "zedir/library.h"

// function input_binding_scan_start(_success_callback, _failure_callback = undefined, _player_index = 0) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     if (!is_numeric(_player_index))
//         __input_error("Usage of input_binding_scan_start() has changed. Please refer to documentation for details");
//     if (!is_method(_success_callback) && !(is_numeric(_success_callback) && script_exists(_success_callback)))
//         __input_error("Binding scan success callback set to an illegal value (typeof=", typeof(_success_callback), ")");
//     if (!is_method(_failure_callback) && !(is_numeric(_failure_callback) && script_exists(_failure_callback))
//     && (_failure_callback != undefined))
//         __input_error("Binding scan failure callback set to an illegal value (typeof=", typeof(_failure_callback), ")");
//     with (_global.__players[_player_index]) {
//         __rebind_state = 1; __rebind_start_time = _global.__current_time;
//         __rebind_success_callback = _success_callback; __rebind_failure_callback = _failure_callback;
//     }
//     __input_trace("Binding scan started for player ", _player_index);
// }
HVL_SCRIPT_ARGS(input_binding_scan_start, _success_callback, _failure_callback, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    if (!hvl::Truthy(HVL_CALL(is_numeric, _player_index))) {
        HVL_CALL_SCRIPT(
            __input_error,
            HVL_STR("Usage of input_binding_scan_start() has changed. Please refer to documentation "
                    "for details"));
        return result;
    }
    if (hvl::IsUndefined(_success_callback) || !zedir::IsCallback(self, other, _success_callback)) {
        HVL_CALL_SCRIPT(__input_error,
                        HVL_STR("Binding scan success callback set to an illegal value (typeof="),
                        HVL_CALL(typeof, _success_callback), HVL_STR(")"));
        return result;
    }
    if (!zedir::IsCallback(self, other, _failure_callback)) {
        HVL_CALL_SCRIPT(__input_error,
                        HVL_STR("Binding scan failure callback set to an illegal value (typeof="),
                        HVL_CALL(typeof, _failure_callback), HVL_STR(")"));
        return result;
    }
    const hvl::Value player = zedir::PlayerAt(g, hvl::Int(_player_index));
    hvl::SetOn(player, HVL_VAR("__rebind_state"), 1);
    hvl::SetOn(player, HVL_VAR("__rebind_start_time"), hvl::GetOn(g, HVL_VAR("__current_time")));
    hvl::SetOn(player, HVL_VAR("__rebind_success_callback"), _success_callback);
    hvl::SetOn(player, HVL_VAR("__rebind_failure_callback"), _failure_callback);
    HVL_CALL_SCRIPT(__input_trace, HVL_STR("Binding scan started for player "), _player_index);
    return result;
}

ZEDIR_UNIT(input_binding_scan_start);

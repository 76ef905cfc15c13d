// scripts/input/input_binding_scan_params_clear: a player's binding scans ignore nothing and watch every source.
#include "zedir/library.h"

// function input_binding_scan_params_clear(_player_index = 0) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     with (_global.__players[_player_index]) {
//         __rebind_ignore_struct = undefined; __rebind_allow_struct = undefined; __rebind_source_filter = undefined;
//     }
// }
HVL_SCRIPT_ARGS(input_binding_scan_params_clear, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    const hvl::Value player = zedir::PlayerAt(g, hvl::Int(_player_index));
    hvl::SetOn(player, HVL_VAR("__rebind_ignore_struct"), hvl::Undefined());
    hvl::SetOn(player, HVL_VAR("__rebind_allow_struct"), hvl::Undefined());
    hvl::SetOn(player, HVL_VAR("__rebind_source_filter"), hvl::Undefined());
    return result;
}

ZEDIR_UNIT(input_binding_scan_params_clear);

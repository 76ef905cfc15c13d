// scripts/input/__input_virtual_player_set: the player the virtual buttons feed.
#include "zedir/library.h"

// function __input_virtual_player_set(_player) {
//     if (_player == _global.__touch_player) return;
//     _global.__touch_player = _player;
//     for each virtual button: __clear_state();
// }
HVL_SCRIPT(__input_virtual_player_set, _player)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::Eq(_player, hvl::GetOn(g, HVL_VAR("__touch_player")))) return result;
    hvl::SetOn(g, HVL_VAR("__touch_player"), _player);
    for (int32_t i = 0; i < hvl::Length(hvl::AsInstance(g), HVL_VAR("__virtual_array")); ++i)
        HVL_CALL_MEMBER(hvl::GetElement(hvl::AsInstance(g), HVL_VAR("__virtual_array"), i), __clear_state);
    return result;
}

ZEDIR_UNIT(__input_virtual_player_set);

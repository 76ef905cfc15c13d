// scripts/input/input_player_swap: two players exchange places, each with
// everything it owns.
#include "zedir/library.h"

// function input_player_swap(_player_index_a, _player_index_b) {
//     (the checks of index A, then of index B)
//     var _player_a = _global.__players[_player_index_a]; var _player_b = _global.__players[_player_index_b];
//     _player_a.__index = _player_index_b; _player_b.__index = _player_index_a;
//     _global.__players[@ _player_index_a] = _player_b; _global.__players[@ _player_index_b] = _player_a;
// }
HVL_SCRIPT(input_player_swap, _player_index_a, _player_index_b)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (!zedir::CheckPlayerIndexNamed(self, other, _player_index_a, HVL_STR("Invalid player index A provided ("),
                                 HVL_STR("Player index A too large (")))
        return result;
    if (!zedir::CheckPlayerIndexNamed(self, other, _player_index_b, HVL_STR("Invalid player index B provided ("),
                                 HVL_STR("Player index B too large (")))
        return result;
    const int32_t a = hvl::Int(_player_index_a), b = hvl::Int(_player_index_b);
    const hvl::Value playerA = zedir::PlayerAt(g, a);
    const hvl::Value playerB = zedir::PlayerAt(g, b);
    hvl::SetOn(playerA, HVL_VAR("__index"), b);
    hvl::SetOn(playerB, HVL_VAR("__index"), a);
    hvl::SetElement(hvl::AsInstance(g), HVL_VAR("__players"), a, playerB);
    hvl::SetElement(hvl::AsInstance(g), HVL_VAR("__players"), b, playerA);
    return result;
}

ZEDIR_UNIT(input_player_swap);

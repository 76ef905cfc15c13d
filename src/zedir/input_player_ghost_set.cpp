// scripts/input/input_player_ghost_set: makes a player (or every player, -3)
// a ghost, which takes its sources, or ends its ghost state.
#include "zedir/library.h"

// function input_player_ghost_set(_state, _player_index = 0) {
//     if (_player_index == all) { var _i = 0; repeat(INPUT_MAX_PLAYERS) { input_player_ghost_set(_state, _i); ++_i; }
//     return; }
//     __INPUT_VERIFY_PLAYER_INDEX;
//     with (_global.__players[_player_index]) {
//         if (__ghost != _state) { __ghost = _state; if (_state) input_source_clear(_player_index); }
//     }
// }
HVL_SCRIPT_ARGS(input_player_ghost_set, _state, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (hvl::Eq(_player_index, hvl::all)) {
        for (int32_t i = 0; i < static_cast<int32_t>(zedir::INPUT_MAX_PLAYERS); ++i)
            HVL_CALL_SCRIPT(input_player_ghost_set, _state, i);
        return result;
    }
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    const hvl::Value player = zedir::PlayerAt(g, hvl::Int(_player_index));
    if (hvl::Ne(hvl::GetOn(player, HVL_VAR("__ghost")), _state)) {
        hvl::SetOn(player, HVL_VAR("__ghost"), _state);
        if (hvl::Truthy(_state)) HVL_CALL_SCRIPT(input_source_clear, _player_index);
    }
    return result;
}

ZEDIR_UNIT(input_player_ghost_set);

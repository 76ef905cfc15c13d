// scripts/input/input_player_connected: whether a player holds a connected
// source (a ghost counts unless told not to).
#include "zedir/library.h"

// function input_player_connected(_player_index = 0, _ghosts_count = true) { __INPUT_VERIFY_PLAYER_INDEX;
// with (_global.__players[_player_index]) return (__connected && (_ghosts_count || !__ghost)); }
HVL_SCRIPT_ARGS(input_player_connected, _player_index, _ghosts_count)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (hvl::IsUndefined(_ghosts_count)) hvl::Assign(_ghosts_count, hvl::ScalarValue(true));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    const hvl::Value player = zedir::PlayerAt(g, hvl::Int(_player_index));
    return hvl::Return(result, hvl::TruthyOn(player, HVL_VAR("__connected")) &&
                                   (hvl::Truthy(_ghosts_count) || !hvl::TruthyOn(player, HVL_VAR("__ghost"))));
}

ZEDIR_UNIT(input_player_connected);

// scripts/input/input_player_connected_count: how many players are connected.
#include "zedir/library.h"

// function input_player_connected_count(_ghosts_count = true) {
//     var _count = 0; var _i = 0; repeat(INPUT_MAX_PLAYERS) { with (_global.__players[_i]) if (__connected &&
//     (_ghosts_count || !__ghost)) ++_count; ++_i; } return _count;
// }
HVL_SCRIPT_ARGS(input_player_connected_count, _ghosts_count)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_ghosts_count)) hvl::Assign(_ghosts_count, hvl::ScalarValue(true));
    int32_t count = 0;
    for (int32_t i = 0; i < static_cast<int32_t>(zedir::INPUT_MAX_PLAYERS); ++i) {
        const hvl::Value player = zedir::PlayerAt(g, i);
        if (hvl::TruthyOn(player, HVL_VAR("__connected")) &&
            (hvl::Truthy(_ghosts_count) || !hvl::TruthyOn(player, HVL_VAR("__ghost"))))
            ++count;
    }
    return hvl::Return(result, count);
}

ZEDIR_UNIT(input_player_connected_count);

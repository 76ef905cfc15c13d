// scripts/input/input_source_clear: takes every source from a player (or from all, -3).
#include "zedir/library.h"

// function input_source_clear(_player_index = 0) {
//     if (_player_index == all) { var _i = 0; repeat(INPUT_MAX_PLAYERS) { _global.__players[_i].__sources_clear();
//     ++_i; } return; }
//     __INPUT_VERIFY_PLAYER_INDEX; _global.__players[_player_index].__sources_clear();
// }
HVL_SCRIPT_ARGS(input_source_clear, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (hvl::Eq(_player_index, hvl::all)) {
        for (int32_t i = 0; i < static_cast<int32_t>(zedir::INPUT_MAX_PLAYERS); ++i)
            HVL_CALL_MEMBER(zedir::PlayerAt(g, i), __sources_clear);
        return result;
    }
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    HVL_CALL_MEMBER(zedir::PlayerAt(g, hvl::Int(_player_index)), __sources_clear);
    return result;
}

ZEDIR_UNIT(input_source_clear);

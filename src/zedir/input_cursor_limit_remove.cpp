// scripts/input/input_cursor_limit_remove: frees a player's cursor of its limit.
#include "zedir/library.h"

// function input_cursor_limit_remove(_player_index = 0) {
//     static _global = __input_global();
//     (-3: every player)
//     __INPUT_VERIFY_PLAYER_INDEX
//     with (_global.__players[_player_index].__cursor) { (all eight fields undefined) __limit(); }
// }
HVL_SCRIPT_ARGS(input_cursor_limit_remove, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (hvl::Eq(_player_index, hvl::all)) {
        for (int32_t i = 0; i < static_cast<int32_t>(zedir::INPUT_MAX_PLAYERS); ++i)
            HVL_CALL_SCRIPT(input_cursor_limit_remove, i);
        return result;
    }
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    const hvl::Value cursor = zedir::CursorAt(g, _player_index);
    const hvl::Value none;
    Zedir_CursorLimits(self, other, cursor, none, none, none, none, none, none, none, none);
    return result;
}

ZEDIR_UNIT(input_cursor_limit_remove);

// scripts/input/input_cursor_limit_boundary: holds a player's cursor inside the visible area of its space.
#include "zedir/library.h"

// function input_cursor_limit_boundary(_margin = 0, _player_index = 0) {
//     static _global = __input_global();
//     (-3: every player)
//     __INPUT_VERIFY_PLAYER_INDEX
//     with (_global.__players[_player_index].__cursor) {
//         (the box and circle fields undefined) __limit_boundary_margin = _margin;
//         __limit();
//     }
// }
HVL_SCRIPT_ARGS(input_cursor_limit_boundary, _margin, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (hvl::IsUndefined(_margin)) hvl::Assign(_margin, hvl::ScalarValue(0));
    if (hvl::Eq(_player_index, hvl::all)) {
        for (int32_t i = 0; i < static_cast<int32_t>(zedir::INPUT_MAX_PLAYERS); ++i)
            HVL_CALL_SCRIPT(input_cursor_limit_boundary, _margin, i);
        return result;
    }
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    if (!zedir::IsNumberOrReport(self, other, _margin, HVL_STR("Cursor limit margin"))) return result;
    const hvl::Value cursor = zedir::CursorAt(g, _player_index);
    const hvl::Value none;
    Zedir_CursorLimits(self, other, cursor, none, none, none, none, none, none, none, _margin);
    return result;
}

ZEDIR_UNIT(input_cursor_limit_boundary);

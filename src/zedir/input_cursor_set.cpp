// scripts/input/input_cursor_set: places a player's cursor (or moves it by an offset).
#include "zedir/library.h"

// function input_cursor_set(_x, _y, _player_index = 0, _relative = false) {
//     static _global = __input_global();
//     (-3: every player)
//     __INPUT_VERIFY_PLAYER_INDEX
//     return _global.__players[_player_index].__cursor.__set(_x, _y, _relative);
// }
HVL_SCRIPT_ARGS(input_cursor_set, _x, _y, _player_index, _relative)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (hvl::Eq(_player_index, hvl::all)) {
        for (int32_t i = 0; i < static_cast<int32_t>(zedir::INPUT_MAX_PLAYERS); ++i)
            HVL_CALL_SCRIPT(input_cursor_set, _x, _y, i, _relative);
        return result;
    }
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    const hvl::Value cursor = zedir::CursorAt(g, _player_index);
    if (!zedir::IsNumberOrReport(self, other, _x, HVL_STR("Cursor x"))) return result;
    if (!zedir::IsNumberOrReport(self, other, _y, HVL_STR("Cursor y"))) return result;
    return hvl::Return(result, HVL_CALL_MEMBER(cursor, __set, _x, _y, hvl::Truthy(_relative)));
}

ZEDIR_UNIT(input_cursor_set);

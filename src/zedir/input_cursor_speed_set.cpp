// scripts/input/input_cursor_speed_set: the speed of a player's cursor under the aim verbs.
#include "zedir/library.h"

// function input_cursor_speed_set(_speed, _player_index = 0) {
//     static _global = __input_global();
//     (-3: every player)
//     __INPUT_VERIFY_PLAYER_INDEX
//     _global.__players[_player_index].__cursor.__speed = _speed;
// }
HVL_SCRIPT_ARGS(input_cursor_speed_set, _speed, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (hvl::Eq(_player_index, hvl::all)) {
        for (int32_t i = 0; i < static_cast<int32_t>(zedir::INPUT_MAX_PLAYERS); ++i)
            HVL_CALL_SCRIPT(input_cursor_speed_set, _speed, i);
        return result;
    }
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    const hvl::Value cursor = zedir::CursorAt(g, _player_index);
    if (!zedir::IsNumberOrReport(self, other, _speed, HVL_STR("Cursor speed"))) return result;
    hvl::SetOn(cursor, HVL_VAR("__speed"), _speed);
    return result;
}

ZEDIR_UNIT(input_cursor_speed_set);

// scripts/input/input_cursor_elastic_set: an anchor that pulls a player's cursor back.
#include "zedir/library.h"

// function input_cursor_elastic_set(_x, _y, _strength, _player_index = 0, _move_cursor = true) {
//     static _global = __input_global();
//     (-3: every player)
//     __INPUT_VERIFY_PLAYER_INDEX
//     with (_global.__players[_player_index].__cursor) {
//         if (_move_cursor && (__elastic_x != undefined) && (__elastic_y != undefined))
//             __set(_x - __elastic_x, _y - __elastic_y, true);
//         __elastic_x = _x; __elastic_y = _y; __elastic_strength = _strength;
//     }
// }
HVL_SCRIPT_ARGS(input_cursor_elastic_set, _x, _y, _strength, _player_index, _move_cursor)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (hvl::Eq(_player_index, hvl::all)) {
        for (int32_t i = 0; i < static_cast<int32_t>(zedir::INPUT_MAX_PLAYERS); ++i)
            HVL_CALL_SCRIPT(input_cursor_elastic_set, _x, _y, _strength, i, _move_cursor);
        return result;
    }
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    const hvl::Value cursor = zedir::CursorAt(g, _player_index);
    if (!zedir::IsNumberOrReport(self, other, _x, HVL_STR("Elastic x"))) return result;
    if (!zedir::IsNumberOrReport(self, other, _y, HVL_STR("Elastic y"))) return result;
    if (!zedir::IsNumberOrReport(self, other, _strength, HVL_STR("Elastic strength"))) return result;
    if (hvl::IsUndefined(_move_cursor)) hvl::Assign(_move_cursor, hvl::Bool(true));
    const hvl::Value ax = hvl::GetOn(cursor, HVL_VAR("__elastic_x")), ay = hvl::GetOn(cursor, HVL_VAR("__elastic_y"));
    if (hvl::Truthy(_move_cursor) && !hvl::IsUndefined(ax) && !hvl::IsUndefined(ay))
        HVL_CALL_MEMBER(cursor, __set, hvl::Sub(_x, ax), hvl::Sub(_y, ay), true);
    hvl::SetOn(cursor, HVL_VAR("__elastic_x"), _x);
    hvl::SetOn(cursor, HVL_VAR("__elastic_y"), _y);
    hvl::SetOn(cursor, HVL_VAR("__elastic_strength"), _strength);
    return result;
}

ZEDIR_UNIT(input_cursor_elastic_set);

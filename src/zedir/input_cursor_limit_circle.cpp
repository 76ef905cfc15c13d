// scripts/input/input_cursor_limit_circle: holds a player's cursor inside a circle.
#include <initializer_list>

#include "zedir/library.h"

// function input_cursor_limit_circle(_x, _y, _radius, _player_index = 0) {
//     static _global = __input_global();
//     (-3: every player)
//     __INPUT_VERIFY_PLAYER_INDEX
//     with (_global.__players[_player_index].__cursor) {
//         __limit_l = undefined; __limit_t = undefined; __limit_r = undefined; __limit_b = undefined;
//         __limit_x = _x; __limit_y = _y; __limit_radius = _radius; __limit_boundary_margin = undefined;
//         __limit();
//     }
// }
HVL_SCRIPT_ARGS(input_cursor_limit_circle, _x, _y, _radius, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (hvl::Eq(_player_index, hvl::all)) {
        for (int32_t i = 0; i < static_cast<int32_t>(zedir::INPUT_MAX_PLAYERS); ++i)
            HVL_CALL_SCRIPT(input_cursor_limit_circle, _x, _y, _radius, i);
        return result;
    }
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    const hvl::Value cursor = zedir::CursorAt(g, _player_index);
    // An undefined value is stored (the circle is then not in force); anything
    // else must be a number the tick can use, and the radius not below 0.
    for (const RValue* value : {&_x, &_y, &_radius})
        if (!zedir::NumberOrUndefined(*value)) {
            HVL_CALL_SCRIPT(__input_error, HVL_STR("Cursor limit circle value must be a number or undefined (got "),
                            *value, HVL_STR(")"));
            return result;
        }
    if (!hvl::IsUndefined(_radius) && hvl::Num(_radius) < 0) {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Cursor limit radius must not be negative (got "), _radius, HVL_STR(")"));
        return result;
    }
    const hvl::Value none;
    Zedir_CursorLimits(self, other, cursor, none, none, none, none, _x, _y, _radius, none);
    return result;
}

ZEDIR_UNIT(input_cursor_limit_circle);

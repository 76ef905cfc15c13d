// scripts/input/input_cursor_limit_aabb: holds a player's cursor inside a box.
#include <initializer_list>

#include "zedir/library.h"

// function input_cursor_limit_aabb(_left, _top, _right, _bottom, _player_index = 0) {
//     static _global = __input_global();
//     (-3: every player)
//     __INPUT_VERIFY_PLAYER_INDEX
//     with (_global.__players[_player_index].__cursor) {
//         __limit_l = _left; __limit_t = _top; __limit_r = _right; __limit_b = _bottom;
//         __limit_x = undefined; __limit_y = undefined; __limit_radius = undefined; __limit_boundary_margin = undefined;
//         __limit();
//     }
// }
HVL_SCRIPT_ARGS(input_cursor_limit_aabb, _left, _top, _right, _bottom, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (hvl::Eq(_player_index, hvl::all)) {
        for (int32_t i = 0; i < static_cast<int32_t>(zedir::INPUT_MAX_PLAYERS); ++i)
            HVL_CALL_SCRIPT(input_cursor_limit_aabb, _left, _top, _right, _bottom, i);
        return result;
    }
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    const hvl::Value cursor = zedir::CursorAt(g, _player_index);
    // An undefined edge is stored (the box is then not in force); anything
    // else must be a number of some kind, which the tick's clamp can use
    // (an infinity leaves that side open, NaN is passed over).
    for (const RValue* edge : {&_left, &_top, &_right, &_bottom}) {
        const uint32_t kind = hvl::KindOf(*edge);
        if (kind != RV_UNDEFINED && kind != RV_NUMBER && kind != RV_INT32 && kind != RV_INT64 && kind != RV_BOOL) {
            HVL_CALL_SCRIPT(__input_error, HVL_STR("Cursor limit edge must be a number or undefined (got "), *edge,
                            HVL_STR(")"));
            return result;
        }
    }
    Zedir_CursorLimits(self, other, cursor, _left, _top, _right, _bottom, hvl::Undefined(), hvl::Undefined(),
                       hvl::Undefined(), hvl::Undefined());
    return result;
}

ZEDIR_UNIT(input_cursor_limit_aabb);

// scripts/input/input_cursor_translate: glides a player's cursor to a point over a duration.
#include <initializer_list>

#include "zedir/library.h"

// function input_cursor_translate(_x = undefined, _y = undefined, _duration, _player_index = 0, _relative = false) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     return _global.__players[_player_index].__cursor.__translate(_x, _y, _duration, _relative);
// }
HVL_SCRIPT_ARGS(input_cursor_translate, _x, _y, _duration, _player_index, _relative)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    const hvl::Value cursor = zedir::CursorAt(g, _player_index);
    // The duration is checked before the glide is marked running (any number:
    // a glide of no duration ends at the next update, one of negative duration
    // holds the cursor at its start); a relative glide needs both offsets.
    const uint32_t kind = hvl::KindOf(_duration);
    if (kind != RV_NUMBER && kind != RV_INT32 && kind != RV_INT64 && kind != RV_BOOL) {
        zedir::RequireNumberKind(self, other, _duration, HVL_STR("Cursor glide duration"));
        return result;
    }
    const bool relative = hvl::Truthy(_relative);
    for (const RValue* target : {&_x, &_y}) {
        if (relative) {
            if (!zedir::IsNumberOrReport(self, other, *target, HVL_STR("Cursor glide offset"))) return result;
        } else if (!zedir::NumberOrUndefined(*target)) {
            HVL_CALL_SCRIPT(__input_error, HVL_STR("Cursor glide target must be a number or undefined (got "), *target,
                            HVL_STR(")"));
            return result;
        }
    }
    return hvl::Return(result, HVL_CALL_MEMBER(cursor, __translate, _x, _y, _duration, relative));
}

ZEDIR_UNIT(input_cursor_translate);

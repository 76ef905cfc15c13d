// scripts/input/input_color_set: a player's light-bar colour, passed to every pad it holds.
#include "zedir/library.h"

// function input_color_set(_color, _player_index = 0) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     if (is_numeric(_color) && (_color >= 0) && (_color <= 0xFFFFFF)) _global.__players[_player_index].__color_set(_color);
//     else __input_error("Invalid color value ", _color);
// }
HVL_SCRIPT_ARGS(input_color_set, _color, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    if (hvl::Truthy(HVL_CALL(is_numeric, _color)) && hvl::Ge(_color, 0) && hvl::Le(_color, 0xFFFFFF))
        HVL_CALL_MEMBER(zedir::PlayerAt(g, hvl::Int(_player_index)), __color_set, _color);
    else
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Invalid color value "), _color);
    return result;
}

ZEDIR_UNIT(input_color_set);

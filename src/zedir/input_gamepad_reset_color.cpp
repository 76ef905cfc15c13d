// scripts/input/__input_gamepad_reset_color: a slot's light back to the pad's default.
#include "zedir/library.h"

// function __input_gamepad_reset_color(_index) {
//     static _global = __input_global();
//     if (_index < 0) return;
//     var _gamepad = _global.__gamepads[_index];
//     if (is_struct(_gamepad)) _gamepad.__color_set(undefined);
// }
// (The slot rules of the queries also bound the index from above.)
HVL_SCRIPT(__input_gamepad_reset_color, _index)
{
    ZEDIR_STATIC_GLOBAL(g);
    const hvl::Value gamepad = zedir::GamepadAt(g, _index);
    if (!hvl::IsUndefined(gamepad)) HVL_CALL_MEMBER(gamepad, __color_set, hvl::Undefined());
    return result;
}

ZEDIR_UNIT(__input_gamepad_reset_color);

// scripts/input/__input_gamepad_reset_color: a slot's light back to the pad's default.
#include "zedir/library.h"

// function __input_gamepad_reset_color(_index) {
//     static _global = __input_global();
//     if (_index < 0) return;
//     var _gamepad = _global.__gamepads[_index];
//     if (is_struct(_gamepad)) _gamepad.__color_set(undefined);
// }
HVL_SCRIPT(__input_gamepad_reset_color, _index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::Lt(_index, 0)) return result;
    const hvl::Value gamepad = hvl::GetElement(hvl::AsInstance(g), HVL_VAR("__gamepads"), hvl::Int(_index));
    if (hvl::Truthy(HVL_CALL(is_struct, gamepad))) HVL_CALL_MEMBER(gamepad, __color_set, hvl::Undefined());
    return result;
}

ZEDIR_UNIT(__input_gamepad_reset_color);

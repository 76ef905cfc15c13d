// scripts/input/input_mouse_check: a mouse button held on the library's
// active pointer (a tap the tick counts as a click reads as the left button).
#include "zedir/library.h"

// function input_mouse_check(_button) { ... }
HVL_SCRIPT(input_mouse_check, _button)
{
    ZEDIR_STATIC_GLOBAL(g);
    // 1. blocked
    if (!hvl::Truthy(hvl::GetOn(g, HVL_VAR("__mouse_allowed"))) ||
        !hvl::Truthy(hvl::GetOn(g, HVL_VAR("__game_input_allowed"))) ||
        hvl::Truthy(hvl::GetOn(g, HVL_VAR("__window_focus_block_mouse"))))
        return hvl::Return(result, hvl::Eq(_button, hvl::mb_none));
    // 2. another button: the device's answer
    if (!hvl::Eq(_button, hvl::mb_left) && !hvl::Eq(_button, hvl::mb_any) && !hvl::Eq(_button, hvl::mb_none))
        return hvl::Return(result, HVL_CALL(device_mouse_check_button, 0, _button));
    // 3. the left button
    const hvl::Value pointer = hvl::GetOn(g, HVL_VAR("__pointer_index"));
    bool left = hvl::Truthy(HVL_CALL(
        device_mouse_check_button, hvl::Gt(pointer, 0) ? hvl::Value(pointer) : hvl::Value(0), hvl::mb_left));
    if (hvl::Truthy(hvl::GetOn(g, HVL_VAR("__tap_click")))) left = true;
    // 4.
    if (hvl::Eq(_button, hvl::mb_left)) return hvl::Return(result, left);
    if (left) return hvl::Return(result, hvl::Eq(_button, hvl::mb_any));
    return hvl::Return(result, hvl::Truthy(HVL_CALL(device_mouse_check_button, 0, _button)));
}

HVL_GLOBAL_SCRIPT(input_mouse_check)
{
    ZEDIR_BIND(input_mouse_check);
    return result;
}

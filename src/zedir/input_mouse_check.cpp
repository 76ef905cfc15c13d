// scripts/input/input_mouse_check: a mouse button held on the library's
// active pointer (a tap the tick counts as a click reads as the left button).
// The three button checks share one procedure over three builtins.
#include "zedir/library.h"

namespace
{

hvl::Value DeviceButton(CInstance* self, CInstance* other, zedir::MouseCheck check, const RValue& device,
                        const RValue& button)
{
    switch (check) {
    case zedir::MouseCheck::Pressed:
        return HVL_CALL(device_mouse_check_button_pressed, device, button);
    case zedir::MouseCheck::Released:
        return HVL_CALL(device_mouse_check_button_released, device, button);
    default:
        return HVL_CALL(device_mouse_check_button, device, button);
    }
}

} // namespace

// The procedure of input_mouse_check, input_mouse_check_pressed and input_mouse_check_released:
//     if (blocked) return (_button == mb_none);
//     if ((_button != mb_left) && (_button != mb_any) && (_button != mb_none)) return <builtin>(0, _button);
//     var _left = <the left button's source>; if (_global.__tap_click) _left = true;
//     if (_button == mb_left) return _left;
//     if (_button == mb_any) return _left || <builtin>(0, mb_any);
//     return !_left && <builtin>(0, mb_none);
hvl::Value Zedir_MouseButtonCheck(CInstance* self, CInstance* other, const RValue& g, const RValue& button,
                                  zedir::MouseCheck check)
{
    // 1. blocked
    if (!hvl::TruthyOn(g, HVL_VAR("__mouse_allowed")) ||
        !hvl::TruthyOn(g, HVL_VAR("__game_input_allowed")) ||
        hvl::TruthyOn(g, HVL_VAR("__window_focus_block_mouse")) ||
        (check != zedir::MouseCheck::Held && hvl::TruthyOn(g, HVL_VAR("__cleared"))))
        return hvl::Bool(hvl::Eq(button, hvl::mb_none));
    // 2. another button: the device's answer
    if (!hvl::Eq(button, hvl::mb_left) && !hvl::Eq(button, hvl::mb_any) && !hvl::Eq(button, hvl::mb_none))
        return DeviceButton(self, other, check, hvl::Value(0), button);
    // 3. the left button
    bool left = false;
    if (check == zedir::MouseCheck::Held) {
        const hvl::Value pointer = hvl::GetOn(g, HVL_VAR("__pointer_index"));
        left = hvl::Truthy(DeviceButton(self, other, check, hvl::Gt(pointer, 0) ? hvl::Value(pointer) : hvl::Value(0),
                                        hvl::Value(hvl::mb_left)));
    } else if (check == zedir::MouseCheck::Released && !hvl::Eq(hvl::GetOn(g, HVL_VAR("__pointer_index_previous")), 0)) {
        left = hvl::TruthyOn(g, HVL_VAR("__pointer_released"));
    } else {
        left = hvl::Truthy(DeviceButton(self, other, check, hvl::Value(0), hvl::Value(hvl::mb_left)));
    }
    if (hvl::TruthyOn(g, HVL_VAR("__tap_click"))) left = true;
    // 4.
    if (hvl::Eq(button, hvl::mb_left)) return hvl::Bool(left);
    if (left) return hvl::Bool(hvl::Eq(button, hvl::mb_any));
    return hvl::Bool(hvl::Truthy(DeviceButton(self, other, check, hvl::Value(0), button)));
}

// function input_mouse_check(_button) { ... device_mouse_check_button ... }
HVL_SCRIPT(input_mouse_check, _button)
{
    ZEDIR_STATIC_GLOBAL(g);
    return hvl::Return(result, Zedir_MouseButtonCheck(self, other, g, _button, zedir::MouseCheck::Held));
}

ZEDIR_UNIT(input_mouse_check);

// scripts/input/input_mouse_check_released: a mouse button released this frame (a tap the tick counts as a click reads as the left button).
#include "zedir/library.h"

// function input_mouse_check_released(_button) { ... device_mouse_check_button_released ... }
// (the procedure of input_mouse_check, also blocked in a cleared frame)
HVL_SCRIPT(input_mouse_check_released, _button)
{
    ZEDIR_STATIC_GLOBAL(g);
    return hvl::Return(result, Zedir_MouseButtonCheck(self, other, g, _button, zedir::MouseCheck::Released));
}

ZEDIR_UNIT(input_mouse_check_released);

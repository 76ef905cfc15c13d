// scripts/input/input_binding_mouse_wheel_down: a binding of the mouse wheel turned down.
#include "zedir/library.h"

// function input_binding_mouse_wheel_down() { __input_initialize(); return (new
// __input_class_binding()).__set_mouse_wheel_down(); }
HVL_SCRIPT(input_binding_mouse_wheel_down)
{
    HVL_CALL_SCRIPT(__input_initialize);
    return hvl::Return(result, HVL_CALL_MEMBER(HVL_NEW(__input_class_binding), __set_mouse_wheel_down));
}

ZEDIR_UNIT(input_binding_mouse_wheel_down);

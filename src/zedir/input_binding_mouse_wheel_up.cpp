// scripts/input/input_binding_mouse_wheel_up: a binding of the mouse wheel turned up.
#include "zedir/library.h"

// function input_binding_mouse_wheel_up() { __input_initialize(); return (new
// __input_class_binding()).__set_mouse_wheel_up(); }
HVL_SCRIPT(input_binding_mouse_wheel_up)
{
    HVL_CALL_SCRIPT(__input_initialize);
    return hvl::Return(result, HVL_CALL_MEMBER(HVL_NEW(__input_class_binding), __set_mouse_wheel_up));
}

ZEDIR_UNIT(input_binding_mouse_wheel_up);

// scripts/input/input_binding_gamepad_axis: a binding of one half of a gamepad axis.
#include "zedir/library.h"

// function input_binding_gamepad_axis(_axis, _negative) { __input_initialize(); return (new
// __input_class_binding()).__set_gamepad_axis(_axis, _negative); }
HVL_SCRIPT(input_binding_gamepad_axis, _axis, _negative)
{
    HVL_CALL_SCRIPT(__input_initialize);
    return hvl::Return(result,
                       HVL_CALL_MEMBER(HVL_NEW(__input_class_binding), __set_gamepad_axis, _axis, _negative));
}

ZEDIR_UNIT(input_binding_gamepad_axis);

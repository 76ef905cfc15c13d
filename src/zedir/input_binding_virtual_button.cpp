// scripts/input/input_binding_virtual_button: a virtual (touch) button binding.
#include "zedir/library.h"

// function input_binding_virtual_button() { __input_initialize(); return (new
// __input_class_binding()).__set_virtual_button(); }
HVL_SCRIPT(input_binding_virtual_button)
{
    HVL_CALL_SCRIPT(__input_initialize);
    return hvl::Return(result, HVL_CALL_MEMBER(HVL_NEW(__input_class_binding), __set_virtual_button));
}

ZEDIR_UNIT(input_binding_virtual_button);

// scripts/input/input_binding_gamepad_button: a gamepad button binding; the analogue triggers give an axis
// binding.
#include "zedir/library.h"

// function input_binding_gamepad_button(_button) {
//     __input_initialize();
//     if ((_button == gp_shoulderlb) || (_button == gp_shoulderrb)) return (new
//     __input_class_binding()).__set_gamepad_axis(_button, false); return (new
//     __input_class_binding()).__set_gamepad_button(_button);
// }
HVL_SCRIPT(input_binding_gamepad_button, _button)
{
    HVL_CALL_SCRIPT(__input_initialize);
    if (hvl::Eq(_button, hvl::gp_shoulderlb) || hvl::Eq(_button, hvl::gp_shoulderrb))
        return hvl::Return(
            result, HVL_CALL_MEMBER(HVL_NEW(__input_class_binding), __set_gamepad_axis, _button, false));
    return hvl::Return(result,
                       HVL_CALL_MEMBER(HVL_NEW(__input_class_binding), __set_gamepad_button, _button));
}

ZEDIR_UNIT(input_binding_gamepad_button);

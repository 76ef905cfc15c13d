// scripts/input/input_icons: the removed icon function, kept to say what replaced it.
#include "zedir/library.h"

// function input_icons() {
//     __input_error("input_icons_gamepad() has been removed. Please use one of the following functions:\n- input_icons_gamepad()\n- input_icons_keyboard_and_mouse()\n- input_icon_not_a_binding()\n- input_icon_empty()");
//     return undefined;
// }
HVL_SCRIPT(input_icons)
{
    HVL_CALL_SCRIPT(__input_error,
                    HVL_STR("input_icons_gamepad() has been removed. Please use one of the following functions:\n- "
                            "input_icons_gamepad()\n- input_icons_keyboard_and_mouse()\n- "
                            "input_icon_not_a_binding()\n- input_icon_empty()"));
    return result;
}

ZEDIR_UNIT(input_icons);

// scripts/input/__input_gamepad_set_description: an XInput slot's description.
#include "zedir/library.h"

// function __input_gamepad_set_description() {
//     if (__xinput) __description = "XInput";
// }
HVL_SCRIPT(__input_gamepad_set_description)
{
    if (hvl::Truthy(hvl::Get(self, HVL_VAR("__xinput")))) hvl::Set(self, HVL_VAR("__description"), HVL_STR("XInput"));
    return result;
}

HVL_GLOBAL_SCRIPT(__input_gamepad_set_description)
{
    ZEDIR_BIND(__input_gamepad_set_description);
    return result;
}

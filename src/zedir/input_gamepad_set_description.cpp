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

ZEDIR_UNIT(__input_gamepad_set_description);

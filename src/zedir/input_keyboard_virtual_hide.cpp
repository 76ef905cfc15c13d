// scripts/input/input_keyboard_virtual_hide: dismisses the on-screen text keyboard (through Steam Input).
#include "zedir/library.h"

// function input_keyboard_virtual_hide() {
//     static _global = __input_global();
//     if (_global.__using_steamworks) steam_dismiss_floating_gamepad_text_input();
// }
HVL_SCRIPT(input_keyboard_virtual_hide)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (!hvl::Eq(hvl::GetOn(g, HVL_VAR("__using_steamworks")), true)) return result;
    HVL_TRY
    {
        hvl::CallBuiltinNamed(self, other, "steam_dismiss_floating_gamepad_text_input");
    }
    HVL_CATCH(e)
    {
        static_cast<void>(e);
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("Steamworks extension unavailable"));
    }
    HVL_END_TRY;
    return result;
}

ZEDIR_UNIT(input_keyboard_virtual_hide);

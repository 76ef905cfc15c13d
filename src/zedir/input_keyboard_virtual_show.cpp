// scripts/input/input_keyboard_virtual_show: shows an on-screen text keyboard (through Steam Input).
#include "zedir/library.h"

// function input_keyboard_virtual_show(_type = 0) {
//     static _global = __input_global(); static __warned = false;
//     if (!__warned) {
//         if (_global.__keyboard_type != "virtual")
//             __input_trace("Warning! Onscreen keyboard is not suitable for use on the current platform");
//         __warned = true;
//     }
//     if (_global.__using_steamworks) {
//         var _mode = (_type == 3)? steam_floating_gamepad_text_input_mode_email
//                   : ((_type == 4)? steam_floating_gamepad_text_input_mode_numeric
//                                  : steam_floating_gamepad_text_input_mode_single_line);
//         steam_show_floating_gamepad_text_input(_mode, 0, 0, 0, 0);
//     }
// }
// Without Steam Input the runtime's own virtual keyboard is left alone (a
// desktop has none). The extension's calls are traced when they fail.
HVL_SCRIPT(input_keyboard_virtual_show, _type)
{
    ZEDIR_STATIC_GLOBAL(g);
    CInstance* const st = zedir_statics_;
    if (hvl::KindOf(hvl::Get(st, HVL_VAR("__warned"))) != RV_BOOL) hvl::Set(st, HVL_VAR("__warned"), false);
    if (!hvl::Truthy(hvl::Get(st, HVL_VAR("__warned")))) {
        if (hvl::Ne(hvl::GetOn(g, HVL_VAR("__keyboard_type")), HVL_STR("virtual")))
            HVL_CALL_SCRIPT(__input_trace,
                            HVL_STR("Warning! Onscreen keyboard is not suitable for use on the current platform"));
        hvl::Set(st, HVL_VAR("__warned"), true);
    }
    if (!hvl::Eq(hvl::GetOn(g, HVL_VAR("__using_steamworks")), true)) return result;
    HVL_TRY
    {
        const char* mode = hvl::Eq(_type, 3)   ? "steam_floating_gamepad_text_input_mode_email"
                           : hvl::Eq(_type, 4) ? "steam_floating_gamepad_text_input_mode_numeric"
                                               : "steam_floating_gamepad_text_input_mode_single_line";
        hvl::CallBuiltinNamed(self, other, "steam_show_floating_gamepad_text_input",
                              hvl::CallBuiltinNamed(self, other, mode), 0, 0, 0, 0);
    }
    HVL_CATCH(e)
    {
        static_cast<void>(e);
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("Steamworks extension unavailable"));
    }
    HVL_END_TRY;
    return result;
}

ZEDIR_UNIT(input_keyboard_virtual_show);

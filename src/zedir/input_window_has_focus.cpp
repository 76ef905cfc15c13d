// scripts/input/input_window_has_focus: the deprecated focus query, which
// warns once per run.
#include "zedir/library.h"

// function input_window_has_focus() {
//     static __warned = false;
//     if (!__warned) { __warned = true; __input_trace("Warning! input_window_has_focus() has been deprecated.
//     Please use input_game_has_focus()"); } return (_global.__window_focus && !os_is_paused());
// }
HVL_SCRIPT(input_window_has_focus)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::KindOf(hvl::Get(zedir_statics_, HVL_VAR("__warned"))) != RV_BOOL) { // unset until the first warning
        hvl::Set(zedir_statics_, HVL_VAR("__warned"), true);
        HVL_CALL_SCRIPT(__input_trace,
                        HVL_STR("Warning! input_window_has_focus() has been deprecated. Please use "
                                "input_game_has_focus()"));
    }
    if (!hvl::TruthyOn(g, HVL_VAR("__window_focus"))) return hvl::Return(result, false);
    return hvl::Return(result, !hvl::Truthy(HVL_CALL(os_is_paused)));
}

ZEDIR_UNIT(input_window_has_focus);

// scripts/input/input_accessibility_global_toggle_set: switches the toggle option on
// or off for every verb in its set (from the next verb tick on).
#include "zedir/library.h"

// function input_accessibility_global_toggle_set(_state) { _global.__toggle_momentary_state = _state; }
HVL_SCRIPT(input_accessibility_global_toggle_set, _state)
{
    ZEDIR_STATIC_GLOBAL(g);
    hvl::SetOn(g, HVL_VAR("__toggle_momentary_state"), _state);
    return result;
}

ZEDIR_UNIT(input_accessibility_global_toggle_set);

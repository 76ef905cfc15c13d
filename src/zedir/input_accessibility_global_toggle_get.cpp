// scripts/input/input_accessibility_global_toggle_get: the global switch of the toggle option.
#include "zedir/library.h"

// function input_accessibility_global_toggle_get() { return _global.__toggle_momentary_state; }
HVL_SCRIPT(input_accessibility_global_toggle_get)
{
    ZEDIR_STATIC_GLOBAL(g);
    return hvl::Return(result, hvl::GetOn(g, HVL_VAR("__toggle_momentary_state")));
}

ZEDIR_UNIT(input_accessibility_global_toggle_get);

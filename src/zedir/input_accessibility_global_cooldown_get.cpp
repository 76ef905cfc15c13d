// scripts/input/input_accessibility_global_cooldown_get: the global switch of the cooldown option.
#include "zedir/library.h"

// function input_accessibility_global_cooldown_get() { return _global.__cooldown_state; }
HVL_SCRIPT(input_accessibility_global_cooldown_get)
{
    ZEDIR_STATIC_GLOBAL(g);
    return hvl::Return(result, hvl::GetOn(g, HVL_VAR("__cooldown_state")));
}

ZEDIR_UNIT(input_accessibility_global_cooldown_get);

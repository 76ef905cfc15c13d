// scripts/input/input_clear_momentary: momentary checks answer false for the
// rest of the frame (until the next system tick).
#include "zedir/library.h"

// function input_clear_momentary(_state) { _global.__cleared = _state; }
HVL_SCRIPT(input_clear_momentary, _state)
{
    ZEDIR_STATIC_GLOBAL(g);
    hvl::SetOn(g, HVL_VAR("__cleared"), _state);
    return result;
}

ZEDIR_UNIT(input_clear_momentary);

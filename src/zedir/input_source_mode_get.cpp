// scripts/input/input_source_mode_get: the present source mode.
#include "zedir/library.h"

// function input_source_mode_get() { return _global.__source_mode; }
HVL_SCRIPT(input_source_mode_get)
{
    ZEDIR_STATIC_GLOBAL(g);
    return hvl::Return(result, hvl::GetOn(g, HVL_VAR("__source_mode")));
}

ZEDIR_UNIT(input_source_mode_get);

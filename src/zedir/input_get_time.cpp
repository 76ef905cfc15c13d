// scripts/input/__input_get_time: the library clock, which counts system
// ticks (frames: INPUT_TIMER_MILLISECONDS is false).
#include "zedir/library.h"

// function __input_get_time() { return _global.__frame; }
HVL_SCRIPT(__input_get_time)
{
    ZEDIR_STATIC_GLOBAL(g);
    return hvl::Return(result, hvl::GetOn(g, HVL_VAR("__frame")));
}

// function __input_get_previous_time() { return _global.__frame - 1; }
HVL_SCRIPT(__input_get_previous_time)
{
    ZEDIR_STATIC_GLOBAL(g);
    return hvl::Return(result, hvl::Sub(hvl::GetOn(g, HVL_VAR("__frame")), 1));
}

ZEDIR_UNIT(__input_get_time, __input_get_previous_time);

// scripts/input/__input_restart: the controller's Game End marks a restart,
// after which the tick clears every verb for a second of current_time.
#include "zedir/library.h"

// function __input_restart() {
//     static _global = __input_global();
//     _global.__restart_time = _global.__current_time;
//     __input_clear_all();
//     __input_gamepad_stop_trigger_effects(-3);
// }
HVL_SCRIPT(__input_restart)
{
    ZEDIR_STATIC_GLOBAL(g);
    hvl::SetOn(g, HVL_VAR("__restart_time"), hvl::GetOn(g, HVL_VAR("__current_time")));
    HVL_CALL_SCRIPT(__input_clear_all);
    HVL_CALL_SCRIPT(__input_gamepad_stop_trigger_effects, hvl::all);
    return result;
}

// function __input_restart_get() { return (_global.__restart_time == _global.__current_time); }
HVL_SCRIPT(__input_restart_get)
{
    ZEDIR_STATIC_GLOBAL(g);
    return hvl::Return(
        result, hvl::Eq(hvl::GetOn(g, HVL_VAR("__restart_time")), hvl::GetOn(g, HVL_VAR("__current_time"))));
}

// function __input_clear_all() { _global.__cleared = true; input_verb_consume(all, all); }
HVL_SCRIPT(__input_clear_all)
{
    ZEDIR_STATIC_GLOBAL(g);
    hvl::SetOn(g, HVL_VAR("__cleared"), true);
    HVL_CALL_SCRIPT(input_verb_consume, hvl::all, hvl::all);
    return result;
}

ZEDIR_UNIT(__input_restart, __input_restart_get, __input_clear_all);

// scripts/input/input_source_mode_set: who assigns sources from frame to frame.
#include "zedir/library.h"

// function input_source_mode_set(_mode) {
//     if (_mode != _global.__source_mode) {
//         _global.__previous_source_mode = _global.__source_mode;
//         if (_mode == INPUT_SOURCE_MODE.JOIN) __input_trace("Storing previous source mode (",
//         _global.__previous_source_mode, ")"); else if ((_mode == INPUT_SOURCE_MODE.MIXED) || (_mode ==
//         INPUT_SOURCE_MODE.MULTIDEVICE)) input_source_set(all, 0, false);
//     }
//     _global.__source_mode = _mode;
// }
// Entering the join mode checks the leave verb first (a missing one would
// stop every frame of the mode), so a refused change changes nothing.
HVL_SCRIPT(input_source_mode_set, _mode)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::Eq(_mode, zedir::kModeJoin)) Zedir_CheckLeaveVerb(self, other, g, hvl::GetOn(g, HVL_VAR("__join_leave_verb")));
    if (hvl::Ne(_mode, hvl::GetOn(g, HVL_VAR("__source_mode")))) {
        hvl::SetOn(g, HVL_VAR("__previous_source_mode"), hvl::GetOn(g, HVL_VAR("__source_mode")));
        if (hvl::Eq(_mode, zedir::kModeJoin))
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("Storing previous source mode ("),
                            hvl::GetOn(g, HVL_VAR("__previous_source_mode")), HVL_STR(")"));
        else if (hvl::Eq(_mode, zedir::kModeMixed) || hvl::Eq(_mode, zedir::kModeMultidevice))
            HVL_CALL_SCRIPT(input_source_set, hvl::all, 0, false);
    }
    hvl::SetOn(g, HVL_VAR("__source_mode"), _mode);
    return result;
}

ZEDIR_UNIT(input_source_mode_set);

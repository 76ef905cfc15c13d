// scripts/input/__input_trace_loud: a debug line and a message box (which the
// runtime's host hook shows; headless it is one log line and never waits).
#include "zedir/join.h"
#include "zedir/library.h"

// function __input_trace_loud() {
//     var _string = ""; (the parts joined)
//     show_debug_message("Zedir: LOUD " + _string);
//     show_message(_string);
// }
HVL_SCRIPT(__input_trace_loud)
{
    const hvl::Value text = zedir::Join(self, other, argument);
    HVL_CALL(show_debug_message, hvl::Add(HVL_STR("Zedir: LOUD "), text));
    HVL_CALL(show_message, text);
    return result;
}

ZEDIR_UNIT(__input_trace_loud);

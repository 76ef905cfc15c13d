// scripts/input/__input_trace: one line on the debug output.
#include "zedir/join.h"
#include "zedir/library.h"

// function __input_trace() {
//     var _string = ""; (the parts joined)
//     show_debug_message("Zedir: " + _string);
// }
HVL_SCRIPT(__input_trace)
{
    HVL_CALL(show_debug_message, hvl::Add(HVL_STR("Zedir: "), zedir::Join(self, other, argument)));
    return result;
}

ZEDIR_UNIT(__input_trace);

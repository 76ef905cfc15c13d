// scripts/input/__input_error: the library error. It raises the runtime's
// script error, so it never returns to its caller; a try block catches it.
#include "zedir/join.h"
#include "zedir/library.h"

// function __input_error() {
//     var _string = ""; (the parts joined)
//     show_error("Zedir " + __INPUT_VERSION + ":\n" + _string + "\n ", false);
// }
HVL_SCRIPT(__input_error)
{
    const hvl::Value text = zedir::Join(self, other, argument);
    HVL_CALL(show_error, hvl::Add(hvl::Add(HVL_STR("Zedir 7.0.1:\n"), text), HVL_STR("\n ")), false);
    return result;
}

ZEDIR_UNIT(__input_error);

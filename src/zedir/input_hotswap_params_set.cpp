// scripts/input/input_hotswap_params_set: the function the hotswap step calls
// after it moved player 0 to another source.
#include "zedir/library.h"

// function input_hotswap_params_set(_callback) {
//     if (!is_method(_callback) && !(is_numeric(_callback) && script_exists(_callback)) && (_callback !=
//     undefined))
//         __input_error("Hotswap callback must be a function, a script, or <undefined>");
//     _global.__hotswap_callback = _callback;
// }
HVL_SCRIPT(input_hotswap_params_set, _callback)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (!zedir::IsCallback(self, other, _callback)) {
        HVL_CALL_SCRIPT(__input_error,
                        HVL_STR("Hotswap callback must be a function, a script, or <undefined>"));
        return result;
    }
    hvl::SetOn(g, HVL_VAR("__hotswap_callback"), _callback);
    return result;
}

ZEDIR_UNIT(input_hotswap_params_set);

// scripts/input/input_binding_threshold_set: a binding's own thresholds (finite with min < max, or either undefined).
#include "zedir/library.h"

// function input_binding_threshold_set(_binding, _min, _max) {
//     static _global = __input_global();
//     if (!input_value_is_binding(_binding))
//         __input_error("Parameter is not a binding (typeof=", typeof(_binding), ")");
//     _binding.__threshold_set(_min, _max);
// }
HVL_SCRIPT(input_binding_threshold_set, _binding, _min, _max)
{
    ZEDIR_STATIC_GLOBAL(g);
    static_cast<void>(g);
    if (!zedir::RequireBinding(self, other, _binding)) return result;
    HVL_CALL_MEMBER(_binding, __threshold_set, _min, _max);
    return result;
}

ZEDIR_UNIT(input_binding_threshold_set);

// scripts/input/__input_string_contains: whether a text holds any of several needles.
#include "zedir/library.h"

// function __input_string_contains(_text) {
//     var _i = 1; repeat(argument_count - 1) {
//         if (string_pos(string(argument[_i]), _text) > 0) return true;
//         ++_i;
//     }
//     return false;
// }
HVL_SCRIPT(__input_string_contains, _text)
{
    for (int32_t i = 1; i < argument.Count(); ++i) {
        if (hvl::Gt(HVL_CALL(string_pos, HVL_CALL(string, argument[i]), _text), 0))
            return hvl::Return(result, hvl::Bool(true));
    }
    return hvl::Return(result, hvl::Bool(false));
}

ZEDIR_UNIT(__input_string_contains);

// scripts/input/input_virtual_debug_draw: every virtual button's outline, in array order.
#include "zedir/library.h"

// function input_virtual_debug_draw() {
//     static _global = __input_global();
//     var _array = _global.__virtual_array;
//     var _i = 0; repeat(array_length(_array)) { _array[_i].debug_draw(); ++_i; }
// }
HVL_SCRIPT(input_virtual_debug_draw)
{
    ZEDIR_STATIC_GLOBAL(g);
    CInstance* const gi = hvl::AsInstance(g);
    const int32_t count = hvl::Length(gi, HVL_VAR("__virtual_array"));
    for (int32_t i = 0; i < count && i < hvl::Length(gi, HVL_VAR("__virtual_array")); ++i)
        HVL_CALL_MEMBER(hvl::GetElement(gi, HVL_VAR("__virtual_array"), i), debug_draw);
    return result;
}

ZEDIR_UNIT(input_virtual_debug_draw);

// scripts/input/input_virtual_destroy_all: every virtual button but the background one destroyed.
#include "zedir/library.h"

// function input_virtual_destroy_all() {
//     static _global = __input_global();
//     var _array = _global.__virtual_array;
//     var _i = 0; repeat(array_length(_array)) { with (_array[_i]) if (!__background) destroy(); ++_i; }
// }
HVL_SCRIPT(input_virtual_destroy_all)
{
    ZEDIR_STATIC_GLOBAL(g);
    CInstance* const gi = hvl::AsInstance(g);
    const int32_t count = hvl::Length(gi, HVL_VAR("__virtual_array"));
    for (int32_t i = 0; i < count && i < hvl::Length(gi, HVL_VAR("__virtual_array")); ++i) {
        const hvl::Value button = hvl::GetElement(gi, HVL_VAR("__virtual_array"), i);
        if (!hvl::TruthyOn(button, HVL_VAR("__background"))) HVL_CALL_MEMBER(button, destroy);
    }
    return result;
}

ZEDIR_UNIT(input_virtual_destroy_all);

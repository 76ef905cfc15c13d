// scripts/input/input_value_is_binding: whether a value is a binding.
#include "zedir/library.h"

// function input_value_is_binding(_value) {
//     static _global = __input_global();
//     if (_global.__use_is_instanceof) return is_instanceof(_value, __input_class_binding);
//     return is_struct(_value) && (instanceof(_value) == "__input_class_binding");
// }
HVL_SCRIPT(input_value_is_binding, _value)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (!hvl::Truthy(HVL_CALL(is_struct, _value))) return hvl::Return(result, false);
    if (hvl::TruthyOn(g, HVL_VAR("__use_is_instanceof")))
        return hvl::Return(result,
                           HVL_CALL(is_instanceof, _value, hvl::Value(HVL_SCRIPT_ID(__input_class_binding))));
    return hvl::Return(result,
                       hvl::Eq(HVL_CALL(instanceof, _value), HVL_STR("__input_class_binding")));
}

ZEDIR_UNIT(input_value_is_binding);

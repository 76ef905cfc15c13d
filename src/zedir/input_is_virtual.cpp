// scripts/input/input_is_virtual: a value is a virtual button not destroyed.
#include "zedir/library.h"

// function input_is_virtual(_value) { return (is_struct(_value) && !_value[$ "__destroyed"]); }
HVL_SCRIPT(input_is_virtual, _value)
{
    if (!hvl::Truthy(HVL_CALL(is_struct, _value))) return hvl::Return(result, false);
    return hvl::Return(result, !hvl::Truthy(HVL_STRUCT_GET(_value, HVL_STR("__destroyed"))));
}

ZEDIR_UNIT(input_is_virtual);

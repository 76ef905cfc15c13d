// scripts/input/input_binding_empty: a new, empty binding.
#include "zedir/library.h"

// function input_binding_empty() { __input_initialize(); return new __input_class_binding(); }
HVL_SCRIPT(input_binding_empty)
{
    HVL_CALL_SCRIPT(__input_initialize);
    return hvl::Return(result, HVL_NEW(__input_class_binding));
}

ZEDIR_UNIT(input_binding_empty);

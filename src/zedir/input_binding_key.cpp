// scripts/input/input_binding_key: a key binding (a key code or a one-character string).
#include "zedir/library.h"

// function input_binding_key(_key) { __input_initialize(); return (new
// __input_class_binding()).__set_key(_key, false); }
HVL_SCRIPT(input_binding_key, _key)
{
    HVL_CALL_SCRIPT(__input_initialize);
    return hvl::Return(result, HVL_CALL_MEMBER(HVL_NEW(__input_class_binding), __set_key, _key, false));
}

ZEDIR_UNIT(input_binding_key);

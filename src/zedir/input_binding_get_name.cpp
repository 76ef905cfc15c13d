// scripts/input/input_binding_get_name: a binding'\''s label, or "not a binding".
#include "zedir/library.h"

// function input_binding_get_name(_binding) { if (!input_value_is_binding(_binding)) return "not a binding";
// return _binding.__label; }
HVL_SCRIPT(input_binding_get_name, _binding)
{
    if (!hvl::Truthy(HVL_CALL_SCRIPT(input_value_is_binding, _binding)))
        return hvl::Return(result, HVL_STR("not a binding"));
    return hvl::Return(result, hvl::GetOn(_binding, HVL_VAR("__label")));
}

ZEDIR_UNIT(input_binding_get_name);

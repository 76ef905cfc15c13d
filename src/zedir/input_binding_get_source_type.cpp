// scripts/input/input_binding_get_source_type: the source that can deliver a binding.
#include "zedir/library.h"

// function input_binding_get_source_type(_binding) {
//     if (!input_value_is_binding(_binding)) return undefined;
//     return _binding.__source_type_get();
// }
HVL_SCRIPT(input_binding_get_source_type, _binding)
{
    if (!hvl::Truthy(HVL_CALL_SCRIPT(input_value_is_binding, _binding))) return result;
    return hvl::Return(result, HVL_CALL_MEMBER(_binding, __source_type_get));
}

ZEDIR_UNIT(input_binding_get_source_type);

// scripts/input/__input_key_is_ignored: keys the library's readers pass over.
#include "zedir/library.h"

// function __input_key_is_ignored(_key) { return variable_struct_exists(_global.__ignore_key_dict,
// string(_key)); }
HVL_SCRIPT(__input_key_is_ignored, _key)
{
    ZEDIR_STATIC_GLOBAL(g);
    return hvl::Return(result, HVL_CALL(variable_struct_exists, hvl::GetOn(g, HVL_VAR("__ignore_key_dict")),
                                        HVL_CALL(string, _key)));
}

ZEDIR_UNIT(__input_key_is_ignored);

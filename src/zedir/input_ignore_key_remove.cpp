// scripts/input/input_ignore_key_remove: a key the library's readers report again.
#include "zedir/library.h"

// function input_ignore_key_remove(_key) {
//     if (is_string(_key)) _key = ord(string_upper(_key));
//     if (variable_struct_exists(_global.__ignore_key_dict, _key)) variable_struct_remove(_global.__ignore_key_dict, _key);
//     else __input_trace("Could not un-ignore keycode ", _key, ", it is already permitted");
// }
HVL_SCRIPT_ARGS(input_ignore_key_remove, _key)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::Truthy(HVL_CALL(is_string, _key)))
        hvl::Assign(_key, HVL_CALL(ord, HVL_CALL(string_upper, _key)));
    const hvl::Value keys = hvl::GetOn(g, HVL_VAR("__ignore_key_dict"));
    const hvl::Value name = HVL_CALL(string, _key);
    if (hvl::Truthy(HVL_CALL(variable_struct_exists, keys, name)))
        HVL_CALL(variable_struct_remove, keys, name);
    else
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("Could not un-ignore keycode "), _key,
                        HVL_STR(", it is already permitted"));
    return result;
}

ZEDIR_UNIT(input_ignore_key_remove);

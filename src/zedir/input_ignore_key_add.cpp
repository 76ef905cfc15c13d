// scripts/input/input_ignore_key_add: a key the library's readers pass over.
#include "zedir/library.h"

// function input_ignore_key_add(_key) {
//     if (is_string(_key)) _key = ord(string_upper(_key));
//     if (_key == vk_anykey) __input_error("Cannot ignore vk_anykey (=", vk_anykey, ")");
//     if (variable_struct_exists(_global.__ignore_key_dict, _key)) __input_trace("Could not ignore keycode ",
//     _key, ", it is already ignored"); else _global.__ignore_key_dict[$ _key] = true;
// }
// Only key codes are members: a whole number from 2 to 255 (any other value
// would become a member of its own, and a loop could grow the set without end).
HVL_SCRIPT_ARGS(input_ignore_key_add, _key)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::Truthy(HVL_CALL(is_string, _key)))
        hvl::Assign(_key, HVL_CALL(ord, HVL_CALL(string_upper, _key)));
    if (hvl::Eq(_key, hvl::vk_anykey)) {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Cannot ignore vk_anykey (="), hvl::vk_anykey, HVL_STR(")"));
        return result;
    }
    const uint32_t kind = hvl::KindOf(_key);
    const double code = (kind == RV_NUMBER || kind == RV_INT32 || kind == RV_INT64) ? hvl::Num(_key) : 0;
    if (!(code >= 2 && code <= 255) || code != static_cast<int32_t>(code)) {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Key code must be a whole number from 2 to 255 (got "), _key,
                        HVL_STR(")"));
        return result;
    }
    const hvl::Value name = HVL_CALL(string, _key);
    if (hvl::Truthy(HVL_CALL(variable_struct_exists, hvl::GetOn(g, HVL_VAR("__ignore_key_dict")), name)))
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("Could not ignore keycode "), _key,
                        HVL_STR(", it is already ignored"));
    else
        HVL_CALL(variable_struct_set, hvl::GetOn(g, HVL_VAR("__ignore_key_dict")), name, true);
    return result;
}

ZEDIR_UNIT(input_ignore_key_add);

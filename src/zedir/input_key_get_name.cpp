// scripts/input/__input_key_get_name: a key code's display name; codes
// without a stored name are named by their character.
#include "zedir/library.h"

// function __input_key_get_name(_key) {
//     if (is_string(_key)) _key = ord(string_upper(_key));
//     var _name = _global.__key_name_dict[$ string(_key)];
//     return (_name == undefined) ? chr(_key) : _name;
// }
HVL_SCRIPT_ARGS(__input_key_get_name, _key)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::Truthy(HVL_CALL(is_string, _key)))
        hvl::Assign(_key, HVL_CALL(ord, HVL_CALL(string_upper, _key)));
    const hvl::Value name =
        HVL_STRUCT_GET(hvl::GetOn(g, HVL_VAR("__key_name_dict")), HVL_CALL(string, _key));
    if (hvl::IsUndefined(name)) return hvl::Return(result, HVL_CALL(chr, _key));
    return hvl::Return(result, name);
}

ZEDIR_UNIT(__input_key_get_name);

// scripts/input/__input_key_name_set: a key code's display name.
#include "zedir/library.h"

// function __input_key_name_set(_key, _name) { _global.__key_name_dict[$ string(_key)] = string(_name); }
HVL_SCRIPT(__input_key_name_set, _key, _name)
{
    ZEDIR_STATIC_GLOBAL(g);
    HVL_CALL(variable_struct_set, hvl::GetOn(g, HVL_VAR("__key_name_dict")), HVL_CALL(string, _key),
             HVL_CALL(string, _name));
    return result;
}

ZEDIR_UNIT(__input_key_name_set);

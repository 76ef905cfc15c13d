// scripts/input/__input_steam_type_set: one Steam input type's raw type and display name.
#include "zedir/library.h"

// function __input_steam_type_set(_steam_type, _raw_type, _name) {
//     static _global = __input_global();
//     var _key = string(_steam_type);
//     variable_struct_set(_global.__steam_type_to_raw, _key, _raw_type);
//     variable_struct_set(_global.__steam_type_to_name, _key, _name);
// }
HVL_SCRIPT(__input_steam_type_set, _steam_type, _raw_type, _name)
{
    ZEDIR_STATIC_GLOBAL(g);
    const hvl::Value key = HVL_CALL(string, _steam_type);
    HVL_CALL(variable_struct_set, hvl::GetOn(g, HVL_VAR("__steam_type_to_raw")), key, _raw_type);
    HVL_CALL(variable_struct_set, hvl::GetOn(g, HVL_VAR("__steam_type_to_name")), key, _name);
    return result;
}

ZEDIR_UNIT(__input_steam_type_set);

// scripts/input/__input_ensure_unique_verb_name: a new chord or combo must not
// take the name of a basic verb, a chord or a combo.
#include "zedir/complex_verb.h"

// function __input_ensure_unique_verb_name(_name) {
//     static _global = __input_global();
//     if (variable_struct_exists(_global.__basic_verb_dict, _name)) __input_error("A basic verb named \"", _name, "\" already exists");
//     else if (variable_struct_exists(_global.__chord_verb_dict, _name)) __input_error("A chord named \"", _name, "\" already exists");
//     else if (variable_struct_exists(_global.__combo_verb_dict, _name)) __input_error("A combo named \"", _name, "\" already exists");
// }
HVL_SCRIPT(__input_ensure_unique_verb_name, _name)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::Truthy(HVL_CALL(variable_struct_exists, hvl::GetOn(g, HVL_VAR("__basic_verb_dict")), _name)))
        HVL_CALL_SCRIPT(__input_error, HVL_STR("A basic verb named \""), _name, HVL_STR("\" already exists"));
    else if (hvl::Truthy(HVL_CALL(variable_struct_exists, hvl::GetOn(g, HVL_VAR("__chord_verb_dict")), _name)))
        HVL_CALL_SCRIPT(__input_error, HVL_STR("A chord named \""), _name, HVL_STR("\" already exists"));
    else if (hvl::Truthy(HVL_CALL(variable_struct_exists, hvl::GetOn(g, HVL_VAR("__combo_verb_dict")), _name)))
        HVL_CALL_SCRIPT(__input_error, HVL_STR("A combo named \""), _name, HVL_STR("\" already exists"));
    return result;
}

ZEDIR_UNIT(__input_ensure_unique_verb_name);

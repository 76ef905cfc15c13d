// scripts/input/input_verb_groups_get: the names of every verb group, in a new array.
#include "zedir/library.h"

// function input_verb_groups_get() { return variable_struct_get_names(_global.__group_to_verbs_dict); }
HVL_SCRIPT(input_verb_groups_get)
{
    ZEDIR_STATIC_GLOBAL(g);
    return hvl::Return(result, HVL_CALL(variable_struct_get_names, hvl::GetOn(g, HVL_VAR("__group_to_verbs_dict"))));
}

ZEDIR_UNIT(input_verb_groups_get);

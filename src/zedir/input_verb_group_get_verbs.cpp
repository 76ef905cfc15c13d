// scripts/input/input_verb_group_get_verbs: the configured verbs of a group.
#include "zedir/library.h"

// function input_verb_group_get_verbs(_group) {
//     if (!variable_struct_exists(_global.__group_to_verbs_dict, _group))
//         __input_error("Verb group \"", _group, "\" doesn't exist\nPlease make sure it has been defined in __input_config_verbs()");
//     return _global.__group_to_verbs_dict[$ _group];
// }
HVL_SCRIPT(input_verb_group_get_verbs, _group)
{
    ZEDIR_STATIC_GLOBAL(g);
    const hvl::Value groups = hvl::GetOn(g, HVL_VAR("__group_to_verbs_dict"));
    if (!hvl::Truthy(HVL_CALL(variable_struct_exists, groups, _group)))
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Verb group \""), _group,
                        HVL_STR("\" doesn't exist\nPlease make sure it has been defined in __input_config_verbs()"));
    return hvl::Return(result, HVL_STRUCT_GET(groups, _group));
}

ZEDIR_UNIT(input_verb_group_get_verbs);

// scripts/input/__input_finalize_verb_groups: the game's verb groups checked
// once at start; every player gets an active state for every group.
#include "zedir/library.h"

// Stores the verb group configuration in the global state with an array of its group names, then
// walks it group by group. Each group is first handed to __verb_group_ensure on the default player
// and the player slots; its verbs are then checked against __basic_verb_dict and filed in
// __verb_to_group_dict, the look-up from verb back to group. The players and __basic_verb_dict
// must therefore be set up before this runs.
void Zedir_FinalizeVerbGroups(CInstance* self, CInstance* other, const RValue& g, const RValue& config)
{
    CInstance* const global = hvl::AsInstance(g);
    // 2., 3.
    hvl::SetOn(g, HVL_VAR("__group_to_verbs_dict"), config);
    const hvl::Value groups = hvl::GetOn(g, HVL_VAR("__group_to_verbs_dict"));
    if (!hvl::Truthy(HVL_CALL(is_struct, groups)))
        HVL_CALL_SCRIPT(
            __input_error, HVL_STR("__input_config_verb_groups() must contain a struct (was "),
            HVL_CALL(typeof, groups),
            HVL_STR(
                ")\nDocumentation on __input_config_verb_groups() can be found offline in "
                "__input_config_verbs()\nOnline documentation can be found at https://zedir.example/docs"));
    // 4.
    hvl::SetOn(g, HVL_VAR("__verb_group_array"), HVL_CALL(variable_struct_get_names, groups));
    // 5.
    const int32_t count = hvl::Length(global, HVL_VAR("__verb_group_array"));
    for (int32_t i = 0; i < count; ++i) {
        const hvl::Value group = hvl::GetElement(global, HVL_VAR("__verb_group_array"), i);
        const hvl::Value verbs = HVL_STRUCT_GET(groups, group);
        HVL_CALL_MEMBER(hvl::GetOn(g, HVL_VAR("__default_player")), __verb_group_ensure, group);
        // The bound is the constant, not the array's length, so __players must already hold
        // INPUT_MAX_PLAYERS entries.
        for (int32_t p = 0; p < static_cast<int32_t>(zedir::INPUT_MAX_PLAYERS); ++p)
            HVL_CALL_MEMBER(hvl::GetElement(global, HVL_VAR("__players"), p), __verb_group_ensure, group);
        const int32_t n = hvl::Length(verbs);
        // A group with an empty verb list skips this loop but has already been ensured on the
        // players above.
        for (int32_t v = 0; v < n; ++v) {
            const hvl::Value verb = hvl::Index(verbs, v);
            if (!hvl::Truthy(
                    HVL_CALL(variable_struct_exists, hvl::GetOn(g, HVL_VAR("__basic_verb_dict")), verb)))
                HVL_CALL_SCRIPT(__input_error, HVL_STR("Verb \""), verb,
                                HVL_STR("\" doesn't exist\nPlease check __input_config_verb_groups() matches "
                                        "__input_config_verbs()"));
            // A verb belongs to one group at most. Listing "jump" in two groups is reported at the
            // second one visited, and so is listing it twice within one group.
            if (hvl::Truthy(
                    HVL_CALL(variable_struct_exists, hvl::GetOn(g, HVL_VAR("__verb_to_group_dict")), verb)))
                HVL_CALL_SCRIPT(__input_error, HVL_STR("Verb \""), verb, HVL_STR("\" already has a group ("),
                                group, HVL_STR(")"));
            // Filed only after the test above, which would otherwise find the verb's own entry.
            HVL_CALL(variable_struct_set, hvl::GetOn(g, HVL_VAR("__verb_to_group_dict")), verb, group);
        }
    }
}

// function __input_finalize_verb_groups() { ... }
HVL_SCRIPT(__input_finalize_verb_groups)
{
    ZEDIR_STATIC_GLOBAL(g);
    Zedir_FinalizeVerbGroups(self, other, g, HVL_CALL_SCRIPT(__input_config_verb_groups));
    return result;
}

ZEDIR_UNIT(__input_finalize_verb_groups);

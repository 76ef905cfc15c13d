// scripts/input/input_verb_group_is_active: a group's state for a player.
#include "zedir/library.h"

// function input_verb_group_is_active(_group, _player_index = 0) {
//     __INPUT_VERIFY_PLAYER_INDEX
//     if (!variable_struct_exists(_global.__group_to_verbs_dict, _group))
//         __input_error("Verb group \"", _group, "\" doesn't exist\nPlease make sure it has been defined in __input_config_verb_groups()");
//     return _global.__players[_player_index].__verb_group_is_active(_group);
// }
// No player index check: an index outside the players fails on the
// runtime's own array read.
HVL_SCRIPT_ARGS(input_verb_group_is_active, _group, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!hvl::Truthy(HVL_CALL(variable_struct_exists, hvl::GetOn(g, HVL_VAR("__group_to_verbs_dict")), _group)))
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Verb group \""), _group,
                        HVL_STR("\" doesn't exist\nPlease make sure it has been defined in __input_config_verb_groups()"));
    return hvl::Return(result,
                       HVL_CALL_MEMBER(zedir::PlayerAt(g, hvl::Int(_player_index)), __verb_group_is_active, _group));
}

ZEDIR_UNIT(input_verb_group_is_active);

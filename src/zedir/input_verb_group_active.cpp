// scripts/input/input_verb_group_active: switches a verb group on or off for a
// player; switched on exclusively, every other group goes off.
#include "zedir/library.h"

// function input_verb_group_active(_group, _state, _player_index = 0, _exclusive = false) {
//     __INPUT_VERIFY_PLAYER_INDEX
//     if (!variable_struct_exists(_global.__group_to_verbs_dict, _group))
//         __input_error("Verb group \"", _group, "\" doesn't exist\nPlease make sure it has been defined in __input_config_verbs()");
//     _global.__players[_player_index].__verb_group_active(_group, _state, _exclusive);
// }
HVL_SCRIPT_ARGS(input_verb_group_active, _group, _state, _player_index, _exclusive)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (hvl::IsUndefined(_exclusive)) hvl::Assign(_exclusive, hvl::Bool(false));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    if (!hvl::Truthy(HVL_CALL(variable_struct_exists, hvl::GetOn(g, HVL_VAR("__group_to_verbs_dict")), _group))) {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Verb group \""), _group,
                        HVL_STR("\" doesn't exist\nPlease make sure it has been defined in __input_config_verbs()"));
        return result;
    }
    HVL_CALL_MEMBER(zedir::PlayerAt(g, hvl::Int(_player_index)), __verb_group_active, _group, _state, _exclusive);
    return result;
}

ZEDIR_UNIT(input_verb_group_active);

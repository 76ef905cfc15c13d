// scripts/input/input_verb_get_icon: the icon of the binding a verb has in a player's profile.
#include "zedir/library.h"

// function input_verb_get_icon(_verb, _player_index = 0, _alternate = 0, _profile_name = undefined) {
//     return input_binding_get_icon(input_binding_get(_verb, _player_index, _alternate, _profile_name), _player_index);
// }
// input_binding_get is reached through its global name, as the script's call
// by name would find it.
HVL_SCRIPT_ARGS(input_verb_get_icon, _verb, _player_index, _alternate, _profile_name)
{
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (hvl::IsUndefined(_alternate)) hvl::Assign(_alternate, hvl::ScalarValue(0));
    const hvl::Value bindingGet = hvl::GetGlobal(HVL_GLOBAL("input_binding_get"));
    const hvl::Value binding = HVL_CALL_VALUE(bindingGet, _verb, _player_index, _alternate, _profile_name);
    return hvl::Return(result, HVL_CALL_SCRIPT(input_binding_get_icon, binding, _player_index));
}

ZEDIR_UNIT(input_verb_get_icon);

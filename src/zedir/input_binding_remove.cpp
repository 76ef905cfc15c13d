// scripts/input/input_binding_remove: one slot of a player's profile gets a new empty binding.
#include "zedir/library.h"

// function input_binding_remove(_verb, _player_index = 0, _alternate = 0, _profile_name = undefined) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     __INPUT_VERIFY_ALTERNATE_INDEX
//     __INPUT_VERIFY_PROFILE_NAME
//     _global.__players[_player_index].__binding_remove(_profile_name, _verb, _alternate);
// }
// The verb is checked too: the player method would index a profile entry the verb does not have.
HVL_SCRIPT_ARGS(input_binding_remove, _verb, _player_index, _alternate, _profile_name)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (hvl::IsUndefined(_alternate)) hvl::Assign(_alternate, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    if (!zedir::CheckAlternate(self, other, _alternate)) return result;
    if (!zedir::CheckProfile(self, other, _profile_name, _player_index)) return result;
    if (!zedir::BasicVerbCheck(self, other, g, _verb)) return result;
    HVL_CALL_MEMBER(zedir::PlayerAt(g, hvl::Int(_player_index)), __binding_remove, _profile_name, _verb,
                    _alternate);
    return result;
}

ZEDIR_UNIT(input_binding_remove);

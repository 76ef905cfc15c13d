// scripts/input/input_binding_is_valid: whether a player's sources can read a binding.
#include "zedir/library.h"

// function input_binding_is_valid(_binding, _player_index = 0) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     if (_binding == undefined) return false;
//     if (!input_value_is_binding(_binding)) __input_error("Value provided is not a binding");
//     with (_global.__players[_player_index]) return __sources_validate_binding(_binding);
// }
// An empty binding no source can read: false (the sources' own test would
// raise "Binding validity unhandled" for it).
HVL_SCRIPT_ARGS(input_binding_is_valid, _binding, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    if (hvl::IsUndefined(_binding)) return hvl::Return(result, false);
    if (!hvl::Truthy(HVL_CALL_SCRIPT(input_value_is_binding, _binding))) {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Value provided is not a binding"));
        return result;
    }
    if (hvl::IsUndefined(hvl::GetOn(_binding, HVL_VAR("__type")))) return hvl::Return(result, false);
    return hvl::Return(result, HVL_CALL_MEMBER(zedir::PlayerAt(g, hvl::Int(_player_index)),
                                               __sources_validate_binding, _binding));
}

ZEDIR_UNIT(input_binding_is_valid);

// scripts/input/input_profile_export: a player's profile as a struct or JSON text.
#include "zedir/library.h"

// function input_profile_export(_profile_name, _player_index = 0, _string = true, _pretty = false) {
//     __INPUT_VERIFY_PLAYER_INDEX;
//     return _global.__players[_player_index].__profile_export(_profile_name, _string, _pretty);
// }
HVL_SCRIPT_ARGS(input_profile_export, _profile_name, _player_index, _string, _pretty)
{
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (hvl::IsUndefined(_string)) hvl::Assign(_string, hvl::ScalarValue(true));
    if (hvl::IsUndefined(_pretty)) hvl::Assign(_pretty, hvl::ScalarValue(false));
    ZEDIR_STATIC_GLOBAL(g);
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    return hvl::Return(result, HVL_CALL_MEMBER(zedir::PlayerAt(g, hvl::Int(_player_index)), __profile_export,
                                               _profile_name, _string, _pretty));
}

ZEDIR_UNIT(input_profile_export);

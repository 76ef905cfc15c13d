// scripts/input/input_profile_verify: whether data would import into a
// player's profile; the profile is left as it was.
#include "zedir/library.h"

// function input_profile_verify(_json, _profile_name, _player_index = 0) {
//     __INPUT_VERIFY_PLAYER_INDEX;
//     var _backup = input_profile_export(_profile_name, _player_index, false);
//     var _error = undefined;
//     try { _global.__players[_player_index].__profile_import(_json, _profile_name); }
//     catch (_error) { __input_trace("input_profile_verify() failed with the following error: ", _error); }
//     input_profile_import(_backup, _profile_name, _player_index);
//     return (_error == undefined);
// }
// An import checks the whole data before it applies any of it, so the check
// alone answers: nothing is imported and nothing needs restoring.
HVL_SCRIPT_ARGS(input_profile_verify, _json, _profile_name, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    const hvl::Value player = zedir::PlayerAt(g, hvl::Int(_player_index));
    HVL_CALL_MEMBER(player, __profile_export, _profile_name, false);
    bool good = true;
    HVL_TRY
    {
        HVL_CALL_MEMBER(player, __profile_import_check, _json, _profile_name);
    }
    HVL_CATCH(e)
    {
        good = false;
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("input_profile_verify() failed with the following error: "), e);
    }
    HVL_END_TRY;
    return hvl::Return(result, good);
}

ZEDIR_UNIT(input_profile_verify);

// scripts/input/input_player_verify: whether data would import into a
// player; the player is left as it was.
#include "zedir/library.h"

// function input_player_verify(_json, _player_index = 0) {
//     __INPUT_VERIFY_PLAYER_INDEX;
//     var _backup = input_player_export(_player_index, false);
//     var _error = undefined;
//     try { _global.__players[_player_index].__import(_json); }
//     catch (_error) { __input_trace("input_player_verify() failed with the following error: ", _error); }
//     input_player_import(_backup, _player_index);
//     return (_error == undefined);
// }
// An import checks the whole record before it applies any of it, so the
// check alone answers: nothing is imported and nothing needs restoring.
HVL_SCRIPT_ARGS(input_player_verify, _json, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    bool good = true;
    HVL_TRY
    {
        HVL_CALL_MEMBER(zedir::PlayerAt(g, hvl::Int(_player_index)), __import_check, _json);
    }
    HVL_CATCH(e)
    {
        good = false;
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("input_player_verify() failed with the following error: "), e);
    }
    HVL_END_TRY;
    return hvl::Return(result, good);
}

ZEDIR_UNIT(input_player_verify);

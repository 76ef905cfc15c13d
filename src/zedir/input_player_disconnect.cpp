// scripts/input/input_player_disconnect: takes a player's sources (every player's for -3).
#include "zedir/library.h"

// function input_player_disconnect(_player_index = 0) { input_source_clear(_player_index); }
HVL_SCRIPT_ARGS(input_player_disconnect, _player_index)
{
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    HVL_CALL_SCRIPT(input_source_clear, _player_index);
    return result;
}

ZEDIR_UNIT(input_player_disconnect);

// scripts/input/input_player_using_keyboard: whether a player holds the keyboard source.
#include "zedir/library.h"

// function input_player_using_keyboard(_player_index = 0) { return input_source_using(__input_global().__source_keyboard,
// _player_index); }
HVL_SCRIPT_ARGS(input_player_using_keyboard, _player_index)
{
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    const hvl::Value g = HVL_CALL_SCRIPT(__input_global);
    return hvl::Return(result, HVL_CALL_SCRIPT(input_source_using, hvl::GetOn(g, HVL_VAR("__source_keyboard")), _player_index));
}

ZEDIR_UNIT(input_player_using_keyboard);

// scripts/input/input_player_copy: one player's settings into another player.
#include "zedir/library.h"

// function input_player_copy(_player_index_src, _player_index_dst) {
//     (the checks of the source index, then of the destination index)
//     input_player_import(input_player_export(_player_index_src, false, false), _player_index_dst);
// }
HVL_SCRIPT(input_player_copy, _player_index_src, _player_index_dst)
{
    if (!zedir::CheckPlayerIndexNamed(self, other, _player_index_src, HVL_STR("Invalid source player index provided ("),
                                 HVL_STR("Source player index too large (")))
        return result;
    if (!zedir::CheckPlayerIndexNamed(self, other, _player_index_dst,
                                 HVL_STR("Invalid destination player index provided ("),
                                 HVL_STR("Destination player index too large (")))
        return result;
    HVL_CALL_SCRIPT(input_player_import, HVL_CALL_SCRIPT(input_player_export, _player_index_src, false, false),
                    _player_index_dst);
    return result;
}

ZEDIR_UNIT(input_player_copy);

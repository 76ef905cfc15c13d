// scripts/input/input_profile_copy: one player's profile into another's (or
// the same player's) profile, the road of a saved and loaded profile.
#include "zedir/library.h"

// function input_profile_copy(_player_index_src, _profile_src, _player_index_dst, _profile_dst) {
//     (the checks of the source index, then of the destination index)
//     input_profile_import(input_profile_export(_profile_src, _player_index_src, false, false), _profile_dst,
//     _player_index_dst);
// }
HVL_SCRIPT(input_profile_copy, _player_index_src, _profile_src, _player_index_dst, _profile_dst)
{
    if (!zedir::CheckPlayerIndexNamed(self, other, _player_index_src, HVL_STR("Invalid source player index provided ("),
                                 HVL_STR("Source player index too large (")))
        return result;
    if (!zedir::CheckPlayerIndexNamed(self, other, _player_index_dst,
                                 HVL_STR("Invalid destination player index provided ("),
                                 HVL_STR("Destination player index too large (")))
        return result;
    const hvl::Value exported = HVL_CALL_SCRIPT(input_profile_export, _profile_src, _player_index_src, false, false);
    HVL_CALL_SCRIPT(input_profile_import, exported, _profile_dst, _player_index_dst);
    return result;
}

ZEDIR_UNIT(input_profile_copy);

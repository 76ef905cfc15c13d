// scripts/input/input_source_share: gives one source to each of several
// players, each then holding that source alone.
#include "zedir/library.h"

// function input_source_share(_source, _array, _auto_profile = true, _exclusive = true) {
//     __INPUT_VERIFY_SOURCE; __INPUT_VERIFY_SOURCE_CLAIM;
//     if (_exclusive) __input_source_relinquish(_source);
//     if (is_array(_array)) {
//         var _i = 0; repeat(array_length(_array)) {
//             var _player_index = _array[_i]; __INPUT_VERIFY_PLAYER_INDEX;
//             with (_global.__players[_player_index]) {
//                 __sources_clear(); __source_add(_source); if (_auto_profile) __profile_set_auto();
//             }
//             ++_i;
//         }
//     }
// }
HVL_SCRIPT_ARGS(input_source_share, _source, _array, _auto_profile, _exclusive)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_auto_profile)) hvl::Assign(_auto_profile, hvl::ScalarValue(true));
    if (hvl::IsUndefined(_exclusive)) hvl::Assign(_exclusive, hvl::ScalarValue(true));
    if (!Zedir_SourceCheck(self, other, g, _source) || !Zedir_ClaimCheck(self, other, g, _source)) return result;
    if (hvl::Truthy(_exclusive)) HVL_CALL_SCRIPT(__input_source_relinquish, _source);
    if (!hvl::Truthy(HVL_CALL(is_array, _array))) return result;
    const int32_t count = hvl::Length(_array);
    for (int32_t i = 0; i < count; ++i) {
        const hvl::Value index = hvl::Index(_array, i);
        if (!zedir::CheckPlayerIndex(self, other, index)) return result;
        const hvl::Value player = zedir::PlayerAt(g, hvl::Int(index));
        HVL_CALL_MEMBER(player, __sources_clear);
        HVL_CALL_MEMBER(player, __source_add, _source);
        if (hvl::Truthy(_auto_profile)) HVL_CALL_MEMBER(player, __profile_set_auto);
    }
    return result;
}

ZEDIR_UNIT(input_source_share);

// scripts/input/input_source_add: gives a player one more source, keeping
// the ones it holds.
#include "zedir/library.h"

// function input_source_add(_source, _player_index = 0, _exclusive = true) {
//     __INPUT_VERIFY_PLAYER_INDEX; __INPUT_VERIFY_SOURCE; __INPUT_VERIFY_SOURCE_CLAIM;
//     if (_exclusive) __input_source_relinquish(_source);
//     _global.__players[_player_index].__source_add(_source);
// }
HVL_SCRIPT_ARGS(input_source_add, _source, _player_index, _exclusive)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (hvl::IsUndefined(_exclusive)) hvl::Assign(_exclusive, hvl::ScalarValue(true));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    if (!Zedir_SourceCheck(self, other, g, _source) || !Zedir_ClaimCheck(self, other, g, _source)) return result;
    if (hvl::Truthy(_exclusive)) HVL_CALL_SCRIPT(__input_source_relinquish, _source);
    HVL_CALL_MEMBER(zedir::PlayerAt(g, hvl::Int(_player_index)), __source_add, _source);
    return result;
}

ZEDIR_UNIT(input_source_add);

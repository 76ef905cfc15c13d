// scripts/input/__input_source_relinquish: no player holds the source after it.
#include "zedir/library.h"

// function __input_source_relinquish(_source) { for each player: __source_remove(_source); }
HVL_SCRIPT(__input_source_relinquish, _source)
{
    ZEDIR_STATIC_GLOBAL(g);
    for (int32_t i = 0; i < static_cast<int32_t>(zedir::INPUT_MAX_PLAYERS); ++i)
        HVL_CALL_MEMBER(zedir::PlayerAt(g, i), __source_remove, _source);
    return result;
}

ZEDIR_UNIT(__input_source_relinquish);

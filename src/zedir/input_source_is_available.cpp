// scripts/input/input_source_is_available: no player holds the source.
#include "zedir/library.h"

// function input_source_is_available(_source) { for each player: if (__source_contains(_source)) return
// false; return true; }
HVL_SCRIPT(input_source_is_available, _source)
{
    ZEDIR_STATIC_GLOBAL(g);
    for (int32_t i = 0; i < static_cast<int32_t>(zedir::INPUT_MAX_PLAYERS); ++i)
        if (hvl::Truthy(HVL_CALL_MEMBER(zedir::PlayerAt(g, i), __source_contains, _source)))
            return hvl::Return(result, false);
    return hvl::Return(result, true);
}

ZEDIR_UNIT(input_source_is_available);

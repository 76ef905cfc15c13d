// scripts/input/input_join_is_finished: enough players have joined, and not too many.
#include "zedir/library.h"

// function input_join_is_finished() { var _count = input_player_connected_count();
// return ((_count >= _global.__join_player_min) && (_count <= _global.__join_player_max)); }
HVL_SCRIPT(input_join_is_finished)
{
    ZEDIR_STATIC_GLOBAL(g);
    const hvl::Value count = HVL_CALL_SCRIPT(input_player_connected_count);
    return hvl::Return(result, hvl::Ge(count, hvl::GetOn(g, HVL_VAR("__join_player_min"))) &&
                                   hvl::Le(count, hvl::GetOn(g, HVL_VAR("__join_player_max"))));
}

ZEDIR_UNIT(input_join_is_finished);

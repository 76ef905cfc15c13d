// scripts/input/input_y: the y (downward) of four verbs as one vector.
#include "zedir/library.h"

// function input_y(_verb_l, _verb_r, _verb_u, _verb_d, _player_index = 0, _most_recent = false) {
//     return input_xy(_verb_l, _verb_r, _verb_u, _verb_d, _player_index, _most_recent).y;
// }
HVL_SCRIPT(input_y, _verb_l, _verb_r, _verb_u, _verb_d, _player_index, _most_recent)
{
    const hvl::Value xy = HVL_CALL_SCRIPT(input_xy, _verb_l, _verb_r, _verb_u, _verb_d, _player_index, _most_recent);
    return hvl::Return(result, hvl::GetOn(xy, HVL_VAR("y")));
}

ZEDIR_UNIT(input_y);

// scripts/input/input_distance: the length of four verbs as one vector, 0 to 1.
#include "zedir/library.h"

// function input_distance(_verb_l, _verb_r, _verb_u, _verb_d, _player_index = 0, _most_recent = false) {
//     var _xy = input_xy(_verb_l, _verb_r, _verb_u, _verb_d, _player_index, _most_recent);
//     return point_distance(0, 0, _xy.x, _xy.y);
// }
HVL_SCRIPT_ARGS(input_distance, _verb_l, _verb_r, _verb_u, _verb_d, _player_index, _most_recent)
{
    if (hvl::IsUndefined(_most_recent)) hvl::Assign(_most_recent, hvl::Bool(false));
    const hvl::Value xy = HVL_CALL_SCRIPT(input_xy, _verb_l, _verb_r, _verb_u, _verb_d, _player_index, _most_recent);
    return hvl::Return(result,
                       HVL_CALL(point_distance, 0, 0, hvl::GetOn(xy, HVL_VAR("x")), hvl::GetOn(xy, HVL_VAR("y"))));
}

ZEDIR_UNIT(input_distance);

// scripts/input/input_direction: the direction of four verbs as one vector,
// or a default while they are idle.
#include "zedir/library.h"

// function input_direction(_default, _verb_l, _verb_r, _verb_u, _verb_d, _player_index = 0, _most_recent = false) {
//     if (is_string(_default)) __input_error("Usage of input_direction() has changed. Please refer to documentation for details");
//     var _xy = input_xy(_verb_l, _verb_r, _verb_u, _verb_d, _player_index, _most_recent);
//     if ((_xy.x == 0) && (_xy.y == 0)) return _default;
//     return point_direction(0, 0, _xy.x, _xy.y);
// }
HVL_SCRIPT_ARGS(input_direction, _default, _verb_l, _verb_r, _verb_u, _verb_d, _player_index, _most_recent)
{
    if (hvl::IsUndefined(_most_recent)) hvl::Assign(_most_recent, hvl::Bool(false));
    if (hvl::Truthy(HVL_CALL(is_string, _default))) {
        HVL_CALL_SCRIPT(__input_error,
                        HVL_STR("Usage of input_direction() has changed. Please refer to documentation for details"));
        return result;
    }
    const hvl::Value xy = HVL_CALL_SCRIPT(input_xy, _verb_l, _verb_r, _verb_u, _verb_d, _player_index, _most_recent);
    const hvl::Value x = hvl::GetOn(xy, HVL_VAR("x")), y = hvl::GetOn(xy, HVL_VAR("y"));
    if (hvl::Eq(x, 0) && hvl::Eq(y, 0)) return hvl::Return(result, _default);
    return hvl::Return(result, HVL_CALL(point_direction, 0, 0, x, y));
}

ZEDIR_UNIT(input_direction);

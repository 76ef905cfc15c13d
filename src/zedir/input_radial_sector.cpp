// scripts/input/input_radial_sector: four verbs as one vector point into a
// sector (counter-clockwise from the start angle, included, to the end angle)
// within a band of distances.
#include <cmath>

#include "zedir/library.h"

// function input_radial_sector(_verb_l, _verb_r, _verb_u, _verb_d, _angle_start = 0, _angle_end = 360,
//                              _min_distance = 0, _max_distance = 1, _player_index = 0) {
//     var _xy = input_xy(_verb_l, _verb_r, _verb_u, _verb_d, _player_index, false);
//     var _distance = point_distance(0, 0, _xy.x, _xy.y);
//     if ((_distance <= max(0, _min_distance)) || (_distance > _max_distance)) return false;
//     if (angle_difference(_angle_start, _angle_end) == 0) return true;
//     _angle_start = _angle_start mod 360; if (_angle_start < 0) _angle_start += 360;
//     var _width = (_angle_end mod 360) - _angle_start; if (_width < 0) _width += 360;
//     var _direction = point_direction(0, 0, _xy.x, _xy.y) - _angle_start; if (_direction < 0) _direction += 360;
//     return (_direction < _width);
// }
HVL_SCRIPT_ARGS(input_radial_sector, _verb_l, _verb_r, _verb_u, _verb_d, _angle_start, _angle_end, _min_distance,
                _max_distance, _player_index)
{
    if (hvl::IsUndefined(_angle_start)) hvl::Assign(_angle_start, hvl::ScalarValue(0));
    if (hvl::IsUndefined(_angle_end)) hvl::Assign(_angle_end, hvl::ScalarValue(360));
    if (hvl::IsUndefined(_min_distance)) hvl::Assign(_min_distance, hvl::ScalarValue(0));
    if (hvl::IsUndefined(_max_distance)) hvl::Assign(_max_distance, hvl::ScalarValue(1));
    const hvl::Value xy = HVL_CALL_SCRIPT(input_xy, _verb_l, _verb_r, _verb_u, _verb_d, _player_index, false);
    const hvl::Value x = hvl::GetOn(xy, HVL_VAR("x")), y = hvl::GetOn(xy, HVL_VAR("y"));
    const hvl::Value distance = HVL_CALL(point_distance, 0, 0, x, y);
    if (!hvl::Gt(distance, HVL_CALL(max, 0, _min_distance)) || hvl::Gt(distance, _max_distance))
        return hvl::Return(result, false);
    if (hvl::Eq(HVL_CALL(angle_difference, _angle_start, _angle_end), 0)) return hvl::Return(result, true);
    // mod: the remainder with the sign of the dividend
    double start = std::fmod(hvl::Num(_angle_start), 360);
    if (hvl::Lt(hvl::Value(start), 0)) start += 360;
    double width = std::fmod(hvl::Num(_angle_end), 360) - start;
    if (hvl::Lt(hvl::Value(width), 0)) width += 360;
    double direction = hvl::Num(HVL_CALL(point_direction, 0, 0, x, y)) - start;
    if (hvl::Lt(hvl::Value(direction), 0)) direction += 360;
    return hvl::Return(result, hvl::Lt(hvl::Value(direction), width));
}

ZEDIR_UNIT(input_radial_sector);

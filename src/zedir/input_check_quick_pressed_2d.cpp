// scripts/input/input_check_quick_pressed_2d: a flick of a stick: at the outer
// threshold this frame, inside it the frame before, and in the dead zone or on
// the opposite side within the three frames before this one.
#include <cmath>

#include "zedir/library.h"

// function input_check_quick_pressed_2d(_verb_l, _verb_r, _verb_u, _verb_d, _player_index = 0) {
//     (the four states as input_xy finds them)
//     if (any is __inactive) return false;
//     if (any __raw > 0 && !__raw_analogue) return false;
//     (m0, m1: the mean thresholds of the verbs whose __raw > 0; none: return false)
//     var _dx = _r - _l, _dy = _d - _u, _d = sqrt(_dx*_dx + _dy*_dy);
//     if (_d < m1) return false; _dx /= _d; _dy /= _d;
//     (history[1]: if its length is not below m1, return false)
//     for (var _i = 1; _i <= 3; ++_i) { (history[_i]: length < m0, or dot_product(_dx, _dy, _hx, _hy) < -m0: return true) }
//     return false;
// }
HVL_SCRIPT_ARGS(input_check_quick_pressed_2d, _verb_l, _verb_r, _verb_u, _verb_d, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    const RValue* const verbs[4] = {&_verb_l, &_verb_r, &_verb_u, &_verb_d};
    hvl::Value states[4];
    if (!Zedir_FourVerbStates(self, other, g, _player_index, verbs, states)) return result;
    auto less = [](double a, double b) { return hvl::Lt(hvl::Value(a), b); };
    double raw[4];
    int count = 0;
    double lo = 0, hi = 0;
    for (int i = 0; i < 4; ++i) {
        if (hvl::TruthyOn(states[i], HVL_VAR("__inactive"))) return hvl::Return(result, false);
        raw[i] = hvl::Num(hvl::GetOn(states[i], HVL_VAR("__raw")));
        if (!hvl::Gt(hvl::Value(raw[i]), 0)) continue;
        if (!hvl::TruthyOn(states[i], HVL_VAR("__raw_analogue"))) return hvl::Return(result, false);
        ++count;
        lo += hvl::Num(hvl::GetOn(states[i], HVL_VAR("__min_threshold")));
        hi += hvl::Num(hvl::GetOn(states[i], HVL_VAR("__max_threshold")));
    }
    if (count == 0) return hvl::Return(result, false);
    const double m0 = lo / count, m1 = hi / count;
    double dx = raw[1] - raw[0], dy = raw[3] - raw[2];
    const double d = std::sqrt(dx * dx + dy * dy);
    if (less(d, m1)) return hvl::Return(result, false);
    dx /= d;
    dy /= d;
    // history[i] of left, right, up, down as one vector
    auto history = [&](int i, double& hx, double& hy) {
        double h[4];
        for (int v = 0; v < 4; ++v) h[v] = hvl::Num(hvl::Index(hvl::GetOn(states[v], HVL_VAR("__raw_history_array")), i));
        hx = h[1] - h[0];
        hy = h[3] - h[2];
    };
    double hx = 0, hy = 0;
    history(1, hx, hy);
    if (!less(std::sqrt(hx * hx + hy * hy), m1)) return hvl::Return(result, false);
    for (int i = 1; i <= 3; ++i) {
        history(i, hx, hy);
        if (less(std::sqrt(hx * hx + hy * hy), m0)) return hvl::Return(result, true);
        if (less(dx * hx + dy * hy, -m0)) return hvl::Return(result, true);
    }
    return hvl::Return(result, false);
}

ZEDIR_UNIT(input_check_quick_pressed_2d);

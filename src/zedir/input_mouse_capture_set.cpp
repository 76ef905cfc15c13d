// scripts/input/input_mouse_capture_set: switches mouse capture (the pointer held in the window, read as motion).
#include "zedir/library.h"

// function input_mouse_capture_set(_state, _sensitivity = 1) {
//     static _global = __input_global();
//     static _monitor_coords = undefined; static _monitor_update_frame = -infinity;
//     if (!_global.__on_desktop) return;
//     if (_state) _global.__mouse_capture_frame = _global.__frame;
//     _global.__mouse_capture = _state; _global.__mouse_capture_sensitivity = _sensitivity;
//     _global.__mouse_capture_blocked = false;
//     if (_state && !window_get_fullscreen()) {
//         var _w = window_get_width(), _h = window_get_height(), _x = window_get_x(), _y = window_get_y();
//         if (_monitor_update_frame < _global.__frame) {
//             _monitor_update_frame = _global.__frame;
//             _monitor_coords = window_get_visible_rects(_x, _y, _x + _w, _y + _h);
//         }
//         var _i = 0; repeat(array_length(_monitor_coords) div 8) {
//             var _l = __input_wrap_underflow(_monitor_coords[_i]), _t = ...[_i+1], _r = ...[_i+2], _b = ...[_i+3];
//             if ((_r != 0) && (_b != 0) && (((_r - _l) != _w) || ((_b - _t) != _h))) {
//                 _global.__mouse_capture_blocked = true; break;
//             }
//             _i += 8;
//         }
//     }
// }
// The sensitivity must be a finite number (0 holds the captured pointer still,
// a negative one turns its motion round; anything else would make the pointer
// NaN); a refused call changes nothing.
HVL_SCRIPT_ARGS(input_mouse_capture_set, _state, _sensitivity)
{
    ZEDIR_STATIC_GLOBAL(g);
    CInstance* const st = zedir_statics_;
    if (hvl::KindOf(hvl::Get(st, HVL_VAR("_monitor_update_frame"))) != RV_NUMBER) {
        hvl::Set(st, HVL_VAR("_monitor_coords"), hvl::Undefined());
        hvl::Set(st, HVL_VAR("_monitor_update_frame"), -__builtin_inf());
    }
    if (hvl::IsUndefined(_sensitivity)) hvl::Assign(_sensitivity, hvl::ScalarValue(1));
    if (!hvl::TruthyOn(g, HVL_VAR("__on_desktop"))) return result;
    if (!zedir::IsNumberOrReport(self, other, _sensitivity, HVL_STR("Sensitivity"))) return result;
    const bool state = hvl::Truthy(_state);
    if (state) hvl::SetOn(g, HVL_VAR("__mouse_capture_frame"), hvl::GetOn(g, HVL_VAR("__frame")));
    hvl::SetOn(g, HVL_VAR("__mouse_capture"), _state);
    hvl::SetOn(g, HVL_VAR("__mouse_capture_sensitivity"), _sensitivity);
    hvl::SetOn(g, HVL_VAR("__mouse_capture_blocked"), false);
    if (!state || hvl::Truthy(HVL_CALL(window_get_fullscreen))) return result;
    const hvl::Value w = HVL_CALL(window_get_width), h = HVL_CALL(window_get_height);
    const hvl::Value x = HVL_CALL(window_get_x), y = HVL_CALL(window_get_y);
    if (hvl::Lt(hvl::Get(st, HVL_VAR("_monitor_update_frame")), hvl::GetOn(g, HVL_VAR("__frame")))) {
        hvl::Set(st, HVL_VAR("_monitor_update_frame"), hvl::GetOn(g, HVL_VAR("__frame")));
        hvl::Set(st, HVL_VAR("_monitor_coords"),
                 HVL_CALL(window_get_visible_rects, x, y, hvl::Add(x, w), hvl::Add(y, h)));
    }
    const hvl::Value coords = hvl::Get(st, HVL_VAR("_monitor_coords"));
    const int32_t displays = hvl::KindOf(coords) == RV_ARRAY ? hvl::Length(coords) / 8 : 0;
    auto at = [&](int32_t i) { return HVL_CALL_SCRIPT(__input_wrap_underflow, hvl::Index(coords, i)); };
    for (int32_t d = 0; d < displays; ++d) {
        const hvl::Value l = at(8 * d), t = at(8 * d + 1), r = at(8 * d + 2), b = at(8 * d + 3);
        if (hvl::Eq(r, 0) || hvl::Eq(b, 0)) continue;
        if (hvl::Ne(hvl::Sub(r, l), w) || hvl::Ne(hvl::Sub(b, t), h)) {
            hvl::SetOn(g, HVL_VAR("__mouse_capture_blocked"), true);
            break;
        }
    }
    return result;
}

ZEDIR_UNIT(input_mouse_capture_set);

// scripts/input/__input_window_changed: whether the window moved or changed size since the last call.
#include "zedir/library.h"

// function __input_window_changed() {
//     static _fullscreen_last = window_get_fullscreen(); static _window_x_last = window_get_x();
//     static _window_y_last = window_get_y(); static _window_width_last = window_get_width();
//     static _window_height_last = window_get_height();
//     var _fullscreen = window_get_fullscreen(); var _x = window_get_x(); var _y = window_get_y();
//     var _width = window_get_width(); var _height = window_get_height();
//     if (_fullscreen && !_fullscreen_last) {
//         _window_x_last = _x; _window_y_last = _y; _window_width_last = _width; _window_height_last = _height;
//         return false;
//     }
//     _fullscreen_last = _fullscreen;
//     if ((_width == _window_width_last) && (_height == _window_height_last) && (_x == _window_x_last)
//         && (_y == _window_y_last)) return false;
//     _window_x_last = _x; _window_y_last = _y; _window_width_last = _width; _window_height_last = _height;
//     return true;
// }
HVL_SCRIPT(__input_window_changed)
{
    HVL_STATICS(st);
    HVL_STATIC_INIT(st)
    {
        hvl::Set(st, HVL_VAR("_fullscreen_last"), HVL_CALL(window_get_fullscreen));
        hvl::Set(st, HVL_VAR("_window_x_last"), HVL_CALL(window_get_x));
        hvl::Set(st, HVL_VAR("_window_y_last"), HVL_CALL(window_get_y));
        hvl::Set(st, HVL_VAR("_window_width_last"), HVL_CALL(window_get_width));
        hvl::Set(st, HVL_VAR("_window_height_last"), HVL_CALL(window_get_height));
    }
    const hvl::Value fullscreen = HVL_CALL(window_get_fullscreen);
    const hvl::Value x = HVL_CALL(window_get_x), y = HVL_CALL(window_get_y);
    const hvl::Value width = HVL_CALL(window_get_width), height = HVL_CALL(window_get_height);
    auto record = [&] {
        hvl::Set(st, HVL_VAR("_window_x_last"), x);
        hvl::Set(st, HVL_VAR("_window_y_last"), y);
        hvl::Set(st, HVL_VAR("_window_width_last"), width);
        hvl::Set(st, HVL_VAR("_window_height_last"), height);
    };
    if (hvl::Truthy(fullscreen) && !hvl::Truthy(hvl::Get(st, HVL_VAR("_fullscreen_last")))) {
        record();
        return hvl::Return(result, false);
    }
    hvl::Set(st, HVL_VAR("_fullscreen_last"), fullscreen);
    if (hvl::Eq(width, hvl::Get(st, HVL_VAR("_window_width_last"))) &&
        hvl::Eq(height, hvl::Get(st, HVL_VAR("_window_height_last"))) &&
        hvl::Eq(x, hvl::Get(st, HVL_VAR("_window_x_last"))) && hvl::Eq(y, hvl::Get(st, HVL_VAR("_window_y_last"))))
        return hvl::Return(result, false);
    record();
    return hvl::Return(result, true);
}

ZEDIR_UNIT(__input_window_changed);

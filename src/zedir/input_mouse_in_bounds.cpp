// scripts/input/input_mouse_in_bounds: whether the pointer lies inside the window's client area.
#include "zedir/library.h"

// function input_mouse_in_bounds() {
//     var _x = display_mouse_get_x() - window_get_x(); var _y = display_mouse_get_y() - window_get_y();
//     return ((_x >= 0) && (_x < window_get_width()) && (_y >= 0) && (_y < window_get_height()));
// }
HVL_SCRIPT(input_mouse_in_bounds)
{
    const hvl::Value x = hvl::Sub(HVL_CALL(display_mouse_get_x), HVL_CALL(window_get_x));
    const hvl::Value y = hvl::Sub(HVL_CALL(display_mouse_get_y), HVL_CALL(window_get_y));
    return hvl::Return(result, hvl::Ge(x, 0) && hvl::Lt(x, HVL_CALL(window_get_width)) && hvl::Ge(y, 0) &&
                                   hvl::Lt(y, HVL_CALL(window_get_height)));
}

ZEDIR_UNIT(input_mouse_in_bounds);

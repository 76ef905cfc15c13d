// scripts/input/input_mouse_capture_get: the mouse capture's state as a new struct.
#include "zedir/library.h"

// function input_mouse_capture_get() {
//     static _global = __input_global();
//     return { __capture: _global.__mouse_capture, __sensitivity: _global.__mouse_capture_sensitivity,
//              __blocked: _global.__mouse_capture_blocked };
// }
HVL_SCRIPT(input_mouse_capture_get)
{
    ZEDIR_STATIC_GLOBAL(g);
    return hvl::Return(result, hvl::NewStruct(HVL_VAR("__capture"), hvl::GetOn(g, HVL_VAR("__mouse_capture")),
                                              HVL_VAR("__sensitivity"),
                                              hvl::GetOn(g, HVL_VAR("__mouse_capture_sensitivity")),
                                              HVL_VAR("__blocked"), hvl::GetOn(g, HVL_VAR("__mouse_capture_blocked"))));
}

ZEDIR_UNIT(input_mouse_capture_get);

// scripts/input/input_gamepad_is_connected: the library's verdict on a slot in this frame.
#include "zedir/library.h"

// function input_gamepad_is_connected(_index) {
//     static _global = __input_global();
//     if ((_index == undefined) || (_index < 0)) return false;
//     if (_index >= array_length(_global.__gamepad_connections_internal)) return false;
//     return _global.__gamepad_connections_internal[_index];
// }
HVL_SCRIPT(input_gamepad_is_connected, _index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_index) || hvl::Lt(_index, 0)) return hvl::Return(result, hvl::Bool(false));
    if (hvl::Ge(_index, hvl::Length(hvl::GetOn(g, HVL_VAR("__gamepad_connections_internal")))))
        return hvl::Return(result, hvl::Bool(false));
    return hvl::Return(result,
                       hvl::GetElement(hvl::AsInstance(g), HVL_VAR("__gamepad_connections_internal"), hvl::Int(_index)));
}

ZEDIR_UNIT(input_gamepad_is_connected);

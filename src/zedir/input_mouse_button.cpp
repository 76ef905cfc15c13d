// scripts/input/__input_mouse_button: the mouse button held now on the active
// pointer (0 for none, and while the mouse or game input is blocked).
#include "zedir/library.h"

// function __input_mouse_button() {
//     if (!_global.__mouse_allowed || !_global.__game_input_allowed || _global.__window_focus_block_mouse)
//     return 0; if (_global.__pointer_index > 0) return device_mouse_check_button(_global.__pointer_index,
//     mb_left) ? 1 : 0; if (mouse_button != mb_none) return mouse_button; return _global.__tap_click ?
//     mb_left : mb_none;
// }
HVL_SCRIPT(__input_mouse_button)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (!hvl::TruthyOn(g, HVL_VAR("__mouse_allowed")) ||
        !hvl::TruthyOn(g, HVL_VAR("__game_input_allowed")) ||
        hvl::TruthyOn(g, HVL_VAR("__window_focus_block_mouse")))
        return hvl::Return(result, 0);
    const hvl::Value pointer = hvl::GetOn(g, HVL_VAR("__pointer_index"));
    if (hvl::Gt(pointer, 0))
        return hvl::Return(result,
                           hvl::Truthy(HVL_CALL(device_mouse_check_button, pointer, hvl::mb_left)) ? 1 : 0);
    const hvl::Value button = hvl::Get(self, HVL_VAR("mouse_button"));
    if (hvl::Ne(button, hvl::mb_none)) return hvl::Return(result, button);
    return hvl::Return(result,
                       hvl::TruthyOn(g, HVL_VAR("__tap_click")) ? hvl::mb_left : hvl::mb_none);
}

ZEDIR_UNIT(__input_mouse_button);

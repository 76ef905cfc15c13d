// scripts/input/__input_gamepad_tester_destroy_gui: deletes the tester's overlay view, if any.
#include "zedir/library.h"

// function __input_gamepad_tester_destroy_gui() {
//     static _global = __input_global();
//     with (_global.__gamepad_tester_data) {
//         if (__view_pointer != undefined) { dbg_view_delete(__view_pointer); __view_pointer = undefined; }
//     }
// }
HVL_SCRIPT(__input_gamepad_tester_destroy_gui)
{
    ZEDIR_STATIC_GLOBAL(g);
    const hvl::Value data = hvl::GetOn(g, HVL_VAR("__gamepad_tester_data"));
    const hvl::Value view = hvl::GetOn(data, HVL_VAR("__view_pointer"));
    if (hvl::IsUndefined(view)) return result;
    hvl::CallBuiltinNamed(self, other, "dbg_view_delete", view);
    hvl::SetOn(data, HVL_VAR("__view_pointer"), hvl::Undefined());
    return result;
}

ZEDIR_UNIT(__input_gamepad_tester_destroy_gui);

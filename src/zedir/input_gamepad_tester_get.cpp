// scripts/input/input_gamepad_tester_get: whether the gamepad tester's view is open.
#include "zedir/library.h"

// function input_gamepad_tester_get() {
//     static _global = __input_global();
//     if (!_global.__allow_gamepad_tester) return false;
//     return bool(_global.__gamepad_tester_data.__enabled);
// }
HVL_SCRIPT(input_gamepad_tester_get)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (!hvl::TruthyOn(g, HVL_VAR("__allow_gamepad_tester"))) return hvl::Return(result, false);
    return hvl::Return(result, hvl::Bool(hvl::Truthy(
                                   hvl::GetOn(hvl::GetOn(g, HVL_VAR("__gamepad_tester_data")), HVL_VAR("__enabled")))));
}

ZEDIR_UNIT(input_gamepad_tester_get);

// scripts/input/input_gamepad_tester_set: opens or closes the gamepad tester's view.
#include "zedir/library.h"

// function input_gamepad_tester_set(_state) {
//     static _global = __input_global();
//     if (!_global.__allow_gamepad_tester) { __input_error("Gamepad tester not available on Holvane versions before 2023.8"); return; }
//     with (_global.__gamepad_tester_data) {
//         if (__enabled == _state) return;
//         if (_state) { __input_gamepad_tester_build_gui(); __enabled = true; }
//         else { __input_gamepad_tester_destroy_gui(); __enabled = false; }
//     }
// }
HVL_SCRIPT(input_gamepad_tester_set, _state)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (!hvl::TruthyOn(g, HVL_VAR("__allow_gamepad_tester"))) {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Gamepad tester not available on Holvane versions before 2023.8"));
        return result;
    }
    const hvl::Value data = hvl::GetOn(g, HVL_VAR("__gamepad_tester_data"));
    if (hvl::Eq(hvl::GetOn(data, HVL_VAR("__enabled")), _state)) return result;
    if (hvl::Truthy(_state)) {
        HVL_CALL_SCRIPT(__input_gamepad_tester_build_gui);
        hvl::SetOn(data, HVL_VAR("__enabled"), true);
    } else {
        HVL_CALL_SCRIPT(__input_gamepad_tester_destroy_gui);
        hvl::SetOn(data, HVL_VAR("__enabled"), false);
    }
    return result;
}

ZEDIR_UNIT(input_gamepad_tester_set);

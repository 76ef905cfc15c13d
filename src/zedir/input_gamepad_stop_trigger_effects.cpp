// scripts/input/__input_gamepad_stop_trigger_effects: sets both triggers of a slot's gamepad to "off" (-3: every slot).
#include "zedir/library.h"

// function __input_gamepad_stop_trigger_effects(_gamepad_index) {
//     static _global = __input_global();
//     if (_gamepad_index == all) {
//         var _i = 0; repeat(array_length(_global.__gamepads)) { __input_gamepad_stop_trigger_effects(_i); ++_i; }
//         return;
//     }
//     if (_gamepad_index < 0) return;
//     var _gamepad = _global.__gamepads[_gamepad_index];
//     if (is_struct(_gamepad)) {
//         _gamepad.__trigger_effect_apply(gp_shoulderlb, new __input_class_trigger_effect_off(), 0);
//         _gamepad.__trigger_effect_apply(gp_shoulderrb, new __input_class_trigger_effect_off(), 0);
//     }
// }
HVL_SCRIPT_ARGS(__input_gamepad_stop_trigger_effects, _gamepad_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::Eq(_gamepad_index, hvl::all)) {
        for (int32_t i = 0; i < hvl::Length(hvl::GetOn(g, HVL_VAR("__gamepads"))); ++i)
            HVL_CALL_SCRIPT(__input_gamepad_stop_trigger_effects, i);
        return result;
    }
    if (hvl::Lt(_gamepad_index, 0)) return result;
    const hvl::Value gamepad = hvl::GetElement(hvl::AsInstance(g), HVL_VAR("__gamepads"), hvl::Int(_gamepad_index));
    if (!hvl::Truthy(HVL_CALL(is_struct, gamepad))) return result;
    HVL_CALL_MEMBER(gamepad, __trigger_effect_apply, hvl::gp_shoulderlb, HVL_NEW(__input_class_trigger_effect_off), 0);
    HVL_CALL_MEMBER(gamepad, __trigger_effect_apply, hvl::gp_shoulderrb, HVL_NEW(__input_class_trigger_effect_off), 0);
    return result;
}

ZEDIR_UNIT(__input_gamepad_stop_trigger_effects);

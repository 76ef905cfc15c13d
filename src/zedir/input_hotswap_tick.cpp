// scripts/input/__input_hotswap_tick: in the hotswap source mode, player 0
// takes whichever device was used last.
#include "zedir/library.h"

// function __input_hotswap_tick() {
//     with (_global.__players[0]) {
//         if (__ghost) { __input_trace("Warning! Cannot hotswap because player 0 is a ghost"); return false;
//         } if (!__active) return false; if (!_global.__game_input_allowed) return; if
//         (_global.__current_time - __last_input_time <= INPUT_HOTSWAP_DELAY) return; if ((__rebind_state >
//         0) && is_array(__rebind_source_filter) && (array_length(__rebind_source_filter) > 0)) return; var
//         _new_source = __input_hotswap_tick_input(); if (_new_source != undefined) {
//             input_source_set(_new_source, 0, INPUT_HOTSWAP_AUTO_PROFILE);
//             (the hotswap callback)
//         }
//     }
// }
HVL_SCRIPT(__input_hotswap_tick)
{
    ZEDIR_STATIC_GLOBAL(g);
    const hvl::Value player = hvl::GetElement(hvl::AsInstance(g), HVL_VAR("__players"), 0);
    if (hvl::Truthy(hvl::GetOn(player, HVL_VAR("__ghost")))) {
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! Cannot hotswap because player 0 is a ghost"));
        return hvl::Return(result, false);
    }
    if (!hvl::Truthy(hvl::GetOn(player, HVL_VAR("__active")))) return hvl::Return(result, false);
    if (!hvl::Truthy(hvl::GetOn(g, HVL_VAR("__game_input_allowed")))) return result;
    if (hvl::Le(hvl::Sub(hvl::GetOn(g, HVL_VAR("__current_time")),
                         hvl::GetOn(player, HVL_VAR("__last_input_time"))),
                zedir::INPUT_HOTSWAP_DELAY))
        return result;
    const hvl::Value filter = hvl::GetOn(player, HVL_VAR("__rebind_source_filter"));
    if (hvl::Gt(hvl::GetOn(player, HVL_VAR("__rebind_state")), 0) && hvl::Length(filter) > 0) return result;
    const hvl::Value source = HVL_CALL_SCRIPT(__input_hotswap_tick_input);
    if (hvl::IsUndefined(source)) return result;
    HVL_CALL_SCRIPT(input_source_set, source, 0, zedir::INPUT_HOTSWAP_AUTO_PROFILE);
    const hvl::Value callback = hvl::GetOn(g, HVL_VAR("__hotswap_callback"));
    if (hvl::Truthy(HVL_CALL(is_method, callback))) {
        HVL_CALL_VALUE(callback);
    } else if (hvl::Truthy(HVL_CALL(is_numeric, callback)) &&
               hvl::Truthy(HVL_CALL(script_exists, callback))) {
        HVL_CALL(script_execute, callback);
    } else if (!hvl::IsUndefined(callback)) {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Hotswap callback set to an illegal value (typeof="),
                        HVL_CALL(typeof, callback), HVL_STR(")"));
    }
    return result;
}

// function __input_hotswap_tick_input() {
//     (gamepads first: with the gamepad devices, none is connected before them)
//     if (_global.__keyboard_allowed && _global.__any_keyboard_binding_defined) {
//         var _key = __input_keyboard_key();
//         if ((_key > 0) && !__input_key_is_ignored(_key) && input_source_is_available(INPUT_KEYBOARD)) {
//             __input_trace("Hotswapping on keyboard press"); return INPUT_KEYBOARD;
//         }
//     }
//     if (_global.__touch_allowed) { ... return undefined; }
//     else if (_global.__mouse_allowed) {
//         var _pressed = device_mouse_check_button_pressed(_global.__pointer_index, mb_any);
//         if (_pressed || mouse_wheel_up() || mouse_wheel_down()) { ... return INPUT_MOUSE; }
//     }
//     return undefined;
// }
HVL_SCRIPT(__input_hotswap_tick_input)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::Truthy(hvl::GetOn(g, HVL_VAR("__keyboard_allowed"))) &&
        hvl::Truthy(hvl::GetOn(g, HVL_VAR("__any_keyboard_binding_defined")))) {
        const hvl::Value key = HVL_CALL_SCRIPT(__input_keyboard_key);
        if (hvl::Gt(key, 0) && !hvl::Truthy(HVL_CALL_SCRIPT(__input_key_is_ignored, key)) &&
            hvl::Truthy(
                HVL_CALL_SCRIPT(input_source_is_available, hvl::GetOn(g, HVL_VAR("__source_keyboard"))))) {
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("Hotswapping on keyboard press"));
            return hvl::Return(result, hvl::GetOn(g, HVL_VAR("__source_keyboard")));
        }
    }
    if (hvl::Truthy(hvl::GetOn(g, HVL_VAR("__touch_allowed")))) {
        if (hvl::Truthy(HVL_CALL(device_mouse_check_button_pressed, hvl::GetOn(g, HVL_VAR("__pointer_index")),
                                 hvl::mb_left)) &&
            hvl::Truthy(
                HVL_CALL_SCRIPT(input_source_is_available, hvl::GetOn(g, HVL_VAR("__source_touch"))))) {
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("Hotswapping on touch"));
            return hvl::Return(result, hvl::GetOn(g, HVL_VAR("__source_touch")));
        }
        return result;
    }
    if (hvl::Truthy(hvl::GetOn(g, HVL_VAR("__mouse_allowed")))) {
        const bool pressed = hvl::Truthy(HVL_CALL(device_mouse_check_button_pressed,
                                                  hvl::GetOn(g, HVL_VAR("__pointer_index")), hvl::mb_any));
        if (pressed || hvl::Truthy(HVL_CALL(mouse_wheel_up)) || hvl::Truthy(HVL_CALL(mouse_wheel_down))) {
            if (hvl::Truthy(
                    HVL_CALL_SCRIPT(input_source_is_available, hvl::GetOn(g, HVL_VAR("__source_mouse"))))) {
                HVL_CALL_SCRIPT(__input_trace, pressed ? HVL_STR("Hotswapping on mouse button press")
                                                       : HVL_STR("Hotswapping on mouse wheel"));
                return hvl::Return(result, hvl::GetOn(g, HVL_VAR("__source_mouse")));
            }
        }
    }
    return result;
}

HVL_GLOBAL_SCRIPT(__input_hotswap_tick)
{
    ZEDIR_BIND(__input_hotswap_tick);
    ZEDIR_BIND(__input_hotswap_tick_input);
    return result;
}

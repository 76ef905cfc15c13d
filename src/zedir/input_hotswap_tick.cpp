// scripts/input/__input_hotswap_tick: in the hotswap source mode, player 0
// takes whichever device was used last.
#include <initializer_list>

#include "zedir/library.h"

// function __input_hotswap_tick() {
//     with (_global.__players[0]) {
//         if (__ghost) { __input_trace("Warning! Cannot hotswap because player 0 is a ghost"); return false;
//         } if (!__active) return false; if (!_global.__game_input_allowed) return; if ((__last_input_time >= 0)
//         && (_global.__current_time - __last_input_time <= INPUT_HOTSWAP_DELAY)) return; if ((__rebind_state >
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
    if (hvl::TruthyOn(player, HVL_VAR("__ghost"))) {
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! Cannot hotswap because player 0 is a ghost"));
        return hvl::Return(result, false);
    }
    if (!hvl::TruthyOn(player, HVL_VAR("__active"))) return hvl::Return(result, false);
    if (!hvl::TruthyOn(g, HVL_VAR("__game_input_allowed"))) return result;
    // Only a recorded input (a time of 0 or more) holds the player where it is.
    const hvl::Value lastInput = hvl::GetOn(player, HVL_VAR("__last_input_time"));
    if (hvl::Ge(lastInput, 0) &&
        hvl::Le(hvl::Sub(hvl::GetOn(g, HVL_VAR("__current_time")), lastInput), zedir::INPUT_HOTSWAP_DELAY))
        return result;
    const hvl::Value filter = hvl::GetOn(player, HVL_VAR("__rebind_source_filter"));
    if (hvl::Gt(hvl::GetOn(player, HVL_VAR("__rebind_state")), 0) && hvl::Length(filter) > 0) return result;
    const hvl::Value source = HVL_CALL_SCRIPT(__input_hotswap_tick_input);
    if (hvl::IsUndefined(source)) return result;
    HVL_CALL_SCRIPT(input_source_set, source, 0, zedir::INPUT_HOTSWAP_AUTO_PROFILE);
    const hvl::Value callback = hvl::GetOn(g, HVL_VAR("__hotswap_callback"));
    zedir::CallCallback(self, other, callback, HVL_STR("Hotswap callback set to an illegal value (typeof="));
    return result;
}

// function __input_hotswap_axis_delta(_gamepad) {
//     with (__input_global().__players[0]) {
//         (for gp_shoulderlb, gp_shoulderrb, gp_axislv, gp_axislh, gp_axisrh, gp_axisrv:)
//         if ((abs(_gamepad.__get_value(_axis)) > __axis_threshold_get(_axis).__mini)
//             && (abs(_gamepad.__get_delta(_axis)) > 0.1)) return true;
//     }
//     return false;
// }
HVL_SCRIPT(__input_hotswap_axis_delta, _gamepad)
{
    const hvl::Value player = zedir::PlayerAt(HVL_CALL_SCRIPT(__input_global), 0);
    for (const int32_t axis :
         {hvl::gp_shoulderlb, hvl::gp_shoulderrb, hvl::gp_axislv, hvl::gp_axislh, hvl::gp_axisrh, hvl::gp_axisrv}) {
        if (hvl::Gt(HVL_CALL(abs, HVL_CALL_MEMBER(_gamepad, __get_value, axis)),
                    hvl::GetOn(HVL_CALL_MEMBER(player, __axis_threshold_get, axis), HVL_VAR("__mini"))) &&
            hvl::Gt(HVL_CALL(abs, HVL_CALL_MEMBER(_gamepad, __get_delta, axis)), 0.1))
            return hvl::Return(result, hvl::Bool(true));
    }
    return hvl::Return(result, hvl::Bool(false));
}

namespace
{

// Whether a gamepad device asks for player 0: a button press, or (with
// INPUT_HOTSWAP_ON_GAMEPAD_AXIS) an axis moving past player 0's threshold.
// Answers 0 for neither, 1 for a button, 2 for an axis.
int32_t GamepadAsks(CInstance* self, CInstance* other, const hvl::Value& gamepad)
{
    if (hvl::Truthy(HVL_CALL_MEMBER(gamepad, __get_any_pressed))) return 1;
    if (zedir::INPUT_HOTSWAP_ON_GAMEPAD_AXIS && hvl::Truthy(HVL_CALL_SCRIPT(__input_hotswap_axis_delta, gamepad)))
        return 2;
    return 0;
}

} // namespace

// function __input_hotswap_tick_input() {
//     static _search_order = _global.__using_steamworks? 1 : -1;   (fixed at the first scan)
//     if (_global.__any_gamepad_binding_defined) {
//         var _gamepad = __players[0].__source_get_gamepad();
//         if ((_gamepad > -1) && _global.__gamepad_connections_native[_gamepad] && is_struct(_global.__gamepads[_gamepad])
//             && (_global.__gamepads[_gamepad].__get_any_pressed() || __input_hotswap_axis_delta(...))) {
//             __players[0].__last_input_time = _global.__current_time; return INPUT_GAMEPAD[_gamepad];
//         }
//         if (_global.__frame - _global.__window_focus_frame >= 2) {
//             (each other connected slot in the search order: a button press, then an axis, with their traces)
//         }
//     }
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
//         if (INPUT_HOTSWAP_ON_MOUSE_MOVEMENT && _global.__pointer_moved) { ... return INPUT_MOUSE; }
//     }
//     return undefined;
// }
HVL_SCRIPT(__input_hotswap_tick_input)
{
    ZEDIR_STATIC_GLOBAL(g);
    CInstance* const st = zedir_statics_; // the function's statics
    if (!hvl::Truthy(HVL_CALL(is_numeric, hvl::Get(st, HVL_VAR("_search_order")))))
        hvl::Set(st, HVL_VAR("_search_order"), hvl::TruthyOn(g, HVL_VAR("__using_steamworks")) ? 1 : -1);
    if (hvl::TruthyOn(g, HVL_VAR("__any_gamepad_binding_defined"))) {
        CInstance* global = hvl::AsInstance(g);
        const hvl::Value player = zedir::PlayerAt(g, 0);
        const hvl::Value own = HVL_CALL_MEMBER(player, __source_get_gamepad);
        auto connected = [&](int32_t slot) {
            return hvl::Truthy(hvl::GetElement(global, HVL_VAR("__gamepad_connections_native"), slot));
        };
        if (hvl::Gt(own, -1) && connected(hvl::Int(own))) {
            const hvl::Value gamepad = zedir::GamepadAt(g, own);
            if (!hvl::IsUndefined(gamepad) && GamepadAsks(self, other, gamepad) > 0) {
                hvl::SetOn(player, HVL_VAR("__last_input_time"), hvl::GetOn(g, HVL_VAR("__current_time")));
                return hvl::Return(result, hvl::GetElement(global, HVL_VAR("__source_gamepad"), hvl::Int(own)));
            }
        }
        if (hvl::Ge(hvl::Sub(hvl::GetOn(g, HVL_VAR("__frame")), hvl::GetOn(g, HVL_VAR("__window_focus_frame"))), 2)) {
            const int32_t n = hvl::Length(hvl::GetOn(g, HVL_VAR("__source_gamepad")));
            const int32_t order = hvl::Int(hvl::Get(st, HVL_VAR("_search_order")));
            for (int32_t k = 0, i = order > 0 ? 0 : n - 1; k < n; ++k, i += order) {
                if (hvl::Eq(own, i) || !connected(i)) continue;
                const hvl::Value gamepad = zedir::GamepadAt(g, hvl::Value(i));
                if (hvl::IsUndefined(gamepad) || !hvl::IsUndefined(hvl::GetOn(gamepad, HVL_VAR("__disconnection_frame"))))
                    continue;
                const int32_t asks = GamepadAsks(self, other, gamepad);
                if (asks == 0) continue;
                const hvl::Value source = hvl::GetElement(global, HVL_VAR("__source_gamepad"), i);
                HVL_CALL_SCRIPT(__input_trace, HVL_STR("Hotswapping on gamepad "), HVL_CALL(string, source),
                                HVL_STR(" \""), hvl::GetOn(gamepad, HVL_VAR("__description")),
                                asks == 1 ? HVL_STR("\" button press") : HVL_STR("\" axis press"));
                hvl::SetOn(player, HVL_VAR("__last_input_time"), hvl::GetOn(g, HVL_VAR("__current_time")));
                return hvl::Return(result, source);
            }
        }
    }
    if (hvl::TruthyOn(g, HVL_VAR("__keyboard_allowed")) &&
        hvl::TruthyOn(g, HVL_VAR("__any_keyboard_binding_defined"))) {
        const hvl::Value key = HVL_CALL_SCRIPT(__input_keyboard_key);
        if (hvl::Gt(key, 0) && !hvl::Truthy(HVL_CALL_SCRIPT(__input_key_is_ignored, key)) &&
            hvl::Truthy(
                HVL_CALL_SCRIPT(input_source_is_available, hvl::GetOn(g, HVL_VAR("__source_keyboard"))))) {
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("Hotswapping on keyboard press"));
            return hvl::Return(result, hvl::GetOn(g, HVL_VAR("__source_keyboard")));
        }
    }
    if (hvl::TruthyOn(g, HVL_VAR("__touch_allowed"))) {
        if (hvl::Truthy(HVL_CALL(device_mouse_check_button_pressed, hvl::GetOn(g, HVL_VAR("__pointer_index")),
                                 hvl::mb_left)) &&
            hvl::Truthy(
                HVL_CALL_SCRIPT(input_source_is_available, hvl::GetOn(g, HVL_VAR("__source_touch"))))) {
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("Hotswapping on touch"));
            return hvl::Return(result, hvl::GetOn(g, HVL_VAR("__source_touch")));
        }
        return result;
    }
    if (hvl::TruthyOn(g, HVL_VAR("__mouse_allowed"))) {
        // The mouse source's availability, asked at most once.
        int32_t available = -1;
        auto mouseAvailable = [&] {
            if (available < 0)
                available = hvl::Truthy(
                    HVL_CALL_SCRIPT(input_source_is_available, hvl::GetOn(g, HVL_VAR("__source_mouse"))));
            return available > 0;
        };
        if (zedir::INPUT_HOTSWAP_ON_MOUSE_BUTTON) {
            const bool pressed = hvl::Truthy(HVL_CALL(device_mouse_check_button_pressed,
                                                      hvl::GetOn(g, HVL_VAR("__pointer_index")), hvl::mb_any));
            if ((pressed || hvl::Truthy(HVL_CALL(mouse_wheel_up)) || hvl::Truthy(HVL_CALL(mouse_wheel_down))) &&
                mouseAvailable()) {
                HVL_CALL_SCRIPT(__input_trace, pressed ? HVL_STR("Hotswapping on mouse button press")
                                                       : HVL_STR("Hotswapping on mouse wheel"));
                return hvl::Return(result, hvl::GetOn(g, HVL_VAR("__source_mouse")));
            }
        }
        // if (INPUT_HOTSWAP_ON_MOUSE_MOVEMENT && _global.__pointer_moved && (the mouse is available))
        if (zedir::INPUT_HOTSWAP_ON_MOUSE_MOVEMENT && hvl::TruthyOn(g, HVL_VAR("__pointer_moved")) &&
            mouseAvailable()) {
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("Hotswapping on mouse pointer movement"));
            return hvl::Return(result, hvl::GetOn(g, HVL_VAR("__source_mouse")));
        }
    }
    return result;
}

ZEDIR_UNIT(__input_hotswap_tick, __input_hotswap_tick_input, __input_hotswap_axis_delta);

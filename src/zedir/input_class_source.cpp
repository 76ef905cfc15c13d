// scripts/input/__input_class_source: one input device (the keyboard and
// mouse, the touch screen, one gamepad slot), made once at start and shared
// by the players that hold it.
#include <initializer_list>

#include "zedir/library.h"

// static toString = function() { return __name; }
HVL_METHOD(__input_class_source, toString)
{
    return hvl::Return(result, hvl::Get(self, HVL_VAR("__name")));
}

// static __is_connected = function() { switch (__source) { case KEYBOARD: case MOUSE: case TOUCH: return
// true; case GAMEPAD: return input_gamepad_is_connected(__gamepad); } }
HVL_METHOD(__input_class_source, __is_connected)
{
    const hvl::Value kind = hvl::Get(self, HVL_VAR("__source"));
    if (hvl::Eq(kind, zedir::kSourceKeyboard) || hvl::Eq(kind, zedir::kSourceMouse) ||
        hvl::Eq(kind, zedir::kSourceTouch))
        return hvl::Return(result, true);
    if (hvl::Eq(kind, zedir::kSourceGamepad))
        return hvl::Return(result,
                           HVL_CALL_SCRIPT(input_gamepad_is_connected, hvl::Get(self, HVL_VAR("__gamepad"))));
    HVL_CALL_SCRIPT(__input_error, HVL_STR("Source \""), kind, HVL_STR("\" not recognised"));
    return result;
}

// static __equal_to = function(_other) { ... }
HVL_METHOD(__input_class_source, __equal_to, _other)
{
    // A value that is no source is never equal to one: nothing is raised.
    if (!hvl::Truthy(HVL_CALL(is_struct, _other))) return hvl::Return(result, false);
    const hvl::Value kind = HVL_STRUCT_GET(_other, HVL_STR("__source"));
    const hvl::Value mine = hvl::Get(self, HVL_VAR("__source"));
    if (hvl::Eq(kind, zedir::kSourceGamepad))
        return hvl::Return(result, hvl::Eq(mine, zedir::kSourceGamepad) &&
                                       hvl::Eq(hvl::Get(self, HVL_VAR("__gamepad")),
                                               hvl::GetOn(_other, HVL_VAR("__gamepad"))));
    if (hvl::Eq(kind, zedir::kSourceKeyboard) || hvl::Eq(kind, zedir::kSourceMouse) ||
        hvl::Eq(kind, zedir::kSourceTouch))
        return hvl::Return(result, hvl::Eq(mine, kind));
    return hvl::Return(result, false);
}

// The gamepad mapping check of __validate_binding: whether the source's pad
// maps the binding's constant to an input it has (-1: go on to the counts with raw).
static int32_t GamepadMapped(CInstance* self, CInstance* other, const RValue& g, const RValue& value,
                             hvl::Value& raw)
{
    const hvl::Value gamepad = zedir::GamepadAt(g, hvl::Get(self, HVL_VAR("__gamepad")));
    if (!hvl::Truthy(HVL_CALL(is_struct, gamepad))) return 0;
    const hvl::Value mapping =
        Zedir_GetByConstant(self, other, hvl::GetOn(gamepad, HVL_VAR("__mapping_hv_to_raw")), value);
    if (hvl::IsUndefined(mapping)) return 0;
    raw = hvl::GetOn(mapping, HVL_VAR("__raw"));
    if (hvl::IsUndefined(raw)) raw = hvl::GetOn(mapping, HVL_VAR("__raw_negative"));
    if (hvl::IsUndefined(raw)) return 0;
    // The standard slots keep the runtime's layout, as XInput pads would: their
    // entries read the engine's own constants and the XInput trigger axes,
    // which no device count bounds.
    const bool standard = hvl::Lt(hvl::Get(self, HVL_VAR("__gamepad")), zedir::kStandardSlots);
    const bool xinput = standard || hvl::Eq(hvl::GetOn(gamepad, HVL_VAR("__xinput")), true);
    if (xinput && (hvl::Eq(raw, zedir::kTriggerAxisLeft) || hvl::Eq(raw, zedir::kTriggerAxisRight))) return 1;
    if (standard && hvl::Ge(raw, hvl::gp_face1)) return 1;
    if (hvl::Eq(raw, 0)) {
        hvl::Value hat = hvl::GetOn(mapping, HVL_VAR("__hat_mask"));
        if (hvl::IsUndefined(hat)) hat = hvl::GetOn(mapping, HVL_VAR("__hat_mask_negative"));
        if (!hvl::IsUndefined(hat))
            return hvl::Eq(hat, 1) || hvl::Eq(hat, 2) || hvl::Eq(hat, 4) || hvl::Eq(hat, 8) ? 1 : 0;
    }
    return -1;
}

// static __validate_binding = function(_binding) { ... }
HVL_METHOD(__input_class_source, __validate_binding, _binding)
{
    ZEDIR_CLASS_GLOBAL(g);
    const hvl::Value type = hvl::GetOn(_binding, HVL_VAR("__type"));
    const hvl::Value value = hvl::GetOn(_binding, HVL_VAR("__value"));
    const hvl::Value kind = hvl::Get(self, HVL_VAR("__source"));
    const bool keyboard = hvl::Eq(kind, zedir::kSourceKeyboard), mouse = hvl::Eq(kind, zedir::kSourceMouse);
    const bool mobile = hvl::TruthyOn(g, HVL_VAR("__on_mobile"));
    const bool button = hvl::Eq(type, HVL_STR("gamepad button"));
    if (button || hvl::Eq(type, HVL_STR("gamepad axis"))) {
        if (!hvl::Eq(kind, zedir::kSourceGamepad)) return hvl::Return(result, false);
        hvl::Value raw;
        const int32_t mapped = GamepadMapped(self, other, g, value, raw);
        if (mapped >= 0) return hvl::Return(result, mapped == 1);
        const hvl::Value slot = hvl::Get(self, HVL_VAR("__gamepad"));
        return hvl::Return(result, hvl::Lt(raw, button ? HVL_CALL(gamepad_button_count, slot)
                                                       : HVL_CALL(gamepad_axis_count, slot)));
    }
    if (hvl::Eq(type, HVL_STR("key"))) {
        if (!hvl::TruthyOn(g, HVL_VAR("__keyboard_allowed"))) return hvl::Return(result, false);
        if (!(keyboard || (mouse && zedir::INPUT_ASSIGN_KEYBOARD_AND_MOUSE_TOGETHER)))
            return hvl::Return(result, false);
        return hvl::Return(result, !hvl::Truthy(HVL_CALL_SCRIPT(__input_key_is_ignored, value)) &&
                                       hvl::Ge(value, 8) && hvl::Le(value, 57343));
    }
    const bool wheel = hvl::Eq(type, HVL_STR("mouse wheel up")) || hvl::Eq(type, HVL_STR("mouse wheel down"));
    if (hvl::Eq(type, HVL_STR("mouse button")) || wheel) {
        if (!hvl::TruthyOn(g, HVL_VAR("__mouse_allowed"))) return hvl::Return(result, false);
        if (!(mouse || (keyboard && zedir::INPUT_ASSIGN_KEYBOARD_AND_MOUSE_TOGETHER)))
            return hvl::Return(result, false);
        if (wheel) return hvl::Return(result, !mobile);
        if (hvl::Eq(value, hvl::mb_left)) return hvl::Return(result, true);
        for (const int32_t b : {hvl::mb_right, hvl::mb_middle, hvl::mb_side1, hvl::mb_side2})
            if (hvl::Eq(value, b)) return hvl::Return(result, !mobile);
        return hvl::Return(result, false);
    }
    if (hvl::Eq(type, HVL_STR("virtual button")))
        return hvl::Return(result, hvl::Eq(kind, zedir::kSourceTouch));
    HVL_CALL_SCRIPT(__input_error, HVL_STR("Binding validity unhandled"));
    return result;
}

// ---- the binding scan ----

bool Zedir_IsSource(CInstance* self, CInstance* other, const RValue& g, const RValue& value)
{
    if (!hvl::Truthy(HVL_CALL(is_struct, value))) return false;
    if (hvl::TruthyOn(g, HVL_VAR("__use_is_instanceof")))
        return hvl::Truthy(HVL_CALL(is_instanceof, value, hvl::Value(HVL_SCRIPT_ID(__input_class_source))));
    return hvl::Eq(HVL_CALL(instanceof, value), HVL_STR("__input_class_source"));
}

namespace
{
// The scan filter: an input's text form must not be ignored and, with an allow struct, must be allowed.
bool ScanAccepts(CInstance* self, CInstance* other, const RValue& value, const RValue& ignore,
                 const RValue& allow)
{
    const hvl::Value text = HVL_CALL(string, value);
    if (hvl::Truthy(HVL_CALL(is_struct, ignore)) &&
        hvl::Truthy(HVL_CALL(variable_struct_exists, ignore, text)))
        return false;
    if (hvl::Truthy(HVL_CALL(is_struct, allow)) &&
        !hvl::Truthy(HVL_CALL(variable_struct_exists, allow, text)))
        return false;
    return true;
}
// The gamepad inputs a scan tests, in order (the extended ones are the global state's).
const char* const kExtendedScan[] = {"__gp_paddle1", "__gp_paddle2",  "__gp_paddle3", "__gp_paddle4",
                                     "__gp_guide",   "__gp_touchpad", "__gp_misc1"};
constexpr int32_t kStandardScan[] = {
    hvl::gp_face1,      hvl::gp_face2,      hvl::gp_face3,  hvl::gp_face4,     hvl::gp_padu,
    hvl::gp_padd,       hvl::gp_padl,       hvl::gp_padr,   hvl::gp_shoulderl, hvl::gp_shoulderr,
    hvl::gp_shoulderlb, hvl::gp_shoulderrb, hvl::gp_start,  hvl::gp_select,    hvl::gp_stickl,
    hvl::gp_stickr,     hvl::gp_axislh,     hvl::gp_axislv, hvl::gp_axisrh,    hvl::gp_axisrv};

// One gamepad input of the scan: the binding it makes (true when only
// detecting), or undefined when it is not operated or not accepted.
hvl::Value ScanPadInput(CInstance* self, CInstance* other, const RValue& g, const RValue& c,
                        const RValue& slot, const RValue& player, bool detect, const RValue& ignore,
                        const RValue& allow)
{
    hvl::Value binding;
    if (hvl::Truthy(HVL_CALL_SCRIPT(input_gamepad_is_axis, slot, c))) {
        const hvl::Value value = HVL_CALL_SCRIPT(input_gamepad_value, slot, c);
        const hvl::Value mini =
            hvl::GetOn(HVL_CALL_SCRIPT(input_axis_threshold_get, c, player), HVL_VAR("__mini"));
        if (!hvl::Gt(hvl::Sub(HVL_CALL(abs, value), mini), HVL_CALL(math_get_epsilon)) ||
            !ScanAccepts(self, other, c, ignore, allow))
            return binding;
        if (detect) return hvl::Value(true);
        binding = HVL_CALL_SCRIPT(input_binding_gamepad_axis, c, hvl::Lt(value, 0));
    } else {
        if (!hvl::Truthy(HVL_CALL_SCRIPT(input_gamepad_check, slot, c)) ||
            !ScanAccepts(self, other, c, ignore, allow))
            return binding;
        if (detect) return hvl::Value(true);
        binding = HVL_CALL_SCRIPT(input_binding_gamepad_button, c);
    }
    if (hvl::Eq(hvl::GetOn(g, HVL_VAR("__source_mode")), zedir::kModeMultidevice))
        HVL_CALL_MEMBER(binding, __gamepad_set, slot);
    return binding;
}
} // namespace

// function __input_source_scan_for_binding(_source, _gamepad, _player_index, _return_boolean,
//                                          _ignore_struct, _allow_struct) {
//     var _filter_func = function(_value, _ignore_struct, _allow_struct) { ... };
//     switch (_source) {
//         case INPUT_SOURCE.KEYBOARD:
//             var _keyboard_key = __input_keyboard_key();
//             if (__global.__any_keyboard_binding_defined && (_keyboard_key >= 8) && (_keyboard_key <= 57343)
//             && !__input_key_is_ignored(_keyboard_key) && _filter_func(_keyboard_key, ...))
//                 return _return_boolean ? true : (new __input_class_binding()).__set_key(_keyboard_key, true);
//         break;
//         case INPUT_SOURCE.MOUSE:
//             var _mouse_button = __input_mouse_button();
//             if (__global.__mouse_allowed && !__global.__window_focus_block_mouse && (_mouse_button != mb_none)
//             && _filter_func(_mouse_button, ...)) return _return_boolean ? true : input_binding_mouse_button(_mouse_button);
//             if (mouse_wheel_up() && _filter_func("mouse wheel up", ...))
//                 return _return_boolean ? true : input_binding_mouse_wheel_up();
//             if (mouse_wheel_down() && _filter_func("mouse wheel down", ...))
//                 return _return_boolean ? true : input_binding_mouse_wheel_down();
//         break;
//         case INPUT_SOURCE.GAMEPAD:
//             if (!__global.__any_gamepad_binding_defined) return undefined;
//             (the gamepad scan list: axes past their minimum threshold, held buttons)
//         break;
//     }
//     return undefined;
// }
HVL_SCRIPT(__input_source_scan_for_binding, _source, _gamepad, _player_index, _return_boolean, _ignore_struct,
           _allow_struct)
{
    ZEDIR_CLASS_GLOBAL(g);
    const bool detect = hvl::Truthy(_return_boolean);
    if (hvl::Eq(_source, zedir::kSourceKeyboard)) {
        const hvl::Value key = HVL_CALL_SCRIPT(__input_keyboard_key);
        if (hvl::TruthyOn(g, HVL_VAR("__any_keyboard_binding_defined")) && hvl::Ge(key, 8) &&
            hvl::Le(key, 57343) && !hvl::Truthy(HVL_CALL_SCRIPT(__input_key_is_ignored, key)) &&
            ScanAccepts(self, other, key, _ignore_struct, _allow_struct)) {
            if (detect) return hvl::Return(result, true);
            return hvl::Return(result, HVL_CALL_MEMBER(HVL_NEW(__input_class_binding), __set_key, key, true));
        }
    } else if (hvl::Eq(_source, zedir::kSourceMouse)) {
        const hvl::Value button = HVL_CALL_SCRIPT(__input_mouse_button);
        if (hvl::TruthyOn(g, HVL_VAR("__mouse_allowed")) &&
            !hvl::TruthyOn(g, HVL_VAR("__window_focus_block_mouse")) && !hvl::Eq(button, hvl::mb_none) &&
            ScanAccepts(self, other, button, _ignore_struct, _allow_struct)) {
            if (detect) return hvl::Return(result, true);
            return hvl::Return(result, HVL_CALL_SCRIPT(input_binding_mouse_button, button));
        }
        if (hvl::Truthy(HVL_CALL(mouse_wheel_up)) &&
            ScanAccepts(self, other, HVL_STR("mouse wheel up"), _ignore_struct, _allow_struct)) {
            if (detect) return hvl::Return(result, true);
            return hvl::Return(result, HVL_CALL_SCRIPT(input_binding_mouse_wheel_up));
        }
        if (hvl::Truthy(HVL_CALL(mouse_wheel_down)) &&
            ScanAccepts(self, other, HVL_STR("mouse wheel down"), _ignore_struct, _allow_struct)) {
            if (detect) return hvl::Return(result, true);
            return hvl::Return(result, HVL_CALL_SCRIPT(input_binding_mouse_wheel_down));
        }
    } else if (hvl::Eq(_source, zedir::kSourceGamepad)) {
        if (!hvl::TruthyOn(g, HVL_VAR("__any_gamepad_binding_defined"))) return result;
        for (const int32_t c : kStandardScan) {
            hvl::Value found = ScanPadInput(self, other, g, hvl::Value(c), _gamepad, _player_index, detect,
                                            _ignore_struct, _allow_struct);
            if (!hvl::IsUndefined(found)) return hvl::Return(result, found);
        }
        for (const char* name : kExtendedScan) {
            hvl::Value found =
                ScanPadInput(self, other, g, HVL_STRUCT_GET(g, hvl::String(name)), _gamepad,
                             _player_index, detect, _ignore_struct, _allow_struct);
            if (!hvl::IsUndefined(found)) return hvl::Return(result, found);
        }
    }
    return result;
}

// static __scan_for_binding = function(_player_index, _return_boolean, _ignore_struct, _allow_struct) {
//     if (__source == INPUT_SOURCE.TOUCH) return undefined;
//     if (INPUT_ASSIGN_KEYBOARD_AND_MOUSE_TOGETHER && ((__source == INPUT_SOURCE.KEYBOARD) || (__source ==
//     INPUT_SOURCE.MOUSE))) {
//         var _result = __input_source_scan_for_binding(INPUT_SOURCE.KEYBOARD, __gamepad, ...);
//         if (_result != undefined) return _result;
//         return __input_source_scan_for_binding(INPUT_SOURCE.MOUSE, __gamepad, ...);
//     }
//     return __input_source_scan_for_binding(__source, __gamepad, ...);
// }
HVL_METHOD(__input_class_source, __scan_for_binding, _player_index, _return_boolean, _ignore_struct,
           _allow_struct)
{
    const hvl::Value kind = hvl::Get(self, HVL_VAR("__source"));
    const hvl::Value gamepad = hvl::Get(self, HVL_VAR("__gamepad"));
    if (hvl::Eq(kind, zedir::kSourceTouch)) return result;
    if (zedir::INPUT_ASSIGN_KEYBOARD_AND_MOUSE_TOGETHER &&
        (hvl::Eq(kind, zedir::kSourceKeyboard) || hvl::Eq(kind, zedir::kSourceMouse))) {
        hvl::Value found = HVL_CALL_SCRIPT(__input_source_scan_for_binding, zedir::kSourceKeyboard, gamepad,
                                           _player_index, _return_boolean, _ignore_struct, _allow_struct);
        if (!hvl::IsUndefined(found)) return hvl::Return(result, found);
        return hvl::Return(result,
                           HVL_CALL_SCRIPT(__input_source_scan_for_binding, zedir::kSourceMouse, gamepad,
                                           _player_index, _return_boolean, _ignore_struct, _allow_struct));
    }
    return hvl::Return(result, HVL_CALL_SCRIPT(__input_source_scan_for_binding, kind, gamepad, _player_index,
                                               _return_boolean, _ignore_struct, _allow_struct));
}

// function __input_class_source(_source, _gamepad = undefined) constructor {
//     static __global = __input_global(); (the methods)
//     __source = _source; __gamepad = _gamepad;
//     switch (__source) { ... __name = ...; default: __input_error("Source \"", __source, "\" not
//     recognised"); }
// }
HVL_CONSTRUCTOR(__input_class_source, _source, _gamepad)
{
    HVL_STATICS(st);
    HVL_STATIC_INIT(st)
    {
        hvl::Set(st, HVL_VAR("__global"), HVL_CALL_SCRIPT(__input_global));
        HVL_SET_METHOD(st, __input_class_source, toString);
        HVL_SET_METHOD(st, __input_class_source, __is_connected);
        HVL_SET_METHOD(st, __input_class_source, __equal_to);
        HVL_SET_METHOD(st, __input_class_source, __scan_for_binding);
        HVL_SET_METHOD(st, __input_class_source, __validate_binding);
    }
    hvl::Set(self, HVL_VAR("__source"), _source);
    hvl::Set(self, HVL_VAR("__gamepad"), _gamepad);
    if (hvl::Eq(_source, zedir::kSourceKeyboard) || hvl::Eq(_source, zedir::kSourceMouse))
        hvl::Set(self, HVL_VAR("__name"), HVL_STR("keyboard and mouse"));
    else if (hvl::Eq(_source, zedir::kSourceTouch))
        hvl::Set(self, HVL_VAR("__name"), HVL_STR("touch"));
    else if (hvl::Eq(_source, zedir::kSourceGamepad))
        hvl::Set(self, HVL_VAR("__name"), hvl::Add(HVL_STR("gamepad "), HVL_CALL(string, _gamepad)));
    else
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Source \""), _source, HVL_STR("\" not recognised"));
    return result;
}

ZEDIR_UNIT(__input_class_source, __input_source_scan_for_binding);

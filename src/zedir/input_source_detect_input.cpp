// scripts/input/input_source_detect_input: whether a source (or any of an
// array of sources, or every source for -3) shows input in this frame.
#include "zedir/library.h"

namespace
{

// Arrays of sources nest at most this deep (an array that holds itself would
// otherwise be searched without end).
constexpr int32_t kMaxSourceArrayDepth = 16;

bool Available(CInstance* self, CInstance* other, const RValue& source, bool availableOnly)
{
    return !availableOnly || hvl::Truthy(HVL_CALL_SCRIPT(input_source_is_available, source));
}

// The mouse test, also a keyboard source's second test.
bool MouseShowsInput(CInstance* self, CInstance* other, const RValue& g, const RValue& source, bool availableOnly)
{
    return hvl::TruthyOn(g, HVL_VAR("__mouse_allowed")) && Available(self, other, source, availableOnly) &&
           (hvl::Truthy(HVL_CALL_SCRIPT(input_mouse_check, -1)) || hvl::Truthy(HVL_CALL(mouse_wheel_up)) ||
            hvl::Truthy(HVL_CALL(mouse_wheel_down)));
}

bool Detect(CInstance* self, CInstance* other, const RValue& g, const RValue& source, bool availableOnly,
            int32_t depth)
{
    if (hvl::Truthy(HVL_CALL(is_array, source))) {
        if (depth >= kMaxSourceArrayDepth)
            HVL_CALL_SCRIPT(__input_error, HVL_STR("Source arrays nest deeper than "), kMaxSourceArrayDepth);
        const int32_t count = hvl::Length(source);
        for (int32_t i = 0; i < count; ++i)
            if (Detect(self, other, g, hvl::Index(source, i), availableOnly, depth + 1)) return true;
        return false;
    }
    if (!hvl::Truthy(HVL_CALL(is_struct, source))) return false;
    const hvl::Value kind = hvl::GetOn(source, HVL_VAR("__source"));
    if (hvl::Eq(kind, zedir::kSourceKeyboard)) {
        if (hvl::TruthyOn(g, HVL_VAR("__keyboard_allowed")) &&
            hvl::TruthyOn(g, HVL_VAR("__any_keyboard_binding_defined")) &&
            Available(self, other, source, availableOnly) &&
            hvl::Truthy(HVL_CALL(keyboard_check_pressed, hvl::vk_anykey)) &&
            !hvl::Truthy(HVL_CALL_SCRIPT(__input_key_is_ignored, HVL_CALL_SCRIPT(__input_keyboard_key))))
            return true;
        return MouseShowsInput(self, other, g, source, availableOnly);
    }
    if (hvl::Eq(kind, zedir::kSourceMouse)) return MouseShowsInput(self, other, g, source, availableOnly);
    if (hvl::Eq(kind, zedir::kSourceTouch))
        return hvl::TruthyOn(g, HVL_VAR("__touch_allowed")) &&
               Available(self, other, source, availableOnly) &&
               hvl::Truthy(HVL_CALL(device_mouse_check_button, hvl::GetOn(g, HVL_VAR("__pointer_index")),
                                    hvl::mb_left));
    if (hvl::Eq(kind, zedir::kSourceGamepad)) {
        const hvl::Value slot = hvl::GetOn(source, HVL_VAR("__gamepad"));
        return hvl::TruthyOn(g, HVL_VAR("__gamepad_allowed")) &&
               hvl::TruthyOn(g, HVL_VAR("__any_gamepad_binding_defined")) &&
               hvl::Truthy(HVL_CALL_SCRIPT(input_gamepad_is_connected, slot)) &&
               Available(self, other, source, availableOnly) &&
               hvl::Truthy(HVL_CALL_MEMBER(zedir::GamepadAt(g, slot), __get_any_pressed));
    }
    return false;
}

} // namespace

// function input_source_detect_input(_source, _available_only = true) {
//     if (!_global.__game_input_allowed) return false;
//     if (_source == all) return input_source_detect_input([_global.__source_keyboard, _global.__source_mouse,
//     _global.__source_touch, _global.__source_gamepad], _available_only);
//     if (is_array(_source)) { (each element in turn; the first that shows input answers true) return false; }
//     switch (_source.__source) {
//         case INPUT_SOURCE.KEYBOARD:
//             if (_global.__keyboard_allowed && _global.__any_keyboard_binding_defined && (!_available_only ||
//             input_source_is_available(_source)) && keyboard_check_pressed(vk_anykey) &&
//             !__input_key_is_ignored(__input_keyboard_key())) return true;
//             (then the mouse test)
//         case INPUT_SOURCE.MOUSE:
//             if (_global.__mouse_allowed && (!_available_only || input_source_is_available(_source)) &&
//             (input_mouse_check(-1) || mouse_wheel_up() || mouse_wheel_down())) return true;
//         break;
//         case INPUT_SOURCE.TOUCH: (touch allowed, available, device_mouse_check_button(_global.__pointer_index,
//         mb_left)) break;
//         case INPUT_SOURCE.GAMEPAD: (gamepad allowed, bindings, connected, available,
//         _global.__gamepads[_source.__gamepad].__get_any_pressed()) break;
//     }
//     return false;
// }
// A value that is neither a source nor an array shows no input.
HVL_SCRIPT_ARGS(input_source_detect_input, _source, _available_only)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_available_only)) hvl::Assign(_available_only, hvl::ScalarValue(true));
    if (!hvl::TruthyOn(g, HVL_VAR("__game_input_allowed"))) return hvl::Return(result, false);
    const bool availableOnly = hvl::Truthy(_available_only);
    if (hvl::KindOf(_source) != RV_OBJECT && hvl::KindOf(_source) != RV_ARRAY && hvl::Eq(_source, hvl::all)) {
        const hvl::Value all = hvl::NewArray(hvl::GetOn(g, HVL_VAR("__source_keyboard")),
                                             hvl::GetOn(g, HVL_VAR("__source_mouse")),
                                             hvl::GetOn(g, HVL_VAR("__source_touch")),
                                             hvl::GetOn(g, HVL_VAR("__source_gamepad")));
        return hvl::Return(result, Detect(self, other, g, all, availableOnly, 0));
    }
    return hvl::Return(result, Detect(self, other, g, _source, availableOnly, 0));
}

ZEDIR_UNIT(input_source_detect_input);

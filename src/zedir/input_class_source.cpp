// scripts/input/__input_class_source: one input device (the keyboard and
// mouse, the touch screen, one gamepad slot), made once at start and shared
// by the players that hold it.
#include <initializer_list>

#include "zedir/library.h"

#define M(member) HVL_VAR(member)

// static toString = function() { return __name; }
HVL_METHOD(__input_class_source, toString)
{
    return hvl::Return(result, hvl::Get(self, M("__name")));
}

// static __is_connected = function() { switch (__source) { case KEYBOARD: case MOUSE: case TOUCH: return
// true; case GAMEPAD: return input_gamepad_is_connected(__gamepad); } }
HVL_METHOD(__input_class_source, __is_connected)
{
    const hvl::Value kind = hvl::Get(self, M("__source"));
    if (hvl::Eq(kind, zedir::kSourceKeyboard) || hvl::Eq(kind, zedir::kSourceMouse) ||
        hvl::Eq(kind, zedir::kSourceTouch))
        return hvl::Return(result, true);
    if (hvl::Eq(kind, zedir::kSourceGamepad))
        return hvl::Return(result, HVL_CALL_SCRIPT(input_gamepad_is_connected, hvl::Get(self, M("__gamepad"))));
    HVL_CALL_SCRIPT(__input_error, HVL_STR("Source \""), kind, HVL_STR("\" not recognised"));
    return result;
}

// static __equal_to = function(_other) { ... }
HVL_METHOD(__input_class_source, __equal_to, _other)
{
    if (!hvl::Truthy(HVL_CALL(is_struct, _other))) return hvl::Return(result, false);
    const hvl::Value kind = hvl::GetOn(_other, M("__source"));
    const hvl::Value mine = hvl::Get(self, M("__source"));
    if (hvl::Eq(kind, zedir::kSourceGamepad))
        return hvl::Return(result,
                           hvl::Eq(mine, zedir::kSourceGamepad) &&
                               hvl::Eq(hvl::Get(self, M("__gamepad")), hvl::GetOn(_other, M("__gamepad"))));
    if (hvl::Eq(kind, zedir::kSourceKeyboard) || hvl::Eq(kind, zedir::kSourceMouse) ||
        hvl::Eq(kind, zedir::kSourceTouch))
        return hvl::Return(result, hvl::Eq(mine, kind));
    return hvl::Return(result, false);
}

// static __validate_binding = function(_binding) { ... }   (gamepad mapping checks come with the gamepads)
HVL_METHOD(__input_class_source, __validate_binding, _binding)
{
    ZEDIR_CLASS_GLOBAL(g);
    const hvl::Value type = hvl::GetOn(_binding, M("__type"));
    const hvl::Value value = hvl::GetOn(_binding, M("__value"));
    const hvl::Value kind = hvl::Get(self, M("__source"));
    const bool keyboard = hvl::Eq(kind, zedir::kSourceKeyboard), mouse = hvl::Eq(kind, zedir::kSourceMouse);
    const bool mobile = hvl::Truthy(hvl::GetOn(g, M("__on_mobile")));
    if (hvl::Eq(type, HVL_STR("gamepad button")) || hvl::Eq(type, HVL_STR("gamepad axis")))
        return hvl::Return(result, false);
    if (hvl::Eq(type, HVL_STR("key"))) {
        if (!hvl::Truthy(hvl::GetOn(g, M("__keyboard_allowed")))) return hvl::Return(result, false);
        if (!(keyboard || (mouse && zedir::INPUT_ASSIGN_KEYBOARD_AND_MOUSE_TOGETHER)))
            return hvl::Return(result, false);
        return hvl::Return(result, !hvl::Truthy(HVL_CALL_SCRIPT(__input_key_is_ignored, value)) &&
                                       hvl::Ge(value, 8) && hvl::Le(value, 57343));
    }
    const bool wheel = hvl::Eq(type, HVL_STR("mouse wheel up")) || hvl::Eq(type, HVL_STR("mouse wheel down"));
    if (hvl::Eq(type, HVL_STR("mouse button")) || wheel) {
        if (!hvl::Truthy(hvl::GetOn(g, M("__mouse_allowed")))) return hvl::Return(result, false);
        if (!(mouse || (keyboard && zedir::INPUT_ASSIGN_KEYBOARD_AND_MOUSE_TOGETHER)))
            return hvl::Return(result, false);
        if (wheel) return hvl::Return(result, !mobile);
        if (hvl::Eq(value, hvl::mb_left)) return hvl::Return(result, true);
        for (const int32_t b : {hvl::mb_right, hvl::mb_middle, 4, 5})
            if (hvl::Eq(value, b)) return hvl::Return(result, !mobile);
        return hvl::Return(result, false);
    }
    if (hvl::Eq(type, HVL_STR("virtual button")))
        return hvl::Return(result, hvl::Eq(kind, zedir::kSourceTouch));
    HVL_CALL_SCRIPT(__input_error, HVL_STR("Binding validity unhandled"));
    return result;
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
        hvl::Set(st, M("__global"), HVL_CALL_SCRIPT(__input_global));
        hvl::Set(st, M("toString"), HVL_METHOD_VALUE(__input_class_source, toString));
        hvl::Set(st, M("__is_connected"), HVL_METHOD_VALUE(__input_class_source, __is_connected));
        hvl::Set(st, M("__equal_to"), HVL_METHOD_VALUE(__input_class_source, __equal_to));
        hvl::Set(st, M("__validate_binding"), HVL_METHOD_VALUE(__input_class_source, __validate_binding));
    }
    hvl::Set(self, M("__source"), _source);
    hvl::Set(self, M("__gamepad"), _gamepad);
    if (hvl::Eq(_source, zedir::kSourceKeyboard) || hvl::Eq(_source, zedir::kSourceMouse))
        hvl::Set(self, M("__name"), HVL_STR("keyboard and mouse"));
    else if (hvl::Eq(_source, zedir::kSourceTouch))
        hvl::Set(self, M("__name"), HVL_STR("touch"));
    else if (hvl::Eq(_source, zedir::kSourceGamepad))
        hvl::Set(self, M("__name"), hvl::Add(HVL_STR("gamepad "), HVL_CALL(string, _gamepad)));
    else
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Source \""), _source, HVL_STR("\" not recognised"));
    return result;
}

HVL_GLOBAL_SCRIPT(__input_class_source)
{
    ZEDIR_BIND(__input_class_source);
    return result;
}

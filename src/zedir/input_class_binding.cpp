// scripts/input/__input_class_binding: one device input of a verb, with its
// label and optional per-binding gamepad and thresholds. What a binding holds
// is checked where it enters (setters and import), because the per-frame
// source reading must be able to use every stored binding.
#include <cmath>

#include "zedir/library.h"

namespace
{

bool IsNumber(const RValue& v)
{
    return hvl::KindOf(v) == RV_NUMBER || hvl::KindOf(v) == RV_BOOL;
}
// A finite number of any numeric kind a script passes: a real, or a 32- or
// 64-bit integer (int64(), some builtins' results).
bool IsFinite(const RValue& v)
{
    const uint32_t kind = hvl::KindOf(v);
    if (kind == RV_INT32 || kind == RV_INT64) return true;
    return kind == RV_NUMBER && std::isfinite(hvl::NumBits(v));
}
// A key or mouse button the reading takes as itself: any finite number whose
// whole part fits in 32 bits (the readers truncate it; fractions and codes
// without a key read as up; a larger number would wrap onto another key).
bool IsCode(const RValue& v)
{
    if (!IsFinite(v)) return false;
    const double d = std::trunc(hvl::Num(v));
    return d >= -2147483648.0 && d <= 2147483647.0;
}
// Gamepad buttons and axes are looked up by name in the pad's mapping, so any
// finite number reads (an unknown one as not held).
bool IsGamepadConstant(const RValue& v)
{
    return IsFinite(v);
}
// Thresholds the reading can divide by: both finite and unequal (a reversed
// pair reads inverted).
bool IsThresholdPair(const RValue& lo, const RValue& hi)
{
    return IsFinite(lo) && IsFinite(hi) && hvl::Num(lo) != hvl::Num(hi);
}
// The key of a field in binding JSON: the plain name when present, else with the "__" prefix.
hvl::Value ImportKey(CInstance* self, CInstance* other, const RValue& data, const RValue& plain,
                    const RValue& prefixed)
{
    return hvl::Truthy(HVL_CALL(variable_struct_exists, data, plain)) ? hvl::Value(plain) : hvl::Value(prefixed);
}
// The types that carry no value.
bool NoValueType(const RValue& type)
{
    return hvl::Eq(type, HVL_STR("mouse wheel up")) || hvl::Eq(type, HVL_STR("mouse wheel down")) ||
           hvl::Eq(type, HVL_STR("virtual button"));
}

} // namespace

// What a binding's import raises for (binding JSON lacking a field its type
// needs), checked before an import changes anything (false after its error,
// reports suppressed); other damage empties the binding with a trace.
bool Zedir_BindingImportCheck(CInstance* self, CInstance* other, const RValue& data)
{
    if (!hvl::Truthy(HVL_CALL(is_struct, data)) || hvl::Le(HVL_CALL(variable_struct_names_count, data), 0)) return true;
    const hvl::Value typeKey = ImportKey(self, other, data, HVL_STR("type"), HVL_STR("__type"));
    if (!hvl::Truthy(HVL_CALL(variable_struct_exists, data, typeKey))) {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Binding \"type\" not found; binding is corrupted"));
        return false;
    }
    const hvl::Value type = HVL_STRUCT_GET(data, typeKey);
    const hvl::Value valueKey = ImportKey(self, other, data, HVL_STR("value"), HVL_STR("__value"));
    if (!NoValueType(type) && !hvl::Truthy(HVL_CALL(variable_struct_exists, data, valueKey))) {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Binding \"value\" not found; binding is corrupted"));
        return false;
    }
    const hvl::Value axisKey = ImportKey(self, other, data, HVL_STR("axis_negative"), HVL_STR("__axis_negative"));
    if (hvl::Eq(type, HVL_STR("gamepad axis")) && !hvl::Truthy(HVL_CALL(variable_struct_exists, data, axisKey))) {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Binding \"axis_negative\" not found; binding is corrupted"));
        return false;
    }
    return true;
}

// static __set_empty = function() { __type = undefined; __value = undefined; ...; __label = "empty binding";
// ... return self; }
HVL_METHOD(__input_class_binding, __set_empty)
{
    hvl::Set(self, HVL_VAR("__type"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__value"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__axis_negative"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__label"), HVL_STR("empty binding"));
    hvl::Set(self, HVL_VAR("__gamepad_index"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__gamepad_description"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__android_lowercase"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__threshold_min"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__threshold_max"), hvl::Undefined());
    return hvl::Return(result, hvl::Self(self));
}

// static toString = function() { var _string = __label; (gamepad, thresholds) return _string; }
HVL_METHOD(__input_class_binding, toString)
{
    hvl::Value text = hvl::Get(self, HVL_VAR("__label"));
    const hvl::Value index = hvl::Get(self, HVL_VAR("__gamepad_index"));
    const hvl::Value description = hvl::Get(self, HVL_VAR("__gamepad_description"));
    if (!hvl::IsUndefined(index)) {
        text = hvl::Add(hvl::Add(text, HVL_STR(", gamepad=")), HVL_CALL(string, index));
        if (!hvl::IsUndefined(description))
            text = hvl::Add(hvl::Add(hvl::Add(text, HVL_STR(" \"")), HVL_CALL(string, description)),
                            HVL_STR("\""));
    } else if (!hvl::IsUndefined(description)) {
        text = hvl::Add(hvl::Add(hvl::Add(text, HVL_STR(", gamepad=\"")), HVL_CALL(string, description)),
                        HVL_STR("\""));
    }
    const hvl::Value lo = hvl::Get(self, HVL_VAR("__threshold_min")),
                     hi = hvl::Get(self, HVL_VAR("__threshold_max"));
    if (!hvl::IsUndefined(lo) || !hvl::IsUndefined(hi))
        text = hvl::Add(
            hvl::Add(hvl::Add(hvl::Add(text, HVL_STR(", threshold=")), HVL_CALL(string, lo)), HVL_STR("->")),
            HVL_CALL(string, hi));
    return hvl::Return(result, text);
}

// static __source_type_get = function() {
//     switch (__type) {
//         case "key": return __global.__source_keyboard;
//         case "mouse button": case "mouse wheel up": case "mouse wheel down": return __global.__source_mouse;
//         case "virtual button": return __global.__source_touch;
//         case "gamepad button": case "gamepad axis": return __global.__source_gamepad;
//         case undefined: __input_trace("Warning! Binding type has not been defined"); return undefined;
//         default: __input_error("Unhandled binding type \"", __type, "\""); return undefined;
//     }
// }
HVL_METHOD(__input_class_binding, __source_type_get)
{
    ZEDIR_CLASS_GLOBAL(g);
    const hvl::Value type = hvl::Get(self, HVL_VAR("__type"));
    if (hvl::Eq(type, HVL_STR("key")))
        return hvl::Return(result, hvl::GetOn(g, HVL_VAR("__source_keyboard")));
    if (hvl::Eq(type, HVL_STR("mouse button")) || hvl::Eq(type, HVL_STR("mouse wheel up")) ||
        hvl::Eq(type, HVL_STR("mouse wheel down")))
        return hvl::Return(result, hvl::GetOn(g, HVL_VAR("__source_mouse")));
    if (hvl::Eq(type, HVL_STR("virtual button")))
        return hvl::Return(result, hvl::GetOn(g, HVL_VAR("__source_touch")));
    if (hvl::Eq(type, HVL_STR("gamepad button")) || hvl::Eq(type, HVL_STR("gamepad axis")))
        return hvl::Return(result, hvl::GetOn(g, HVL_VAR("__source_gamepad")));
    if (hvl::IsUndefined(type)) {
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! Binding type has not been defined"));
        return result;
    }
    HVL_CALL_SCRIPT(__input_error, HVL_STR("Unhandled binding type \""), type, HVL_STR("\""));
    return result;
}

// static __gamepad_get = function() { return __gamepad_index; }
HVL_METHOD(__input_class_binding, __gamepad_get)
{
    return hvl::Return(result, hvl::Get(self, HVL_VAR("__gamepad_index")));
}

// static __gamepad_set = function(_index) {
//     if (input_gamepad_is_connected(_index)) { __gamepad_index = _index; __gamepad_description =
//     gamepad_get_description(_index); } return self;
// }
HVL_METHOD(__input_class_binding, __gamepad_set, _index)
{
    if (hvl::Truthy(HVL_CALL_SCRIPT(input_gamepad_is_connected, _index))) {
        hvl::Set(self, HVL_VAR("__gamepad_index"), _index);
        hvl::Set(self, HVL_VAR("__gamepad_description"), HVL_CALL(gamepad_get_description, _index));
    }
    return hvl::Return(result, hvl::Self(self));
}

// static __threshold_set = function(_min, _max) { __threshold_min = _min; __threshold_max = _max; return
// self; } Thresholds the reading cannot use are refused: either undefined
// (the reading then takes the player's pair), or finite numbers with
// unequal (equal ones would divide by zero in every frame's reading).
HVL_METHOD(__input_class_binding, __threshold_set, _min, _max)
{
    const bool absent = hvl::IsUndefined(_min) || hvl::IsUndefined(_max);
    if (!absent && !IsThresholdPair(_min, _max)) {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Binding thresholds must be different numbers (min="), _min,
                        HVL_STR(", max="), _max, HVL_STR(")"));
        return result;
    }
    hvl::Set(self, HVL_VAR("__threshold_min"), _min);
    hvl::Set(self, HVL_VAR("__threshold_max"), _max);
    return hvl::Return(result, hvl::Self(self));
}

// static __threshold_get = function() { return { mini: __threshold_min, maxi: __threshold_max }; }
HVL_METHOD(__input_class_binding, __threshold_get)
{
    return hvl::Return(result, hvl::NewStruct(HVL_VAR("mini"), hvl::Get(self, HVL_VAR("__threshold_min")),
                                              HVL_VAR("maxi"), hvl::Get(self, HVL_VAR("__threshold_max"))));
}

// static __export = function() { var _output = {}; if (__type != undefined) _output.__type = __type; ...
// return _output; }
HVL_METHOD(__input_class_binding, __export)
{
    const hvl::Value out = hvl::NewStruct();
    const VariableSlot* members[] = {&HVL_VAR("__type"),          &HVL_VAR("__value"),
                                     &HVL_VAR("__axis_negative"), &HVL_VAR("__gamepad_description"),
                                     &HVL_VAR("__threshold_min"), &HVL_VAR("__threshold_max")};
    for (const VariableSlot* member : members) {
        const hvl::Value v = hvl::Get(self, *member);
        if (!hvl::IsUndefined(v)) hvl::SetOn(out, *member, v);
    }
    return hvl::Return(result, out);
}

// static __import = function(_data) { ... }
// Only the seven types, each with a value of its kind and range, are taken;
// anything else empties the binding with the warning trace.
HVL_METHOD(__input_class_binding, __import, _data)
{
    ZEDIR_CLASS_GLOBAL(g);
    hvl::Value data = _data;
    if (!hvl::Truthy(HVL_CALL(is_struct, data))) {
        HVL_CALL_SCRIPT(__input_trace,
                        HVL_STR("Warning! Could not import binding, clearing this binding (typeof="),
                        HVL_CALL(typeof, data), HVL_STR(")"));
        data = hvl::NewStruct();
    }
    if (hvl::Le(HVL_CALL(variable_struct_names_count, data), 0)) {
        HVL_CALL_MEMBER(hvl::Self(self), __set_empty);
        return result;
    }
    if (!Zedir_BindingImportCheck(self, other, data)) return result;
    const hvl::Value typeKey = ImportKey(self, other, data, HVL_STR("type"), HVL_STR("__type"));
    const hvl::Value valueKey = ImportKey(self, other, data, HVL_STR("value"), HVL_STR("__value"));
    const hvl::Value axisKey = ImportKey(self, other, data, HVL_STR("axis_negative"), HVL_STR("__axis_negative"));
    const hvl::Value descriptionKey =
        ImportKey(self, other, data, HVL_STR("gamepad_description"), HVL_STR("__gamepad_description"));
    const hvl::Value minKey = ImportKey(self, other, data, HVL_STR("threshold_min"), HVL_STR("__threshold_min"));
    const hvl::Value maxKey = ImportKey(self, other, data, HVL_STR("threshold_max"), HVL_STR("__threshold_max"));
    const hvl::Value type = HVL_STRUCT_GET(data, typeKey);
    const bool noValue = NoValueType(type);
    const bool axis = hvl::Eq(type, HVL_STR("gamepad axis"));
    const bool button = hvl::Eq(type, HVL_STR("gamepad button"));
    hvl::Value value = HVL_STRUCT_GET(data, valueKey);
    if ((axis || button) && IsFinite(value)) {
        const VariableSlot* current[] = {&HVL_VAR("__gp_guide"),    &HVL_VAR("__gp_misc1"),
                                         &HVL_VAR("__gp_touchpad"), &HVL_VAR("__gp_paddle1"),
                                         &HVL_VAR("__gp_paddle2"),  &HVL_VAR("__gp_paddle3"),
                                         &HVL_VAR("__gp_paddle4")};
        for (int32_t i = 0; i < 7; ++i) {
            if (hvl::Eq(value, 32789 + i) || hvl::Eq(value, 32889 + i)) {
                value = hvl::GetOn(g, *current[i]);
                HVL_CALL_SCRIPT(__input_trace,
                                HVL_STR("Warning! Legacy gamepad constant found, updating value (= "), value,
                                HVL_STR(")"));
                break;
            }
        }
    }
    const hvl::Value negative = HVL_STRUCT_GET(data, axisKey);
    const hvl::Value description = HVL_STRUCT_GET(data, descriptionKey);
    const hvl::Value lo = HVL_STRUCT_GET(data, minKey);
    const hvl::Value hi = HVL_STRUCT_GET(data, maxKey);
    // What the reading can use: a key code or mouse button that fits in 32
    // bits (a one-character string is converted as __set_key converts it;
    // mb_none is refused as __set_mouse_button refuses it), any number for a
    // gamepad constant, a flag for an axis, thresholds that differ; a
    // type without a value keeps a number it carries (its own export writes
    // one left there by an earlier setter).
    if (hvl::Eq(type, HVL_STR("key")) && hvl::KindOf(value) == RV_STRING &&
        hvl::Eq(HVL_CALL(string_length, value), 1))
        value = HVL_CALL(ord, HVL_CALL(string_upper, value));
    bool good = false;
    if (hvl::KindOf(type) == RV_STRING) {
        if (hvl::Eq(type, HVL_STR("key")))
            good = IsCode(value);
        else if (hvl::Eq(type, HVL_STR("mouse button")))
            good = IsCode(value) && !hvl::Eq(value, hvl::mb_none);
        else if (noValue)
            good = hvl::IsUndefined(value) || IsFinite(value);
        else if (button)
            good = IsGamepadConstant(value);
        else if (axis)
            good = IsGamepadConstant(value) && IsNumber(negative) && hvl::KindOf(negative) == RV_BOOL;
    }
    const bool thresholdsAbsent = hvl::IsUndefined(lo) || hvl::IsUndefined(hi);
    if (good && !thresholdsAbsent)
        good = IsThresholdPair(lo, hi);
    if (good && !hvl::IsUndefined(description)) good = hvl::KindOf(description) == RV_STRING;
    if (!good) {
        HVL_CALL_SCRIPT(__input_trace,
                        HVL_STR("Warning! Could not import binding, clearing this binding (type="), type,
                        HVL_STR(", value="), value, HVL_STR(")"));
        HVL_CALL_MEMBER(hvl::Self(self), __set_empty);
        return result;
    }
    hvl::Set(self, HVL_VAR("__type"), type);
    hvl::Set(self, HVL_VAR("__value"), value);
    hvl::Set(self, HVL_VAR("__axis_negative"), negative);
    hvl::Set(self, HVL_VAR("__gamepad_description"), description);
    hvl::Set(self, HVL_VAR("__threshold_min"), lo);
    hvl::Set(self, HVL_VAR("__threshold_max"), hi);
    if (!hvl::IsUndefined(description)) {
        for (int32_t i = 0; i < hvl::Length(hvl::AsInstance(g), HVL_VAR("__gamepads")); ++i) {
            const hvl::Value gamepad = hvl::GetElement(hvl::AsInstance(g), HVL_VAR("__gamepads"), i);
            if (hvl::Truthy(HVL_CALL(is_struct, gamepad)) &&
                hvl::Eq(hvl::GetOn(gamepad, HVL_VAR("__description")), description)) {
                hvl::Set(self, HVL_VAR("__gamepad_index"), i);
                break;
            }
        }
    }
    HVL_CALL_MEMBER(hvl::Self(self), __set_android_lowercase);
    HVL_CALL_MEMBER(hvl::Self(self), __set_label);
    return result;
}

// static __set_android_lowercase = function() {}
HVL_METHOD(__input_class_binding, __set_android_lowercase)
{
    return result;
}

// static __duplicate = function() { var _new = new __input_class_binding(); _new.__type = __type; ... return
// _new; }
HVL_METHOD(__input_class_binding, __duplicate)
{
    const hvl::Value copy = HVL_NEW(__input_class_binding);
    const VariableSlot* members[] = {&HVL_VAR("__type"),
                                     &HVL_VAR("__value"),
                                     &HVL_VAR("__axis_negative"),
                                     &HVL_VAR("__label"),
                                     &HVL_VAR("__gamepad_index"),
                                     &HVL_VAR("__gamepad_description"),
                                     &HVL_VAR("__android_lowercase"),
                                     &HVL_VAR("__threshold_min"),
                                     &HVL_VAR("__threshold_max")};
    for (const VariableSlot* member : members)
        hvl::SetOn(copy, *member, hvl::Get(self, *member));
    return hvl::Return(result, copy);
}

// static __set_key = function(_key, _player_set) {
//     if (is_string(_key)) _key = ord(string_upper(_key));
//     __type = "key"; __value = _key; __set_android_lowercase(); __set_label(); return self;
// }
// A key the keyboard reading cannot use (not a number, or one that would wrap) is refused.
HVL_METHOD(__input_class_binding, __set_key, _key, _player_set)
{
    hvl::Value key = _key;
    if (hvl::Truthy(HVL_CALL(is_string, key))) key = HVL_CALL(ord, HVL_CALL(string_upper, key));
    if (!IsCode(key)) {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Invalid key code ("), _key, HVL_STR(")"));
        return result;
    }
    hvl::Set(self, HVL_VAR("__type"), HVL_STR("key"));
    hvl::Set(self, HVL_VAR("__value"), key);
    HVL_CALL_MEMBER(hvl::Self(self), __set_android_lowercase);
    HVL_CALL_MEMBER(hvl::Self(self), __set_label);
    return hvl::Return(result, hvl::Self(self));
}

// static __set_gamepad_axis = function(_axis, _negative) { __type = "gamepad axis"; __value = _axis;
// __axis_negative = _negative; __set_label(); return self; }
HVL_METHOD(__input_class_binding, __set_gamepad_axis, _axis, _negative)
{
    if (!IsGamepadConstant(_axis)) {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Invalid gamepad axis ("), _axis, HVL_STR(")"));
        return result;
    }
    hvl::Set(self, HVL_VAR("__type"), HVL_STR("gamepad axis"));
    hvl::Set(self, HVL_VAR("__value"), _axis);
    hvl::Set(self, HVL_VAR("__axis_negative"), _negative);
    HVL_CALL_MEMBER(hvl::Self(self), __set_label);
    return hvl::Return(result, hvl::Self(self));
}

// static __set_gamepad_button = function(_button) { __type = "gamepad button"; __value = _button;
// __set_label(); return self; }
HVL_METHOD(__input_class_binding, __set_gamepad_button, _button)
{
    if (!IsGamepadConstant(_button)) {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Invalid gamepad button ("), _button, HVL_STR(")"));
        return result;
    }
    hvl::Set(self, HVL_VAR("__type"), HVL_STR("gamepad button"));
    hvl::Set(self, HVL_VAR("__value"), _button);
    HVL_CALL_MEMBER(hvl::Self(self), __set_label);
    return hvl::Return(result, hvl::Self(self));
}

// static __set_mouse_button = function(_button) {
//     if (_button == mb_none) __input_error("Cannot use mb_none as a mouse button binding\nInstead please use
//     mb_any and then invert the result");
//     __type = "mouse button"; __value = _button; __set_label(); return self;
// }
HVL_METHOD(__input_class_binding, __set_mouse_button, _button)
{
    if (hvl::Eq(_button, hvl::mb_none)) {
        HVL_CALL_SCRIPT(__input_error,
                        HVL_STR("Cannot use mb_none as a mouse button binding\nInstead please use "
                                "mb_any and then invert the result"));
        return result;
    }
    if (!IsCode(_button)) {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Invalid mouse button ("), _button, HVL_STR(")"));
        return result;
    }
    hvl::Set(self, HVL_VAR("__type"), HVL_STR("mouse button"));
    hvl::Set(self, HVL_VAR("__value"), _button);
    HVL_CALL_MEMBER(hvl::Self(self), __set_label);
    return hvl::Return(result, hvl::Self(self));
}

// static __set_mouse_wheel_down / __set_mouse_wheel_up / __set_virtual_button = function() { __type = ...;
// __set_label(); return self; }
HVL_METHOD(__input_class_binding, __set_mouse_wheel_down)
{
    hvl::Set(self, HVL_VAR("__type"), HVL_STR("mouse wheel down"));
    HVL_CALL_MEMBER(hvl::Self(self), __set_label);
    return hvl::Return(result, hvl::Self(self));
}
HVL_METHOD(__input_class_binding, __set_mouse_wheel_up)
{
    hvl::Set(self, HVL_VAR("__type"), HVL_STR("mouse wheel up"));
    HVL_CALL_MEMBER(hvl::Self(self), __set_label);
    return hvl::Return(result, hvl::Self(self));
}
HVL_METHOD(__input_class_binding, __set_virtual_button)
{
    hvl::Set(self, HVL_VAR("__type"), HVL_STR("virtual button"));
    HVL_CALL_MEMBER(hvl::Self(self), __set_label);
    return hvl::Return(result, hvl::Self(self));
}

// static __set_label = function(_label = undefined) {
//     __label = (_label == undefined) ? __input_binding_get_label(__type, __value, __axis_negative) : _label;
//     return self;
// }
HVL_METHOD(__input_class_binding, __set_label, _label)
{
    if (hvl::IsUndefined(_label))
        hvl::Set(self, HVL_VAR("__label"),
                 HVL_CALL_SCRIPT(__input_binding_get_label, hvl::Get(self, HVL_VAR("__type")),
                                 hvl::Get(self, HVL_VAR("__value")),
                                 hvl::Get(self, HVL_VAR("__axis_negative"))));
    else
        hvl::Set(self, HVL_VAR("__label"), _label);
    return hvl::Return(result, hvl::Self(self));
}

// static __get_source_type = function() { switch (__type) { case "key": return INPUT_SOURCE.KEYBOARD; ... } }
HVL_METHOD(__input_class_binding, __get_source_type)
{
    const hvl::Value type = hvl::Get(self, HVL_VAR("__type"));
    if (hvl::IsUndefined(type)) return result;
    if (hvl::Eq(type, HVL_STR("key"))) return hvl::Return(result, HVL_CALL(int64, zedir::kSourceKeyboard));
    if (hvl::Eq(type, HVL_STR("mouse button")) || hvl::Eq(type, HVL_STR("mouse wheel up")) ||
        hvl::Eq(type, HVL_STR("mouse wheel down")))
        return hvl::Return(result, HVL_CALL(int64, zedir::kSourceMouse));
    if (hvl::Eq(type, HVL_STR("gamepad button")) || hvl::Eq(type, HVL_STR("gamepad axis")))
        return hvl::Return(result, HVL_CALL(int64, zedir::kSourceGamepad));
    if (hvl::Eq(type, HVL_STR("virtual button")))
        return hvl::Return(result, HVL_CALL(int64, zedir::kSourceTouch));
    HVL_CALL_SCRIPT(__input_error, HVL_STR("Binding type \""), type, HVL_STR("\" not recognised"));
    return result;
}

// function __input_class_binding() constructor {
//     static __global = __input_global();
//     static __set_empty = function() {...}; ... (the methods)
//     __set_empty();
// }
HVL_CONSTRUCTOR(__input_class_binding)
{
    HVL_STATICS(st);
    HVL_STATIC_INIT(st)
    {
        hvl::Set(st, HVL_VAR("__global"), HVL_CALL_SCRIPT(__input_global));
        HVL_SET_METHOD(st, __input_class_binding, __set_empty);
        HVL_SET_METHOD(st, __input_class_binding, toString);
        HVL_SET_METHOD(st, __input_class_binding, __source_type_get);
        HVL_SET_METHOD(st, __input_class_binding, __gamepad_set);
        HVL_SET_METHOD(st, __input_class_binding, __gamepad_get);
        HVL_SET_METHOD(st, __input_class_binding, __threshold_set);
        HVL_SET_METHOD(st, __input_class_binding, __threshold_get);
        HVL_SET_METHOD(st, __input_class_binding, __export);
        HVL_SET_METHOD(st, __input_class_binding, __import);
        HVL_SET_METHOD(st, __input_class_binding, __set_android_lowercase);
        HVL_SET_METHOD(st, __input_class_binding, __duplicate);
        HVL_SET_METHOD(st, __input_class_binding, __set_key);
        HVL_SET_METHOD(st, __input_class_binding, __set_gamepad_axis);
        HVL_SET_METHOD(st, __input_class_binding, __set_gamepad_button);
        HVL_SET_METHOD(st, __input_class_binding, __set_mouse_button);
        HVL_SET_METHOD(st, __input_class_binding, __set_mouse_wheel_down);
        HVL_SET_METHOD(st, __input_class_binding, __set_mouse_wheel_up);
        HVL_SET_METHOD(st, __input_class_binding, __set_virtual_button);
        HVL_SET_METHOD(st, __input_class_binding, __set_label);
        HVL_SET_METHOD(st, __input_class_binding, __get_source_type);
    }
    HVL_CALL_MEMBER(hvl::Self(self), __set_empty);
    return result;
}

ZEDIR_UNIT(__input_class_binding);

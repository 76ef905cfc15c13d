// scripts/input/__input_class_player: a player's sources, profiles, verb
// states, profiles, settings export and import, and per-frame tick.
//
// Sections:
// - profiles
// - sources
// - bindings
// - verbs and groups
// - settings
// - profile functions and settings export and import
// - the tick
// - the cursor's drivers
// - trigger effects
// - light colour
// - motion
// - vibration
// - chords and combos
// - what the sources say about a binding, and the binding scan
#include "zedir/complex_verb.h"
#include "zedir/library.h"

#include <cmath>

namespace
{

// struct[$ name]

// The player's profile struct of a name (undefined when it has none).
hvl::Value ProfileOf(CInstance* self, CInstance* other, const RValue& name)
{
    return HVL_STRUCT_GET(hvl::Get(self, HVL_VAR("__profiles_dict")), name);
}

// An alternate index the player's methods can use: a number of any numeric
// kind (a real, a 32- or 64-bit integer, a bool) from 0 below
// INPUT_MAX_ALTERNATE_BINDINGS, as the public check takes it. False after the
// error (reports suppressed): the method then returns.
bool CheckAlternate(CInstance* self, CInstance* other, const RValue& alternate)
{
    const uint32_t kind = hvl::KindOf(alternate);
    const bool numeric = kind == RV_NUMBER || kind == RV_INT32 || kind == RV_INT64 || kind == RV_BOOL;
    if (numeric && hvl::Num(alternate) >= 0 && hvl::Num(alternate) < zedir::INPUT_MAX_ALTERNATE_BINDINGS) return true;
    HVL_CALL_SCRIPT(__input_error, HVL_STR("Invalid alternate index ("), alternate, HVL_STR(") for player "),
                    hvl::Get(self, HVL_VAR("__index")), HVL_STR(", must be 0 to "),
                    zedir::INPUT_MAX_ALTERNATE_BINDINGS - 1);
    return false;
}

// A new array of INPUT_MAX_ALTERNATE_BINDINGS new empty bindings.
hvl::Value EmptyAlternates(CInstance* self, CInstance* other)
{
    hvl::Value alternates =
        HVL_CALL(array_create, static_cast<int32_t>(zedir::INPUT_MAX_ALTERNATE_BINDINGS), hvl::Undefined());
    for (int32_t a = 0; a < static_cast<int32_t>(zedir::INPUT_MAX_ALTERNATE_BINDINGS); ++a)
        HVL_CALL(array_set, alternates, a, HVL_CALL_SCRIPT(input_binding_empty));
    return alternates;
}

} // namespace

// ---- profiles ----

// static __profile_exists = function(_name) { if (_name == undefined) return true; return
// variable_struct_exists(__profiles_dict, _name); }
HVL_METHOD(__input_class_player, __profile_exists, _name)
{
    if (hvl::IsUndefined(_name)) return hvl::Return(result, true);
    return hvl::Return(result, hvl::Truthy(HVL_CALL(variable_struct_exists,
                                                    hvl::Get(self, HVL_VAR("__profiles_dict")), _name)));
}

// static __profile_set = function(_name) { ... }
HVL_METHOD(__input_class_player, __profile_set, _name)
{
    if (hvl::IsUndefined(_name)) {
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! Failed to set profile for player "),
                        hvl::Get(self, HVL_VAR("__index")), HVL_STR(" (was "), _name, HVL_STR(")"));
        return result;
    }
    if (!hvl::Truthy(HVL_CALL(variable_struct_exists, hvl::Get(self, HVL_VAR("__profiles_dict")), _name)))
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Profile \""), _name, HVL_STR("\" doesn't exist for player "),
                        hvl::Get(self, HVL_VAR("__index")));
    if (hvl::Ne(hvl::Get(self, HVL_VAR("__profile_name")), _name))
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("Setting player "), hvl::Get(self, HVL_VAR("__index")),
                        HVL_STR(" profile to \""), _name, HVL_STR("\""));
    hvl::Set(self, HVL_VAR("__profile_name"), _name);
    return result;
}

// static __profile_get = function(_name = undefined) { ... }
HVL_METHOD(__input_class_player, __profile_get, _name)
{
    if (hvl::IsUndefined(_name)) return hvl::Return(result, hvl::Get(self, HVL_VAR("__profile_name")));
    if (!hvl::Truthy(HVL_CALL(variable_struct_exists, hvl::Get(self, HVL_VAR("__profiles_dict")), _name)))
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Profile \""), _name, HVL_STR("\" doesn't exist for player "),
                        hvl::Get(self, HVL_VAR("__index")));
    return hvl::Return(result, _name);
}

// static __profile_get_auto = function() { ... }
HVL_METHOD(__input_class_player, __profile_get_auto)
{
    ZEDIR_CLASS_GLOBAL(g);
    if (hvl::Truthy(hvl::Get(self, HVL_VAR("__ghost")))) return result;
    if (hvl::Eq(hvl::GetOn(g, HVL_VAR("__source_mode")), zedir::kModeMultidevice) &&
        hvl::Eq(hvl::Get(self, HVL_VAR("__index")), 0))
        return hvl::Return(result, hvl::String(zedir::INPUT_AUTO_PROFILE_FOR_MULTIDEVICE));
    const int32_t count = hvl::Length(self, HVL_VAR("__source_array"));
    if (count == 0) return result;
    if (count > 1) return hvl::Return(result, hvl::String(zedir::INPUT_AUTO_PROFILE_FOR_MIXED));
    const hvl::Value kind =
        hvl::GetOn(hvl::GetElement(self, HVL_VAR("__source_array"), 0), HVL_VAR("__source"));
    if (hvl::Eq(kind, zedir::kSourceKeyboard))
        return hvl::Return(result, hvl::String(zedir::INPUT_AUTO_PROFILE_FOR_KEYBOARD));
    if (hvl::Eq(kind, zedir::kSourceMouse))
        return hvl::Return(result, hvl::String(zedir::INPUT_AUTO_PROFILE_FOR_MOUSE));
    if (hvl::Eq(kind, zedir::kSourceGamepad))
        return hvl::Return(result, hvl::String(zedir::INPUT_AUTO_PROFILE_FOR_GAMEPAD));
    if (hvl::Eq(kind, zedir::kSourceTouch))
        return hvl::Return(result, hvl::String(zedir::INPUT_AUTO_PROFILE_FOR_TOUCH));
    HVL_CALL_SCRIPT(__input_error, HVL_STR("Invalid source ("), kind, HVL_STR(")"));
    return result;
}

// static __profile_set_auto = function() { var _profile = __profile_get_auto(); if (_profile != undefined)
// __profile_set(_profile); }
HVL_METHOD(__input_class_player, __profile_set_auto)
{
    const hvl::Value profile = HVL_CALL_MEMBER(hvl::Self(self), __profile_get_auto);
    if (!hvl::IsUndefined(profile)) HVL_CALL_MEMBER(hvl::Self(self), __profile_set, profile);
    return result;
}

// static __profile_ensure = function(_name) { ... }
HVL_METHOD(__input_class_player, __profile_ensure, _name)
{
    ZEDIR_CLASS_GLOBAL(g);
    if (hvl::Eq(_name, HVL_STR("")))
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Profile name cannot be an empty string"));
    if (hvl::Truthy(HVL_CALL(is_struct, ProfileOf(self, other, _name)))) return result;
    HVL_CALL(variable_struct_set, hvl::Get(self, HVL_VAR("__profiles_dict")), _name, hvl::NewStruct());
    CInstance* const global = hvl::AsInstance(g);
    for (int32_t v = 0; v < hvl::Length(global, HVL_VAR("__basic_verb_array")); ++v)
        HVL_CALL_MEMBER(hvl::Self(self), __verb_ensure, _name,
                        hvl::GetElement(global, HVL_VAR("__basic_verb_array"), v));
    return result;
}

// static __profile_destroy = function(_name) { ... }
HVL_METHOD(__input_class_player, __profile_destroy, _name)
{
    ZEDIR_CLASS_GLOBAL(g);
    if (hvl::Truthy(
            HVL_CALL(variable_struct_exists, hvl::GetOn(g, HVL_VAR("__default_profile_dict")), _name)))
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Cannot remove profile \""), _name,
                        HVL_STR("\" as it is a default profile"));
    if (hvl::Eq(hvl::Get(self, HVL_VAR("__profile_name")), _name))
        hvl::Set(self, HVL_VAR("__profile_name"), hvl::Undefined());
    HVL_CALL(variable_struct_remove, hvl::Get(self, HVL_VAR("__profiles_dict")), _name);
    if (hvl::IsUndefined(hvl::Get(self, HVL_VAR("__profile_name"))))
        HVL_CALL_MEMBER(hvl::Self(self), __profile_set, HVL_CALL_MEMBER(hvl::Self(self), __profile_get_auto));
    return result;
}

// static __profile_reset_bindings = function(_name) { for each basic verb, alternate: __binding_reset(_name,
// _verb, _alternate); }
HVL_METHOD(__input_class_player, __profile_reset_bindings, _name)
{
    ZEDIR_CLASS_GLOBAL(g);
    CInstance* const global = hvl::AsInstance(g);
    for (int32_t v = 0; v < hvl::Length(global, HVL_VAR("__basic_verb_array")); ++v)
        for (int32_t a = 0; a < static_cast<int32_t>(zedir::INPUT_MAX_ALTERNATE_BINDINGS); ++a)
            HVL_CALL_MEMBER(hvl::Self(self), __binding_reset, _name,
                            hvl::GetElement(global, HVL_VAR("__basic_verb_array"), v), a);
    return result;
}

// ---- sources ----

// static __sources_clear = function() { ... }
HVL_METHOD(__input_class_player, __sources_clear)
{
    ZEDIR_CLASS_GLOBAL(g);
    // if ((__rebind_state > 0) && (array_length(__source_array) > 0)) __binding_scan_failure(-11);
    if (hvl::Gt(hvl::Get(self, HVL_VAR("__rebind_state")), 0) &&
        hvl::Length(self, HVL_VAR("__source_array")) > 0)
        HVL_CALL_MEMBER(hvl::Self(self), __binding_scan_failure, -11);
    for (int32_t i = 0; i < hvl::Length(self, HVL_VAR("__source_array")); ++i) {
        const hvl::Value source = hvl::GetElement(self, HVL_VAR("__source_array"), i);
        if (hvl::Eq(hvl::GetOn(source, HVL_VAR("__source")), zedir::kSourceGamepad)) {
            HVL_CALL_SCRIPT(__input_gamepad_reset_color, hvl::GetOn(source, HVL_VAR("__gamepad")));
            HVL_CALL_SCRIPT(__input_gamepad_stop_trigger_effects, hvl::GetOn(source, HVL_VAR("__gamepad")));
        }
    }
    if (hvl::Eq(hvl::GetOn(g, HVL_VAR("__touch_player")), hvl::Self(self)))
        HVL_CALL_SCRIPT(__input_virtual_player_set, hvl::Undefined());
    HVL_CALL(array_resize, hvl::Get(self, HVL_VAR("__source_array")), 0);
    hvl::Set(self, HVL_VAR("__last_input_time"), hvl::GetOn(g, HVL_VAR("__current_time")));
    return result;
}

// static __source_add = function(_source) { ... }
HVL_METHOD(__input_class_player, __source_add, _source)
{
    ZEDIR_CLASS_GLOBAL(g);
    for (int32_t i = 0; i < hvl::Length(self, HVL_VAR("__source_array")); ++i)
        if (hvl::Eq(hvl::GetElement(self, HVL_VAR("__source_array"), i), _source)) return result;
    // if (__rebind_state > 0) __binding_scan_failure(-11);
    if (hvl::Gt(hvl::Get(self, HVL_VAR("__rebind_state")), 0))
        HVL_CALL_MEMBER(hvl::Self(self), __binding_scan_failure, -11);
    HVL_CALL(array_push, hvl::Get(self, HVL_VAR("__source_array")), _source);
    hvl::Set(self, HVL_VAR("__last_input_time"), hvl::GetOn(g, HVL_VAR("__current_time")));
    // __color_set(__color); __input_player_apply_trigger_effects(__index);
    HVL_CALL_MEMBER(hvl::Self(self), __color_set, hvl::Get(self, HVL_VAR("__color")));
    HVL_CALL_SCRIPT(__input_player_apply_trigger_effects, hvl::Get(self, HVL_VAR("__index")));
    if (hvl::Eq(_source, hvl::GetOn(g, HVL_VAR("__source_touch"))) ||
        (zedir::INPUT_MOUSE_ALLOW_VIRTUAL_BUTTONS &&
         hvl::Eq(_source, hvl::GetOn(g, HVL_VAR("__source_mouse")))))
        HVL_CALL_SCRIPT(__input_virtual_player_set, hvl::Self(self));
    return result;
}

// The pointer alias rule: the mouse and touch sources stand for each other by platform.
static hvl::Value PointerAlias(const RValue& global, const RValue& source)
{
    const hvl::Value mouse = hvl::GetOn(global, HVL_VAR("__source_mouse")),
                     touch = hvl::GetOn(global, HVL_VAR("__source_touch"));
    if (hvl::TruthyOn(global, HVL_VAR("__touch_allowed")))
        return hvl::Eq(source, mouse) ? touch : hvl::Value(source);
    return hvl::Eq(source, touch) ? mouse : hvl::Value(source);
}

// static __source_remove = function(_source) { ... }
HVL_METHOD(__input_class_player, __source_remove, _source)
{
    ZEDIR_CLASS_GLOBAL(g);
    const hvl::Value source = PointerAlias(g, _source);
    const int32_t count = hvl::Length(self, HVL_VAR("__source_array"));
    int32_t i = 0;
    for (int32_t step = 0; step < count; ++step) {
        if (hvl::Eq(hvl::GetElement(self, HVL_VAR("__source_array"), i), source)) {
            if (hvl::Eq(hvl::GetOn(source, HVL_VAR("__source")), zedir::kSourceGamepad)) {
                HVL_CALL_SCRIPT(__input_gamepad_reset_color, hvl::GetOn(source, HVL_VAR("__gamepad")));
                HVL_CALL_SCRIPT(__input_gamepad_stop_trigger_effects,
                                hvl::GetOn(source, HVL_VAR("__gamepad")));
            }
            if ((hvl::Eq(source, hvl::GetOn(g, HVL_VAR("__source_touch"))) ||
                 (zedir::INPUT_MOUSE_ALLOW_VIRTUAL_BUTTONS &&
                  hvl::Eq(source, hvl::GetOn(g, HVL_VAR("__source_mouse"))))) &&
                hvl::Eq(hvl::GetOn(g, HVL_VAR("__touch_player")), hvl::Self(self)))
                HVL_CALL_SCRIPT(__input_virtual_player_set, hvl::Undefined());
            HVL_CALL(array_delete, hvl::Get(self, HVL_VAR("__source_array")), i, 1);
        } else {
            ++i;
        }
    }
    return result;
}

// static __source_contains = function(_source, _pointer_alias = true) { ... }
HVL_METHOD(__input_class_player, __source_contains, _source, _pointer_alias)
{
    ZEDIR_CLASS_GLOBAL(g);
    const int32_t count = hvl::Length(self, HVL_VAR("__source_array"));
    if (hvl::Eq(_source, hvl::GetOn(g, HVL_VAR("__source_gamepad")))) {
        for (int32_t i = 0; i < count; ++i)
            if (hvl::Eq(hvl::GetOn(hvl::GetElement(self, HVL_VAR("__source_array"), i), HVL_VAR("__source")),
                        zedir::kSourceGamepad))
                return hvl::Return(result, true);
        return hvl::Return(result, false);
    }
    const bool alias = hvl::IsUndefined(_pointer_alias) || hvl::Truthy(_pointer_alias);
    const hvl::Value source = alias ? PointerAlias(g, _source) : hvl::Value(_source);
    for (int32_t i = 0; i < count; ++i)
        if (hvl::Truthy(
                HVL_CALL_MEMBER(hvl::GetElement(self, HVL_VAR("__source_array"), i), __equal_to, source)))
            return hvl::Return(result, true);
    return hvl::Return(result, false);
}

// static __source_get_gamepad = function() {
//     var _i = 0; repeat(array_length(__source_array)) {
//         var _gamepad = __source_array[_i].__gamepad;
//         if (input_gamepad_is_connected(_gamepad)) return _gamepad;
//         ++_i;
//     }
//     return -1;
// }
HVL_METHOD(__input_class_player, __source_get_gamepad)
{
    const int32_t count = hvl::Length(hvl::Get(self, HVL_VAR("__source_array")));
    for (int32_t i = 0; i < count; ++i) {
        const hvl::Value slot =
            hvl::GetOn(hvl::GetElement(self, HVL_VAR("__source_array"), i), HVL_VAR("__gamepad"));
        if (hvl::Truthy(HVL_CALL_SCRIPT(input_gamepad_is_connected, slot))) return hvl::Return(result, slot);
    }
    return hvl::Return(result, -1);
}

// ---- bindings ----

// (the fallback of __binding_get, by INPUT_FALLBACK_PROFILE_BEHAVIOR; undefined for none)
// var _keyboard = __global.__keyboard_allowed && __global.__any_keyboard_binding_defined;
// var _mouse    = __global.__mouse_allowed    && __global.__any_mouse_binding_defined;
// var _gamepad  = __global.__gamepad_allowed  && __global.__any_gamepad_binding_defined;
// var _touch    = __global.__touch_allowed;
// var _keyboard_profile = (INPUT_ASSIGN_KEYBOARD_AND_MOUSE_TOGETHER || _keyboard)
//                       ? INPUT_AUTO_PROFILE_FOR_KEYBOARD : INPUT_AUTO_PROFILE_FOR_MOUSE;
// switch (INPUT_FALLBACK_PROFILE_BEHAVIOR) {
//     case 0: return undefined;
//     case 1:
//         if (__global.__on_desktop && (_keyboard || _mouse) && !(__global.__on_steam_deck && _gamepad)) return _keyboard_profile;
//         if (__global.__on_mobile && _touch) return INPUT_AUTO_PROFILE_FOR_TOUCH;
//         if (_gamepad) return INPUT_AUTO_PROFILE_FOR_GAMEPAD;
//         return undefined;
//     case 2:
//         return _gamepad? INPUT_AUTO_PROFILE_FOR_GAMEPAD : undefined;
//     case 3:
//         if (__global.__on_desktop) {
//             if (input_gamepad_is_any_connected() && _gamepad) return INPUT_AUTO_PROFILE_FOR_GAMEPAD;
//             if (_keyboard || _mouse) return _keyboard_profile;
//         } else if (__global.__on_mobile) {
//             if (input_gamepad_is_any_connected() && _gamepad) return INPUT_AUTO_PROFILE_FOR_GAMEPAD;
//             if (_touch) return INPUT_AUTO_PROFILE_FOR_TOUCH;
//         } else if (_gamepad) {
//             return INPUT_AUTO_PROFILE_FOR_GAMEPAD;
//         }
//         return undefined;
//     default:
//         __input_error("Unhandled INPUT_FALLBACK_PROFILE_BEHAVIOR value (", INPUT_FALLBACK_PROFILE_BEHAVIOR, ")");
// }
hvl::Value Zedir_FallbackProfile(CInstance* self, CInstance* other, const RValue& g, double behavior)
{
    auto both = [&](const char* allowed, const char* defined) {
        return hvl::Truthy(HVL_STRUCT_GET(g, hvl::String(allowed))) &&
               hvl::Truthy(HVL_STRUCT_GET(g, hvl::String(defined)));
    };
    const bool keyboard = both("__keyboard_allowed", "__any_keyboard_binding_defined");
    const bool mouse = both("__mouse_allowed", "__any_mouse_binding_defined");
    const bool gamepad = both("__gamepad_allowed", "__any_gamepad_binding_defined");
    const bool touch = hvl::TruthyOn(g, HVL_VAR("__touch_allowed"));
    const bool desktop = hvl::TruthyOn(g, HVL_VAR("__on_desktop"));
    const bool mobile = hvl::TruthyOn(g, HVL_VAR("__on_mobile"));
    const hvl::Value keyboardProfile =
        hvl::String(zedir::INPUT_ASSIGN_KEYBOARD_AND_MOUSE_TOGETHER || keyboard ? zedir::INPUT_AUTO_PROFILE_FOR_KEYBOARD
                                                                                : zedir::INPUT_AUTO_PROFILE_FOR_MOUSE);
    const hvl::Value gamepadProfile = hvl::String(zedir::INPUT_AUTO_PROFILE_FOR_GAMEPAD);
    const hvl::Value touchProfile = hvl::String(zedir::INPUT_AUTO_PROFILE_FOR_TOUCH);
    const auto connected = [&] { return hvl::Truthy(HVL_CALL_SCRIPT(input_gamepad_is_any_connected)); };
    if (behavior == 0) return hvl::Undefined();
    if (behavior == 1) {
        if (desktop && (keyboard || mouse) && !(hvl::TruthyOn(g, HVL_VAR("__on_steam_deck")) && gamepad))
            return keyboardProfile;
        if (mobile && touch) return touchProfile;
        return gamepad ? gamepadProfile : hvl::Undefined();
    }
    if (behavior == 2) return gamepad ? gamepadProfile : hvl::Undefined();
    if (behavior == 3) {
        if (desktop) {
            if (gamepad && connected()) return gamepadProfile;
            if (keyboard || mouse) return keyboardProfile;
        } else if (mobile) {
            if (gamepad && connected()) return gamepadProfile;
            if (touch) return touchProfile;
        } else if (gamepad) {
            return gamepadProfile;
        }
        return hvl::Undefined();
    }
    HVL_CALL_SCRIPT(__input_error, HVL_STR("Unhandled INPUT_FALLBACK_PROFILE_BEHAVIOR value ("), behavior,
                    HVL_STR(")"));
    return hvl::Undefined();
}

// static __binding_get = function(_profile_name, _verb, _alternate, _use_fallback) {
//     static _empty = input_binding_empty();
//     _profile_name = __profile_get(_profile_name);
//     if (_profile_name == undefined) {
//         if (!_use_fallback) return _empty;
//         _profile_name = (the fallback profile above);
//         if (_profile_name == undefined) return _empty;
//     }
//     return __profiles_dict[$ _profile_name][$ _verb][_alternate];
// }
HVL_METHOD(__input_class_player, __binding_get, _profile_name, _verb, _alternate, _use_fallback)
{
    ZEDIR_CLASS_GLOBAL(g);
    HVL_STATICS(st);
    HVL_STATIC_INIT(st)
    {
        hvl::Set(st, HVL_VAR("_empty"), HVL_CALL_SCRIPT(input_binding_empty));
    }
    if (!CheckAlternate(self, other, _alternate)) return result;
    hvl::Value profile = HVL_CALL_MEMBER(hvl::Self(self), __profile_get, _profile_name);
    if (hvl::IsUndefined(profile)) {
        if (!hvl::Truthy(_use_fallback)) return hvl::Return(result, hvl::Get(st, HVL_VAR("_empty")));
        profile = Zedir_FallbackProfile(self, other, g, zedir::INPUT_FALLBACK_PROFILE_BEHAVIOR);
        if (hvl::IsUndefined(profile)) return hvl::Return(result, hvl::Get(st, HVL_VAR("_empty")));
    }
    const hvl::Value alternates = HVL_STRUCT_GET(ProfileOf(self, other, profile), _verb);
    if (!hvl::Truthy(HVL_CALL(is_array, alternates))) return result; // a verb the profile lacks
    return hvl::Return(result, HVL_CALL(array_get, alternates, _alternate));
}

// static __binding_set = function(_profile_name, _verb, _alternate, _binding) {
//     _profile_name = __profile_get(_profile_name);
//     if (_profile_name == undefined) { __input_trace("Warning! Cannot set binding, profile was <undefined>"); return; }
//     var _label = input_binding_get_name(_binding);
//     if ((the profile is an automatic one, not "mixed" nor "multidevice")) {
//         var _error = undefined;
//         switch (_binding.__get_source_type()) {
//             case INPUT_SOURCE.KEYBOARD:
//                 if (!(keyboard profile || (INPUT_ASSIGN_KEYBOARD_AND_MOUSE_TOGETHER && mouse profile))) {
//                     var _name = input_gamepad_constant_get_name(ord(_label));
//                     _error = (_name != "unknown")
//                            ? "Gamepad constant value " + _name + " cannot be used as keyboard binding for verb " + _verb + " in profile " + _profile_name
//                            : "Keyboard binding \"" + _label + "\" not supported for profile \"" + _profile_name + "\"";
//                 }
//             break;
//             case INPUT_SOURCE.MOUSE:   (mouse profile, or together and keyboard profile) "Mouse binding \"..."
//             case INPUT_SOURCE.TOUCH:   (touch profile) "Touchscreen binding \"..."
//             case INPUT_SOURCE.GAMEPAD: (gamepad profile) "Gamepad binding \"..."
//         }
//         if (_error != undefined) {
//             if (__global.__strict_binding_check) __input_error(_error); else __input_trace("Warning! ", _error);
//             return;
//         }
//     }
//     __profiles_dict[$ _profile_name][$ _verb][@ _alternate] = _binding;
//     __input_trace("Binding for profile \"", _profile_name, "\" verb \"", _verb, "\" alternate ", _alternate, " set to \"", _label, "\"");
// }
HVL_METHOD(__input_class_player, __binding_set, _profile_name, _verb, _alternate, _binding)
{
    ZEDIR_CLASS_GLOBAL(g);
    if (!CheckAlternate(self, other, _alternate)) return result;
    const hvl::Value profile = HVL_CALL_MEMBER(hvl::Self(self), __profile_get, _profile_name);
    if (hvl::IsUndefined(profile)) {
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! Cannot set binding, profile was <undefined>"));
        return result;
    }
    const hvl::Value label = HVL_CALL_SCRIPT(input_binding_get_name, _binding);
    // The kind check of the automatic profiles.
    const bool automatic = hvl::Eq(profile, hvl::String(zedir::INPUT_AUTO_PROFILE_FOR_KEYBOARD)) ||
                           hvl::Eq(profile, hvl::String(zedir::INPUT_AUTO_PROFILE_FOR_MOUSE)) ||
                           hvl::Eq(profile, hvl::String(zedir::INPUT_AUTO_PROFILE_FOR_TOUCH)) ||
                           hvl::Eq(profile, hvl::String(zedir::INPUT_AUTO_PROFILE_FOR_GAMEPAD));
    if (automatic && !hvl::Eq(profile, hvl::String(zedir::INPUT_AUTO_PROFILE_FOR_MIXED)) &&
        !hvl::Eq(profile, hvl::String(zedir::INPUT_AUTO_PROFILE_FOR_MULTIDEVICE))) {
        const hvl::Value kind = HVL_CALL_MEMBER(_binding, __get_source_type);
        const bool keyboardProfile = hvl::Eq(profile, hvl::String(zedir::INPUT_AUTO_PROFILE_FOR_KEYBOARD));
        const bool mouseProfile = hvl::Eq(profile, hvl::String(zedir::INPUT_AUTO_PROFILE_FOR_MOUSE));
        hvl::Value refusal;
        if (hvl::Eq(kind, zedir::kSourceKeyboard) &&
            !(keyboardProfile || (zedir::INPUT_ASSIGN_KEYBOARD_AND_MOUSE_TOGETHER && mouseProfile))) {
            // A key binding made from a gamepad constant: its label is that code's character.
            const hvl::Value constant = HVL_CALL_SCRIPT(input_gamepad_constant_get_name, HVL_CALL(ord, label));
            if (!hvl::Eq(constant, HVL_STR("unknown")))
                refusal = hvl::Add(
                    hvl::Add(hvl::Add(hvl::Add(hvl::Add(HVL_STR("Gamepad constant value "), constant),
                                               HVL_STR(" cannot be used as keyboard binding for verb ")),
                                      _verb),
                             HVL_STR(" in profile ")),
                    profile);
            else
                refusal = hvl::Add(hvl::Add(hvl::Add(hvl::Add(HVL_STR("Keyboard binding \""), label),
                                                     HVL_STR("\" not supported for profile \"")),
                                            profile),
                                   HVL_STR("\""));
        } else if (hvl::Eq(kind, zedir::kSourceMouse) &&
                 !(mouseProfile || (zedir::INPUT_ASSIGN_KEYBOARD_AND_MOUSE_TOGETHER && keyboardProfile)))
            refusal = hvl::Add(hvl::Add(hvl::Add(hvl::Add(HVL_STR("Mouse binding \""), label),
                                                 HVL_STR("\" not supported for profile \"")),
                                        profile),
                               HVL_STR("\""));
        else if (hvl::Eq(kind, zedir::kSourceTouch) &&
                 !hvl::Eq(profile, hvl::String(zedir::INPUT_AUTO_PROFILE_FOR_TOUCH)))
            refusal = hvl::Add(hvl::Add(hvl::Add(hvl::Add(HVL_STR("Touchscreen binding \""), label),
                                                 HVL_STR("\" not supported for profile \"")),
                                        profile),
                               HVL_STR("\""));
        else if (hvl::Eq(kind, zedir::kSourceGamepad) &&
                 !hvl::Eq(profile, hvl::String(zedir::INPUT_AUTO_PROFILE_FOR_GAMEPAD)))
            refusal = hvl::Add(hvl::Add(hvl::Add(hvl::Add(HVL_STR("Gamepad binding \""), label),
                                                 HVL_STR("\" not supported for profile \"")),
                                        profile),
                               HVL_STR("\""));
        if (!hvl::IsUndefined(refusal)) {
            if (hvl::TruthyOn(g, HVL_VAR("__strict_binding_check"))) HVL_CALL_SCRIPT(__input_error, refusal);
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! "), refusal);
            return result;
        }
    }
    HVL_CALL(array_set, HVL_STRUCT_GET(ProfileOf(self, other, profile), _verb), _alternate, _binding);
    HVL_CALL_SCRIPT(__input_trace, HVL_STR("Binding for profile \""), profile, HVL_STR("\" verb \""), _verb,
                    HVL_STR("\" alternate "), _alternate, HVL_STR(" set to \""), label, HVL_STR("\""));
    return result;
}

// static __binding_remove = function(_profile_name, _verb, _alternate) { ... }
HVL_METHOD(__input_class_player, __binding_remove, _profile_name, _verb, _alternate)
{
    if (!CheckAlternate(self, other, _alternate)) return result;
    const hvl::Value profile = HVL_CALL_MEMBER(hvl::Self(self), __profile_get, _profile_name);
    if (hvl::IsUndefined(profile)) {
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! Cannot remove binding, profile was <undefined>"));
        return result;
    }
    HVL_CALL(array_set, HVL_STRUCT_GET(ProfileOf(self, other, profile), _verb), _alternate,
             HVL_CALL_SCRIPT(input_binding_empty));
    return result;
}

// static __binding_reset = function(_profile_name, _verb, _alternate) { ... }
HVL_METHOD(__input_class_player, __binding_reset, _profile_name, _verb, _alternate)
{
    ZEDIR_CLASS_GLOBAL(g);
    if (!CheckAlternate(self, other, _alternate)) return result;
    const hvl::Value profile = HVL_CALL_MEMBER(hvl::Self(self), __profile_get, _profile_name);
    if (hvl::IsUndefined(profile)) {
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! Cannot reset binding, profile was <undefined>"));
        return result;
    }
    const hvl::Value defaults = HVL_STRUCT_GET(
        hvl::GetOn(hvl::GetOn(g, HVL_VAR("__default_player")), HVL_VAR("__profiles_dict")), profile);
    if (!hvl::Truthy(HVL_CALL(is_struct, defaults))) {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Profile \""), profile,
                        HVL_STR("\" doesn't exist as a default profile"));
        return result;
    }
    // The runtime's array read: a verb the default profile lacks gives undefined.
    const hvl::Value alternates = HVL_STRUCT_GET(defaults, _verb);
    hvl::Value value = hvl::IsUndefined(alternates) ? hvl::Undefined() : HVL_CALL(array_get, alternates, _alternate);
    if (hvl::Truthy(HVL_CALL(is_struct, value))) value = HVL_CALL_MEMBER(value, __duplicate);
    HVL_CALL(array_set, HVL_STRUCT_GET(ProfileOf(self, other, profile), _verb), _alternate, value);
    return result;
}

// ---- verbs and groups ----

// static __verb_group_ensure = function(_group) { if (!variable_struct_exists(__verb_group_state_dict,
// _group)) __verb_group_state_dict[$ _group] = true; }
HVL_METHOD(__input_class_player, __verb_group_ensure, _group)
{
    if (!hvl::Truthy(
            HVL_CALL(variable_struct_exists, hvl::Get(self, HVL_VAR("__verb_group_state_dict")), _group)))
        HVL_CALL(variable_struct_set, hvl::Get(self, HVL_VAR("__verb_group_state_dict")), _group, true);
    return result;
}

// static __verb_group_is_active = function(_group) { return __verb_group_state_dict[$ _group]; }
HVL_METHOD(__input_class_player, __verb_group_is_active, _group)
{
    return hvl::Return(result, HVL_STRUCT_GET(hvl::Get(self, HVL_VAR("__verb_group_state_dict")), _group));
}

// static __verb_group_active = function(_group, _state, _exclusive) {
//     if (__verb_group_state_dict[$ _group] != _state) {
//         __verb_group_state_dict[$ _group] = _state;
//         var _verbs = __global.__group_to_verbs_dict[$ _group] ?? [];
//         (each verb's state: on: __group_inactive = false;
//          off: __group_inactive = true; __previous_held = true; __inactive = true; __toggle_state = false)
//     }
//     if (_state && _exclusive) { (every other group of __global.__verb_group_array) __verb_group_active(_other, false, false); }
// }
HVL_METHOD(__input_class_player, __verb_group_active, _group, _state, _exclusive)
{
    ZEDIR_CLASS_GLOBAL(g);
    const hvl::Value groups = hvl::Get(self, HVL_VAR("__verb_group_state_dict"));
    if (!hvl::Truthy(HVL_CALL(variable_struct_exists, groups, _group)) ||
        hvl::Ne(HVL_STRUCT_GET(groups, _group), _state)) {
        HVL_CALL(variable_struct_set, groups, _group, _state);
        const hvl::Value verbs = HVL_STRUCT_GET(hvl::GetOn(g, HVL_VAR("__group_to_verbs_dict")), _group);
        const bool on = hvl::Truthy(_state);
        const hvl::Value states = hvl::Get(self, HVL_VAR("__verb_state_dict"));
        for (int32_t i = 0; i < hvl::Length(verbs); ++i) {
            const hvl::Value state = HVL_STRUCT_GET(states, hvl::Index(verbs, i));
            if (!hvl::Truthy(HVL_CALL(is_struct, state))) continue;
            if (on) {
                hvl::SetOn(state, HVL_VAR("__group_inactive"), false);
                continue;
            }
            hvl::SetOn(state, HVL_VAR("__group_inactive"), true);
            hvl::SetOn(state, HVL_VAR("__previous_held"), true);
            hvl::SetOn(state, HVL_VAR("__inactive"), true);
            hvl::SetOn(state, HVL_VAR("__toggle_state"), false);
        }
    }
    if (hvl::Truthy(_state) && hvl::Truthy(_exclusive)) {
        CInstance* const global = hvl::AsInstance(g);
        for (int32_t i = 0; i < hvl::Length(global, HVL_VAR("__verb_group_array")); ++i) {
            const hvl::Value name = hvl::GetElement(global, HVL_VAR("__verb_group_array"), i);
            if (hvl::Ne(name, _group)) HVL_CALL_MEMBER(hvl::Self(self), __verb_group_active, name, false, false);
        }
    }
    return result;
}

// static __verb_ensure = function(_profile_name, _verb) { ... }
HVL_METHOD(__input_class_player, __verb_ensure, _profile_name, _verb)
{
    if (hvl::Eq(_verb, HVL_STR("")))
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Verb name cannot be an empty string"));
    const hvl::Value profile = ProfileOf(self, other, _profile_name);
    if (!hvl::Truthy(HVL_CALL(is_struct, profile)))
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Profile \""), _profile_name,
                        HVL_STR("\" does not exist for player "), hvl::Get(self, HVL_VAR("__index")));
    if (!hvl::Truthy(
            HVL_CALL(is_struct, HVL_STRUCT_GET(hvl::Get(self, HVL_VAR("__verb_state_dict")), _verb)))) {
        const hvl::Value state = HVL_NEW(__input_class_verb_state);
        hvl::SetOn(state, HVL_VAR("__player"), hvl::Self(self));
        hvl::SetOn(state, HVL_VAR("__name"), _verb);
        hvl::SetOn(state, HVL_VAR("__type"), HVL_CALL(int64, 0));
        HVL_CALL(variable_struct_set, hvl::Get(self, HVL_VAR("__verb_state_dict")), _verb, state);
    }
    if (!hvl::Truthy(HVL_CALL(is_array, HVL_STRUCT_GET(profile, _verb))))
        HVL_CALL(variable_struct_set, profile, _verb, EmptyAlternates(self, other));
    return result;
}

// static __axis_threshold_set = function(_axis, _min, _max) { ... return _struct; }
HVL_METHOD(__input_class_player, __axis_threshold_set, _axis, _min, _max)
{
    const hvl::Value dict = hvl::Get(self, HVL_VAR("__axis_thresholds_dict"));
    hvl::Value thresholds = HVL_STRUCT_GET(dict, HVL_CALL(string, _axis));
    if (!hvl::Truthy(HVL_CALL(is_struct, thresholds))) {
        thresholds = hvl::NewStruct();
        HVL_CALL(variable_struct_set, dict, HVL_CALL(string, _axis), thresholds);
    }
    hvl::SetOn(thresholds, HVL_VAR("__mini"), _min);
    hvl::SetOn(thresholds, HVL_VAR("__maxi"), _max);
    return hvl::Return(result, thresholds);
}

// static __axis_threshold_get = function(_axis) { ... }
HVL_METHOD(__input_class_player, __axis_threshold_get, _axis)
{
    const hvl::Value thresholds =
        Zedir_GetByConstant(self, other, hvl::Get(self, HVL_VAR("__axis_thresholds_dict")), _axis);
    if (hvl::Truthy(HVL_CALL(is_struct, thresholds))) return hvl::Return(result, thresholds);
    if (hvl::Truthy(HVL_CALL_SCRIPT(__input_axis_is_directional, _axis)))
        return hvl::Return(result, HVL_CALL_MEMBER(hvl::Self(self), __axis_threshold_set, _axis,
                                                   zedir::INPUT_DEFAULT_AXIS_MIN_THRESHOLD,
                                                   zedir::INPUT_DEFAULT_AXIS_MAX_THRESHOLD));
    return hvl::Return(result, HVL_CALL_MEMBER(hvl::Self(self), __axis_threshold_set, _axis,
                                               zedir::INPUT_DEFAULT_TRIGGER_MIN_THRESHOLD,
                                               zedir::INPUT_DEFAULT_TRIGGER_MAX_THRESHOLD));
}

// static __verb_set = function(_verb, _value, _analogue) { var _state = __verb_state_dict[$ _verb]; if
// (is_struct(_state)) { ... } }
HVL_METHOD(__input_class_player, __verb_set, _verb, _value, _analogue)
{
    const hvl::Value state = HVL_STRUCT_GET(hvl::Get(self, HVL_VAR("__verb_state_dict")), _verb);
    if (!hvl::Truthy(HVL_CALL(is_struct, state))) return result;
    hvl::SetOn(state, HVL_VAR("__force_value"), _value);
    hvl::SetOn(state, HVL_VAR("__force_analogue"), _analogue);
    return result;
}

// static __verb_set_from_virtual = function(_verb, _raw, _value, _analogue) {
//     if (!is_string(_verb)) return; var _state = __verb_state_dict[$ _verb]; if (!is_struct(_state)) return;
//     if ((_state.__virtual_value == undefined) || (_value > _state.__virtual_value)) {
//         _state.__virtual_value = _value; _state.__virtual_raw_value = _raw; _state.__virtual_analogue = _analogue; }
// }
HVL_METHOD(__input_class_player, __verb_set_from_virtual, _verb, _raw, _value, _analogue)
{
    if (hvl::KindOf(_verb) != RV_STRING) return result;
    const hvl::Value state = HVL_STRUCT_GET(hvl::Get(self, HVL_VAR("__verb_state_dict")), _verb);
    if (!hvl::Truthy(HVL_CALL(is_struct, state))) return result;
    // No offer yet (undefined or a null pointer) counts as -infinity, so an
    // offer must still be greater than that: undefined offers nothing.
    const hvl::Value held = hvl::GetOn(state, HVL_VAR("__virtual_value"));
    const bool none = hvl::IsUndefined(held) || (hvl::KindOf(held) == RV_PTR && held.ptr == nullptr);
    const hvl::Value offer = none ? hvl::Sub(0, hvl::Get(self, HVL_VAR("infinity"))) : held;
    if (!hvl::Gt(_value, offer)) return result;
    hvl::SetOn(state, HVL_VAR("__virtual_value"), _value);
    hvl::SetOn(state, HVL_VAR("__virtual_raw_value"), _raw);
    hvl::SetOn(state, HVL_VAR("__virtual_analogue"), _analogue);
    return result;
}

// ---- settings ----

// static __reset = function() { ... }
HVL_METHOD(__input_class_player, __reset)
{
    ZEDIR_CLASS_GLOBAL(g);
    const hvl::Value names = HVL_CALL(variable_struct_get_names, hvl::Get(self, HVL_VAR("__profiles_dict")));
    for (int32_t i = 0; i < hvl::Length(names); ++i) {
        const hvl::Value name = hvl::Index(names, i);
        if (hvl::Truthy(
                HVL_CALL(variable_struct_exists, hvl::GetOn(g, HVL_VAR("__default_profile_dict")), name)))
            HVL_CALL_MEMBER(hvl::Self(self), __profile_reset_bindings, name);
        else
            HVL_CALL_MEMBER(hvl::Self(self), __profile_destroy, name);
    }
    hvl::Set(self, HVL_VAR("__axis_thresholds_dict"), hvl::NewStruct());
    hvl::Set(self, HVL_VAR("__gamepad_type_override"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__vibration_strength"), zedir::INPUT_VIBRATION_DEFAULT_STRENGTH);
    hvl::Set(self, HVL_VAR("__gyro_axis_x"), HVL_CALL(int64, 1));
    hvl::Set(self, HVL_VAR("__gyro_axis_y"), HVL_CALL(int64, 0));
    hvl::Set(self, HVL_VAR("__gyro_sensitivity_x"), zedir::INPUT_GYRO_DEFAULT_SENSITIVITY_X);
    hvl::Set(self, HVL_VAR("__gyro_sensitivity_y"), zedir::INPUT_GYRO_DEFAULT_SENSITIVITY_Y);
    hvl::Set(self, HVL_VAR("__cursor_inverted"), false);
    return result;
}

// ---- profile functions and settings export and import ----

namespace
{

// The player's "Player <index> <what>" error.
void PlayerError(CInstance* self, CInstance* other, const RValue& player, const RValue& what)
{
    HVL_CALL_SCRIPT(__input_error, HVL_STR("Player "), hvl::GetOn(player, HVL_VAR("__index")), what);
}

bool IsFiniteNumber(const RValue& v)
{
    const uint32_t kind = hvl::KindOf(v);
    if (kind != RV_NUMBER && kind != RV_INT32 && kind != RV_INT64) return false;
    const double n = hvl::Num(v);
    return n - n == 0;
}

// An imported profile's name is refused where the profile's ensure would
// refuse it, before anything is applied.
void CheckImportedProfileName(CInstance* self, CInstance* other, const RValue& name)
{
    if (hvl::Eq(name, HVL_STR(""))) HVL_CALL_SCRIPT(__input_error, HVL_STR("Profile name cannot be an empty string"));
}

// Profile JSON checked whole (its text parsed) in the import's order: the
// root, the profile's name (as its ensure would refuse it), then every basic
// verb an array of the alternates, each binding with the fields its type
// needs. The parsed struct.
hvl::Value ProfileChecked(CInstance* self, CInstance* other, const RValue& player, const RValue& data,
                          const RValue& name)
{
    const hvl::Value g = hvl::GetOn(player, HVL_VAR("__global"));
    const hvl::Value root = Zedir_SettingsRoot(self, other, data);
    CheckImportedProfileName(self, other, name);
    CInstance* const global = hvl::AsInstance(g);
    for (int32_t v = 0; v < hvl::Length(global, HVL_VAR("__basic_verb_array")); ++v) {
        const hvl::Value verb = hvl::GetElement(global, HVL_VAR("__basic_verb_array"), v);
        const hvl::Value alternates = HVL_STRUCT_GET(root, verb);
        if (hvl::KindOf(alternates) != RV_ARRAY)
            HVL_CALL_SCRIPT(__input_error, HVL_STR("Player "), hvl::GetOn(player, HVL_VAR("__index")),
                            HVL_STR(" data is missing verb \""), verb, HVL_STR("\""));
        if (hvl::Length(alternates) != static_cast<int32_t>(zedir::INPUT_MAX_ALTERNATE_BINDINGS))
            HVL_CALL_SCRIPT(__input_error, HVL_STR("JSON malformed, player "),
                            hvl::GetOn(player, HVL_VAR("__index")), HVL_STR(" verb \""), verb,
                            HVL_STR("\" should have "), zedir::INPUT_MAX_ALTERNATE_BINDINGS,
                            HVL_STR(" alternate bindings, but it had "), hvl::Length(alternates));
        for (int32_t a = 0; a < hvl::Length(alternates); ++a) Zedir_BindingImportCheck(self, other, hvl::Index(alternates, a));
    }
    return root;
}

// Checked profile JSON into a profile (made when the player lacks it): every
// basic verb's alternates become new bindings imported from it.
void ProfileApply(CInstance* self, CInstance* other, const RValue& player, const RValue& root, const RValue& name)
{
    const hvl::Value g = hvl::GetOn(player, HVL_VAR("__global"));
    HVL_CALL_MEMBER(player, __profile_ensure, name);
    const hvl::Value profile = HVL_STRUCT_GET(hvl::GetOn(player, HVL_VAR("__profiles_dict")), name);
    CInstance* const global = hvl::AsInstance(g);
    for (int32_t v = 0; v < hvl::Length(global, HVL_VAR("__basic_verb_array")); ++v) {
        const hvl::Value verb = hvl::GetElement(global, HVL_VAR("__basic_verb_array"), v);
        // The verb's own array keeps its identity; its bindings are new ones.
        hvl::Value alternates = HVL_STRUCT_GET(profile, verb);
        if (hvl::KindOf(alternates) == RV_ARRAY &&
            hvl::Length(alternates) >= static_cast<int32_t>(zedir::INPUT_MAX_ALTERNATE_BINDINGS)) {
            for (int32_t a = 0; a < static_cast<int32_t>(zedir::INPUT_MAX_ALTERNATE_BINDINGS); ++a)
                HVL_CALL(array_set, alternates, a, HVL_CALL_SCRIPT(input_binding_empty));
        } else {
            alternates = EmptyAlternates(self, other);
            HVL_CALL(variable_struct_set, profile, verb, alternates);
        }
        const hvl::Value data = HVL_STRUCT_GET(root, verb);
        for (int32_t a = 0; a < static_cast<int32_t>(zedir::INPUT_MAX_ALTERNATE_BINDINGS); ++a)
            HVL_CALL_MEMBER(hvl::Index(alternates, a), __import, hvl::Index(data, a));
    }
}

// A name a threshold entry may have: any the player's table can hold (the
// setter stores under any constant's text), so not empty nor beginning "@@".
bool IsThresholdName(const RValue& name)
{
    return !hvl::Eq(name, HVL_STR("")) && Zedir_IsMemberName(name);
}

// One of the four single settings: the older key's value when present, else
// the current key's; `present` tells whether either was there.
hvl::Value SingleSetting(CInstance* self, CInstance* other, const RValue& root, const char* older, const char* current,
                         bool& present)
{
    present = true;
    if (Zedir_HasMember(self, other, root, older)) return Zedir_MemberOf(self, other, root, older);
    if (Zedir_HasMember(self, other, root, current)) return Zedir_MemberOf(self, other, root, current);
    present = false;
    return hvl::Undefined();
}

} // namespace

hvl::Value Zedir_SettingsRoot(CInstance* self, CInstance* other, const RValue& data)
{
    hvl::Value root = data;
    if (hvl::KindOf(data) == RV_STRING) root = HVL_CALL(json_parse, data);
    if (!hvl::Truthy(HVL_CALL(is_struct, root)) || hvl::Truthy(HVL_CALL(is_method, root)))
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Input must be valid JSON (typeof="), HVL_CALL(typeof, data),
                        HVL_STR(")"));
    return root;
}

hvl::Value Zedir_MemberOf(CInstance* self, CInstance* other, const RValue& data, const char* name)
{
    if (!Zedir_HasMember(self, other, data, name)) return hvl::Undefined();
    hvl::Value value = HVL_STRUCT_GET(data, hvl::String(name));
    if (hvl::KindOf(value) == RV_PTR && value.ptr == nullptr) return hvl::Undefined();
    return value;
}

bool Zedir_HasMember(CInstance* self, CInstance* other, const RValue& data, const char* name)
{
    return hvl::Truthy(HVL_CALL(is_struct, data)) &&
           hvl::Truthy(HVL_CALL(variable_struct_exists, data, hvl::String(name)));
}

// The checks of the player's import, in its steps' order, with the ranges the
// tick needs: thresholds finite numbers (in any order, as the setter stores
// them), gyro axes 0 to 2 with finite sensitivities, a supported type
// override, strengths 0 to 1, a bool inversion.
hvl::Value Zedir_PlayerSettingsChecked(CInstance* self, CInstance* other, const RValue& player, const RValue& data)
{
    const hvl::Value root = Zedir_SettingsRoot(self, other, data);
    const hvl::Value checked = hvl::NewStruct();
    // 3. profiles
    hvl::Value profiles = Zedir_MemberOf(self, other, root, "__profiles");
    if (!hvl::Truthy(HVL_CALL(is_struct, profiles))) profiles = Zedir_MemberOf(self, other, root, "profiles");
    if (!hvl::Truthy(HVL_CALL(is_struct, profiles))) PlayerError(self, other, player, HVL_STR(" profiles are corrupted"));
    const hvl::Value names = HVL_CALL(variable_struct_get_names, profiles);
    const hvl::Value checkedProfiles = hvl::NewStruct();
    for (int32_t i = 0; i < hvl::Length(names); ++i) {
        const hvl::Value name = hvl::Index(names, i);
        HVL_CALL(variable_struct_set, checkedProfiles, name,
                 ProfileChecked(self, other, player, HVL_STRUCT_GET(profiles, name), name));
    }
    hvl::SetOn(checked, HVL_VAR("__profiles"), checkedProfiles);
    // 4. axis thresholds
    bool older = false;
    hvl::Value thresholds = Zedir_MemberOf(self, other, root, "__axis_thresholds");
    if (!hvl::Truthy(HVL_CALL(is_struct, thresholds))) {
        thresholds = Zedir_MemberOf(self, other, root, "axis_thresholds");
        older = true;
    }
    const RValue& thresholdsCorrupted = HVL_STR(" gamepad axis thresholds are corrupted");
    if (!hvl::Truthy(HVL_CALL(is_struct, thresholds))) PlayerError(self, other, player, thresholdsCorrupted);
    const hvl::Value axes = HVL_CALL(variable_struct_get_names, thresholds);
    const hvl::Value checkedThresholds = hvl::NewStruct();
    for (int32_t i = 0; i < hvl::Length(axes); ++i) {
        const hvl::Value axis = hvl::Index(axes, i);
        const hvl::Value entry = HVL_STRUCT_GET(thresholds, axis);
        if (!hvl::Truthy(HVL_CALL(is_struct, entry)) || !IsThresholdName(axis))
            PlayerError(self, other, player, thresholdsCorrupted);
        const hvl::Value mini = Zedir_MemberOf(self, other, entry, older ? "mini" : "__mini");
        const hvl::Value maxi = Zedir_MemberOf(self, other, entry, older ? "maxi" : "__maxi");
        if (!IsFiniteNumber(mini) || !IsFiniteNumber(maxi)) PlayerError(self, other, player, thresholdsCorrupted);
        HVL_CALL(variable_struct_set, checkedThresholds, axis,
                 hvl::NewStruct(HVL_VAR("__mini"), mini, HVL_VAR("__maxi"), maxi));
    }
    hvl::SetOn(checked, HVL_VAR("__axis_thresholds"), checkedThresholds);
    // 5. gyro: the older "gyro" first
    const bool olderGyro = Zedir_HasMember(self, other, root, "gyro");
    if (olderGyro || Zedir_HasMember(self, other, root, "__gyro")) {
        const hvl::Value gyro = Zedir_MemberOf(self, other, root, olderGyro ? "gyro" : "__gyro");
        const RValue& gyroCorrupted = HVL_STR(" gyro parameters are corrupted");
        if (!hvl::Truthy(HVL_CALL(is_struct, gyro))) PlayerError(self, other, player, gyroCorrupted);
        const hvl::Value x = Zedir_MemberOf(self, other, gyro, olderGyro ? "axis_x" : "__axis_x");
        const hvl::Value y = Zedir_MemberOf(self, other, gyro, olderGyro ? "axis_y" : "__axis_y");
        const hvl::Value sx = Zedir_MemberOf(self, other, gyro, olderGyro ? "sensitivity_x" : "__sensitivity_x");
        const hvl::Value sy = Zedir_MemberOf(self, other, gyro, olderGyro ? "sensitivity_y" : "__sensitivity_y");
        for (const hvl::Value* axis : {&x, &y})
            if (!IsFiniteNumber(*axis) || hvl::Num(*axis) < 0 || hvl::Num(*axis) > 2 ||
                hvl::Num(*axis) != static_cast<double>(static_cast<int32_t>(hvl::Num(*axis))))
                PlayerError(self, other, player, gyroCorrupted);
        if (!IsFiniteNumber(sx) || !IsFiniteNumber(sy)) PlayerError(self, other, player, gyroCorrupted);
        hvl::SetOn(checked, HVL_VAR("__gyro"),
                   hvl::NewStruct(HVL_VAR("__axis_x"), x, HVL_VAR("__axis_y"), y, HVL_VAR("__sensitivity_x"),
                                  sx, HVL_VAR("__sensitivity_y"), sy));
    }
    // 6. to 9. the single settings
    bool present = false;
    const hvl::Value typeOverride = SingleSetting(self, other, root, "gamepad_type_override", "__gamepad_type_override", present);
    if (present && !hvl::IsUndefined(typeOverride) &&
        (hvl::KindOf(typeOverride) != RV_STRING || !zedir::IsSupportedGamepadType(typeOverride)))
        PlayerError(self, other, player, HVL_STR(" gamepad type override is corrupted"));
    if (present) hvl::SetOn(checked, HVL_VAR("__override"), hvl::NewArray(typeOverride));
    struct Strength {
        const char* older;
        const char* current;
        const char* corrupted;
    };
    const Strength strengths[] = {
        {"vibration_strength", "__vibration_strength", " vibration strength is corrupted"},
        {"trigger_effect_strength", "__trigger_effect_strength", " trigger effect strength is corrupted"},
    };
    for (const Strength& s : strengths) {
        const hvl::Value value = SingleSetting(self, other, root, s.older, s.current, present);
        // Any number is taken as given (the motors and effects clamp it), but
        // NaN or an infinity would turn the player's summed output into NaN.
        if (present && (!hvl::Truthy(HVL_CALL(is_numeric, value)) || !std::isfinite(hvl::Num(value))))
            PlayerError(self, other, player, hvl::String(s.corrupted));
        if (present) HVL_CALL(variable_struct_set, checked, hvl::String(s.current), value);
    }
    const hvl::Value inverted = SingleSetting(self, other, root, "cursor_inverted", "__cursor_inverted", present);
    if (present && hvl::KindOf(inverted) != RV_BOOL)
        PlayerError(self, other, player, HVL_STR(" cursor inversion is corrupted"));
    if (present) hvl::SetOn(checked, HVL_VAR("__cursor_inverted"), inverted);
    hvl::SetOn(checked, HVL_VAR("__record"), root);
    return checked;
}

namespace
{

// What an import copies in the record it was given: each setting found
// under its older key only (profiles and thresholds) or under its older key
// at all (the rest) is written under the current key too, as the import
// reads it. Done only once the record passed its checks.
void CopyOlderKeys(CInstance* self, CInstance* other, const RValue& record)
{
    static constexpr const char* kWhenMissing[][2] = {{"profiles", "__profiles"},
                                                      {"axis_thresholds", "__axis_thresholds"}};
    static constexpr const char* kWhenPresent[][2] = {{"gyro", "__gyro"},
                                                      {"gamepad_type_override", "__gamepad_type_override"},
                                                      {"vibration_strength", "__vibration_strength"},
                                                      {"trigger_effect_strength", "__trigger_effect_strength"},
                                                      {"cursor_inverted", "__cursor_inverted"}};
    for (const auto& key : kWhenMissing)
        if (!hvl::Truthy(HVL_CALL(is_struct, Zedir_MemberOf(self, other, record, key[1]))))
            HVL_CALL(variable_struct_set, record, hvl::String(key[1]),
                     HVL_STRUCT_GET(record, hvl::String(key[0])));
    for (const auto& key : kWhenPresent)
        if (Zedir_HasMember(self, other, record, key[0]))
            HVL_CALL(variable_struct_set, record, hvl::String(key[1]),
                     HVL_STRUCT_GET(record, hvl::String(key[0])));
}

} // namespace

// A checked record applied, its older keys first copied in it; settings it
// lacks take their defaults with the import's "not found" traces.
void Zedir_PlayerSettingsApply(CInstance* self, CInstance* other, const RValue& player, const RValue& checked)
{
    CopyOlderKeys(self, other, hvl::GetOn(checked, HVL_VAR("__record")));
    const hvl::Value index = hvl::GetOn(player, HVL_VAR("__index"));
    const hvl::Value profiles = hvl::GetOn(checked, HVL_VAR("__profiles"));
    const hvl::Value names = HVL_CALL(variable_struct_get_names, profiles);
    for (int32_t i = 0; i < hvl::Length(names); ++i)
        ProfileApply(self, other, player, HVL_STRUCT_GET(profiles, hvl::Index(names, i)),
                     hvl::Index(names, i));
    const hvl::Value thresholds = hvl::GetOn(checked, HVL_VAR("__axis_thresholds"));
    const hvl::Value axes = HVL_CALL(variable_struct_get_names, thresholds);
    for (int32_t i = 0; i < hvl::Length(axes); ++i)
        HVL_CALL(variable_struct_set, hvl::GetOn(player, HVL_VAR("__axis_thresholds_dict")),
                 hvl::Index(axes, i), HVL_STRUCT_GET(thresholds, hvl::Index(axes, i)));
    if (Zedir_HasMember(self, other, checked, "__gyro")) {
        const hvl::Value gyro = hvl::GetOn(checked, HVL_VAR("__gyro"));
        hvl::SetOn(player, HVL_VAR("__gyro_axis_x"), hvl::GetOn(gyro, HVL_VAR("__axis_x")));
        hvl::SetOn(player, HVL_VAR("__gyro_axis_y"), hvl::GetOn(gyro, HVL_VAR("__axis_y")));
        hvl::SetOn(player, HVL_VAR("__gyro_sensitivity_x"), hvl::GetOn(gyro, HVL_VAR("__sensitivity_x")));
        hvl::SetOn(player, HVL_VAR("__gyro_sensitivity_y"), hvl::GetOn(gyro, HVL_VAR("__sensitivity_y")));
    } else {
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! Player "), index,
                        HVL_STR(" gyro parameters not found, using defaults"));
        hvl::SetOn(player, HVL_VAR("__gyro_axis_x"), HVL_CALL(int64, 1));
        hvl::SetOn(player, HVL_VAR("__gyro_axis_y"), HVL_CALL(int64, 0));
        hvl::SetOn(player, HVL_VAR("__gyro_sensitivity_x"), zedir::INPUT_GYRO_DEFAULT_SENSITIVITY_X);
        hvl::SetOn(player, HVL_VAR("__gyro_sensitivity_y"), zedir::INPUT_GYRO_DEFAULT_SENSITIVITY_Y);
    }
    if (Zedir_HasMember(self, other, checked, "__override")) {
        hvl::SetOn(player, HVL_VAR("__gamepad_type_override"),
                   hvl::Index(hvl::GetOn(checked, HVL_VAR("__override")), 0));
    } else {
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! Player "), index,
                        HVL_STR(" gamepad type override not found, defaulting to <undefined>"));
        hvl::SetOn(player, HVL_VAR("__gamepad_type_override"), hvl::Undefined());
    }
    const char* strengths[][2] = {{"__vibration_strength", " vibration strength not found, defaulting to "},
                                  {"__trigger_effect_strength", " trigger effect strength not found, defaulting to "}};
    for (const auto& s : strengths) {
        if (Zedir_HasMember(self, other, checked, s[0])) {
            HVL_CALL(variable_struct_set, player, hvl::String(s[0]),
                     HVL_STRUCT_GET(checked, hvl::String(s[0])));
        } else {
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! Player "), index, hvl::String(s[1]), 1);
            HVL_CALL(variable_struct_set, player, hvl::String(s[0]), 1);
        }
    }
    if (Zedir_HasMember(self, other, checked, "__cursor_inverted")) {
        hvl::SetOn(player, HVL_VAR("__cursor_inverted"), hvl::GetOn(checked, HVL_VAR("__cursor_inverted")));
    } else {
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! Player "), index,
                        HVL_STR(" cursor inversion not found, defaulting to <false>"));
        hvl::SetOn(player, HVL_VAR("__cursor_inverted"), false);
    }
}

// static __profile_create = function(_name) {
//     if (variable_struct_exists(__profiles_dict, _name)) __input_error("Profile \"", _name, "\" already exists for
//     player ", __index);
//     var _struct = {}; (for each basic verb: [input_binding_empty(), input_binding_empty()])
//     __profiles_dict[$ _name] = _struct;
// }
HVL_METHOD(__input_class_player, __profile_create, _name)
{
    ZEDIR_CLASS_GLOBAL(g);
    if (hvl::Truthy(HVL_CALL(variable_struct_exists, hvl::Get(self, HVL_VAR("__profiles_dict")), _name)))
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Profile \""), _name, HVL_STR("\" already exists for player "),
                        hvl::Get(self, HVL_VAR("__index")));
    const hvl::Value profile = hvl::NewStruct();
    CInstance* const global = hvl::AsInstance(g);
    for (int32_t v = 0; v < hvl::Length(global, HVL_VAR("__basic_verb_array")); ++v)
        HVL_CALL(variable_struct_set, profile, hvl::GetElement(global, HVL_VAR("__basic_verb_array"), v),
                 EmptyAlternates(self, other));
    HVL_CALL(variable_struct_set, hvl::Get(self, HVL_VAR("__profiles_dict")), _name, profile);
    return result;
}

// static __profile_get_array = function() { return variable_struct_get_names(__profiles_dict); }
HVL_METHOD(__input_class_player, __profile_get_array)
{
    return hvl::Return(result,
                       HVL_CALL(variable_struct_get_names, hvl::Get(self, HVL_VAR("__profiles_dict"))));
}

// The export of a struct: itself, or JSON text (the library's writer, indented
// and sorted, when pretty; json_stringify otherwise).
hvl::Value Zedir_ExportAs(CInstance* self, CInstance* other, const RValue& record, const RValue& text, const RValue& pretty)
{
    if (!hvl::Truthy(text)) return record;
    if (hvl::Truthy(pretty)) return HVL_CALL_SCRIPT(__input_snap_to_json, record, true, true);
    return HVL_CALL(json_stringify, record);
}

// static __profile_export = function(_name, _string, _pretty) {
//     if (!variable_struct_exists(__profiles_dict, _name)) __input_error("Profile \"", _name, "\" doesn't exist for
//     player ", __index);
//     var _output = {}; (for each basic verb: [alternate 0's __export(), alternate 1's __export()])
//     if (!_string) return _output; return _pretty? __input_snap_to_json(_output, true, true) : json_stringify(_output);
// }
HVL_METHOD(__input_class_player, __profile_export, _name, _string, _pretty)
{
    ZEDIR_CLASS_GLOBAL(g);
    if (!hvl::Truthy(HVL_CALL(variable_struct_exists, hvl::Get(self, HVL_VAR("__profiles_dict")), _name)))
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Profile \""), _name, HVL_STR("\" doesn't exist for player "),
                        hvl::Get(self, HVL_VAR("__index")));
    const hvl::Value profile = ProfileOf(self, other, _name);
    const hvl::Value out = hvl::NewStruct();
    CInstance* const global = hvl::AsInstance(g);
    for (int32_t v = 0; v < hvl::Length(global, HVL_VAR("__basic_verb_array")); ++v) {
        const hvl::Value verb = hvl::GetElement(global, HVL_VAR("__basic_verb_array"), v);
        const hvl::Value alternates = HVL_STRUCT_GET(profile, verb);
        const hvl::Value exported = hvl::NewArray();
        for (int32_t a = 0; a < static_cast<int32_t>(zedir::INPUT_MAX_ALTERNATE_BINDINGS); ++a)
            HVL_CALL(array_push, exported, HVL_CALL_MEMBER(hvl::Index(alternates, a), __export));
        HVL_CALL(variable_struct_set, out, verb, exported);
    }
    return hvl::Return(result, Zedir_ExportAs(self, other, out, _string, _pretty));
}

// static __profile_import = function(_json, _profile_name) {
//     if (is_string(_json)) _json = json_parse(_json);
//     if (!is_struct(_json) && !is_array(_json)) __input_error("Input must be valid JSON (typeof=", typeof(_json), ")");
//     __profile_ensure(_profile_name); var _profile = __profiles_dict[$ _profile_name];
//     (for each basic verb: two new empty bindings; the verb's array must be there with two entries; each
//     alternate's __import)
// }
// The data is checked whole first, so a refused import changes nothing.
HVL_METHOD(__input_class_player, __profile_import, _json, _profile_name)
{
    const hvl::Value root = ProfileChecked(self, other, hvl::Self(self), _json, _profile_name);
    ProfileApply(self, other, hvl::Self(self), root, _profile_name);
    return result;
}

// The import's checks alone (what verify asks): raises what the import would.
HVL_METHOD(__input_class_player, __profile_import_check, _json, _profile_name)
{
    ProfileChecked(self, other, hvl::Self(self), _json, _profile_name);
    return result;
}

// static __export = function(_string, _pretty) {
//     var _profiles = {}, _thresholds = {}, _gyro = {};
//     var _root = { __profiles: _profiles, __axis_thresholds: _thresholds, __gyro: _gyro,
//     __gamepad_type_override: __gamepad_type_override, __vibration_strength: __vibration_strength,
//     __trigger_effect_strength: __trigger_effect_strength, __cursor_inverted: __cursor_inverted };
//     (each profile's __profile_export(_name, false, false); each threshold {__mini, __maxi}; the four gyro members)
//     if (!_string) return _root; return _pretty? __input_snap_to_json(_root, true, true) : json_stringify(_root);
// }
// The inversion is written as the bool its import takes.
HVL_METHOD(__input_class_player, __export, _string, _pretty)
{
    const hvl::Value profiles = hvl::NewStruct();
    const hvl::Value thresholds = hvl::NewStruct();
    const hvl::Value gyro = hvl::NewStruct();
    const hvl::Value root = hvl::NewStruct(
        HVL_VAR("__profiles"), profiles, HVL_VAR("__axis_thresholds"), thresholds, HVL_VAR("__gyro"), gyro,
        HVL_VAR("__gamepad_type_override"), hvl::Get(self, HVL_VAR("__gamepad_type_override")),
        HVL_VAR("__vibration_strength"), hvl::Get(self, HVL_VAR("__vibration_strength")),
        HVL_VAR("__trigger_effect_strength"), hvl::Get(self, HVL_VAR("__trigger_effect_strength")),
        HVL_VAR("__cursor_inverted"), hvl::Bool(hvl::Truthy(hvl::Get(self, HVL_VAR("__cursor_inverted")))));
    const hvl::Value names = HVL_CALL(variable_struct_get_names, hvl::Get(self, HVL_VAR("__profiles_dict")));
    for (int32_t i = 0; i < hvl::Length(names); ++i)
        HVL_CALL(variable_struct_set, profiles, hvl::Index(names, i),
                 HVL_CALL_MEMBER(hvl::Self(self), __profile_export, hvl::Index(names, i), false, false));
    const hvl::Value dict = hvl::Get(self, HVL_VAR("__axis_thresholds_dict"));
    const hvl::Value axes = HVL_CALL(variable_struct_get_names, dict);
    for (int32_t i = 0; i < hvl::Length(axes); ++i) {
        const hvl::Value entry = HVL_STRUCT_GET(dict, hvl::Index(axes, i));
        HVL_CALL(variable_struct_set, thresholds, hvl::Index(axes, i),
                 hvl::NewStruct(HVL_VAR("__mini"), hvl::GetOn(entry, HVL_VAR("__mini")), HVL_VAR("__maxi"),
                                hvl::GetOn(entry, HVL_VAR("__maxi"))));
    }
    hvl::SetOn(gyro, HVL_VAR("__axis_x"), hvl::Get(self, HVL_VAR("__gyro_axis_x")));
    hvl::SetOn(gyro, HVL_VAR("__axis_y"), hvl::Get(self, HVL_VAR("__gyro_axis_y")));
    hvl::SetOn(gyro, HVL_VAR("__sensitivity_x"), hvl::Get(self, HVL_VAR("__gyro_sensitivity_x")));
    hvl::SetOn(gyro, HVL_VAR("__sensitivity_y"), hvl::Get(self, HVL_VAR("__gyro_sensitivity_y")));
    return hvl::Return(result, Zedir_ExportAs(self, other, root, _string, _pretty));
}

// static __import = function(_json) { (steps 1 to 9: profiles, thresholds, gyro, override, strengths, inversion) }
// The whole record is checked before anything is applied: a refused import
// changes nothing.
HVL_METHOD(__input_class_player, __import, _json)
{
    const hvl::Value checked = Zedir_PlayerSettingsChecked(self, other, hvl::Self(self), _json);
    Zedir_PlayerSettingsApply(self, other, hvl::Self(self), checked);
    return result;
}

// The import's checks alone (what verify asks): raises what the import would.
HVL_METHOD(__input_class_player, __import_check, _json)
{
    Zedir_PlayerSettingsChecked(self, other, hvl::Self(self), _json);
    return result;
}

// ---- the tick ----

// static __tick = function() { ... }
HVL_METHOD(__input_class_player, __tick)
{
    ZEDIR_CLASS_GLOBAL(g);
    // 1. connection
    if (hvl::Truthy(hvl::Get(self, HVL_VAR("__ghost")))) {
        hvl::Set(self, HVL_VAR("__connected"), true);
        hvl::Set(self, HVL_VAR("__post_disconnection_tick"), false);
    } else {
        hvl::Set(self, HVL_VAR("__connected"), false);
        const int32_t count = hvl::Length(self, HVL_VAR("__source_array"));
        for (int32_t i = 0; i < count; ++i) {
            if (hvl::Truthy(
                    HVL_CALL_MEMBER(hvl::GetElement(self, HVL_VAR("__source_array"), i), __is_connected))) {
                hvl::Set(self, HVL_VAR("__connected"), true);
                hvl::Set(self, HVL_VAR("__post_disconnection_tick"), false);
                break;
            }
        }
    }
    // 2.
    if (hvl::Truthy(hvl::Get(self, HVL_VAR("__post_disconnection_tick")))) return result;
    // 3. if (__rebind_state > 0) __tick_binding_scan();
    if (hvl::Gt(hvl::Get(self, HVL_VAR("__rebind_state")), 0))
        HVL_CALL_MEMBER(hvl::Self(self), __tick_binding_scan);
    // 4. clear every verb state
    CInstance* const global = hvl::AsInstance(g);
    const hvl::Value states = hvl::Get(self, HVL_VAR("__verb_state_dict"));
    for (int32_t i = 0; i < hvl::Length(global, HVL_VAR("__all_verb_array")); ++i)
        HVL_CALL_MEMBER(HVL_STRUCT_GET(states, hvl::GetElement(global, HVL_VAR("__all_verb_array"), i)),
                        __clear);
    // 5.
    HVL_CALL_SCRIPT(__input_player_tick_sources, hvl::Self(self));
    // 6.
    HVL_CALL_MEMBER(hvl::Self(self), __tick_basic_verbs);
    HVL_CALL_MEMBER(hvl::Self(self), __tick_chord_verbs);
    HVL_CALL_MEMBER(hvl::Self(self), __tick_combo_verbs);
    // 7.
    HVL_CALL_MEMBER(hvl::Get(self, HVL_VAR("__cursor")), __tick);
    // 8.
    HVL_CALL_MEMBER(hvl::Self(self), __tick_vibration);
    // 9.
    if (!hvl::Truthy(hvl::Get(self, HVL_VAR("__connected"))))
        hvl::Set(self, HVL_VAR("__post_disconnection_tick"), true);
    return result;
}

// ---- the cursor's drivers ----

// static __gyro_enabled_set = function(_state) {
//     if (_state) {
//         __gyro_screen_width = display_get_width(); __gyro_screen_height = display_get_height();
//         switch (__global.__pointer_coord_space) {
//             case COORD_SPACE_ROOM:
//                 var _view_active = false;
//                 try { _view_active = view_enabled && view_visible[0]; }
//                 catch (_e) { __input_trace("Warning! Failed to determine whether a view is active"); }
//                 if (_view_active) { __gyro_screen_width = camera_get_view_width(view_camera[0]);
//                                     __gyro_screen_height = camera_get_view_height(view_camera[0]); }
//                 else { __gyro_screen_width = room_width; __gyro_screen_height = room_height; }
//             break;
//             case COORD_SPACE_GUI: __gyro_screen_width = display_get_gui_width(); ... break;
//             case COORD_SPACE_WINDOW: __gyro_screen_width = window_get_width(); ... break;
//         }
//     }
//     __gyro_enabled = _state;
// }
HVL_METHOD(__input_class_player, __gyro_enabled_set, _state)
{
    ZEDIR_CLASS_GLOBAL(g);
    if (hvl::Truthy(_state)) {
        hvl::Set(self, HVL_VAR("__gyro_screen_width"), HVL_CALL(display_get_width));
        hvl::Set(self, HVL_VAR("__gyro_screen_height"), HVL_CALL(display_get_height));
        const hvl::Value space = hvl::GetOn(g, HVL_VAR("__pointer_coord_space"));
        if (hvl::Eq(space, zedir::COORD_SPACE_ROOM)) {
            bool viewActive = false;
            HVL_TRY
            {
                viewActive = hvl::Truthy(hvl::Get(self, HVL_VAR("view_enabled"))) &&
                             hvl::Truthy(hvl::GetElement(self, HVL_VAR("view_visible"), 0));
            }
            HVL_CATCH(e)
            {
                static_cast<void>(e);
                HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! Failed to determine whether a view is active"));
            }
            HVL_END_TRY;
            if (viewActive) {
                const hvl::Value camera = hvl::GetElement(self, HVL_VAR("view_camera"), 0);
                hvl::Set(self, HVL_VAR("__gyro_screen_width"), HVL_CALL(camera_get_view_width, camera));
                hvl::Set(self, HVL_VAR("__gyro_screen_height"), HVL_CALL(camera_get_view_height, camera));
            } else {
                hvl::Set(self, HVL_VAR("__gyro_screen_width"), hvl::Get(self, HVL_VAR("room_width")));
                hvl::Set(self, HVL_VAR("__gyro_screen_height"), hvl::Get(self, HVL_VAR("room_height")));
            }
        } else if (hvl::Eq(space, zedir::COORD_SPACE_GUI)) {
            hvl::Set(self, HVL_VAR("__gyro_screen_width"), HVL_CALL(display_get_gui_width));
            hvl::Set(self, HVL_VAR("__gyro_screen_height"), HVL_CALL(display_get_gui_height));
        } else if (hvl::Eq(space, zedir::COORD_SPACE_WINDOW)) {
            hvl::Set(self, HVL_VAR("__gyro_screen_width"), HVL_CALL(window_get_width));
            hvl::Set(self, HVL_VAR("__gyro_screen_height"), HVL_CALL(window_get_height));
        }
    }
    hvl::Set(self, HVL_VAR("__gyro_enabled"), _state);
    return result;
}

// static __mouse_enabled_set = function(_state) { __mouse_enabled = _state; }
HVL_METHOD(__input_class_player, __mouse_enabled_set, _state)
{
    hvl::Set(self, HVL_VAR("__mouse_enabled"), _state);
    return result;
}

// ---- trigger effects ----

// static __trigger_effect_set = function(_trigger, _effect, _remember) {
//     var _gamepad = __source_get_gamepad(); if (_gamepad < 0) return;
//     if (!is_struct(_effect)) return;
//     if (__trigger_effect_paused) {
//         __input_trace("Warning! New trigger effect ignored, player ", __index, " trigger effect is paused"); return;
//     }
//     var _intercepted = (__global.__gamepads[_gamepad].__trigger_effect_apply(_trigger, _effect,
//         __trigger_effect_strength) == false);
//     if (_remember) {
//         if (_trigger == gp_shoulderlb) { __trigger_intercepted_left = _intercepted; __trigger_effect_left = _effect; }
//         else if (_trigger == gp_shoulderrb) { __trigger_intercepted_right = _intercepted; __trigger_effect_right = _effect; }
//     }
// }
HVL_METHOD(__input_class_player, __trigger_effect_set, _trigger, _effect, _remember)
{
    ZEDIR_CLASS_GLOBAL(g);
    const hvl::Value slot = HVL_CALL_MEMBER(hvl::Self(self), __source_get_gamepad);
    if (hvl::Lt(slot, 0)) return result;
    if (!hvl::Truthy(HVL_CALL(is_struct, _effect))) return result;
    if (hvl::Truthy(hvl::Get(self, HVL_VAR("__trigger_effect_paused")))) {
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! New trigger effect ignored, player "),
                        hvl::Get(self, HVL_VAR("__index")), HVL_STR(" trigger effect is paused"));
        return result;
    }
    const bool intercepted =
        hvl::Eq(HVL_CALL_MEMBER(zedir::GamepadAt(g, slot), __trigger_effect_apply, _trigger, _effect,
                                hvl::Get(self, HVL_VAR("__trigger_effect_strength"))),
                false);
    if (!hvl::Truthy(_remember)) return result;
    if (hvl::Eq(_trigger, hvl::gp_shoulderlb)) {
        hvl::Set(self, HVL_VAR("__trigger_intercepted_left"), intercepted);
        hvl::Set(self, HVL_VAR("__trigger_effect_left"), _effect);
    } else if (hvl::Eq(_trigger, hvl::gp_shoulderrb)) {
        hvl::Set(self, HVL_VAR("__trigger_intercepted_right"), intercepted);
        hvl::Set(self, HVL_VAR("__trigger_effect_right"), _effect);
    }
    return result;
}

// static __trigger_effect_pause = function(_state) {
//     __trigger_effect_paused = _state;
//     if (_state) { var _gamepad = __source_get_gamepad(); if (_gamepad >= 0) __input_gamepad_stop_trigger_effects(_gamepad); }
//     else __input_player_apply_trigger_effects(__index);
// }
HVL_METHOD(__input_class_player, __trigger_effect_pause, _state)
{
    hvl::Set(self, HVL_VAR("__trigger_effect_paused"), _state);
    if (hvl::Truthy(_state)) {
        const hvl::Value slot = HVL_CALL_MEMBER(hvl::Self(self), __source_get_gamepad);
        if (!hvl::Lt(slot, 0)) HVL_CALL_SCRIPT(__input_gamepad_stop_trigger_effects, slot);
    } else {
        HVL_CALL_SCRIPT(__input_player_apply_trigger_effects, hvl::Get(self, HVL_VAR("__index")));
    }
    return result;
}

// static __get_invalid_gamepad_bindings = function(_profile_name) {
//     var _output = [];
//     _profile_name = __profile_get(_profile_name);
//     if (_profile_name == undefined) {
//         __input_trace("Warning! Cannot get invalid bindings, profile was <undefined>"); return _output;
//     }
//     var _s = 0; repeat(array_length(__source_array)) {
//         var _profile = __profiles_dict[$ _profile_name];
//         if (is_struct(_profile)) {
//             var _map = input_gamepad_get_map(__source_array[_s].__gamepad);
//             (for each basic verb and alternate: a struct binding whose __value is not in _map
//              -> array_push(_output, { verb: _verb, alternate: _alternate, hv: _binding.__value }))
//         }
//         ++_s;
//     }
//     return _output;
// }
HVL_METHOD(__input_class_player, __get_invalid_gamepad_bindings, _profile_name)
{
    ZEDIR_CLASS_GLOBAL(g);
    hvl::Value output = hvl::NewArray();
    const hvl::Value profile_name = HVL_CALL_MEMBER(hvl::Self(self), __profile_get, _profile_name);
    if (hvl::IsUndefined(profile_name)) {
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! Cannot get invalid bindings, profile was <undefined>"));
        return hvl::Return(result, output);
    }
    const hvl::Value verbs = hvl::GetOn(g, HVL_VAR("__basic_verb_array"));
    for (int32_t s = 0; s < hvl::Length(self, HVL_VAR("__source_array")); ++s) {
        const hvl::Value profile = ProfileOf(self, other, profile_name);
        if (!hvl::Truthy(HVL_CALL(is_struct, profile))) continue;
        const hvl::Value map = HVL_CALL_SCRIPT(
            input_gamepad_get_map,
            hvl::GetOn(hvl::GetElement(self, HVL_VAR("__source_array"), s), HVL_VAR("__gamepad")));
        for (int32_t v = 0; v < hvl::Length(verbs); ++v) {
            const hvl::Value verb = hvl::Index(verbs, v);
            const hvl::Value alternates = HVL_STRUCT_GET(profile, verb);
            for (int32_t a = 0; a < static_cast<int32_t>(zedir::INPUT_MAX_ALTERNATE_BINDINGS); ++a) {
                const hvl::Value binding = hvl::Index(alternates, a);
                if (!hvl::Truthy(HVL_CALL(is_struct, binding))) continue;
                const hvl::Value value = hvl::GetOn(binding, HVL_VAR("__value"));
                bool covered = false;
                for (int32_t m = 0; m < hvl::Length(map) && !covered; ++m) covered = hvl::Eq(hvl::Index(map, m), value);
                if (!covered)
                    HVL_CALL(
                        array_push, output,
                        hvl::NewStruct(HVL_VAR("verb"), verb, HVL_VAR("alternate"), a, HVL_VAR("hv"), value));
            }
        }
    }
    return hvl::Return(result, output);
}

// ---- light colour ----

// static __color_set = function(_color) {
//     var _i = 0; repeat(array_length(__source_array)) {
//         var _source = __source_array[_i];
//         if (_source.__source == INPUT_SOURCE.GAMEPAD) {
//             var _gamepad = __global.__gamepads[_source.__gamepad];
//             if (is_struct(_gamepad)) _gamepad.__color_set(_color);
//         }
//         ++_i;
//     }
//     __color = _color;
// }
HVL_METHOD(__input_class_player, __color_set, _color)
{
    ZEDIR_CLASS_GLOBAL(g);
    for (int32_t i = 0; i < hvl::Length(self, HVL_VAR("__source_array")); ++i) {
        const hvl::Value source = hvl::GetElement(self, HVL_VAR("__source_array"), i);
        if (!hvl::Eq(hvl::GetOn(source, HVL_VAR("__source")), zedir::kSourceGamepad)) continue;
        const hvl::Value gamepad = zedir::GamepadAt(g, hvl::GetOn(source, HVL_VAR("__gamepad")));
        if (!hvl::IsUndefined(gamepad)) HVL_CALL_MEMBER(gamepad, __color_set, _color);
    }
    hvl::Set(self, HVL_VAR("__color"), _color);
    return result;
}

// ---- motion ----

// static __motion_data_get = function() {
//     static __mixed_motion = {};
//     if ((__global.__source_mode == INPUT_SOURCE_MODE.MIXED) && (__gyro_gamepad == undefined)) {
//         (the six members 0; every pad's reading added; acceleration_y -1 when no pad) return __mixed_motion;
//     }
//     var _gamepad = ((__global.__source_mode == INPUT_SOURCE_MODE.MULTIDEVICE) && (__gyro_gamepad != undefined))?
//         __gyro_gamepad : __source_get_gamepad();
//     if (_gamepad < 0) return undefined;
//     var _motion = __global.__gamepads[_gamepad].__motion;
//     if (!is_struct(_motion)) return undefined;
//     return _motion.__tick();
// }
// The gyro slot is checked: an empty or invalid slot answers undefined.
HVL_METHOD(__input_class_player, __motion_data_get)
{
    ZEDIR_CLASS_GLOBAL(g);
    const hvl::Value mode = hvl::GetOn(g, HVL_VAR("__source_mode"));
    const hvl::Value gyro = hvl::Get(self, HVL_VAR("__gyro_gamepad"));
    if (hvl::Eq(mode, zedir::kModeMixed) && hvl::IsUndefined(gyro)) {
        HVL_STATICS(ms);
        if (!hvl::Truthy(HVL_CALL(is_struct, hvl::Get(ms, HVL_VAR("__mixed_motion")))))
            hvl::Set(ms, HVL_VAR("__mixed_motion"), hvl::NewStruct());
        const hvl::Value mixed = hvl::Get(ms, HVL_VAR("__mixed_motion"));
        static constexpr const char* kNames[] = {"acceleration_x",     "acceleration_y",     "acceleration_z",
                                                 "angular_velocity_x", "angular_velocity_y", "angular_velocity_z"};
        for (const char* name : kNames) HVL_CALL(variable_struct_set, mixed, hvl::String(name), 0);
        bool found = false;
        for (int32_t slot = 0; slot < hvl::Length(hvl::GetOn(g, HVL_VAR("__gamepads"))); ++slot) {
            const hvl::Value gamepad = zedir::GamepadAt(g, hvl::Value(slot));
            if (hvl::IsUndefined(gamepad)) continue;
            found = true;
            const hvl::Value motion = hvl::GetOn(gamepad, HVL_VAR("__motion"));
            if (!hvl::Truthy(HVL_CALL(is_struct, motion))) continue;
            const hvl::Value data = HVL_CALL_MEMBER(motion, __tick);
            if (!hvl::Truthy(HVL_CALL(is_struct, data))) continue;
            for (const char* name : kNames) {
                const hvl::Value key = hvl::String(name);
                HVL_CALL(variable_struct_set, mixed, key,
                         hvl::Add(HVL_STRUCT_GET(mixed, key), HVL_STRUCT_GET(data, key)));
            }
        }
        if (!found) hvl::SetOn(mixed, HVL_VAR("acceleration_y"), -1);
        return hvl::Return(result, mixed);
    }
    const hvl::Value slot = hvl::Eq(mode, zedir::kModeMultidevice) && !hvl::IsUndefined(gyro)
                                ? hvl::Value(gyro)
                                : HVL_CALL_MEMBER(hvl::Self(self), __source_get_gamepad);
    const hvl::Value gamepad = zedir::GamepadAt(g, slot);
    if (hvl::IsUndefined(gamepad)) return result;
    const hvl::Value motion = hvl::GetOn(gamepad, HVL_VAR("__motion"));
    if (!hvl::Truthy(HVL_CALL(is_struct, motion))) return result;
    return hvl::Return(result, HVL_CALL_MEMBER(motion, __tick));
}

// ---- vibration ----

// static __vibration_add_event = function(_event) {
//     if (__vibration_paused && !_event.__force) {
//         __input_trace("Warning! New vibration event ignored, player ", __index, " vibration is paused"); return;
//     }
//     array_push(__vibration_event_array, _event);
// }
// The list is bounded (kMaxVibrationEvents): events wait unticked while the
// player has no pad, and a game may add one on every hit. The oldest goes,
// with one trace per run of overflows.
HVL_METHOD(__input_class_player, __vibration_add_event, _event)
{
    if (hvl::Truthy(hvl::Get(self, HVL_VAR("__vibration_paused"))) &&
        !hvl::TruthyOn(_event, HVL_VAR("__force"))) {
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! New vibration event ignored, player "),
                        hvl::Get(self, HVL_VAR("__index")), HVL_STR(" vibration is paused"));
        return result;
    }
    const hvl::Value events = hvl::Get(self, HVL_VAR("__vibration_event_array"));
    if (hvl::Length(events) >= zedir::kMaxVibrationEvents) {
        if (!hvl::Truthy(hvl::Get(self, HVL_VAR("__vibration_overflow")))) {
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! Player "), hvl::Get(self, HVL_VAR("__index")),
                            HVL_STR(" has "), zedir::kMaxVibrationEvents,
                            HVL_STR(" vibration events waiting, dropping the oldest"));
            hvl::Set(self, HVL_VAR("__vibration_overflow"), true);
        }
        HVL_CALL(array_delete, events, 0, 1);
    } else {
        hvl::Set(self, HVL_VAR("__vibration_overflow"), false);
    }
    HVL_CALL(array_push, events, _event);
    return result;
}

// static __tick_vibration = function() {
//     if (!__connected || (__global.__source_mode == 3) || (__global.__source_mode == 4)) return;
//     var _gamepad = __source_get_gamepad(); if (_gamepad < 0) return;
//     var _active = !__vibration_paused; var _left = 0, _right = 0;
//     var _step = __input_get_time() - __input_get_previous_time();
//     var _i = 0; repeat(array_length(__vibration_event_array)) {
//         var _event = __vibration_event_array[_i]; var _keep = true;
//         if (_active || _event.__force) {
//             _keep = _event.__tick(_step); _left += _event.__output_left; _right += _event.__output_right;
//         }
//         if (_keep) ++_i; else array_delete(__vibration_event_array, _i, 1);
//     }
//     __global.__gamepads[_gamepad].__vibration_set(__vibration_strength*_left, __vibration_strength*_right);
// }
HVL_METHOD(__input_class_player, __tick_vibration)
{
    ZEDIR_CLASS_GLOBAL(g);
    const hvl::Value mode = hvl::GetOn(g, HVL_VAR("__source_mode"));
    if (!hvl::Truthy(hvl::Get(self, HVL_VAR("__connected"))) || hvl::Eq(mode, zedir::kModeMixed) ||
        hvl::Eq(mode, zedir::kModeMultidevice))
        return result;
    const hvl::Value slot = HVL_CALL_MEMBER(hvl::Self(self), __source_get_gamepad);
    if (hvl::Lt(slot, 0)) return result;
    const bool active = !hvl::Truthy(hvl::Get(self, HVL_VAR("__vibration_paused")));
    double left = 0, right = 0;
    const hvl::Value step = hvl::Sub(HVL_CALL_SCRIPT(__input_get_time), HVL_CALL_SCRIPT(__input_get_previous_time));
    const int32_t passes = hvl::Length(hvl::Get(self, HVL_VAR("__vibration_event_array")));
    for (int32_t pass = 0, i = 0; pass < passes; ++pass) {
        const hvl::Value event = hvl::GetElement(self, HVL_VAR("__vibration_event_array"), i);
        bool keep = true;
        if (active || hvl::TruthyOn(event, HVL_VAR("__force"))) {
            keep = hvl::Truthy(HVL_CALL_MEMBER(event, __tick, step));
            left += hvl::Num(hvl::GetOn(event, HVL_VAR("__output_left")));
            right += hvl::Num(hvl::GetOn(event, HVL_VAR("__output_right")));
        }
        if (keep)
            ++i;
        else
            HVL_CALL(array_delete, hvl::Get(self, HVL_VAR("__vibration_event_array")), i, 1);
    }
    const hvl::Value strength = hvl::Get(self, HVL_VAR("__vibration_strength"));
    HVL_CALL_MEMBER(zedir::GamepadAt(g, slot), __vibration_set, hvl::Mul(strength, left), hvl::Mul(strength, right));
    return result;
}

// static __tick_basic_verbs = function() { for each basic verb: __verb_state_dict[$
// _verb].__tick(__verb_group_state_dict, __active); }
HVL_METHOD(__input_class_player, __tick_basic_verbs)
{
    ZEDIR_CLASS_GLOBAL(g);
    CInstance* const global = hvl::AsInstance(g);
    const hvl::Value states = hvl::Get(self, HVL_VAR("__verb_state_dict"));
    const hvl::Value groups = hvl::Get(self, HVL_VAR("__verb_group_state_dict"));
    const hvl::Value active = hvl::Get(self, HVL_VAR("__active"));
    for (int32_t i = 0; i < hvl::Length(global, HVL_VAR("__basic_verb_array")); ++i)
        HVL_CALL_MEMBER(HVL_STRUCT_GET(states, hvl::GetElement(global, HVL_VAR("__basic_verb_array"), i)),
                        __tick, groups, active);
    return result;
}

// ---- chords and combos ----

namespace
{

// The chord (or combo) verbs' tick: each state's __evaluate on the player's verb states; a true
// answer sets its verb state's value and raw value to 1 before the verb state's tick.
void TickComplexVerbs(CInstance* self, CInstance* other, const VariableSlot& names, const VariableSlot& evaluators)
{
    ZEDIR_CLASS_GLOBAL(g);
    CInstance* const global = hvl::AsInstance(g);
    const hvl::Value states = hvl::Get(self, HVL_VAR("__verb_state_dict"));
    const hvl::Value machines = hvl::Get(self, evaluators);
    const hvl::Value groups = hvl::Get(self, HVL_VAR("__verb_group_state_dict"));
    const hvl::Value active = hvl::Get(self, HVL_VAR("__active"));
    for (int32_t i = 0; i < hvl::Length(global, names); ++i) {
        const hvl::Value name = hvl::GetElement(global, names, i);
        const bool on = hvl::Truthy(HVL_CALL_MEMBER(HVL_STRUCT_GET(machines, name), __evaluate, states));
        const hvl::Value state = HVL_STRUCT_GET(states, name);
        if (on && hvl::Truthy(HVL_CALL(is_struct, state))) {
            hvl::SetOn(state, HVL_VAR("__value"), 1);
            hvl::SetOn(state, HVL_VAR("__raw"), 1);
        }
        HVL_CALL_MEMBER(state, __tick, groups, active);
    }
}

} // namespace

// static __tick_chord_verbs = function() {
//     var _i = 0; repeat(array_length(__global.__chord_verb_array)) {
//         var _verb_name = __global.__chord_verb_array[_i];
//         if (__chord_state_dict[$ _verb_name].__evaluate(__verb_state_dict)) { with (__verb_state_dict[$ _verb_name]) { __value = 1; __raw = 1; } }
//         __verb_state_dict[$ _verb_name].__tick(__verb_group_state_dict, __active);
//         ++_i;
//     }
// }
HVL_METHOD(__input_class_player, __tick_chord_verbs)
{
    TickComplexVerbs(self, other, HVL_VAR("__chord_verb_array"), HVL_VAR("__chord_state_dict"));
    return result;
}
// static __tick_combo_verbs = function() { (the same over __combo_verb_array and __combo_state_dict) }
HVL_METHOD(__input_class_player, __tick_combo_verbs)
{
    TickComplexVerbs(self, other, HVL_VAR("__combo_verb_array"), HVL_VAR("__combo_state_dict"));
    return result;
}

// static __add_complex_verb = function(_verb_name, _type) {
//     if (is_struct(__verb_state_dict[$ _verb_name])) { __input_error("Verb \"", _verb_name, "\" has already been added to player ", __index); return; }
//     var _verb_state = new __input_class_verb_state();
//     _verb_state.__player = self; _verb_state.__name = _verb_name; _verb_state.__type = _type; _verb_state.__analogue = false;
//     __verb_state_dict[$ _verb_name] = _verb_state;
// }
HVL_METHOD(__input_class_player, __add_complex_verb, _verb_name, _type)
{
    const hvl::Value states = hvl::Get(self, HVL_VAR("__verb_state_dict"));
    if (hvl::Truthy(HVL_CALL(is_struct, HVL_STRUCT_GET(states, _verb_name))))
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Verb \""), _verb_name,
                        HVL_STR("\" has already been added to player "), hvl::Get(self, HVL_VAR("__index")));
    const hvl::Value state = HVL_NEW(__input_class_verb_state);
    hvl::SetOn(state, HVL_VAR("__player"), hvl::Self(self));
    hvl::SetOn(state, HVL_VAR("__name"), _verb_name);
    hvl::SetOn(state, HVL_VAR("__type"), _type);
    hvl::SetOn(state, HVL_VAR("__analogue"), false);
    HVL_CALL(variable_struct_set, states, _verb_name, state);
    return result;
}

// static __add_chord_state = function(_name, _chord_definition) {
//     if (variable_struct_exists(__chord_state_dict, _name)) { __input_error("Chord state with name \"", _name, "\" has already been added to player ", __index); return; }
//     __chord_state_dict[$ _name] = new __input_class_chord_state(_name, _chord_definition);
// }
HVL_METHOD(__input_class_player, __add_chord_state, _name, _chord_definition)
{
    if (hvl::Truthy(HVL_CALL(variable_struct_exists, hvl::Get(self, HVL_VAR("__chord_state_dict")), _name)))
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Chord state with name \""), _name,
                        HVL_STR("\" has already been added to player "), hvl::Get(self, HVL_VAR("__index")));
    HVL_CALL(variable_struct_set, hvl::Get(self, HVL_VAR("__chord_state_dict")), _name,
             HVL_NEW(__input_class_chord_state, _name, _chord_definition));
    return result;
}

// static __add_combo_state = function(_name, _combo_definition) { (the same with __combo_state_dict and "Combo state with name \"") }
HVL_METHOD(__input_class_player, __add_combo_state, _name, _combo_definition)
{
    if (hvl::Truthy(HVL_CALL(variable_struct_exists, hvl::Get(self, HVL_VAR("__combo_state_dict")), _name)))
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Combo state with name \""), _name,
                        HVL_STR("\" has already been added to player "), hvl::Get(self, HVL_VAR("__index")));
    HVL_CALL(variable_struct_set, hvl::Get(self, HVL_VAR("__combo_state_dict")), _name,
             HVL_NEW(__input_class_combo_state, _name, _combo_definition));
    return result;
}

// ---- what the sources say about a binding, and the binding scan ----

// static __sources_validate_binding = function(_binding) {
//     var _i = 0; repeat(array_length(__source_array)) {
//         if (__source_array[_i].__validate_binding(_binding)) return true; ++_i;
//     }
//     return false;
// }
HVL_METHOD(__input_class_player, __sources_validate_binding, _binding)
{
    for (int32_t i = 0; i < hvl::Length(self, HVL_VAR("__source_array")); ++i)
        if (hvl::Truthy(HVL_CALL_MEMBER(hvl::GetElement(self, HVL_VAR("__source_array"), i),
                                        __validate_binding, _binding)))
            return hvl::Return(result, true);
    return hvl::Return(result, false);
}

// static __sources_any_rebind_allowed_input = function() {
//     var _i = 0; repeat(array_length(__source_array)) {
//         if (__source_array[_i].__scan_for_binding(__index, true, __rebind_ignore_struct,
//         __rebind_allow_struct)) return true; ++_i;
//     }
//     return false;
// }
HVL_METHOD(__input_class_player, __sources_any_rebind_allowed_input)
{
    for (int32_t i = 0; i < hvl::Length(self, HVL_VAR("__source_array")); ++i)
        if (hvl::Truthy(HVL_CALL_MEMBER(hvl::GetElement(self, HVL_VAR("__source_array"), i),
                                        __scan_for_binding, hvl::Get(self, HVL_VAR("__index")), true,
                                        hvl::Get(self, HVL_VAR("__rebind_ignore_struct")),
                                        hvl::Get(self, HVL_VAR("__rebind_allow_struct")))))
            return hvl::Return(result, true);
    return hvl::Return(result, false);
}

// static __tick_binding_scan = function() {
//     var _source_filter = __rebind_source_filter ?? __source_array;
//     if (__source_contains(_global.__source_touch, false)) {
//         __input_trace("Binding scan failed: Player ", __index, " is using INPUT_TOUCH which cannot be rebound");
//         __binding_scan_failure(-10); return;
//     }
//     if (!is_array(__source_array) || (array_length(__source_array) <= 0)) { (trace) __binding_scan_failure(-10); return; }
//     if (!is_array(_source_filter) || (array_length(_source_filter) <= 0)) { (trace) __binding_scan_failure(-15); return; }
//     if (__ghost) { (-15) } if (!__active) { (-17) } if (!__connected) { (-16) }
//     if (_global.__current_time - __rebind_start_time > INPUT_BINDING_SCAN_TIMEOUT) {
//         __input_trace("Binding scan failed: Timed out"); __binding_scan_failure(-20); return;
//     }
//     if (__rebind_state == 1) {
//         if (!__sources_any_rebind_allowed_input()) {
//             __input_trace("Now scanning for a new binding from player ", __index); __rebind_state = 2;
//         }
//     } else if (__rebind_state == 2) {
//         var _new_binding = undefined;
//         var _i = 0; repeat(array_length(_source_filter)) {
//             var _source = _source_filter[_i];
//             if (!input_value_is_source(_source))
//                 __input_error("Value in filter array is not a source (index ", _i, ", ", _source, ")");
//             var _binding = _source.__scan_for_binding(__index, false, __rebind_ignore_struct,
//                                                       __rebind_allow_struct);
//             if (_binding != undefined) _new_binding = _binding;
//             ++_i;
//         }
//         if (input_value_is_binding(_new_binding)) __binding_scan_success(_new_binding);
//     }
// }
// The filter's entries are checked where they are given
// (input_binding_scan_params_set); an entry that is no source by now (the
// game changed the array it gave) is passed over: the tick never raises.
HVL_METHOD(__input_class_player, __tick_binding_scan)
{
    ZEDIR_CLASS_GLOBAL(g);
    hvl::Value filter = hvl::Get(self, HVL_VAR("__rebind_source_filter"));
    if (hvl::IsUndefined(filter)) filter = hvl::Get(self, HVL_VAR("__source_array"));
    const hvl::Value index = hvl::Get(self, HVL_VAR("__index"));
    // The failure checks in order: the code, the trace's two texts around the index.
    struct Failure {
        bool failed;
        int32_t code;
        const RValue& before;
        const RValue& after;
    };
    const Failure checks[] = {
        {hvl::Truthy(HVL_CALL_MEMBER(hvl::Self(self), __source_contains,
                                     hvl::GetOn(g, HVL_VAR("__source_touch")), false)),
         -10, HVL_STR("Binding scan failed: Player "),
         HVL_STR(" is using INPUT_TOUCH which cannot be rebound")},
        {hvl::Length(self, HVL_VAR("__source_array")) <= 0, -10,
         HVL_STR("Binding scan failed: Source array for player "),
         HVL_STR(" is empty (the player has no source assigned)")},
        {hvl::Length(filter) <= 0, -15, HVL_STR("Binding scan failed: Source filter array for player "),
         HVL_STR(" is empty (no sources are permitted)")},
        {hvl::Truthy(hvl::Get(self, HVL_VAR("__ghost"))), -15, HVL_STR("Binding scan failed: Player "),
         HVL_STR(" is a ghost")},
        {!hvl::Truthy(hvl::Get(self, HVL_VAR("__active"))), -17, HVL_STR("Binding scan failed: Player "),
         HVL_STR(" is inactive")},
        {!hvl::Truthy(hvl::Get(self, HVL_VAR("__connected"))), -16, HVL_STR("Binding scan failed: Player "),
         HVL_STR(" disconnected")},
    };
    for (const Failure& check : checks) {
        if (!check.failed) continue;
        HVL_CALL_SCRIPT(__input_trace, check.before, index, check.after);
        HVL_CALL_MEMBER(hvl::Self(self), __binding_scan_failure, check.code);
        return result;
    }
    if (hvl::Gt(hvl::Sub(hvl::GetOn(g, HVL_VAR("__current_time")),
                         hvl::Get(self, HVL_VAR("__rebind_start_time"))),
                zedir::INPUT_BINDING_SCAN_TIMEOUT)) {
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("Binding scan failed: Timed out"));
        HVL_CALL_MEMBER(hvl::Self(self), __binding_scan_failure, -20);
        return result;
    }
    if (hvl::Eq(hvl::Get(self, HVL_VAR("__rebind_state")), 1)) {
        if (!hvl::Truthy(HVL_CALL_MEMBER(hvl::Self(self), __sources_any_rebind_allowed_input))) {
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("Now scanning for a new binding from player "), index);
            hvl::Set(self, HVL_VAR("__rebind_state"), 2);
        }
    } else if (hvl::Eq(hvl::Get(self, HVL_VAR("__rebind_state")), 2)) {
        hvl::Value found;
        const int32_t count = hvl::Length(filter);
        for (int32_t i = 0; i < count; ++i) {
            const hvl::Value source = hvl::Index(filter, i);
            if (!Zedir_IsSource(self, other, g, source)) continue;
            hvl::Value binding = HVL_CALL_MEMBER(source, __scan_for_binding, index, false,
                                                 hvl::Get(self, HVL_VAR("__rebind_ignore_struct")),
                                                 hvl::Get(self, HVL_VAR("__rebind_allow_struct")));
            if (!hvl::IsUndefined(binding)) found = binding;
        }
        filter = hvl::Undefined(); // the callback may change the player's sources: no copy held meanwhile
        if (hvl::Truthy(HVL_CALL_SCRIPT(input_value_is_binding, found)))
            HVL_CALL_MEMBER(hvl::Self(self), __binding_scan_success, found);
    }
    return result;
}

// static __binding_scan_success = function(_binding) {
//     __input_trace("Binding found for player ", __index, ": \"", _binding, "\"");
//     __rebind_state = 0;
//     if (is_method(__rebind_success_callback)) __rebind_success_callback(_binding);
//     else if (is_numeric(__rebind_success_callback) && script_exists(__rebind_success_callback))
//         script_execute(__rebind_success_callback, _binding);
//     else if (__rebind_success_callback != undefined)
//         __input_error("Binding scan success callback set to an illegal value (typeof=",
//                       typeof(__rebind_success_callback), ")");
// }
// The callbacks are checked where they are given (input_binding_scan_start);
// a member that is no callback by now is passed over, never raised from the tick.
HVL_METHOD(__input_class_player, __binding_scan_success, _binding)
{
    HVL_CALL_SCRIPT(__input_trace, HVL_STR("Binding found for player "), hvl::Get(self, HVL_VAR("__index")),
                    HVL_STR(": \""), _binding, HVL_STR("\""));
    hvl::Set(self, HVL_VAR("__rebind_state"), 0);
    Zedir_ScanCallback(self, other, hvl::Get(self, HVL_VAR("__rebind_success_callback")), _binding);
    return result;
}

// static __binding_scan_failure = function(_error_code) {
//     __input_trace("Binding scan for player ", __index, " failed (error=", _error_code, ")");
//     __rebind_state = 0;
//     (the failure callback with the code, as the success callback)
// }
HVL_METHOD(__input_class_player, __binding_scan_failure, _error_code)
{
    HVL_CALL_SCRIPT(__input_trace, HVL_STR("Binding scan for player "), hvl::Get(self, HVL_VAR("__index")),
                    HVL_STR(" failed (error="), _error_code, HVL_STR(")"));
    hvl::Set(self, HVL_VAR("__rebind_state"), 0);
    Zedir_ScanCallback(self, other, hvl::Get(self, HVL_VAR("__rebind_failure_callback")), _error_code);
    return result;
}

// function __input_class_player() constructor {
//     static __global = __input_global();
//     static __profile_create = ...; (the methods)
//     __index = undefined; __source_array = []; ... (the members)
// }
HVL_CONSTRUCTOR(__input_class_player)
{
    HVL_STATICS(st);
    HVL_STATIC_INIT(st)
    {
        hvl::Set(st, HVL_VAR("__global"), HVL_CALL_SCRIPT(__input_global));
        // The methods in their declared order (the checks beside the imports they guard).
        HVL_SET_METHOD(st, __input_class_player, __profile_create);
        HVL_SET_METHOD(st, __input_class_player, __profile_destroy);
        HVL_SET_METHOD(st, __input_class_player, __profile_exists);
        HVL_SET_METHOD(st, __input_class_player, __profile_get_array);
        HVL_SET_METHOD(st, __input_class_player, __profile_set);
        HVL_SET_METHOD(st, __input_class_player, __profile_get);
        HVL_SET_METHOD(st, __input_class_player, __profile_get_auto);
        HVL_SET_METHOD(st, __input_class_player, __profile_set_auto);
        HVL_SET_METHOD(st, __input_class_player, __profile_ensure);
        HVL_SET_METHOD(st, __input_class_player, __profile_reset_bindings);
        HVL_SET_METHOD(st, __input_class_player, __profile_export);
        HVL_SET_METHOD(st, __input_class_player, __profile_import);
        HVL_SET_METHOD(st, __input_class_player, __profile_import_check);
        HVL_SET_METHOD(st, __input_class_player, __sources_clear);
        HVL_SET_METHOD(st, __input_class_player, __source_add);
        HVL_SET_METHOD(st, __input_class_player, __source_remove);
        HVL_SET_METHOD(st, __input_class_player, __source_contains);
        HVL_SET_METHOD(st, __input_class_player, __source_get_gamepad);
        HVL_SET_METHOD(st, __input_class_player, __sources_any_rebind_allowed_input);
        HVL_SET_METHOD(st, __input_class_player, __sources_validate_binding);
        HVL_SET_METHOD(st, __input_class_player, __binding_get);
        HVL_SET_METHOD(st, __input_class_player, __binding_set);
        HVL_SET_METHOD(st, __input_class_player, __binding_remove);
        HVL_SET_METHOD(st, __input_class_player, __binding_reset);
        HVL_SET_METHOD(st, __input_class_player, __verb_group_ensure);
        HVL_SET_METHOD(st, __input_class_player, __verb_group_active);
        HVL_SET_METHOD(st, __input_class_player, __verb_group_is_active);
        HVL_SET_METHOD(st, __input_class_player, __verb_ensure);
        HVL_SET_METHOD(st, __input_class_player, __add_complex_verb);
        HVL_SET_METHOD(st, __input_class_player, __add_combo_state);
        HVL_SET_METHOD(st, __input_class_player, __add_chord_state);
        HVL_SET_METHOD(st, __input_class_player, __axis_threshold_set);
        HVL_SET_METHOD(st, __input_class_player, __axis_threshold_get);
        HVL_SET_METHOD(st, __input_class_player, __verb_set);
        HVL_SET_METHOD(st, __input_class_player, __verb_set_from_virtual);
        HVL_SET_METHOD(st, __input_class_player, __get_invalid_gamepad_bindings);
        HVL_SET_METHOD(st, __input_class_player, __export);
        HVL_SET_METHOD(st, __input_class_player, __import);
        HVL_SET_METHOD(st, __input_class_player, __import_check);
        HVL_SET_METHOD(st, __input_class_player, __reset);
        HVL_SET_METHOD(st, __input_class_player, __vibration_add_event);
        HVL_SET_METHOD(st, __input_class_player, __trigger_effect_set);
        HVL_SET_METHOD(st, __input_class_player, __trigger_effect_pause);
        HVL_SET_METHOD(st, __input_class_player, __motion_data_get);
        HVL_SET_METHOD(st, __input_class_player, __gyro_enabled_set);
        HVL_SET_METHOD(st, __input_class_player, __mouse_enabled_set);
        HVL_SET_METHOD(st, __input_class_player, __tick);
        HVL_SET_METHOD(st, __input_class_player, __tick_basic_verbs);
        HVL_SET_METHOD(st, __input_class_player, __tick_chord_verbs);
        HVL_SET_METHOD(st, __input_class_player, __tick_combo_verbs);
        HVL_SET_METHOD(st, __input_class_player, __tick_vibration);
        HVL_SET_METHOD(st, __input_class_player, __color_set);
        HVL_SET_METHOD(st, __input_class_player, __tick_binding_scan);
        HVL_SET_METHOD(st, __input_class_player, __binding_scan_success);
        HVL_SET_METHOD(st, __input_class_player, __binding_scan_failure);
    }
    const hvl::Value g = hvl::Get(self, HVL_VAR("__global"));
    hvl::Set(self, HVL_VAR("__index"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__source_array"), hvl::NewArray());
    hvl::Set(self, HVL_VAR("__verb_state_dict"), hvl::NewStruct());
    hvl::Set(self, HVL_VAR("__chord_state_dict"), hvl::NewStruct());
    hvl::Set(self, HVL_VAR("__combo_state_dict"), hvl::NewStruct());
    hvl::Set(self, HVL_VAR("__last_input_time"), hvl::Sub(0, hvl::Get(self, HVL_VAR("infinity"))));
    hvl::Set(self, HVL_VAR("__verb_group_state_dict"), hvl::NewStruct());
    hvl::Set(self, HVL_VAR("__vibration_paused"), false);
    hvl::Set(self, HVL_VAR("__vibration_strength"), zedir::INPUT_VIBRATION_DEFAULT_STRENGTH);
    hvl::Set(self, HVL_VAR("__vibration_event_array"), hvl::NewArray());
    hvl::Set(self, HVL_VAR("__vibration_overflow"), false);
    hvl::Set(self, HVL_VAR("__trigger_effect_paused"), false);
    hvl::Set(self, HVL_VAR("__trigger_effect_strength"), zedir::INPUT_TRIGGER_EFFECT_DEFAULT_STRENGTH);
    hvl::Set(self, HVL_VAR("__trigger_intercepted_left"), false);
    hvl::Set(self, HVL_VAR("__trigger_intercepted_right"), false);
    hvl::Set(self, HVL_VAR("__trigger_effect_left"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__trigger_effect_right"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__color"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__rebind_state"), 0);
    hvl::Set(self, HVL_VAR("__rebind_start_time"), hvl::GetOn(g, HVL_VAR("__current_time")));
    hvl::Set(self, HVL_VAR("__rebind_success_callback"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__rebind_failure_callback"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__rebind_source_filter"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__rebind_ignore_struct"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__rebind_allow_struct"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__axis_thresholds_dict"), hvl::NewStruct());
    hvl::Set(self, HVL_VAR("__profiles_dict"), hvl::NewStruct());
    hvl::Set(self, HVL_VAR("__profile_name"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__active"), true);
    hvl::Set(self, HVL_VAR("__ghost"), false);
    hvl::Set(self, HVL_VAR("__gamepad_type_override"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__connected"), false);
    hvl::Set(self, HVL_VAR("__post_disconnection_tick"), false);
    // __cursor = new __input_class_cursor(); __cursor.__player = self;
    hvl::Set(self, HVL_VAR("__cursor"), HVL_NEW(__input_class_cursor));
    hvl::SetOn(hvl::Get(self, HVL_VAR("__cursor")), HVL_VAR("__player"), hvl::Self(self));
    hvl::Set(self, HVL_VAR("__cursor_inverted"), false);
    hvl::Set(self, HVL_VAR("__mouse_enabled"), true);
    hvl::Set(self, HVL_VAR("__gyro_gamepad"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__gyro_axis_x"), HVL_CALL(int64, 1));
    hvl::Set(self, HVL_VAR("__gyro_axis_y"), HVL_CALL(int64, 0));
    hvl::Set(self, HVL_VAR("__gyro_sensitivity_x"), zedir::INPUT_GYRO_DEFAULT_SENSITIVITY_X);
    hvl::Set(self, HVL_VAR("__gyro_sensitivity_y"), zedir::INPUT_GYRO_DEFAULT_SENSITIVITY_Y);
    // __gyro_enabled_set(true); __gyro_enabled = false;
    HVL_CALL_MEMBER(hvl::Self(self), __gyro_enabled_set, true);
    hvl::Set(self, HVL_VAR("__gyro_enabled"), false);
    return result;
}

ZEDIR_UNIT(__input_class_player);

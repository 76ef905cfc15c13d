// scripts/input/input_debug_all_input: a new binding for every input active
// now, filtered by ignore and allow lists, over the given sources. Also the
// scan of one source that input_debug_player_input shares.
#include "zedir/library.h"

namespace
{

// The gamepad inputs a gamepad source is scanned for, in order; the seven
// extended ones follow, read from the global state at the time of the scan.
constexpr int32_t kScanFixed[] = {hvl::gp_face1,     hvl::gp_face2,     hvl::gp_face3,       hvl::gp_face4,
                                  hvl::gp_padu,      hvl::gp_padd,      hvl::gp_padl,        hvl::gp_padr,
                                  hvl::gp_shoulderl, hvl::gp_shoulderr, hvl::gp_shoulderlb,  hvl::gp_shoulderrb,
                                  hvl::gp_start,     hvl::gp_select,    hvl::gp_stickl,      hvl::gp_stickr,
                                  hvl::gp_axislh,    hvl::gp_axislv,    hvl::gp_axisrh,      hvl::gp_axisrv};
// Mouse buttons: left, middle, right, the two side buttons.
constexpr int32_t kScanMouse[] = {hvl::mb_left, hvl::mb_middle, hvl::mb_right, hvl::mb_side1, hvl::mb_side2};

// The filter test: refused when the ignore set has the identifier's text, or
// when there is an allow set that lacks it.
bool Accepted(CInstance* self, CInstance* other, const RValue& ignore, const RValue& allow, const RValue& v)
{
    const hvl::Value name = HVL_CALL(string, v);
    if (hvl::Truthy(HVL_CALL(is_struct, ignore)) && hvl::Truthy(HVL_CALL(variable_struct_exists, ignore, name)))
        return false;
    return !hvl::Truthy(HVL_CALL(is_struct, allow)) || hvl::Truthy(HVL_CALL(variable_struct_exists, allow, name));
}

// The identifier list of an argument as a set: undefined stays no set; each
// one-letter-or-longer string but the wheel's names stands for the code of its first character.
hvl::Value FilterSet(CInstance* self, CInstance* other, const RValue& list)
{
    if (hvl::KindOf(list) != RV_ARRAY) return hvl::Undefined();
    const hvl::Value set = hvl::NewStruct();
    const int32_t count = hvl::Length(list);
    for (int32_t i = 0; i < count; ++i) {
        hvl::Value element = hvl::Index(list, i);
        if (hvl::Truthy(HVL_CALL(is_string, element)) && hvl::Ne(element, HVL_STR("mouse wheel up")) &&
            hvl::Ne(element, HVL_STR("mouse wheel down")))
            element = HVL_CALL(ord, element);
        HVL_CALL(variable_struct_set, set, HVL_CALL(string, element), true);
    }
    return set;
}

// A value that is not an array nor undefined becomes a one-element array.
hvl::Value AsList(const RValue& value)
{
    if (hvl::KindOf(value) == RV_ARRAY || hvl::IsUndefined(value)) return hvl::Value(value);
    return hvl::NewArray(value);
}

void Push(CInstance* self, CInstance* other, const RValue& list, const RValue& binding)
{
    HVL_CALL(array_push, list, binding);
}

} // namespace

// The scan of one source, appending to the result. playerIndex is undefined
// for input_debug_all_input, the player's index for input_debug_player_input
// (whose mouse buttons also need game input allowed and whose axis threshold
// is the player's minimum).
void Zedir_DebugScanSource(CInstance* self, CInstance* other, const RValue& g, const RValue& source,
                           const RValue& ignore, const RValue& allow, const RValue& playerIndex, const RValue& output)
{
    const bool forPlayer = !hvl::IsUndefined(playerIndex);
    // if ((_source == _global.__source_keyboard) && _global.__any_keyboard_binding_defined) {
    //     for (var _k = 8; _k <= 256; _k++) { (the candidate, then the filters; a binding per key held) }
    // }
    if (hvl::Eq(source, hvl::GetOn(g, HVL_VAR("__source_keyboard"))) &&
        hvl::TruthyOn(g, HVL_VAR("__any_keyboard_binding_defined"))) {
        for (int32_t step = 8; step <= 256; ++step) {
            hvl::Value k = hvl::Value(step);
            if (step == 256) {
                k = HVL_CALL_SCRIPT(__input_keyboard_key);
                if (hvl::Le(k, 256)) break;
            }
            if (hvl::Truthy(HVL_CALL(keyboard_check, k)) && hvl::Ge(k, 8) && hvl::Le(k, 57343) &&
                !hvl::Truthy(HVL_CALL_SCRIPT(__input_key_is_ignored, k)) && Accepted(self, other, ignore, allow, k)) {
                const hvl::Value binding = HVL_NEW(__input_class_binding);
                HVL_CALL_MEMBER(binding, __set_key, k, true);
                Push(self, other, output, binding);
            }
        }
    }
    // if (_source == _global.__source_mouse) { (held buttons when the mouse is allowed; the wheel always) }
    if (hvl::Eq(source, hvl::GetOn(g, HVL_VAR("__source_mouse")))) {
        if (hvl::TruthyOn(g, HVL_VAR("__mouse_allowed")) &&
            !hvl::TruthyOn(g, HVL_VAR("__window_focus_block_mouse")) &&
            (!forPlayer || hvl::TruthyOn(g, HVL_VAR("__game_input_allowed")))) {
            for (const int32_t b : kScanMouse)
                if (Accepted(self, other, ignore, allow, hvl::Value(b)) && hvl::Truthy(HVL_CALL(mouse_check_button, b)))
                    Push(self, other, output, HVL_CALL_SCRIPT(input_binding_mouse_button, b));
        }
        // The wheel's bindings as input_binding_mouse_wheel_up and _down make them.
        if (hvl::Truthy(HVL_CALL(mouse_wheel_up)) && Accepted(self, other, ignore, allow, HVL_STR("mouse wheel up")))
            Push(self, other, output, HVL_CALL_MEMBER(HVL_NEW(__input_class_binding), __set_mouse_wheel_up));
        if (hvl::Truthy(HVL_CALL(mouse_wheel_down)) && Accepted(self, other, ignore, allow, HVL_STR("mouse wheel down")))
            Push(self, other, output, HVL_CALL_MEMBER(HVL_NEW(__input_class_binding), __set_mouse_wheel_down));
    }
    // if ((_source.__source == INPUT_SOURCE.GAMEPAD) && _global.__any_gamepad_binding_defined) {
    //     (each input of the scan list: an axis past its threshold, else a held button) }
    if (hvl::Eq(hvl::GetOn(source, HVL_VAR("__source")), zedir::kSourceGamepad) &&
        hvl::TruthyOn(g, HVL_VAR("__any_gamepad_binding_defined"))) {
        const hvl::Value slot = hvl::GetOn(source, HVL_VAR("__gamepad"));
        const bool multidevice = hvl::Eq(hvl::GetOn(g, HVL_VAR("__source_mode")), zedir::kModeMultidevice);
        const hvl::Value epsilon = HVL_CALL(math_get_epsilon);
        const VariableSlot* extended[] = {&HVL_VAR("__gp_paddle1"), &HVL_VAR("__gp_paddle2"),
                                          &HVL_VAR("__gp_paddle3"), &HVL_VAR("__gp_paddle4"),
                                          &HVL_VAR("__gp_guide"),   &HVL_VAR("__gp_touchpad"),
                                          &HVL_VAR("__gp_misc1")};
        constexpr int32_t fixed = int32_t(sizeof kScanFixed / sizeof kScanFixed[0]);
        constexpr int32_t all = fixed + int32_t(sizeof extended / sizeof extended[0]);
        for (int32_t i = 0; i < all; ++i) {
            const hvl::Value c = i < fixed ? hvl::Value(kScanFixed[i])
                                           : hvl::GetOn(g, *extended[i - fixed]);
            hvl::Value binding;
            if (hvl::Truthy(HVL_CALL_SCRIPT(input_gamepad_is_axis, slot, c))) {
                const hvl::Value v = HVL_CALL_SCRIPT(input_gamepad_value, slot, c);
                const hvl::Value t =
                    forPlayer ? hvl::GetOn(HVL_CALL_SCRIPT(input_axis_threshold_get, c, playerIndex), HVL_VAR("__mini"))
                    : hvl::Truthy(HVL_CALL_SCRIPT(__input_axis_is_directional, c)) ? hvl::Value(0.3)
                                                                                  : hvl::Value(0.02);
                if (hvl::Gt(hvl::Sub(HVL_CALL(abs, v), t), epsilon) && Accepted(self, other, ignore, allow, c))
                    binding = HVL_CALL_SCRIPT(input_binding_gamepad_axis, c, hvl::Bool(hvl::Lt(v, 0)));
            } else if (hvl::Truthy(HVL_CALL_SCRIPT(input_gamepad_check, slot, c)) &&
                       Accepted(self, other, ignore, allow, c)) {
                binding = HVL_CALL_SCRIPT(input_binding_gamepad_button, c);
            }
            if (hvl::IsUndefined(binding)) continue;
            if (multidevice) HVL_CALL_MEMBER(binding, __gamepad_set, slot);
            Push(self, other, output, binding);
        }
    }
}

// The check of a sources element: an __input_class_source struct, else the library error.
void Zedir_DebugScanCheckSource(CInstance* self, CInstance* other, const RValue& g, const RValue& source, int32_t index)
{
    if (!Zedir_IsSource(self, other, g, source))
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Value in filter array is not a source (index "), index, HVL_STR(", "),
                        source, HVL_STR(")"));
}

// function input_debug_all_input(_ignore_array = undefined, _allow_array = undefined, _source_array = undefined) {
//     static _global = __input_global();
//     var _output = [];
//     if (!is_array(_allow_array) && (_allow_array != undefined)) _allow_array = [_allow_array];
//     if (!is_array(_ignore_array) && (_ignore_array != undefined)) _ignore_array = [_ignore_array];
//     var _ignore_struct = (the set of _ignore_array); var _allow_struct = (the set of _allow_array);
//     if (_source_array == undefined) { _source_array = [_global.__source_keyboard]; array_copy(..., _global.__source_gamepad, ...); }
//     if (is_array(_source_array) && (array_length(_source_array) > 0)) {
//         var _i = 0; repeat(array_length(_source_array)) { (check, scan) ++_i; }
//     }
//     return _output;
// }
HVL_SCRIPT(input_debug_all_input, _ignore_array, _allow_array, _source_array)
{
    ZEDIR_STATIC_GLOBAL(g);
    const hvl::Value output = hvl::NewArray();
    const hvl::Value allow = FilterSet(self, other, AsList(_allow_array));
    const hvl::Value ignore = FilterSet(self, other, AsList(_ignore_array));
    hvl::Value sources = hvl::Value(_source_array);
    if (hvl::IsUndefined(sources)) {
        sources = hvl::NewArray(hvl::GetOn(g, HVL_VAR("__source_keyboard")));
        const hvl::Value pads = hvl::GetOn(g, HVL_VAR("__source_gamepad"));
        const int32_t count = hvl::Length(pads);
        for (int32_t i = 0; i < count; ++i) HVL_CALL(array_push, sources, hvl::Index(pads, i));
    }
    if (hvl::KindOf(sources) != RV_ARRAY) return hvl::Return(result, output);
    const int32_t count = hvl::Length(sources);
    for (int32_t i = 0; i < count; ++i) {
        const hvl::Value source = hvl::Index(sources, i);
        Zedir_DebugScanCheckSource(self, other, g, source, i);
        Zedir_DebugScanSource(self, other, g, source, ignore, allow, hvl::Undefined(), output);
    }
    return hvl::Return(result, output);
}

ZEDIR_UNIT(input_debug_all_input);

// scripts/input/__input_gamepad_tester_tick: refreshes the tester's texts for
// the chosen slot, the number the "Gamepad" field holds (typed text after an
// edit); text that spells no number shows slot 0.
#include "zedir/library.h"

namespace
{

// "axis " + string_format(n, 4, 0) + " = " + string_format(value, 2, 2) + (suffix) + "\n"
hvl::Value AxisLine(CInstance* self, CInstance* other, const RValue& prefix, const RValue& value, const RValue& suffix)
{
    return hvl::Add(hvl::Add(hvl::Add(prefix, HVL_CALL(string_format, value, 2, 2)), suffix), HVL_STR("\n"));
}

// A row's text: an axis with two decimals, anything else as a whole number and two spaces.
hvl::Value RowText(CInstance* self, CInstance* other, const RValue& value, bool axis)
{
    if (axis) return HVL_CALL(string_format, value, 2, 2);
    return hvl::Add(HVL_CALL(string_format, value, 2, 0), HVL_STR("  "));
}

} // namespace

// function __input_gamepad_tester_tick() {
//     static _global = __input_global();
//     with (_global.__gamepad_tester_data) {
//         var _slot; try { _slot = real(__target_gamepad); } catch (_error) { _slot = 0; }
//         __gamepad_desc = "Description = \"" + string(input_gamepad_get_description(_slot)) + "\"";
//         for (var _i = 0; _i < array_length(__input_binding_array); _i++) {
//             var _c = __input_binding_array[_i]; var _v = __input_gamepad_value_internal(_slot, _c);
//             __input_values[$ __binding_name_array[_i]] = input_gamepad_is_axis(_slot, _c)
//                 ? string_format(_v, 2, 2) : string_format(_v, 2, 0) + "  ";
//         }
//         for (var _i = 0; _i < array_length(__hvl_binding_array); _i++) {
//             var _c = __hvl_binding_array[_i];
//             __hvl_values[$ __binding_name_array[_i]] = (_c is a stick axis)
//                 ? string_format(gamepad_axis_value(_slot, _c), 2, 2) : string_format(gamepad_button_check(_slot, _c), 2, 0) + "  ";
//         }
//         var _string = "";
//         for (var _n = 0; _n < 12; _n++) _string += "axis " + string_format(_n, 4, 0) + " = " + string_format(gamepad_axis_value(_slot, _n), 2, 2) + "\n";
//         _string += "axis 4106 = " + string_format(gamepad_axis_value(_slot, 4106), 2, 2) + " (XInput)\n";
//         _string += "axis 4107 = " + string_format(gamepad_axis_value(_slot, 4107), 2, 2) + " (XInput)\n";
//         for (var _n = 0; _n < 40; _n++) if (gamepad_button_check(_slot, _n)) _string += "button " + string(_n) + "\n";
//         for (var _n = 0; _n < 10; _n++) if (gamepad_hat_value(_slot, _n)) _string += "hat " + string(_n) + "\n";
//         repeat(20) _string += "\n";
//         __raw_input_string = _string;
//     }
// }
HVL_SCRIPT(__input_gamepad_tester_tick)
{
    ZEDIR_STATIC_GLOBAL(g);
    const hvl::Value data = hvl::GetOn(g, HVL_VAR("__gamepad_tester_data"));
    hvl::Value slot = 0;
    HVL_TRY
    {
        slot = HVL_CALL(real, hvl::GetOn(data, HVL_VAR("__target_gamepad")));
    }
    HVL_CATCH(e)
    {
        static_cast<void>(e);
        slot = 0;
    }
    HVL_END_TRY;
    hvl::SetOn(data, HVL_VAR("__gamepad_desc"),
               hvl::Add(hvl::Add(HVL_STR("Description = \""),
                                 HVL_CALL(string, HVL_CALL_SCRIPT(input_gamepad_get_description, slot))),
                        HVL_STR("\"")));
    const hvl::Value names = hvl::GetOn(data, HVL_VAR("__binding_name_array"));
    const hvl::Value inputs = hvl::GetOn(data, HVL_VAR("__input_binding_array"));
    const hvl::Value inputValues = hvl::GetOn(data, HVL_VAR("__input_values"));
    for (int32_t i = 0; i < hvl::Length(inputs); ++i) {
        const hvl::Value c = hvl::Index(inputs, i);
        const hvl::Value v = HVL_CALL_SCRIPT(__input_gamepad_value_internal, slot, c);
        const bool axis = hvl::Truthy(HVL_CALL_SCRIPT(input_gamepad_is_axis, slot, c));
        HVL_CALL(variable_struct_set, inputValues, hvl::Index(names, i), RowText(self, other, v, axis));
    }
    const hvl::Value natives = hvl::GetOn(data, HVL_VAR("__hvl_binding_array"));
    const hvl::Value nativeValues = hvl::GetOn(data, HVL_VAR("__hvl_values"));
    for (int32_t i = 0; i < hvl::Length(natives); ++i) {
        const hvl::Value c = hvl::Index(natives, i);
        const bool axis = hvl::Eq(c, hvl::gp_axislh) || hvl::Eq(c, hvl::gp_axislv) || hvl::Eq(c, hvl::gp_axisrh) ||
                          hvl::Eq(c, hvl::gp_axisrv);
        const hvl::Value v = axis ? HVL_CALL(gamepad_axis_value, slot, c) : HVL_CALL(gamepad_button_check, slot, c);
        HVL_CALL(variable_struct_set, nativeValues, hvl::Index(names, i), RowText(self, other, v, axis));
    }
    hvl::Value text = HVL_STR("");
    for (int32_t n = 0; n < 12; ++n)
        text = hvl::Add(text, AxisLine(self, other,
                                       hvl::Add(hvl::Add(HVL_STR("axis "), HVL_CALL(string_format, n, 4, 0)), HVL_STR(" = ")),
                                       HVL_CALL(gamepad_axis_value, slot, n), HVL_STR("")));
    text = hvl::Add(text, AxisLine(self, other, HVL_STR("axis 4106 = "),
                                   HVL_CALL(gamepad_axis_value, slot, zedir::kTriggerAxisLeft),
                                   HVL_STR(" (XInput)")));
    text = hvl::Add(text, AxisLine(self, other, HVL_STR("axis 4107 = "),
                                   HVL_CALL(gamepad_axis_value, slot, zedir::kTriggerAxisRight),
                                   HVL_STR(" (XInput)")));
    for (int32_t n = 0; n < 40; ++n)
        if (hvl::Truthy(HVL_CALL(gamepad_button_check, slot, n)))
            text = hvl::Add(text, hvl::Add(hvl::Add(HVL_STR("button "), HVL_CALL(string, n)), HVL_STR("\n")));
    for (int32_t n = 0; n < 10; ++n)
        if (hvl::Truthy(HVL_CALL(gamepad_hat_value, slot, n)))
            text = hvl::Add(text, hvl::Add(hvl::Add(HVL_STR("hat "), HVL_CALL(string, n)), HVL_STR("\n")));
    for (int32_t n = 0; n < 20; ++n) text = hvl::Add(text, HVL_STR("\n"));
    hvl::SetOn(data, HVL_VAR("__raw_input_string"), text);
    return result;
}

ZEDIR_UNIT(__input_gamepad_tester_tick);

// scripts/input/__input_gamepad_tester_build_gui: the tester's overlay view,
// centred, with its sections and controls bound to the tester state. The
// view is at least kTesterMinHeight high, so a small window never gives the
// overlay a zero or negative size.
#include <cstring>

#include "zedir/library.h"

namespace
{

// A call of one of the overlay's builtins (looked up when called).
template <typename... A>
hvl::Value Dbg(CInstance* self, CInstance* other, const char* name, const A&... args)
{
    return hvl::CallBuiltinNamed(self, other, name, args...);
}

// One row per reference: "<name padded to 13> = ", then on the same line the referenced value.
void Rows(CInstance* self, CInstance* other, const RValue& names, const RValue& refs)
{
    const int32_t count = hvl::Length(refs);
    for (int32_t i = 0; i < count; ++i) {
        const hvl::Value name = hvl::Index(names, i);
        char label[64];
        std::snprintf(label, sizeof label, "%-13.40s = ", RValue_GetText(&name));
        Dbg(self, other, "dbg_text", hvl::String(label));
        Dbg(self, other, "dbg_same_line");
        Dbg(self, other, "dbg_text", hvl::Index(refs, i));
    }
}

} // namespace

// The "Close" button: function() { input_gamepad_tester_set(false); }
HVL_METHOD(__input_gamepad_tester_build_gui, anon1)
{
    HVL_CALL_SCRIPT(input_gamepad_tester_set, false);
    return result;
}

// function __input_gamepad_tester_build_gui() {
//     static _global = __input_global();
//     with (_global.__gamepad_tester_data) {
//         var _width = 320;
//         var _height = max(min(window_get_height() - 100, 800), 100);
//         __view_pointer = dbg_view("Zedir Gamepad Tester", true, (window_get_width() - _width) * 0.5,
//                                   (window_get_height() - _height) * 0.5, _width, _height);
//         dbg_section("Control");
//         dbg_text_input(__gamepad_ref, "Gamepad");
//         dbg_text(__gamepad_desc_ref);
//         dbg_checkbox(__block_input_ref, "Debug blocks input");
//         dbg_button("Close", function() { input_gamepad_tester_set(false); });
//         dbg_section("Zedir (via SDL)");
//         for (var _i = 0; _i < array_length(__input_ref_array); _i++) {
//             dbg_text(string_format_padded(__binding_name_array[_i], 13) + " = "); dbg_same_line(); dbg_text(__input_ref_array[_i]); }
//         dbg_section("Holvane Native");
//         for (var _i = 0; _i < array_length(__hvl_ref_array); _i++) { (the same rows) }
//         dbg_section("Raw");
//         dbg_text(__raw_input_string_ref);
//     }
// }
HVL_SCRIPT(__input_gamepad_tester_build_gui)
{
    ZEDIR_STATIC_GLOBAL(g);
    const hvl::Value data = hvl::GetOn(g, HVL_VAR("__gamepad_tester_data"));
    const double width = 320;
    const double windowHeight = hvl::Num(HVL_CALL(window_get_height));
    double height = windowHeight - 100 < 800 ? windowHeight - 100 : 800;
    if (!(height > 0)) height = zedir::kTesterMinHeight;
    hvl::SetOn(data, HVL_VAR("__view_pointer"),
               Dbg(self, other, "dbg_view", HVL_STR("Zedir Gamepad Tester"), hvl::Bool(true),
                   hvl::Value((hvl::Num(HVL_CALL(window_get_width)) - width) * 0.5),
                   hvl::Value((windowHeight - height) * 0.5), hvl::Value(width), hvl::Value(height)));
    Dbg(self, other, "dbg_section", HVL_STR("Control"));
    Dbg(self, other, "dbg_text_input", hvl::GetOn(data, HVL_VAR("__gamepad_ref")), HVL_STR("Gamepad"));
    Dbg(self, other, "dbg_text", hvl::GetOn(data, HVL_VAR("__gamepad_desc_ref")));
    Dbg(self, other, "dbg_checkbox", hvl::GetOn(data, HVL_VAR("__block_input_ref")), HVL_STR("Debug blocks input"));
    Dbg(self, other, "dbg_button", HVL_STR("Close"), HVL_METHOD_VALUE(__input_gamepad_tester_build_gui, anon1));
    const hvl::Value names = hvl::GetOn(data, HVL_VAR("__binding_name_array"));
    Dbg(self, other, "dbg_section", HVL_STR("Zedir (via SDL)"));
    Rows(self, other, names, hvl::GetOn(data, HVL_VAR("__input_ref_array")));
    Dbg(self, other, "dbg_section", HVL_STR("Holvane Native"));
    Rows(self, other, names, hvl::GetOn(data, HVL_VAR("__hvl_ref_array")));
    Dbg(self, other, "dbg_section", HVL_STR("Raw"));
    Dbg(self, other, "dbg_text", hvl::GetOn(data, HVL_VAR("__raw_input_string_ref")));
    return result;
}

ZEDIR_UNIT(__input_gamepad_tester_build_gui);

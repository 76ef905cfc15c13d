// scripts/input/__input_gamepad_tester_init: the gamepad tester's state, made
// once at initialisation when the runtime has debug references. The overlay's
// builtins are looked up when called, so a runtime without them still loads.
#include "zedir/library.h"

namespace
{

// The 26 rows' names and the first 20 rows' fixed constants; the last six
// are the extended constants, read from the global state.
constexpr const char* kNames[] = {"gp_face1",     "gp_face2",     "gp_face3",      "gp_face4",      "gp_padd",
                                  "gp_padu",      "gp_padl",      "gp_padr",       "gp_axislh",     "gp_axislv",
                                  "gp_axisrh",    "gp_axisrv",    "gp_stickl",     "gp_stickr",     "gp_shoulderl",
                                  "gp_shoulderlb", "gp_shoulderr", "gp_shoulderrb", "gp_select",    "gp_start",
                                  "gp_paddle1",   "gp_paddle2",   "gp_paddle3",    "gp_paddle4",    "gp_guide",
                                  "gp_touchpad"};
constexpr int32_t kNative[] = {hvl::gp_face1,     hvl::gp_face2,      hvl::gp_face3,     hvl::gp_face4,
                               hvl::gp_padd,      hvl::gp_padu,       hvl::gp_padl,      hvl::gp_padr,
                               hvl::gp_axislh,    hvl::gp_axislv,     hvl::gp_axisrh,    hvl::gp_axisrv,
                               hvl::gp_stickl,    hvl::gp_stickr,     hvl::gp_shoulderl, hvl::gp_shoulderlb,
                               hvl::gp_shoulderr, hvl::gp_shoulderrb, hvl::gp_select,    hvl::gp_start};

// ref_create(_struct, _name)
hvl::Value Ref(CInstance* self, CInstance* other, const RValue& target, const RValue& name)
{
    return hvl::CallBuiltinNamed(self, other, "ref_create", target, name);
}

// A list of references to the members of a values struct named by the first count names.
hvl::Value RefArray(CInstance* self, CInstance* other, const RValue& values, const RValue& names, int32_t count)
{
    const hvl::Value refs = hvl::NewArray();
    for (int32_t i = 0; i < count; ++i) HVL_CALL(array_push, refs, Ref(self, other, values, hvl::Index(names, i)));
    return refs;
}

} // namespace

// function __input_gamepad_tester_init() {
//     static _global = __input_global();
//     _global.__gamepad_tester_data = {};
//     with (_global.__gamepad_tester_data) {
//         __enabled = false; __view_pointer = undefined;
//         __target_gamepad = 0; __gamepad_ref = ref_create(self, "__target_gamepad");
//         __gamepad_desc = ""; __gamepad_desc_ref = ref_create(self, "__gamepad_desc");
//         __block_input = false; __block_input_ref = ref_create(self, "__block_input");
//         __raw_input_string = ""; __raw_input_string_ref = ref_create(self, "__raw_input_string");
//         __binding_name_array = ["gp_face1", ..., "gp_touchpad"];
//         __input_values = {};
//         __input_binding_array = [gp_face1, ..., gp_start, _global.__gp_paddle1, ..., _global.__gp_touchpad];
//         __input_ref_array = [];
//         for (var _i = 0; _i < array_length(__input_binding_array); _i++)
//             __input_ref_array[_i] = ref_create(__input_values, __binding_name_array[_i]);
//         __hvl_values = {}; __hvl_binding_array = [gp_face1, ..., gp_start]; __hvl_ref_array = [];
//         for (var _i = 0; _i < array_length(__hvl_binding_array); _i++)
//             __hvl_ref_array[_i] = ref_create(__hvl_values, __binding_name_array[_i]);
//     }
// }
HVL_SCRIPT(__input_gamepad_tester_init)
{
    ZEDIR_STATIC_GLOBAL(g);
    const hvl::Value data = hvl::NewStruct();
    hvl::SetOn(g, HVL_VAR("__gamepad_tester_data"), data);
    hvl::SetOn(data, HVL_VAR("__enabled"), false);
    hvl::SetOn(data, HVL_VAR("__view_pointer"), hvl::Undefined());
    hvl::SetOn(data, HVL_VAR("__target_gamepad"), 0);
    hvl::SetOn(data, HVL_VAR("__gamepad_ref"), Ref(self, other, data, HVL_STR("__target_gamepad")));
    hvl::SetOn(data, HVL_VAR("__gamepad_desc"), HVL_STR(""));
    hvl::SetOn(data, HVL_VAR("__gamepad_desc_ref"), Ref(self, other, data, HVL_STR("__gamepad_desc")));
    hvl::SetOn(data, HVL_VAR("__block_input"), false);
    hvl::SetOn(data, HVL_VAR("__block_input_ref"), Ref(self, other, data, HVL_STR("__block_input")));
    hvl::SetOn(data, HVL_VAR("__raw_input_string"), HVL_STR(""));
    hvl::SetOn(data, HVL_VAR("__raw_input_string_ref"), Ref(self, other, data, HVL_STR("__raw_input_string")));

    const hvl::Value names = hvl::NewArray();
    for (const char* name : kNames) HVL_CALL(array_push, names, hvl::String(name));
    hvl::SetOn(data, HVL_VAR("__binding_name_array"), names);
    const hvl::Value inputValues = hvl::NewStruct();
    hvl::SetOn(data, HVL_VAR("__input_values"), inputValues);
    const hvl::Value inputs = hvl::NewArray();
    for (const int32_t c : kNative) HVL_CALL(array_push, inputs, c);
    for (const VariableSlot* member : {&HVL_VAR("__gp_paddle1"), &HVL_VAR("__gp_paddle2"), &HVL_VAR("__gp_paddle3"),
                                       &HVL_VAR("__gp_paddle4"), &HVL_VAR("__gp_guide"), &HVL_VAR("__gp_touchpad")})
        HVL_CALL(array_push, inputs, hvl::GetOn(g, *member));
    hvl::SetOn(data, HVL_VAR("__input_binding_array"), inputs);
    hvl::SetOn(data, HVL_VAR("__input_ref_array"), RefArray(self, other, inputValues, names, hvl::Length(inputs)));

    const hvl::Value nativeValues = hvl::NewStruct();
    hvl::SetOn(data, HVL_VAR("__hvl_values"), nativeValues);
    const hvl::Value natives = hvl::NewArray();
    for (const int32_t c : kNative) HVL_CALL(array_push, natives, c);
    hvl::SetOn(data, HVL_VAR("__hvl_binding_array"), natives);
    hvl::SetOn(data, HVL_VAR("__hvl_ref_array"), RefArray(self, other, nativeValues, names, hvl::Length(natives)));
    return result;
}

ZEDIR_UNIT(__input_gamepad_tester_init);

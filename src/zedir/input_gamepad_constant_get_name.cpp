// scripts/input/input_gamepad_constant_get_name: an engine gamepad constant's gp_ name.
#include "zedir/library.h"

// function input_gamepad_constant_get_name(_gp) {
//     switch(_gp) {
//         case gp_face1: return "gp_face1"; ... case gp_stickr: return "gp_stickr";
//         case __input_global().__gp_guide: return "gp_guide"; ... case __input_global().__gp_paddle4: return "gp_paddle4";
//     }
//     return "unknown";
// }
HVL_SCRIPT(input_gamepad_constant_get_name, _gp)
{
    // These constants have values known at compile time, so the table can hold the numbers
    // themselves.
    static constexpr struct {
        const char* name;
        int32_t value;
    } kNames[] = {{"gp_face1", hvl::gp_face1},         {"gp_face2", hvl::gp_face2},
                  {"gp_face3", hvl::gp_face3},         {"gp_face4", hvl::gp_face4},
                  {"gp_padd", hvl::gp_padd},           {"gp_padu", hvl::gp_padu},
                  {"gp_padl", hvl::gp_padl},           {"gp_padr", hvl::gp_padr},
                  {"gp_shoulderl", hvl::gp_shoulderl}, {"gp_shoulderr", hvl::gp_shoulderr},
                  {"gp_shoulderlb", hvl::gp_shoulderlb}, {"gp_shoulderrb", hvl::gp_shoulderrb},
                  {"gp_axislh", hvl::gp_axislh},       {"gp_axislv", hvl::gp_axislv},
                  {"gp_axisrh", hvl::gp_axisrh},       {"gp_axisrv", hvl::gp_axisrv},
                  {"gp_start", hvl::gp_start},         {"gp_select", hvl::gp_select},
                  {"gp_stickl", hvl::gp_stickl},       {"gp_stickr", hvl::gp_stickr}};
    // Tested before the tables, since an undefined argument could otherwise match an extended
    // constant whose member is undefined too.
    if (hvl::IsUndefined(_gp)) return hvl::Return(result, HVL_STR("unknown"));
    for (const auto& row : kNames)
        if (hvl::Eq(_gp, row.value)) return hvl::Return(result, hvl::String(row.name));
    // These constants live as members of the global state, so the table keeps member names and the
    // values are looked up at each call.
    static constexpr struct {
        const char* name;
        const char* member;
    } kExtended[] = {{"gp_guide", "__gp_guide"},       {"gp_misc1", "__gp_misc1"},     {"gp_touchpad", "__gp_touchpad"},
                     {"gp_paddle1", "__gp_paddle1"},   {"gp_paddle2", "__gp_paddle2"}, {"gp_paddle3", "__gp_paddle3"},
                     {"gp_paddle4", "__gp_paddle4"}};
    // Searched after the fixed table, so if an extended constant ever had the same value as an
    // engine one, the engine name would be returned.
    for (const auto& row : kExtended)
        if (hvl::Eq(_gp, HVL_STRUCT_GET(HVL_CALL_SCRIPT(__input_global), hvl::String(row.member))))
            return hvl::Return(result, hvl::String(row.name));
    // input_gamepad_map_contains compares with this exact text to refuse a constant, so the two
    // must change together.
    return hvl::Return(result, HVL_STR("unknown"));
}

ZEDIR_UNIT(input_gamepad_constant_get_name);

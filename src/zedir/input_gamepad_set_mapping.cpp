// scripts/input/__input_gamepad_set_mapping: the mapping entries of one gamepad,
// from its blacklist status, its SDL2 database definition or the native layout.
#include <string>

#include "zedir/library.h"

namespace
{

#define M(member) HVL_VAR(member)

// One element of a definition after the name: "b3", "a2", "h0.4", with "-"/"+"
// before the kind letter and "~" at the end.
struct MappingElement {
    bool invert = false, inputNegative = false, inputPositive = false;
    int32_t kind = -1; // the single kind; a pair follows from the output half
    int32_t index = -1, hatMask = 0;
};

// Reads the element's value; false when it cannot be read. Indices are decimal
// digits only (no sign, fraction, exponent or text), at most five, and hat
// masks one of the four direction bits: outside text must not end the game.
bool ParseMappingValue(std::string value, MappingElement& out)
{
    if (!value.empty() && value.back() == '~') {
        out.invert = true;
        value.pop_back();
    }
    size_t at = 0;
    for (; at < value.size() && out.kind < 0; ++at) {
        switch (value[at]) {
        case '-': out.inputNegative = true; break;
        case '+': out.inputPositive = true; break;
        case 'b': out.kind = zedir::kMappingButton; break;
        case 'a': out.kind = zedir::kMappingAxis; break;
        case 'h': out.kind = zedir::kMappingHat; break;
        default: return false;
        }
    }
    if (out.kind < 0) return false;
    const size_t digits = value.find_first_not_of("0123456789", at);
    const size_t end = digits == std::string::npos ? value.size() : digits;
    if (end == at || end - at > 5) return false;
    out.index = std::stoi(value.substr(at, end - at));
    if (out.kind == zedir::kMappingHat) {
        if (end + 2 != value.size() || value[end] != '.') return false;
        out.hatMask = value[end + 1] - '0';
        return out.hatMask == 1 || out.hatMask == 2 || out.hatMask == 4 || out.hatMask == 8;
    }
    return end == value.size();
}

hvl::Value SetMapping(CInstance* self, CInstance* other, const RValue& constant, const RValue& raw, int32_t kind,
                      const RValue& name)
{
    return hvl::CallMember(self, other, hvl::Self(self), M("__set_mapping"), constant, raw, kind, name);
}

// Reading the SDL2 definition: one entry per element, pairs completed by their
// second half. Unreadable elements and indices beyond the device's counts are
// skipped with a trace.
void ReadDefinition(CInstance* self, CInstance* other, const hvl::Value& g, const hvl::Value& definition)
{
    const hvl::Value table = hvl::GetOn(g, M("__sdl2_look_up_table"));
    const int32_t count = hvl::Length(definition);
    for (int32_t i = 2; i < count; ++i) {
        const hvl::Value e = HVL_CALL(string, hvl::Index(definition, i));
        const std::string text = RValue_GetText(&e);
        const size_t colon = text.find(':');
        std::string name = colon == std::string::npos ? "" : text.substr(0, colon);
        const std::string value = colon == std::string::npos ? text : text.substr(colon + 1);
        bool outNegative = false, outPositive = false;
        if (!name.empty() && (name[0] == '-' || name[0] == '+')) {
            (name[0] == '-' ? outNegative : outPositive) = true;
            name.erase(0, 1);
        }
        const hvl::Value nameValue = hvl::String(name.c_str());
        if (!hvl::Truthy(HVL_CALL(variable_struct_exists, table, nameValue))) {
            if (name != "platform")
                HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! Entry name \""), nameValue,
                                HVL_STR("\" not recognised (full string was \""), e, HVL_STR("\")"));
            continue;
        }
        const hvl::Value constant = HVL_STRUCT_GET(table, nameValue);
        MappingElement el;
        if (!ParseMappingValue(value, el)) {
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! Mapping entry could not be parsed (full string was \""),
                            e, HVL_STR("\")"));
            continue;
        }
        const char* countMember = el.kind == zedir::kMappingButton ? "__button_count"
                                  : el.kind == zedir::kMappingAxis ? "__axis_count"
                                                                   : "__hat_count";
        if (el.index >= hvl::Int(HVL_STRUCT_GET(hvl::Self(self), hvl::String(countMember)))) {
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! Mapping entry index is beyond the device (full string was \""),
                            e, HVL_STR("\")"));
            continue;
        }
        const bool pair = outNegative || outPositive;
        const int32_t finalKind = !pair                                ? el.kind
                                  : el.kind == zedir::kMappingButton ? zedir::kMappingButtonPair
                                  : el.kind == zedir::kMappingAxis   ? zedir::kMappingAxisPair
                                                                     : zedir::kMappingHatPair;
        const bool thumbstick = hvl::Ge(constant, hvl::gp_axislh) && hvl::Le(constant, hvl::gp_axisrv);
        const bool reverse = el.invert && thumbstick, invert = el.invert && !thumbstick;
        hvl::Value entry = HVL_STRUCT_GET(hvl::Get(self, M("__mapping_hv_to_raw")),
                                    HVL_CALL(string, constant));
        if (pair) {
            if (hvl::IsUndefined(entry))
                entry = SetMapping(self, other, constant, hvl::Undefined(), finalKind, nameValue);
            const char* side = outNegative ? "__raw_negative" : "__raw_positive";
            HVL_CALL(variable_struct_set, entry, hvl::String(side), el.index);
            if (finalKind == zedir::kMappingAxisPair) {
                const std::string prefix = outNegative ? "__negative" : "__positive";
                if (el.inputNegative) HVL_CALL(variable_struct_set, entry, hvl::String((prefix + "_clamp_negative").c_str()), true);
                if (el.inputPositive) HVL_CALL(variable_struct_set, entry, hvl::String((prefix + "_clamp_positive").c_str()), true);
            }
            if (finalKind == zedir::kMappingHatPair)
                HVL_CALL(variable_struct_set, entry,
                         hvl::String(outNegative ? "__hat_mask_negative" : "__hat_mask_positive"), el.hatMask);
        } else {
            if (hvl::IsUndefined(entry)) {
                entry = SetMapping(self, other, constant, hvl::Value(el.index), finalKind, nameValue);
            } else {
                HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! Mapping for \""), e,
                                HVL_STR("\" is a redefinition of entry name \""), nameValue, HVL_STR("\""));
            }
            if (invert) hvl::SetOn(entry, M("__invert"), true);
            if (reverse) hvl::SetOn(entry, M("__reverse"), true);
            if (el.inputNegative) hvl::SetOn(entry, M("__clamp_negative"), true);
            if (el.inputPositive) hvl::SetOn(entry, M("__clamp_positive"), true);
            if (finalKind == zedir::kMappingHat) hvl::SetOn(entry, M("__hat_mask"), el.hatMask);
        }
        // A trigger's axis reads -1 .. 1 and is wanted as 0 .. 1; indices count from 0.
        if ((finalKind == zedir::kMappingAxis || finalKind == zedir::kMappingAxisPair) &&
            !hvl::Truthy(HVL_CALL_SCRIPT(__input_axis_is_directional, constant)) &&
            hvl::Gt(HVL_CALL(gamepad_axis_count, hvl::Get(self, M("__index"))), el.index))
            hvl::SetOn(entry, M("__extended_range"), true);
    }
}

} // namespace

// function __input_gamepad_set_mapping() {
//     __custom_mapping = false;
//     if (__blacklisted) { __set_custom_mapping(); __mapping_hv_to_raw = {}; __mapping_array = []; return; }
//     (XInput slots and the built-in controller rules: see below)
//     if (_global.__on_desktop) {
//         if (is_array(__sdl2_definition)) { (read the definition element by element); return; }
//         __input_trace("No SDL2 remapping available, falling back to Holvane's mapping (", __mapping, ")");
//     }
//     __set_mapping(gp_face1, gp_face1, INPUT_MAPPING.BUTTON, "a", false); ... (the native layout)
// }
// No slot of this platform is an XInput slot, and the built-in rules come with
// their tables; the stages here are the blacklist, the definition (raw slots
// only: the standard slots are mapped by the runtime) and the native layout.
HVL_SCRIPT(__input_gamepad_set_mapping)
{
    const hvl::Value g = HVL_CALL_SCRIPT(__input_global);
    hvl::Set(self, M("__custom_mapping"), false);
    if (hvl::Truthy(hvl::Get(self, M("__blacklisted")))) {
        hvl::CallMember(self, other, hvl::Self(self), M("__set_custom_mapping"));
        hvl::Set(self, M("__mapping_hv_to_raw"), hvl::NewStruct());
        hvl::Set(self, M("__mapping_array"), hvl::NewArray());
        return result;
    }
    // The standard slots take the runtime's layout, as XInput slots would take theirs.
    if (hvl::Truthy(hvl::GetOn(g, M("__on_desktop"))) && hvl::Ge(hvl::Get(self, M("__index")), zedir::kStandardSlots)) {
        const hvl::Value definition = hvl::Get(self, M("__sdl2_definition"));
        if (hvl::Truthy(HVL_CALL(is_array, definition))) {
            ReadDefinition(self, other, g, definition);
            return result;
        }
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("No SDL2 remapping available, falling back to Holvane's mapping ("),
                        hvl::Get(self, M("__mapping")), HVL_STR(")"));
    }
    struct Native {
        const char* name;
        int32_t constant, kind;
    };
    static constexpr Native kNative[] = {
        {"a", hvl::gp_face1, zedir::kMappingButton},         {"b", hvl::gp_face2, zedir::kMappingButton},
        {"x", hvl::gp_face3, zedir::kMappingButton},         {"y", hvl::gp_face4, zedir::kMappingButton},
        {"leftshoulder", hvl::gp_shoulderl, zedir::kMappingButton},
        {"rightshoulder", hvl::gp_shoulderr, zedir::kMappingButton},
        {"start", hvl::gp_start, zedir::kMappingButton},     {"dpup", hvl::gp_padu, zedir::kMappingButton},
        {"dpdown", hvl::gp_padd, zedir::kMappingButton},     {"dpleft", hvl::gp_padl, zedir::kMappingButton},
        {"dpright", hvl::gp_padr, zedir::kMappingButton},    {"leftx", hvl::gp_axislh, zedir::kMappingAxis},
        {"lefty", hvl::gp_axislv, zedir::kMappingAxis},      {"leftstick", hvl::gp_stickl, zedir::kMappingButton},
        {"rightx", hvl::gp_axisrh, zedir::kMappingAxis},     {"righty", hvl::gp_axisrv, zedir::kMappingAxis},
        {"rightstick", hvl::gp_stickr, zedir::kMappingButton},
        {"lefttrigger", hvl::gp_shoulderlb, zedir::kMappingAxis},
        {"righttrigger", hvl::gp_shoulderrb, zedir::kMappingAxis},
        {"back", hvl::gp_select, zedir::kMappingButton}};
    // A standard slot's triggers are its buttons 10 and 11 read as values (axis
    // codes 4096 + button, as the XInput layout reads them): the runtime's axis
    // reading of the trigger constants would give the left stick.
    const bool standard = hvl::Lt(hvl::Get(self, M("__index")), zedir::kStandardSlots);
    for (const Native& n : kNative) {
        const int32_t raw = !standard                            ? n.constant
                            : n.constant == hvl::gp_shoulderlb ? 4096 + 10
                            : n.constant == hvl::gp_shoulderrb ? 4096 + 11
                                                               : n.constant;
        hvl::CallMember(self, other, hvl::Self(self), M("__set_mapping"), n.constant, raw, n.kind,
                        hvl::String(n.name), false);
    }
    return result;
}

HVL_GLOBAL_SCRIPT(__input_gamepad_set_mapping)
{
    ZEDIR_BIND(__input_gamepad_set_mapping);
    return result;
}
#undef M

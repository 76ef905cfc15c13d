// scripts/input/__input_load_sdl2_from_string_internal: SDL2 controller
// database lines filed by GUID, by vendor and product, and by a GUID's
// identifying text.
#include <string>

#include "zedir/library.h"

namespace
{

// The platform field of a line, as the runtime's operating-system code; -1 for none.
int32_t PlatformOf(const RValue& field)
{
    struct Platform {
        const char* field;
        int32_t code;
    };
    static constexpr Platform kPlatforms[] = {{"platform:Windows", 0}, {"platform:Linux", 6},
                                              {"platform:Android", 4}, {"platform:Mac OS X", 1},
                                              {"platform:iOS", 3},     {"platform:MacOS", 1},
                                              {"platform:Mac", 1}};
    if (hvl::KindOf(field) != RV_STRING) return -1;
    const std::string text = RValue_GetText(&field);
    for (const Platform& p : kPlatforms)
        if (text == p.field) return p.code;
    return -1;
}

// Appends the definition to the array under key in index, making the array for a new key.
void FileUnder(CInstance* self, CInstance* other, const hvl::Value& index, const hvl::Value& key,
               const hvl::Value& definition)
{
    const hvl::Value list = HVL_STRUCT_GET(index, key);
    if (hvl::Truthy(HVL_CALL(is_array, list)))
        HVL_CALL(array_push, list, definition);
    else
        HVL_CALL(variable_struct_set, index, key, hvl::NewArray(definition));
}

} // namespace

// function __input_load_sdl2_from_string_internal(_string) {
//     var _t = get_timer(); __input_trace("Unpacking SDL2 string...");
//     var _lines = string_split(_string, "\n", true); var _definitions = 0, _active = 0;
//     for (each _line) {
//         _line = string_trim(_line); if (_line == "" || string_char_at(_line, 1) == "#") continue;
//         ++_definitions; var _def = string_split(_line, ",", true);
//         var _parse = __input_gamepad_guid_parse(_def[0], false, true);
//         (the last platform field of the line gives its platform; none is traced)
//         if (platform found and not this platform) continue;
//         ++_active; (file in by_description, else by_vendor_product; then by_guid, tracing an overwrite)
//     }
//     __input_trace(_definitions, " controller definitions found, of which ", _active, " are active for this platform");
//     __input_trace("Loaded in ", (get_timer() - _t)/1000, "ms");
//     return true;
// }
// The text comes from outside: above kMaxDatabaseBytes it is refused whole; a
// line above kMaxLineBytes or kMaxLineFields fields, without a name after its
// GUID, or with a key the runtime keeps for itself (beginning "@@", which
// variable_struct_set refuses with an error), is skipped; each with a trace.
// This build runs on Linux.
HVL_SCRIPT(__input_load_sdl2_from_string_internal, _string)
{
    const hvl::Value g = HVL_CALL_SCRIPT(__input_global);
    const hvl::Value start = HVL_CALL(get_timer);
    HVL_CALL_SCRIPT(__input_trace, HVL_STR("Unpacking SDL2 string..."));
    if (hvl::Gt(HVL_CALL(string_byte_length, HVL_CALL(string, _string)), zedir::kMaxDatabaseBytes)) {
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("SDL2 database text is larger than "), zedir::kMaxDatabaseBytes,
                        HVL_STR(" bytes, ignored"));
        return hvl::Return(result, hvl::Bool(true));
    }
    const hvl::Value database = hvl::GetOn(g, HVL_VAR("__sdl2_database"));
    const hvl::Value byGuid = hvl::GetOn(database, HVL_VAR("by_guid"));
    const hvl::Value lines = HVL_CALL(string_split, _string, HVL_STR("\n"), true);
    const int32_t count = hvl::Length(lines);
    int32_t definitions = 0, active = 0;
    for (int32_t i = 0; i < count; ++i) {
        const hvl::Value line = HVL_CALL(string_trim, hvl::Index(lines, i));
        if (hvl::Eq(line, HVL_STR("")) || hvl::Eq(HVL_CALL(string_char_at, line, 1), HVL_STR("#"))) continue;
        ++definitions;
        if (hvl::Gt(HVL_CALL(string_byte_length, line), zedir::kMaxLineBytes)) {
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! SDL2 definition longer than "), zedir::kMaxLineBytes,
                            HVL_STR(" bytes ignored"));
            continue;
        }
        const hvl::Value definition = HVL_CALL(string_split, line, HVL_STR(","), true);
        const int32_t fields = hvl::Length(definition);
        if (fields < 2 || fields > zedir::kMaxLineFields) {
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! SDL2 definition with "), fields,
                            HVL_STR(" fields ignored (a GUID, a name and at most "), zedir::kMaxLineFields,
                            HVL_STR(" fields)"));
            continue;
        }
        const hvl::Value guid = hvl::Index(definition, 0);
        const hvl::Value parse =
            HVL_CALL_SCRIPT(__input_gamepad_guid_parse, guid, hvl::Bool(false), hvl::Bool(true));
        int32_t platform = -1;
        for (int32_t f = fields - 1; f >= 0 && platform < 0; --f) platform = PlatformOf(hvl::Index(definition, f));
        if (platform < 0)
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! Platform not found for "),
                            HVL_CALL(string, definition));
        else if (platform != zedir::kPlatformCode)
            continue;
        const hvl::Value description = hvl::GetOn(parse, HVL_VAR("description"));
        const hvl::Value vidPid =
            hvl::Add(hvl::GetOn(parse, HVL_VAR("vendor")), hvl::GetOn(parse, HVL_VAR("product")));
        if (!Zedir_IsMemberName(guid) || !Zedir_IsMemberName(vidPid)) {
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! SDL2 definition for GUID \""), guid,
                            HVL_STR("\" ignored (its keys may not begin with \"@@\")"));
            continue;
        }
        ++active;
        if (hvl::Ne(description, HVL_STR("")))
            FileUnder(self, other, hvl::GetOn(database, HVL_VAR("by_description")), description, definition);
        else if (hvl::Ne(vidPid, HVL_STR("")))
            FileUnder(self, other, hvl::GetOn(database, HVL_VAR("by_vendor_product")), vidPid, definition);
        if (hvl::Truthy(HVL_CALL(variable_struct_exists, byGuid, guid)))
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! Overwriting GUID \""), guid, HVL_STR("\" with "),
                            definition, HVL_STR(" (old="), HVL_STRUCT_GET(byGuid, guid),
                            HVL_STR(")"));
        HVL_CALL(variable_struct_set, byGuid, guid, definition);
    }
    HVL_CALL_SCRIPT(__input_trace, definitions, HVL_STR(" controller definitions found, of which "), active,
                    HVL_STR(" are active for this platform"));
    Zedir_TraceLoadTime(self, other, start);
    return hvl::Return(result, hvl::Bool(true));
}

ZEDIR_UNIT(__input_load_sdl2_from_string_internal);

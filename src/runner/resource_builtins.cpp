#include "runner/resource_builtins.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "builtins/type.h"
#include "core/arg.h"
#include "core/array.h"
#include "core/error.h"
#include "core/js_value.h"
#include "core/object.h"
#include "core/script_call.h"
#include "core/script_table.h"
#include "core/value.h"
#include "platform/console.h"
#include "runner/asset_registry.h"
#include "runner/resource_groups.h"
#include "runner/tag_manager.h"

namespace {

constexpr ResourceFamilyRow kRows[] = {
    // sprites
    {"sprite_exists", 1}, {"sprite_get_name", 1}, {"sprite_get_number", 1}, {"sprite_get_width", 1},
    {"sprite_get_height", 1}, {"sprite_get_xoffset", 1}, {"sprite_get_yoffset", 1}, {"sprite_get_bbox_mode", 1},
    {"sprite_get_bbox_left", 1}, {"sprite_get_bbox_right", 1}, {"sprite_get_bbox_top", 1},
    {"sprite_get_bbox_bottom", 1}, {"sprite_collision_mask", 9}, {"sprite_set_cache_size", 2},
    {"sprite_set_cache_size_ext", 3}, {"font_set_cache_size", 2}, {"sprite_get_tpe", 2}, {"sprite_set_offset", 3},
    {"sprite_set_bbox_mode", 2}, {"sprite_set_bbox", 5}, {"sprite_set_alpha_from_sprite", 2}, {"sprite_add", 6},
    {"sprite_add_ext", 5}, {"sprite_create_from_surface", 9}, {"sprite_add_from_surface", 8},
    {"sprite_replace", 7}, {"sprite_save_strip", 2}, {"sprite_delete", 1}, {"sprite_duplicate", 1},
    {"sprite_assign", 2}, {"sprite_merge", 2}, {"sprite_save", 3}, {"sprite_prefetch", 1},
    {"sprite_prefetch_multi", 1}, {"sprite_flush", 1}, {"sprite_flush_multi", 1}, {"sprite_set_speed", 3},
    {"sprite_get_speed_type", 1}, {"sprite_get_speed", 1}, {"sprite_get_nineslice", 1},
    {"sprite_set_nineslice", 2}, {"sprite_nineslice_create", 0},
    // textures and texture groups
    {"texture_is_ready", 1}, {"texture_prefetch", 1}, {"texture_flush", 1}, {"texturegroup_get_textures", 1},
    {"texturegroup_get_sprites", 1}, {"texturegroup_get_fonts", 1}, {"texturegroup_get_tilesets", 1},
    {"texturegroup_get_names", 0}, {"texturegroup_load", -1}, {"texturegroup_unload", 1},
    {"texturegroup_get_status", 1}, {"texturegroup_set_mode", -1}, {"texture_debug_messages", 1},
    // fonts
    {"font_exists", 1}, {"font_get_name", 1}, {"font_get_fontname", 1}, {"font_get_size", 1},
    {"font_get_bold", 1}, {"font_get_italic", 1}, {"font_get_first", 1}, {"font_get_last", 1},
    {"font_add_enable_aa", 1}, {"font_add_get_enable_aa", 0}, {"font_add", 6}, {"font_add_sprite", 4},
    {"font_add_sprite_ext", 4}, {"font_replace_sprite", 5}, {"font_replace_sprite_ext", 5}, {"font_delete", 1},
    // scripts
    {"script_exists", 1}, {"script_get_name", 1}, {"script_execute", -1}, {"script_execute_ext", -1},
    // paths
    {"path_exists", 1}, {"path_get_name", 1}, {"path_get_length", 1}, {"path_get_kind", 1},
    {"path_get_closed", 1}, {"path_get_precision", 1}, {"path_get_number", 1}, {"path_get_point_x", 2},
    {"path_get_point_y", 2}, {"path_get_point_speed", 2}, {"path_get_x", 2}, {"path_get_y", 2},
    {"path_get_speed", 2}, {"path_set_kind", 2}, {"path_set_closed", 2}, {"path_set_precision", 2},
    {"path_add", 0}, {"path_duplicate", 1}, {"path_assign", 2}, {"path_append", 2}, {"path_delete", 1},
    {"path_add_point", 4}, {"path_insert_point", 5}, {"path_change_point", 5}, {"path_delete_point", 2},
    {"path_clear_points", 1}, {"path_reverse", 1}, {"path_mirror", 1}, {"path_flip", 1}, {"path_rotate", 2},
    {"path_rescale", 3}, {"path_shift", 3},
    // timelines
    {"timeline_exists", 1}, {"timeline_get_name", 1}, {"timeline_add", 0}, {"timeline_delete", 1},
    {"timeline_moment_clear", 2}, {"timeline_clear", 1}, {"timeline_moment_add_script", 3},
    {"timeline_size", 1}, {"timeline_max_moment", 1},
    // objects
    {"object_exists", 1}, {"object_get_name", 1}, {"object_get_sprite", 1}, {"object_get_solid", 1},
    {"object_get_visible", 1}, {"object_get_persistent", 1}, {"object_get_mask", 1}, {"object_get_parent", 1},
    {"object_get_physics", 1}, {"object_is_ancestor", 2}, {"object_set_sprite", 2}, {"object_set_solid", 2},
    {"object_set_visible", 2}, {"object_set_persistent", 2}, {"object_set_mask", 2},
    // rooms
    {"room_exists", 1}, {"room_get_name", 1}, {"room_get_info", 1}, {"room_set_width", 2},
    {"room_set_height", 2}, {"room_set_persistent", 2}, {"room_set_background_color", 3},
    {"room_set_background_colour", 3}, {"room_set_viewport", 7}, {"room_get_viewport", 2},
    {"room_set_view_enabled", 2}, {"room_add", 0}, {"room_duplicate", 1}, {"room_assign", 2},
    {"room_instance_add", 4}, {"room_instance_clear", 1}, {"room_get_camera", 2}, {"room_set_camera", 3},
    // assets
    {"asset_get_index", 1}, {"asset_get_type", 1}, {"asset_get_ids", 1},
    // animation curves and sequences
    {"animcurve_get", 1}, {"animcurve_get_channel", 2}, {"animcurve_get_channel_index", 2},
    {"animcurve_channel_evaluate", 2}, {"sequence_create", 0}, {"sequence_destroy", 1}, {"sequence_get", 1},
    {"sequence_exists", 1}, {"animcurve_create", 0}, {"animcurve_destroy", 1}, {"animcurve_exists", 1},
    {"animcurve_channel_new", 0}, {"animcurve_point_new", 0}, {"sequence_keyframe_new", 1},
    {"sequence_keyframedata_new", 1}, {"sequence_track_new", 1}, {"sequence_get_objects", 1},
    {"sequence_instance_override_object", 3},
    // effects
    {"fx_create", 1}, {"fx_get_name", 1}, {"fx_get_parameter_names", 1}, {"fx_get_parameter", 2},
    {"fx_get_parameters", 1}, {"fx_get_single_layer", 1}, {"fx_set_parameter", -1}, {"fx_set_parameters", 2},
    {"fx_set_single_layer", 2}, {"layer_set_fx", 2}, {"layer_get_fx", 1}, {"layer_clear_fx", 1},
    {"layer_enable_fx", 2}, {"layer_fx_is_enabled", 1},
    // tags
    {"tag_get_asset_ids", 2}, {"tag_get_assets", 1}, {"asset_get_tags", 1}, {"asset_add_tags", 2},
    {"asset_remove_tags", 2}, {"asset_has_tags", 2}, {"asset_has_any_tag", 2}, {"asset_clear_tags", 1},
};
constexpr size_t kRowCount = std::size(kRows);
static_assert(kRowCount == 192);

// Routines areas above the runner handed over, by row.
BuiltinRoutine s_provided[kRowCount] = {};

// A name whose owner has not landed: the asset is not there.
void F_Absent(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_AssignReal(&result, -1); }

int32_t RowOf(const char* name)
{
    for (size_t i = 0; i < kRowCount; ++i)
        if (name && std::strcmp(kRows[i].name, name) == 0) return int32_t(i);
    return -1;
}

BuiltinRoutine OwnRoutine(const char* name)
{
    for (std::span<const ResourceRoutine> group :
         {ResourceBuiltins_ScriptRoutines(), PathBuiltins_Routines(), ObjectBuiltins_Routines(),
          TimelineBuiltins_Routines(), RoomResourceBuiltins_Routines(), TagBuiltins_Routines()})
        for (const ResourceRoutine& r : group)
            if (std::strcmp(r.name, name) == 0) return r.routine;
    return nullptr;
}

// ---- scripts -----------------------------------------------------------------------------

// Raises the pending-new count to one for a call and puts it back on every exit.
class PendingNewScope {
public:
    PendingNewScope() { PendingNewCount = 1; }
    ~PendingNewScope() { PendingNewCount = m_saved; }
    PendingNewScope(const PendingNewScope&) = delete;
    PendingNewScope& operator=(const PendingNewScope&) = delete;

private:
    int32_t m_saved = PendingNewCount;
};

// The function index of argument 0: a method's function, else a script reference or number.
int32_t FunctionIndexArg(RValue* args)
{
    if (JS_IsCallable(&args[0])) return Method_GetFunctionIndex(args[0].obj);
    return Arg_GetRef(args, 0, REFKIND_SCRIPT, 0, nullptr, true);
}

bool IsBuiltinIndex(int32_t index) { return index >= 0 && index < FUNCTION_ID_SCRIPT_BASE && index < Code_Function_Count(); }

// Runs script id `index` with the arguments; reports a missing script.
void RunScript(int32_t index, RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    if (index < FUNCTION_ID_SCRIPT_BASE || Script_GetByIndex(index - FUNCTION_ID_SCRIPT_BASE) == nullptr)
        return Runtime_ReportError("Trying to execute non-existing script.");
    RValue temp;
    temp.flags = 0;
    RValue_InitUndefined(&temp);
    struct Release {
        RValue* v;
        ~Release() { RValue_FreeIfRef(v); }
    } release{&temp};
    Script_RunById(index, self, other, argc, temp, args);
    RValue_Assign(&result, &temp);
}

void F_ScriptExecute(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (argc < 1) return Runtime_ReportError("Trying to execute non-existing script.");
    const int32_t index = FunctionIndexArg(args);
    const PendingNewScope pendingNew;
    if (IsBuiltinIndex(index)) {
        Script_RunById(index, self, other, argc - 1, result, args + 1);
        return;
    }
    RunScript(index, result, self, other, argc - 1, args + 1);
}

// Owned copies of call arguments, released on every exit.
class ArgumentCopies {
public:
    ArgumentCopies(const RValue* from, int32_t count) : m_values(size_t(std::max(count, 0)))
    {
        for (size_t i = 0; i < m_values.size(); ++i) RValue_CopyConstruct(&m_values[i], &from[i]);
    }
    ~ArgumentCopies()
    {
        for (RValue& v : m_values) RValue_FreeIfRef(&v);
    }
    ArgumentCopies(const ArgumentCopies&) = delete;
    ArgumentCopies& operator=(const ArgumentCopies&) = delete;
    RValue* data() { return m_values.data(); }
    int32_t size() const { return int32_t(m_values.size()); }

private:
    std::vector<RValue> m_values;
};

void F_ScriptExecuteExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (argc < 1) return Runtime_ReportError("Trying to execute non-existing script.");
    const RValue* list = nullptr;
    int32_t length = 0;
    if (argc >= 2) {
        if (RValue_Kind(&args[1]) != RV_ARRAY)
            return Runtime_ReportError("script_execute_ext : argument 2 is not an array");
        if (args[1].arr && args[1].arr->items) {
            list = args[1].arr->items;
            length = args[1].arr->length;
        }
    }
    if (argc >= 3) {
        const int32_t offset = Arg_GetInt32(args, 2);
        if (offset < 0 || offset > length)
            return Runtime_ReportError("array base offset %d is out of range 0..%d", offset, length);
        if (list) list += offset;
        length -= offset;
    }
    if (argc >= 4) length = std::clamp(Arg_GetInt32(args, 3), 0, length);
    const int32_t index = FunctionIndexArg(args);
    const PendingNewScope pendingNew;
    ArgumentCopies copies(list, list ? length : 0);
    if (IsBuiltinIndex(index)) {
        RValue_SetUndefined(&result);
        Code_Function_Entry(index)->routine(result, self, other, copies.size(), copies.data());
        return;
    }
    RunScript(index, result, self, other, copies.size(), copies.data());
}

void F_ScriptExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int32_t index = argc > 0 ? Arg_GetRef(args, 0, REFKIND_SCRIPT, 0, nullptr, true, true) : -1;
    RValue_AssignReal(&result, index >= 0 && Script_Exists(index) ? 1 : 0);
}

const char* FunctionName(int32_t index)
{
    if (index < 0) return "<undefined>";
    if (index >= FUNCTION_ID_SCRIPT_BASE) return Script_GetName(index);
    if (index < Code_Function_Count()) return Code_Function_Entry(index)->name;
    return "<unknown>";
}

void F_ScriptGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) return;
    if (JS_IsCallable(&args[0])) {
        const int32_t index = Method_GetFunctionIndex(args[0].obj);
        if (index >= 0) RValue_SetString(&result, FunctionName(index));
        return;
    }
    RValue_SetString(&result, FunctionName(Arg_GetRef(args, 0, REFKIND_SCRIPT, 0, nullptr, true)));
}

// ---- assets ------------------------------------------------------------------------------

void F_AssetGetIndex(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_FreeIfRef(&result);
    Asset_GetReferenceByName(argc > 0 ? Arg_GetString(args, 0) : nullptr, &result);
}

void F_AssetGetType(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1);
    if (argc < 1) return;
    if (args[0].kind == RV_REF) {
        const uint32_t tag = RValue_RefTag(&args[0]);
        if (tag & kAssetRefTagBase) RValue_AssignReal(&result, tag & 0xFF);
        return;
    }
    int32_t kind = -1;
    Asset_FindByName(Arg_GetString(args, 0), &kind);
    RValue_AssignReal(&result, kind);
}

// A new array of asset references of one tag.
void RefArray(RValue& result, uint32_t tag, std::span<const int32_t> ids)
{
    RValue_FreeIfRef(&result);
    RValue_NewArray(&result, int32_t(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i) RValue_InitRefTag(result.arr->ItemAt(int32_t(i)), tag, ids[i]);
}

void F_AssetGetIds(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int32_t kind = argc > 0 ? Arg_GetInt32(args, 0) : -1;
    RefArray(result, kAssetRefTagBase + uint32_t(kind), Asset_CollectIds(kind));
}

constexpr ResourceRoutine kScriptRoutines[] = {
    {"script_exists", F_ScriptExists},       {"script_get_name", F_ScriptGetName},
    {"script_execute", F_ScriptExecute},     {"script_execute_ext", F_ScriptExecuteExt},
    {"asset_get_index", F_AssetGetIndex},    {"asset_get_type", F_AssetGetType},
    {"asset_get_ids", F_AssetGetIds},
};

} // namespace

std::span<const ResourceRoutine> ResourceBuiltins_ScriptRoutines() { return kScriptRoutines; }

void ResourceBuiltins_RefArray(RValue& result, uint32_t tag, std::span<const int32_t> ids)
{
    RefArray(result, tag, ids);
}

std::span<const ResourceFamilyRow> ResourceBuiltins_Rows() { return kRows; }

void ResourceBuiltins_Provide(const char* name, BuiltinRoutine routine)
{
    const int32_t row = RowOf(name);
    if (row < 0 || !routine) {
        const char* const shown = name ? name : "(none)";
        std::fprintf(stderr, "Not a resource builtin: \"%s\"\n", shown);
        throw std::invalid_argument(shown);
    }
    s_provided[row] = routine;
    int id = -1;
    if (Code_FunctionIdByName(name, &id) && id < FUNCTION_ID_SCRIPT_BASE) Code_Function_Replace(name, routine);
}

void Function_Resource_Init()
{
    for (size_t i = 0; i < kRowCount; ++i) {
        BuiltinRoutine routine = s_provided[i] ? s_provided[i] : OwnRoutine(kRows[i].name);
        Code_Function_Add(kRows[i].name, routine ? routine : F_Absent, kRows[i].argc);
    }
}

std::optional<std::vector<const char*>> Resource_GetTagNamesArg(const RValue* args, int position,
                                                                const char* builtin)
{
    const RValue& a = args[position];
    if (RValue_Kind(&a) == RV_ARRAY) {
        // An empty array is an empty list; only an array without its record is invalid.
        if (!a.arr || (!a.arr->items && a.arr->length > 0)) {
            g_DebugConsole.Output("%s: array parameter %d invalid\n", builtin, position + 1);
            return std::nullopt;
        }
        std::vector<const char*> names;
        for (int32_t i = 0; i < a.arr->length; ++i)
            if (a.arr->items[i].kind == RV_STRING) names.push_back(RValue_GetText(&a.arr->items[i]));
        return names;
    }
    if (RValue_Kind(&a) == RV_STRING) return std::vector<const char*>{RValue_GetText(&a)};
    g_DebugConsole.Output("%s: parameter %d should be string or array of strings\n", builtin, position + 1);
    return std::nullopt;
}

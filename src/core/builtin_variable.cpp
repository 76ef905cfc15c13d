// The builtin-variable registry: the fixed list of names, the owners'
// bindings and the table scripts reach by id (see the header).
#include "core/builtin_variable.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/error.h"
#include "core/hash_map.h"
#include "core/member_id_cache.h"
#include "core/memory.h"
#include "core/script_variables.h"
#include "core/value.h"
#include "platform/dialogs.h"

namespace {

// ---- the fixed list --------------------------------------------------------------------------

// The order gives the ids: never reorder, only append.
constexpr const char* kFixedNames[] = {
    // The instance group: reached through reads and writes on an instance.
    "x", "y", "xprevious", "yprevious", "xstart", "ystart", "hspeed", "vspeed", "direction", "speed", "friction",
    "gravity", "gravity_direction", "in_collision_tree", "object_index", "id", "alarm", "solid", "visible", "managed",
    "persistent", "depth", "bbox_left", "bbox_right", "bbox_top", "bbox_bottom", "sprite_index", "image_index",
    "image_single", "image_number", "sprite_width", "sprite_height", "sprite_xoffset", "sprite_yoffset",
    "image_xscale", "image_yscale", "image_angle", "image_alpha", "image_blend", "image_speed", "mask_index",
    "path_index", "path_position", "path_positionprevious", "path_speed", "path_scale", "path_orientation",
    "path_endaction", "timeline_index", "timeline_position", "timeline_speed", "timeline_running", "timeline_loop",
    "async_load", "event_data", "phy_rotation", "phy_position_x", "phy_position_y", "phy_angular_velocity",
    "phy_linear_velocity_x", "phy_linear_velocity_y", "phy_speed_x", "phy_speed_y", "phy_angular_damping",
    "phy_linear_damping", "phy_bullet", "phy_fixed_rotation", "phy_active", "phy_mass", "phy_inertia", "phy_com_x",
    "phy_com_y", "phy_speed", "phy_dynamic", "phy_kinematic", "phy_sleeping", "phy_position_xprevious",
    "phy_position_yprevious", "phy_collision_points", "phy_collision_x", "phy_collision_y", "phy_col_normal_x",
    "phy_col_normal_y", "display_aa", "delta_time", "webgl_enabled", "layer", "in_sequence", "sequence_instance",
    "drawn_by_sequence",
    // The rest: rooms, views, the game, input, the frame, arguments, dates, errors.
    "argument_relative", "argument", "argument0", "argument1", "argument2", "argument3", "argument4", "argument5",
    "argument6", "argument7", "argument8", "argument9", "argument10", "argument11", "argument12", "argument13",
    "argument14", "argument15", "argument_count", "debug_mode", "pointer_invalid", "pointer_null", "undefined", "NaN",
    "infinity", "room", "room_first", "room_last", "transition_kind", "transition_steps", "score", "lives", "health",
    "game_id", "game_display_name", "game_project_name", "game_save_id", "working_directory", "temp_directory",
    "cache_directory", "program_directory", "instance_count", "instance_id", "room_width", "room_height",
    "room_caption", "room_speed", "room_persistent", "view_enabled", "view_current", "view_visible", "view_xview",
    "view_yview", "view_wview", "view_hview", "view_xport", "view_yport", "view_wport", "view_hport", "view_angle",
    "view_hborder", "view_vborder", "view_hspeed", "view_vspeed", "view_object", "view_surface_id", "view_camera",
    "mouse_x", "mouse_y", "mouse_button", "mouse_lastbutton", "keyboard_key", "keyboard_lastkey", "keyboard_lastchar",
    "keyboard_string", "cursor_sprite", "show_score", "show_lives", "show_health", "caption_score", "caption_lives",
    "caption_health", "fps", "fps_real", "current_time", "current_year", "current_month", "current_day",
    "current_weekday", "current_hour", "current_minute", "current_second", "event_type", "event_number",
    "event_object", "event_action", "error_occurred", "error_last", "application_surface", "font_texture_page_size",
    "audio_bus_main",
    // The platform block's.
    "os_type", "os_device", "os_version", "os_browser", "browser_width", "browser_height",
};
// Sizes the binding array and bounds the ids: valid fixed ids run from 0 to kFixedCount - 1.
constexpr int32_t kFixedCount = static_cast<int32_t>(sizeof kFixedNames / sizeof kFixedNames[0]);
// The instance group ends before "argument_relative".
constexpr int32_t kInstanceGroupCount = [] {
    // Runs at compile time and takes the marker's own index as the size of the group.
    // "argument_relative" sits at index 90, so ids 0 to 89 are the instance group. Moving or
    // renaming that entry moves the boundary.
    for (int32_t i = 0; i < kFixedCount; ++i)
        if (std::string_view(kFixedNames[i]) == "argument_relative") return i;
    // Reached only if the marker name is gone; the whole list would then count as instance
    // variables.
    return kFixedCount;
}();
// Variable_BuiltIn_Begin appends the whole list without a bounds check, so this is what keeps it
// inside the entries array.
static_assert(kFixedCount <= BUILTIN_VARIABLE_MAX);

// A linear, case-sensitive search of the constant list rather than of the registry's map, so
// owners can bind before Variable_BuiltIn_Begin has built any table.
int32_t FixedId(const char* name)
{
    if (!name) return -1;
    for (int32_t i = 0; i < kFixedCount; ++i)
        if (std::strcmp(kFixedNames[i], name) == 0) return i;
    return -1;
}

// ---- bindings --------------------------------------------------------------------------------

struct Binding {
    // Null means that no owner has bound this id yet; Bind refuses null getters, so this field
    // alone tells the two states apart.
    BuiltinVariableGetter getter = nullptr;
    BuiltinVariableSetter setter = nullptr;
};
// Indexed by fixed id and kept apart from s_reg, which is why freeing or restarting the table
// leaves the bindings in place.
Binding s_bindings[kFixedCount];
// Grows by appending for the life of the process; nothing empties it, so problems from before a
// restart of the table stay listed.
char s_problems[2048] = "";

void NoteProblem(const char* format, const char* name)
{
    const size_t used = std::strlen(s_problems);
    // Stops once only the terminator fits. A message that fits in part is cut short by snprintf:
    // with 2040 characters used, 8 bytes remain and 7 characters of it are kept.
    if (used + 1 >= sizeof s_problems) return;
    std::snprintf(s_problems + used, sizeof s_problems - used, format, name ? name : "(null)");
}

// What a variable without an owner answers: undefined.
bool UnboundGet(CInstance*, int32_t, RValue* out) { return Variable_OutUndefined(out); }

// ---- the registry ----------------------------------------------------------------------------

struct Registry {
    // Stored in place, so an entry's address does not change when more variables are appended.
    BuiltinVariableEntry entries[BUILTIN_VARIABLE_MAX];
    int32_t count = 0;
    int32_t instanceCount = 0;
    NameIdMap* map = nullptr; // keys are the entries' names
};
Registry s_reg{};

void FreeRegistry()
{
    MemberIdCache_Clear();
    for (int32_t i = 0; i < s_reg.count; ++i) VM_Free(s_reg.entries[i].name);
    // Nulls the freed name pointers. Append frees whatever name its slot holds, so stale pointers
    // left here would be freed a second time on the next Begin.
    std::memset(s_reg.entries, 0, sizeof s_reg.entries);
    s_reg.count = 0;
    s_reg.instanceCount = 0;
    delete s_reg.map;
    s_reg.map = nullptr;
}

// Sets the three fields together, so that settable cannot drift from the setter. Both Append and a
// late Bind go through here.
void SetRoutines(BuiltinVariableEntry& e, BuiltinVariableGetter getter, BuiltinVariableSetter setter)
{
    e.getter = getter;
    e.setter = setter;
    e.settable = setter != nullptr;
}

void Append(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter)
{
    // A new builtin variable can hide a member name the cache answered.
    MemberIdCache_Clear();
    // Lets Variable_BuiltIn_Register work before Begin has run, though Begin then discards such
    // entries with the rest of the old table.
    if (!s_reg.map) s_reg.map = new NameIdMap(8);
    // The caller must make sure a slot is left: Register tests the count first, and Begin relies
    // on the static_assert.
    BuiltinVariableEntry& e = s_reg.entries[s_reg.count];
    VM_Free(e.name);
    e.name = VM_StrDup(name ? name : "");
    SetRoutines(e, getter, setter);
    // The key is the entry's own copy, not the caller's string, which may not outlive this call.
    // The count is raised afterwards, so the stored value is this entry's index.
    s_reg.map->Insert(e.name, s_reg.count);
    ++s_reg.count;
}

} // namespace

// ---- the fixed list and its owners -------------------------------------------------------------

int32_t Variable_BuiltIn_FixedCount() { return kFixedCount; }

const char* Variable_BuiltIn_FixedName(int32_t id) { return (id >= 0 && id < kFixedCount) ? kFixedNames[id] : nullptr; }

void Variable_BuiltIn_Bind(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter)
{
    const int32_t id = FixedId(name);
    if (id < 0) return NoteProblem("builtin variable \"%s\" is not in the fixed list\n", name);
    if (!getter) return NoteProblem("builtin variable \"%s\" bound without a getter\n", name);
    Binding& b = s_bindings[id];
    // The first owner wins: a second bind never replaces the routines, and it is noted as a
    // problem only when either routine differs.
    if (b.getter) {
        if (b.getter != getter || b.setter != setter)
            NoteProblem("builtin variable \"%s\" bound twice, by two owners\n", name);
        return;
    }
    b = Binding{getter, setter};
    // Before Begin the count is 0 and the binding is only recorded, for Begin to pick up.
    // Afterwards the live entry is patched too, which works because fixed ids and table indices
    // are the same numbers.
    if (id < s_reg.count) SetRoutines(s_reg.entries[id], getter, setter);
}

bool Variable_BuiltIn_IsBound(int32_t id) { return id >= 0 && id < kFixedCount && s_bindings[id].getter; }

const char* Variable_BuiltIn_BindProblems() { return s_problems; }

// ---- the table ---------------------------------------------------------------------------------------

void Variable_BuiltIn_Register(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter, bool)
{
    // With 500 entries the valid indices are 0 to 499, so a count of 500 means the next slot would
    // lie past the array.
    if (s_reg.count >= BUILTIN_VARIABLE_MAX) {
        ShowMessageBox("INTERNAL ERROR: Adding too many variables");
        return;
    }
    Append(name, getter, setter);
}

int32_t Variable_BuiltIn_Find(const char* name)
{
    // The map is null before the table is started and after it is freed; lookups then answer -1
    // like an unknown name.
    if (!name || !s_reg.map) return -1;
    const int32_t* index = s_reg.map->Find(name);
    return index ? *index : -1;
}

int32_t Variable_BuiltIn_FindHashed(const char* name, int32_t hash)
{
    if (!name || !s_reg.map) return -1;
    const int32_t* index = s_reg.map->FindHashed(name, hash);
    return index ? *index : -1;
}

const char* Variable_BuiltIn_GetName(int32_t index)
{
    return (index >= 0 && index < s_reg.count) ? s_reg.entries[index].name : "<unknown built-in variable>";
}

// The pointer goes straight into the table. After Variable_BuiltIn_Free or a new Begin the same
// slot is cleared or refilled, so callers should not hold it across either.
const BuiltinVariableEntry* Variable_BuiltIn_Entry(int32_t index)
{
    return (index >= 0 && index < s_reg.count) ? &s_reg.entries[index] : nullptr;
}

int32_t Variable_BuiltIn_Count() { return s_reg.count; }
int32_t Variable_BuiltIn_InstanceCount() { return s_reg.instanceCount; }

bool Variable_GetBuiltIn(CInstance* self, int32_t index, int32_t arrayIndex, RValue* out)
{
    if (!out) return false;
    // The old content is released first, so out must already hold an initialised value. It is left
    // unset even when the index turns out to be invalid and the answer is false.
    RValue_FreeIfRef(out);
    RValue_InitUnset(out);
    const BuiltinVariableEntry* e = Variable_BuiltIn_Entry(index);
    if (!e || !e->getter) return false;
    return e->getter(self, arrayIndex, out);
}

bool Variable_SetBuiltIn(CInstance* self, int32_t index, int32_t arrayIndex, RValue* value)
{
    const BuiltinVariableEntry* e = Variable_BuiltIn_Entry(index);
    if (!e || !value) return false;
    // Fixed variables that nobody bound also end here, since Begin gives them a null setter.
    if (!e->setter) {
        Runtime_ReportError("unable to set built in variable %s\n", e->name);
        return false;
    }
    return e->setter(self, arrayIndex, value);
}

void Variable_BuiltIn_Begin()
{
    FreeRegistry();
    s_reg.map = new NameIdMap(8);
    // Must come before the loop, which copies each binding into its entry. It runs on every Begin,
    // and repeating a bind with the same routines is harmless.
    ScriptVariables_Bind();
    for (int32_t i = 0; i < kFixedCount; ++i) {
        const Binding& b = s_bindings[i];
        // Every name gets an entry, bound or not; skipping one would shift all later ids. An
        // unbound name takes UnboundGet, so reading it still succeeds.
        Append(kFixedNames[i], b.getter ? b.getter : UnboundGet, b.getter ? b.setter : nullptr);
    }
    s_reg.instanceCount = kInstanceGroupCount;
}

void Variable_BuiltIn_Free() { FreeRegistry(); }

// ---- answers for getters and setters -------------------------------------------------------------

bool Variable_OutNumber(RValue* out, double d)
{
    // Releases what out held before overwriting it, so out must be initialised; the other number,
    // reference and undefined answers follow the same steps.
    RValue_FreeIfRef(out);
    out->flags = 0;
    RValue_InitReal(out, d);
    return true;
}

bool Variable_OutRef(RValue* out, uint32_t tag, int32_t index)
{
    RValue_FreeIfRef(out);
    out->flags = 0;
    RValue_InitRefTag(out, tag, index);
    return true;
}

bool Variable_OutUndefined(RValue* out)
{
    RValue_FreeIfRef(out);
    out->flags = 0;
    RValue_InitUndefined(out);
    return true;
}

bool Variable_OutText(RValue* out, const char* text)
{
    RValue_SetString(out, text ? text : "");
    return true;
}

bool Variable_OutHolder(RValue* out, RefString* holder)
{
    if (!holder) return Variable_OutText(out, "");
    // Taken before out is released: out may already hold this same string with its last reference,
    // and releasing first could destroy it. The new reference then belongs to out.
    RefString_AddRef(holder);
    RValue_FreeIfRef(out);
    out->flags = 0;
    out->kind = RV_STRING;
    out->str = holder;
    return true;
}

void Variable_TakeHolder(RefString*& slot, const RValue* value)
{
    // A value that is not a string gives null, so assigning a number, for example, empties the
    // slot.
    RefString* h = (RValue_Kind(value) == RV_STRING) ? value->str : nullptr;
    // The new reference is taken before the old one is dropped, so assigning a slot the string it
    // already holds cannot free it in between.
    if (h) RefString_AddRef(h);
    if (slot) RefString_Release(slot);
    slot = h;
}

// nearbyint follows the current floating-point rounding mode; under the default one 2.5 gives 2
// and 3.5 gives 4.
double Variable_Round(const RValue* v) { return std::nearbyint(RValue_AsReal(v)); }

int32_t Variable_RoundInt(const RValue* v)
{
    const double r = Variable_Round(v);
    // The range is tested before the cast because converting an out-of-range double to int32 is
    // undefined. NaN fails both comparisons and so gives 0 as well.
    return (r >= -2147483648.0 && r <= 2147483647.0) ? static_cast<int32_t>(r) : 0;
}

// Rounding comes first, so 0.5 becomes 0 and is false, while 0.6 becomes 1 and is true. Negative
// numbers and NaN are false.
bool Variable_Flag(const RValue* v) { return Variable_Round(v) > 0.5; }

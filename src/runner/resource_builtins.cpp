/*
 * Puts the script and asset-lookup builtins into the function table, together with the path,
 * timeline, object and room rows that other areas supply. A script call first turns argument 0
 * into a function index, then sets the pending-new count to one for the duration of the call. The
 * index then picks the way on: a builtin's table entry, or a script run through a temporary
 * result. Asset lookups go by name or by the tag of a reference, and lists of ids come back as
 * arrays of references. Two helpers, one building such arrays and one reading tag names from an
 * argument, are also open to other areas.
 */
#include "runner/resource_builtins.h"

#include <algorithm>
#include <cstdio>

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

// ---- scripts -----------------------------------------------------------------------------

// Raises the pending-new count to one for a call and puts it back on every exit.
class PendingNewScope {
public:
    PendingNewScope() { PendingNewCount = 1; }
    ~PendingNewScope() { PendingNewCount = m_saved; }
    PendingNewScope(const PendingNewScope&) = delete;
    PendingNewScope& operator=(const PendingNewScope&) = delete;

private:
    // This initialiser runs before the constructor body, so it keeps the old count, not the 1
    // written there. Nested calls therefore each put back the count they found.
    int32_t m_saved = PendingNewCount;
};

// The function index of argument 0: a method's function, else a script reference or number.
int32_t FunctionIndexArg(RValue* args)
{
    if (JS_IsCallable(&args[0])) return Method_GetFunctionIndex(args[0].obj);
    return Arg_GetRef(args, 0, REFKIND_SCRIPT, 0, nullptr, true);
}

// Builtin ids lie below FUNCTION_ID_SCRIPT_BASE and script ids start at it. An index that is
// negative, or between the table's end and the base, is neither; RunScript then reports it.
bool IsBuiltinIndex(int32_t index) { return index >= 0 && index < FUNCTION_ID_SCRIPT_BASE && index < Code_Function_Count(); }

// Runs script id `index` with the arguments; reports a missing script.
void RunScript(int32_t index, RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    // The check takes the script's index with or without its offset, so an id
    // one offset past a script passes it; no script runs for that id.
    const int32_t local = index - FUNCTION_ID_SCRIPT_BASE;
    const bool runs = index >= FUNCTION_ID_SCRIPT_BASE && Script_GetByIndex(local) != nullptr;
    if (!runs && (local < FUNCTION_ID_SCRIPT_BASE || Script_GetByIndex(local - FUNCTION_ID_SCRIPT_BASE) == nullptr))
        return Runtime_ReportError("Trying to execute non-existing script.");
    if (!runs) return;
    RValue temp;
    temp.flags = 0;
    RValue_InitUndefined(&temp);
    // Frees the temporary even when the script throws. It is declared after the temporary is
    // initialised, so it never frees an unset value, and result is written only once the script
    // has returned.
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
    // Resolved before the scope below begins, so an error in the argument leaves the pending-new
    // count untouched.
    const int32_t index = FunctionIndexArg(args);
    const PendingNewScope pendingNew;
    if (IsBuiltinIndex(index)) {
        // Argument 0 is the function itself, so the callee gets one argument fewer, starting at
        // args + 1.
        Script_RunById(index, self, other, argc - 1, result, args + 1);
        return;
    }
    RunScript(index, result, self, other, argc - 1, args + 1);
}

// Owned copies of call arguments, released on every exit.
class ArgumentCopies {
public:
    // The callee may change or resize the array its arguments came from; with copies, its argument
    // list does not depend on that storage. A negative count gives no copies.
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
    // Offset and count are read (and checked) before a non-array is refused.
    const bool isArray = argc >= 2 && RValue_Kind(&args[1]) == RV_ARRAY;
    const RValue* list = nullptr;
    int32_t length = 0;
    // An array without a record or items counts as empty: list stays null and length 0.
    if (isArray && args[1].arr && args[1].arr->items) {
        list = args[1].arr->items;
        length = args[1].arr->length;
    }
    if (argc >= 3) {
        const int32_t offset = Arg_GetInt32(args, 2);
        // An offset equal to the length is allowed and leaves no arguments. For a non-array the
        // length is 0, so an offset other than 0 gets this report and not the one about the array.
        if (offset < 0 || offset > length)
            return Runtime_ReportError("array base offset %d is out of range 0..%d", offset, length);
        if (list) list += offset;
        length -= offset;
    }
    // The count is cut to what remains after the offset: with 5 items, offset 2 and count 10,
    // length is 3 and the callee gets items 2 to 4. A negative count gives none; without a count
    // the whole rest is passed.
    if (argc >= 4) length = std::clamp(Arg_GetInt32(args, 3), 0, length);
    if (argc >= 2 && !isArray) return Runtime_ReportError("script_execute_ext : argument 2 is not an array");
    const int32_t index = FunctionIndexArg(args);
    const PendingNewScope pendingNew;
    ArgumentCopies copies(list, list ? length : 0);
    if (IsBuiltinIndex(index)) {
        // The routine is called straight from its table entry, so result is undefined beforehand
        // in case the routine sets nothing.
        RValue_SetUndefined(&result);
        Code_Function_Entry(index)->routine(result, self, other, copies.size(), copies.data());
        return;
    }
    RunScript(index, result, self, other, copies.size(), copies.data());
}

void F_ScriptExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // No argument gives -1, which is answered with 0 without asking the script table.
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
        // A method without a function index leaves result as it was, whereas a negative index from
        // the reference path below yields "<undefined>".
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
        // A reference is answered from its tag alone, with no name lookup: a low byte of 5 answers
        // 5. A tag without the asset bits keeps the -1 set above.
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
    // The collected ids live until the end of this full expression, so the span over them stays
    // valid while the array is filled.
    RefArray(result, kAssetRefTagBase + uint32_t(kind), Asset_CollectIds(kind));
}

// The two execute rows carry -1 in place of a fixed count; their routines check argc themselves.
constexpr BuiltinEntry kScriptRows[] = {
    {"script_exists", F_ScriptExists, 1},
    {"script_get_name", F_ScriptGetName, 1},
    {"script_execute", F_ScriptExecute, -1},
    {"script_execute_ext", F_ScriptExecuteExt, -1},
};

constexpr BuiltinEntry kAssetRows[] = {
    {"asset_get_index", F_AssetGetIndex, 1},
    {"asset_get_type", F_AssetGetType, 1},
    {"asset_get_ids", F_AssetGetIds, 1},
};

} // namespace

void ResourceBuiltins_RefArray(RValue& result, uint32_t tag, std::span<const int32_t> ids)
{
    RefArray(result, tag, ids);
}

void Function_Resource_Init()
{
    // Ids follow the order of registration, so moving a group or inserting a row shifts the ids
    // after it.
    for (std::span<const BuiltinEntry> group : {std::span<const BuiltinEntry>(kScriptRows), PathBuiltins_Rows(),
                                                TimelineBuiltins_Rows(), ObjectBuiltins_Rows(),
                                                RoomResourceBuiltins_Rows(), std::span<const BuiltinEntry>(kAssetRows)})
        Code_Function_AddRows(group);
}

// The caller must make sure that args[position] exists, as no argument count is passed. The list
// holds text pointers, not copies, so use it while the arguments are still alive. Positions count
// from 0 but messages from 1: position 1 is reported as parameter 2.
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

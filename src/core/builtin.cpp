/*
 * Keeps the table of native routines, turns names into function ids and calls routines by index or
 * through a slot. Registration appends to the table and records each name's first index in a map,
 * which later lookups use. Builtin calls pass through CallEntry, which hands the routine bit
 * copies of the arguments, whereas extension calls work on counted copies that are released
 * afterwards. The table and its count are shared by all of this, so names must be registered
 * before slots are resolved.
 */
#include "core/builtin.h"

#include <cstdio>
#include <cstring>

#include "core/error.h"
#include "core/hash_map.h"
#include "core/memory.h"
#include "core/profiler_service.h"
#include "core/script_table.h"
#include "core/value.h"
#include "core/extension_service.h"

const BuiltinEntry* g_pCurrentBuiltin = nullptr;

namespace {
bool s_builtinFailed = false; // Builtin_ReportFailure's mark
} // namespace

void Builtin_ReportFailure() { s_builtinFailed = true; }

// Several reports between two calls count as one, since the mark is a flag and not a counter.
bool Builtin_TakeFailure()
{
    const bool failed = s_builtinFailed;
    s_builtinFailed = false;
    return failed;
}

int32_t g_CodeFunctionCount = 0;

namespace {

// The table grows by exactly 500 entries whenever it is full.
BuiltinEntry* s_table = nullptr;
// An alias, not a copy: each change to the count here is at once what outside readers of
// g_CodeFunctionCount see.
int32_t& s_count = g_CodeFunctionCount;
int32_t s_capacity = 0;
// Name -> index of the first entry registered under it (names are borrowed, as in the table).
NameIdMap* s_byName = nullptr;
constexpr int32_t kGrowBy = 500;

// Restores the running builtin on every exit, unwinding included.
class CurrentBuiltinScope {
public:
    // Saving the previous entry lets builtins nest: when an inner call ends, the outer routine is
    // current again.
    explicit CurrentBuiltinScope(const BuiltinEntry* entry) : m_saved(g_pCurrentBuiltin) { g_pCurrentBuiltin = entry; }
    ~CurrentBuiltinScope() { g_pCurrentBuiltin = m_saved; }
    CurrentBuiltinScope(const CurrentBuiltinScope&) = delete;
    CurrentBuiltinScope& operator=(const CurrentBuiltinScope&) = delete;

private:
    const BuiltinEntry* m_saved;
};

// A contiguous argument array: on the stack for the usual counts.
class ArgBlock {
public:
    // Up to 16 values use the inline array; 17 or more take a heap block, whose cells hold no
    // valid values until the user writes them.
    explicit ArgBlock(int count)
        : m_values(count <= kInline ? m_inline
                                    : static_cast<RValue*>(MEM_ALLOC(sizeof(RValue) * static_cast<uint64_t>(count))))
    {
    }
    // Gives back the memory only. References held by the values are the user's concern:
    // ExtensionArgs releases its own, CallEntry's belong to the caller.
    ~ArgBlock()
    {
        if (m_values != m_inline) MEM_FREE(m_values);
    }
    ArgBlock(const ArgBlock&) = delete;
    ArgBlock& operator=(const ArgBlock&) = delete;
    RValue* Values() { return m_values; }

private:
    static constexpr int kInline = 16;
    RValue m_inline[kInline];
    RValue* m_values;
};

void SetUndefined(RValue& v)
{
    // The old reference must be released first, because the lines after it overwrite the value
    // that leads to it.
    RValue_FreeIfRef(&v);
    v.flags = 0;
    RValue_InitUndefined(&v);
}

} // namespace

namespace {
char s_duplicates[2048] = "";

void NoteDuplicate(const char* name)
{
    // Lines are appended after the existing text. Once 2047 characters are used, further names are
    // dropped, and a line that doesn't fit whole is cut at the end of the buffer.
    const size_t used = std::strlen(s_duplicates);
    if (used + 1 >= sizeof s_duplicates) return;
    std::snprintf(s_duplicates + used, sizeof s_duplicates - used,
                  "builtin \"%s\" registered twice with different routines\n", name);
}
} // namespace

const char* Code_Function_Duplicates() { return s_duplicates; }

void Code_Function_Add(const char* name, BuiltinRoutine routine, int argc, bool)
{
    // Capacity goes 0, 500, 1000 and so on. Growth may move the table, so entry pointers taken
    // earlier can go stale; indices stay good.
    if (s_count == s_capacity) {
        s_capacity += kGrowBy;
        s_table = static_cast<BuiltinEntry*>(MEM_REALLOC(s_table, sizeof(BuiltinEntry) * uint64_t(s_capacity)));
    }
    // The first registration of a name is the one found by name; the same
    // name with another routine is two owners of one name.
    if (name) {
        if (!s_byName) s_byName = new NameIdMap(64);
        // A name added at index 3 and again at 7 still maps to 3. Both entries stay in the table
        // and can be called by index; the same routine added twice isn't noted.
        const int32_t* first = s_byName->Find(name);
        if (!first) s_byName->Insert(name, s_count);
        else if (s_table[*first].routine != routine) NoteDuplicate(name);
    }
    s_table[s_count++] = BuiltinEntry{name, routine, argc};
}

void Code_Function_AddRows(std::span<const BuiltinEntry> rows)
{
    for (const BuiltinEntry& row : rows) Code_Function_Add(row.name, row.routine, row.argc);
}

int32_t Code_Function_FindBuiltin(const char* name)
{
    const int32_t* found = (s_byName && name) ? s_byName->Find(name) : nullptr;
    return found ? *found : -1;
}

void Code_Function_Replace(const char* name, BuiltinRoutine routine)
{
    if (!name) return;
    const int32_t i = Code_Function_FindBuiltin(name);
    // Changed in place, so the index and ids already resolved to it stay valid and reach the new
    // routine. Later entries of the same name keep theirs.
    if (i >= 0) s_table[i].routine = routine;
}

bool Code_FunctionIdByName(const char* name, int* id)
{
    *id = -1;
    if (!name || !*name) return false;
    int n = Script_FindIndex(name);
    if (n >= 0) {
        *id = FUNCTION_ID_SCRIPT_BASE + n;
        return true;
    }
    n = ExtensionService_Get().functionIdByName(name);
    if (n >= 0) {
        *id = FUNCTION_ID_EXTENSION_BASE + n;
        return true;
    }
    n = Code_Function_FindBuiltin(name);
    // A builtin's id is its plain index, without a base added.
    if (n >= 0) *id = n;
    return n >= 0;
}

void Code_Function_GetEntry(int index, const char** name, BuiltinRoutine* routine, int* argc)
{
    if (index < 0 || index >= s_count) return;
    *name = s_table[index].name;
    *routine = s_table[index].routine;
    *argc = s_table[index].argc;
}

const BuiltinEntry* Code_Function_Entry(int index) { return (index >= 0 && index < s_count) ? &s_table[index] : nullptr; }

int Code_Function_Count() { return s_count; }

void Code_Function_Free()
{
    s_duplicates[0] = 0;
    delete s_byName;
    s_byName = nullptr;
    MEM_FREE(s_table);
    s_table = nullptr;
    // Through the alias this also clears g_CodeFunctionCount, so every index is out of range until
    // entries are added again, starting from index 0.
    s_count = 0;
    s_capacity = 0;
}

const char* Builtin_GetName(const BuiltinEntry* entry) { return entry ? entry->name : "Unknown Function"; }

void Code_Function_ResolveSlots(FunctionSlot* const* slots, const ScriptTableEntry* table, int tableCount)
{
    int id;
    for (FunctionSlot* const* s = slots; s && *s; ++s) {
        // The id is written even when the lookup fails, leaving -1, which the call path then
        // reports by name.
        Code_FunctionIdByName((*s)->name, &id);
        (*s)->id = id;
    }
    // Runs second, so a table entry's match overrides what the first pass gave the same slot.
    // Since the id must be above 0, a match with builtin 0 changes nothing either.
    for (int i = 0; table && i < tableCount; ++i) {
        if (!table[i].slot) continue;
        // Only a real match replaces the compiler's provisional id.
        if (Code_FunctionIdByName(table[i].name, &id) && id > 0) table[i].slot->id = id;
    }
}

namespace {

RValue& CallEntry(const BuiltinEntry& entry, CInstance* self, CInstance* other, RValue& result, int argc,
                  RValue** args)
{
    if (argc < 0) argc = 0;
    ArgBlock block(argc);
    RValue* values = block.Values();
    // Bit copies: the caller keeps ownership of its values.
    for (int i = 0; i < argc; ++i) std::memcpy(static_cast<void*>(&values[i]), args[i], sizeof(RValue));
    SetUndefined(result);
    CurrentBuiltinScope scope(&entry);
    // The subtraction gives the profiler the entry's index, so the entry must be an element of
    // s_table and not a copy.
    const ProfilerScope profile(PROFILE_BUILTIN, int32_t(&entry - s_table));
    entry.routine(result, self, other, argc, values);
    return result;
}

} // namespace

RValue& VM_CallBuiltin(CInstance* self, CInstance* other, RValue& result, int argc, int index, RValue** args)
{
    if (index < 0 || index >= s_count) {
        SetUndefined(result);
        Runtime_ReportError("Unable to find function with index %d", index);
        return result;
    }
    return CallEntry(s_table[index], self, other, result, argc, args);
}

RValue& VM_CallBuiltin(CInstance* self, CInstance* other, RValue& result, int argc, const FunctionSlot& slot,
                       RValue** args)
{
    // A slot may name an extension function too (compiled code reaches both by name).
    if (slot.id >= FUNCTION_ID_EXTENSION_BASE) return VM_CallExtension(self, other, result, argc, slot.id, args);
    if (slot.id < 0 || slot.id >= s_count) {
        SetUndefined(result);
        Runtime_ReportError("Unable to find function %s", slot.name ? slot.name : "<unknown>");
        return result;
    }
    return CallEntry(s_table[slot.id], self, other, result, argc, args);
}

namespace {
// Value copies of extension arguments, released and set to undefined on every exit.
class ExtensionArgs {
public:
    ExtensionArgs(int argc, RValue** args) : m_count(argc < 0 ? 0 : argc), m_block(m_count)
    {
        RValue* v = m_block.Values();
        // A heap block arrives with arbitrary bytes, so the cells are zeroed before values are
        // constructed in them.
        std::memset(static_cast<void*>(v), 0, sizeof(RValue) * static_cast<size_t>(m_count));
        for (int i = 0; i < m_count; ++i) RValue_CopyConstruct(&v[i], args[i]);
    }
    ~ExtensionArgs()
    {
        RValue* v = m_block.Values();
        for (int i = 0; i < m_count; ++i) SetUndefined(v[i]);
    }
    RValue* Values() { return m_block.Values(); }
    int Count() const { return m_count; }

private:
    // Must stay declared before m_block: members are initialised in declaration order, and the
    // block's size is read from this count.
    int m_count;
    ArgBlock m_block;
};
} // namespace

RValue& VM_CallExtension(CInstance* self, CInstance* other, RValue& result, int argc, int id, RValue** args)
{
    // The copies live until this function returns, so the extension may replace its argument cells
    // without touching the caller's RValues.
    ExtensionArgs copies(argc, args);
    int native = -1;
    if (ExtensionService_Get().functionKind(id - FUNCTION_ID_EXTENSION_BASE, &native) == 0)
        ExtensionService_Get().callFunction(self, other, native, copies.Count(), copies.Values(), result);
    return result;
}

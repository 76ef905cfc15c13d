/*
 * Keeps the game's scripts in an indexed table, binds each record to its compiled function, and
 * finds and runs them by id, name or function. Script_Load fills the records and Script_LoadGlob
 * the list of start-up code; Script_PrepareAll then binds the records and runs that start-up code,
 * so both reads come before it. The lookup maps are built from the table on first use and live
 * until ClearTable drops them with it. Script_RunById turns an id into a call of a script or a
 * builtin. Script_Free ends the run and releases the table, the units and the prototype.
 */
#include "core/script_table.h"

#include <cstdio>
#include <cstring>

#include "core/byte_order.h"
#include "core/code_unit.h"
#include "core/debugger_service.h"
#include "core/error.h"
#include "core/event_context.h"
#include "core/gc.h"
#include "core/hash_map.h"
#include "core/memory.h"
#include "core/method.h"
#include "core/script_call.h"
#include "core/script_frame.h"
#include "core/value.h"
#include "core/variable.h"

const CompiledCodeDescriptor* g_pCompiledCode = nullptr;

namespace {

// Appends ", name" (or "name" first) while it fits; "..." once one did not.
void AppendName(char* out, size_t outSize, size_t& used, bool& cut, const char* name)
{
    // Once one name was cut, later names are dropped even if they are short enough, so the list
    // stays an unbroken run from the start.
    if (cut || outSize == 0) return;
    const size_t need = std::strlen(name) + (used ? 2 : 0);
    if (used + need + 4 > outSize) {
        std::snprintf(out + used, outSize - used, "%s...", used ? ", " : "");
        cut = true;
        return;
    }
    used += static_cast<size_t>(std::snprintf(out + used, outSize - used, "%s%s", used ? ", " : "", name));
}

} // namespace

// The count covers names that no longer fit in the text. With outSize 0 nothing is written to out,
// so a caller can ask for the number alone.
int32_t Code_ListUnresolved(const CompiledCodeDescriptor* code, char* out, size_t outSize)
{
    if (outSize) out[0] = '\0';
    if (!code) return 0;
    int32_t count = 0;
    size_t used = 0;
    bool cut = false;
    auto note = [&](const char* name) {
        ++count;
        AppendName(out, outSize, used, cut, name ? name : "(no name)");
    };
    for (FunctionSlot* const* s = code->functionSlots; s && *s; ++s)
        if ((*s)->id < 0) note((*s)->name);
    for (int32_t i = 0; code->functions && i < code->functionCount; ++i) {
        const FunctionSlot* own = code->functions[i].slot;
        // Slots are compared by address, not by name: an own slot already reported through
        // functionSlots must not be counted twice.
        if (!own || own->id >= 0) continue;
        bool listed = false; // an own slot is usually a function slot as well
        for (FunctionSlot* const* s = code->functionSlots; s && *s && !listed; ++s) listed = *s == own;
        if (!listed) note(code->functions[i].name);
    }
    for (VariableSlot* const* v = code->variableSlots; v && *v; ++v)
        if ((*v)->id < 0) note((*v)->name);
    return count;
}

ScriptCallTable g_ScriptCalls;

namespace {

constexpr const char* kCompiledPrefix = "hvl_Script_";
constexpr size_t kCompiledPrefixLength = 11;

CScript** s_scripts = nullptr;
char** s_names = nullptr;
int32_t s_count = 0;

// Code indices from the GLOB body, and the units Script_PrepareAll makes from them. The two have
// separate counts because preparation can stop before the last index.
int32_t* s_globInit = nullptr;
int32_t s_globInitCount = 0;
CCode** s_globUnits = nullptr;
int32_t s_globUnitCount = 0;

// Holds misses as null values. An answer stays until ClearTable, so a function looked up before
// Prepare binds its script keeps answering null.
PointerKeyMap<CScript*>* s_byFunction = nullptr;
// Name -> index of the last entry with that name (built on first use after a load).
NameIdMap* s_byName = nullptr;
IntHashMap<CScript*>* s_byCodeIndex = nullptr;

VVObjectBase* s_functionsPrototype = nullptr;

// Also works on an empty table: the loop has nothing to do, and the pointers are tested before
// freeing and nulled afterwards. The maps go too, since they hold record pointers and indices of
// the old table.
void ClearTable()
{
    g_ScriptCalls.count = 0; // no call by id reads the entries being freed
    for (int32_t i = 0; i < s_count; ++i) {
        delete s_scripts[i];
        if (s_names[i]) MEM_FREE(s_names[i]);
    }
    if (s_scripts) MEM_FREE(s_scripts);
    if (s_names) MEM_FREE(s_names);
    if (g_ScriptCalls.functions) MEM_FREE(g_ScriptCalls.functions);
    g_ScriptCalls.functions = nullptr;
    s_scripts = nullptr;
    s_names = nullptr;
    s_count = 0;
    delete s_byFunction;
    delete s_byCodeIndex;
    delete s_byName;
    s_byFunction = nullptr;
    s_byCodeIndex = nullptr;
    s_byName = nullptr;
}

// A zero-terminated text at an image offset; null when it does not end inside the image.
const char* TextAt(const uint8_t* image, size_t imageSize, uint32_t offset)
{
    // The range test comes first, so the length given to memchr cannot wrap below zero. Offset 0
    // counts as no text.
    if (offset == 0 || offset >= imageSize) return nullptr;
    const void* end = std::memchr(image + offset, 0, imageSize - offset);
    return end ? reinterpret_cast<const char*>(image + offset) : nullptr;
}

// Restores the current-argument array and count on every exit.
class CurrentArgsScope {
public:
    // The old values are saved in the initialisers, before the body overwrites them. Scopes nest,
    // so a script that runs another gets its own arguments back.
    CurrentArgsScope(RValue* args, int32_t argc) : m_args(VMArguments), m_count(VMArgumentCount)
    {
        VMArguments = args;
        VMArgumentCount = argc;
    }
    ~CurrentArgsScope()
    {
        VMArguments = m_args;
        VMArgumentCount = m_count;
    }
    CurrentArgsScope(const CurrentArgsScope&) = delete;
    CurrentArgsScope& operator=(const CurrentArgsScope&) = delete;

private:
    RValue* m_args;
    int32_t m_count;
};

} // namespace

// ---- CScript --------------------------------------------------------------------------------------

CScript::CScript(const char* scriptName) : name(scriptName) {}

// Frees the byte-code unit alone; name and statics are left to whoever holds them.
CScript::~CScript() { delete code; }

// Keeps the name pointer without copying the text. Clearing the binding also nulls the call-table
// entry if one is mirrored, so no call by id reaches the old function.
void CScript::LoadFromChunk(const char* scriptName, uint32_t index)
{
    name = scriptName;
    delete code;
    code = nullptr;
    compiled = nullptr;
    statics = nullptr;
    codeIndex = index;
}

bool CScript::Prepare()
{
    // The top bit marks a constructor and is not part of the index: 0x80000005 binds entry 5.
    const uint32_t i = codeIndex & ~SCRIPT_CONSTRUCTOR_BIT;
    if (!g_pCompiledCode) return false; // no byte code in this runtime
    // An index outside the compiled table binds nothing: the record cannot run.
    if (i >= static_cast<uint32_t>(g_pCompiledCode->functionCount)) return false;
    compiled = &g_pCompiledCode->functions[i];
    return true;
}

// ---- the table -------------------------------------------------------------------------------------

void Script_Init()
{
    VM_DebugPrint("Script_Init called with Script_Main_number %d\n", s_count);
    ClearTable();
}

bool Script_Load(const uint8_t* image, size_t imageSize, const uint8_t* body, size_t bodySize)
{
    ClearTable();
    if (!body || bodySize < 4) return false;
    const uint32_t count = Bytes_ReadU32(body);
    // Dividing the body size avoids the overflow that 4 * count could have. A 12-byte body has
    // room for (12 - 4) / 4 = 2 offsets, so a count of 3 fails.
    if (count > (bodySize - 4) / 4) return false;
    s_scripts = static_cast<CScript**>(MEM_ALLOC(sizeof(CScript*) * (count ? count : 1)));
    s_names = static_cast<char**>(MEM_ALLOC(sizeof(char*) * (count ? count : 1)));
    g_ScriptCalls.functions = static_cast<ScriptFunction*>(MEM_ALLOC(sizeof(ScriptFunction) * (count ? count : 1)));
    s_count = static_cast<int32_t>(count);
    g_ScriptCalls.count = s_count;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = Bytes_ReadU32(body + 4 + 4 * i);
        // A zero offset makes no script but still uses up its index, so the ids of later scripts
        // do not shift.
        if (offset == 0) continue;
        // The 8 bytes are the two words read below, name offset and code index. Testing offset >
        // imageSize first keeps the subtraction from wrapping.
        if (offset > imageSize || imageSize - offset < 8) {
            ClearTable();
            return false;
        }
        const uint32_t nameOffset = Bytes_ReadU32(image + offset);
        const char* name = nameOffset ? TextAt(image, imageSize, nameOffset) : "";
        if (!name) {
            ClearTable();
            return false;
        }
        auto* script = new CScript("");
        script->LoadFromChunk(name, Bytes_ReadU32(image + offset + 4));
        // Nothing is bound yet, so this sets the call-table entry to null; Prepare fills it later
        // through the same binding.
        script->compiled.MirrorInto(&g_ScriptCalls.functions[i]);
        s_scripts[i] = script;
        // The table owns this copy, while the record's own name still points into the image. The
        // image must therefore outlive uses of Script_GetName.
        s_names[i] = VM_StrDup(name);
    }
    return true;
}

bool Script_LoadGlob(const uint8_t* body, size_t bodySize)
{
    // The old list goes before the new body is checked, so a damaged body leaves an empty list
    // rather than the previous one.
    if (s_globInit) MEM_FREE(s_globInit);
    s_globInit = nullptr;
    s_globInitCount = 0;
    if (!body || bodySize < 4) return false;
    const uint32_t count = Bytes_ReadU32(body);
    if (count > (bodySize - 4) / 4) return false;
    if (count == 0) return true;
    s_globInit = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * count));
    for (uint32_t i = 0; i < count; ++i) s_globInit[i] = static_cast<int32_t>(Bytes_ReadU32(body + 4 + 4 * i));
    s_globInitCount = static_cast<int32_t>(count);
    return true;
}

void Script_Free()
{
    VM_DebugPrint("Script_Free called with %d and global %d\n", s_count, s_globInitCount);
    ClearTable();
    for (int32_t i = 0; i < s_globUnitCount; ++i) delete s_globUnits[i];
    if (s_globUnits) MEM_FREE(s_globUnits);
    s_globUnits = nullptr;
    s_globUnitCount = 0;
    if (s_globInit) MEM_FREE(s_globInit);
    s_globInit = nullptr;
    s_globInitCount = 0;
    // Undoes the GCObjectContainer_Keep of Script_FunctionsPrototype. With the pointer nulled, the
    // next request makes a new prototype.
    GCObjectContainer_Remove(s_functionsPrototype);
    s_functionsPrototype = nullptr;
    // Statics of this run's functions are not those of the next one.
    VM_FreeFunctionStatics();
}

CScript* Script_GetByIndex(int32_t index) { return (index >= 0 && index < s_count) ? s_scripts[index] : nullptr; }

// Takes a full id or a bare index: 100003 and 3 both ask about index 3.
bool Script_Exists(int32_t id)
{
    if (id >= FUNCTION_ID_SCRIPT_BASE) id -= FUNCTION_ID_SCRIPT_BASE;
    return Script_GetByIndex(id) != nullptr;
}

int32_t Script_Count() { return s_count; }

// Compares the stored name exactly, without trying the compiled prefix, and answers a bare index
// where Script_FindByName answers an id.
int Script_FindIndex(const char* name)
{
    if (!name || s_count == 0) return -1;
    if (!s_byName) {
        // Later entries overwrite earlier ones: the last entry of a name wins.
        s_byName = new NameIdMap(16);
        for (int32_t i = 0; i < s_count; ++i)
            if (s_scripts[i]) s_byName->Insert(s_names[i], i);
    }
    const int32_t* found = s_byName->Find(name);
    return found ? *found : -1;
}

int32_t Script_FindByName(const char* name)
{
    if (!name) return -1;
    char formatted[1024];
    std::snprintf(formatted, sizeof formatted, "hvl_Script_%s", name);
    // Walking down from the end makes the last entry win, as in Script_FindIndex. For "foo" both
    // "hvl_Script_foo" and "foo" match; a hit at index 7 answers 100007.
    for (int32_t i = s_count - 1; i >= 0; --i) {
        if (!s_scripts[i]) continue;
        if (std::strcmp(s_names[i], formatted) == 0 || std::strcmp(s_names[i], name) == 0)
            return FUNCTION_ID_SCRIPT_BASE + i;
    }
    return -1;
}

const char* Script_GetName(int32_t id)
{
    CScript* s = Script_GetByIndex(id >= FUNCTION_ID_SCRIPT_BASE ? id - FUNCTION_ID_SCRIPT_BASE : id);
    if (!s || !s->name) return "<undefined>";
    // The answer points into the record's own name, past the prefix, so the caller must not free
    // it.
    if (std::strncmp(s->name, kCompiledPrefix, kCompiledPrefixLength) == 0) return s->name + kCompiledPrefixLength;
    return s->name;
}

void Script_GetAllIds(int32_t** ids, int32_t* count)
{
    const int32_t n = *count + s_count;
    if (s_count == 0) return;
    *ids = static_cast<int32_t*>(MEM_REALLOC(*ids, sizeof(int32_t) * n));
    // Indices without a record get an id as well. With 2 ids already listed and 3 scripts, slots 2
    // to 4 receive 100000 to 100002 and the count becomes 5.
    for (int32_t i = 0; i < s_count; ++i) (*ids)[*count + i] = FUNCTION_ID_SCRIPT_BASE + i;
    *count = n;
}

CScript* VM_GetFunctionRecord(ScriptFunction function)
{
    if (!s_byFunction) s_byFunction = new PointerKeyMap<CScript*>(8);
    const void* key = reinterpret_cast<const void*>(function);
    if (CScript** hit = s_byFunction->Find(key)) return *hit;
    CScript* found = nullptr;
    // If several records share one function, the lowest index wins.
    for (int32_t i = 0; i < s_count && !found; ++i)
        if (s_scripts[i] && s_scripts[i]->compiled && s_scripts[i]->compiled->func == function) found = s_scripts[i];
    s_byFunction->Insert(key, found);
    return found;
}

int32_t Script_IndexOf(const CScript* record)
{
    for (int32_t i = 0; record && i < s_count; ++i)
        if (s_scripts[i] == record) return i;
    return -1;
}

CScript* Script_GetFunctionRecord(int32_t codeIndex)
{
    if (!s_byCodeIndex) s_byCodeIndex = new IntHashMap<CScript*>(8);
    if (CScript** hit = s_byCodeIndex->Find(codeIndex)) return *hit;
    CScript* found = nullptr;
    // Matches on the byte-code unit's index, so a record without a unit is never found here,
    // whatever its codeIndex says.
    for (int32_t i = 0; i < s_count && !found; ++i)
        if (s_scripts[i] && s_scripts[i]->code && s_scripts[i]->code->index == codeIndex) found = s_scripts[i];
    s_byCodeIndex->Insert(codeIndex, found);
    return found;
}

// False means the id named nothing and result was left alone. A script with neither compiled
// function nor unit still answers true, also without touching result.
bool Script_RunById(int32_t id, CInstance* self, CInstance* other, int32_t argc, RValue& result, RValue* args)
{
    if (argc < 0) argc = 0;
    CurrentArgsScope current(args, argc);
    if (id >= FUNCTION_ID_SCRIPT_BASE) {
        CScript* script = Script_GetByIndex(id - FUNCTION_ID_SCRIPT_BASE);
        if (!script) return false;
        if (script->compiled && script->compiled->func) {
            VM_CallCompiled(script->compiled->func, self, other, result, argc, args);
            return true;
        }
        if (script->code) Code_ExecuteOrError(self, other, script->code, result, true);
        return true;
    }
    if (id < 0 || id >= Code_Function_Count()) return false;
    const BuiltinEntry* entry = Code_Function_Entry(id);
    // Restores the outer builtin on return or exception, so a builtin that runs another one sees
    // itself as current again afterwards.
    struct CurrentBuiltin {
        const BuiltinEntry* saved;
        explicit CurrentBuiltin(const BuiltinEntry* e) : saved(g_pCurrentBuiltin) { g_pCurrentBuiltin = e; }
        ~CurrentBuiltin() { g_pCurrentBuiltin = saved; }
    } currentBuiltin(entry);
    ScriptStackFrame frame(entry->name, -1);
    // Set before the call, so a routine that writes no result yields undefined.
    RValue_SetUndefined(&result);
    entry->routine(result, self, other, argc, args);
    return true;
}

VVObjectBase* Script_FunctionsPrototype()
{
    if (s_functionsPrototype) return s_functionsPrototype;
    // The method prototype's shape: a prototype object of its own, at the end of the chain.
    VVObjectBase* p = VVObjectBase::Allocate(g_InstanceVariableCount, RV_UNSET, OBJKIND_PROTOTYPE, false);
    p->SetClassName("[[Method]]");
    RValue fn;
    fn.flags = 0;
    RValue_InitUndefined(&fn);
    VM_MakeNativeMethod(&fn, [](RValue& result, CInstance* self, CInstance*, int, RValue*) {
        Function_ToString(&result, reinterpret_cast<VVObjectBase*>(self));
    }, "toString");
    p->AddRValue("toString", &fn, RV_FLAG_CONFIGURABLE | RV_FLAG_WRITABLE);
    GCObjectContainer_Keep(p);
    s_functionsPrototype = p;
    return p;
}

bool Script_PrepareAll()
{
    Script_FunctionsPrototype();
    // Stops at the first script that cannot be bound. Scripts before it stay bound, and no
    // start-up code has run by then.
    for (int32_t i = 0; i < s_count; ++i) {
        CScript* s = s_scripts[i];
        if (!s) continue;
        if (!s->Prepare()) {
            Runtime_ReportError("COMPILATION ERROR in Script: %s\n%s", s->name ? s->name : "<undefined>",
                                g_pLastError ? g_pLastError->Text() : "");
            return false;
        }
    }
    // An expected debugger connects (and sends its breakpoints) once every
    // script is bound and before the global-initialisation code runs.
    DebuggerService_Get().waitForDebugger();
    // The global-initialisation units are made once and kept for Script_Free.
    for (int32_t i = 0; i < s_globUnitCount; ++i) delete s_globUnits[i];
    if (s_globUnits) MEM_FREE(s_globUnits);
    s_globUnits = s_globInitCount ? static_cast<CCode**>(MEM_ALLOC(sizeof(CCode*) * s_globInitCount)) : nullptr;
    s_globUnitCount = 0;
    auto* global = reinterpret_cast<CInstance*>(GC_GlobalObject());
    // The request is tested before each unit, since a unit's code may set it to -100; the
    // remaining units are then neither made nor run.
    for (int32_t i = 0; i < s_globInitCount && g_NewRoomRequest != -100; ++i) {
        CCode* unit = Code_NewCompiledUnit(s_globInit[i], CODE_KIND_EVENT);
        // Stored and counted before it runs, so Script_Free deletes exactly the units made.
        s_globUnits[s_globUnitCount++] = unit;
        if (unit) Code_ExecuteForEffect(global, global, unit);
    }
    return true;
}

void VM_InitFunctionIdMap() {}

// Looks at the kind of value, not at whether the script exists: the number 5 passes even if
// nothing has that id.
bool Script_CheckReference(const RValue* value, const char* owner)
{
    switch (RValue_Kind(value)) {
    case RV_NUMBER:
    case RV_INT32:
    case RV_INT64:
    case RV_BOOL: return true;
    case RV_OBJECT:
        if (value->obj && value->obj->OBJECT_KIND == OBJKIND_METHOD) return true;
        break;
    case RV_REF:
        if (RValue_RefTag(value) == REFKIND_SCRIPT) return true;
        break;
    default: break;
    }
    Runtime_ReportError("%s :: invalid script reference", owner);
    return false;
}

// Variable names, the VARI chunk and variable access on targets.
#include "core/rollback_service.h"
#include "core/variable.h"

#include <cstdio>
#include <cstring>

#include "core/array.h"
#include "core/builtin.h"
#include "core/builtin_variable.h"
#include "core/error.h"
#include "core/event_context.h"
#include "core/gc.h"
#include "core/hash_map.h"
#include "core/instance_service.h"
#include "core/interpreter.h"
#include "core/member_id_cache.h"
#include "core/memory.h"
#include "core/method.h"
#include "core/object.h"
#include "core/script_call.h"
#include "core/value.h"

// Chooses the table Code_Variable_GetName reads for ids from VARIABLE_ID_BASE up: names when true,
// legacy when false.
bool g_VariableNewFormat = true;

namespace {

// Names beyond this index are refused: no data file or program has so many,
// and a damaged id must not size a table.
constexpr int32_t kNameIndexLimit = 1 << 22;
// Number of flag bytes Variable_Global_Init asks for; flag i belongs to the id VARIABLE_ID_BASE +
// i.
constexpr int32_t kGlobalFlagsLength = 10000;

// A growable array of owned name copies (entries may be null).
struct NameArray {
    // Entries at or past `count` stay null up to `capacity`, because NameArray_Reserve clears what
    // it adds.
    char** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};

// Releases the copies and the array, then resets the struct to its empty state, so the array can
// be filled again straight away.
void NameArray_Free(NameArray& a)
{
    for (int32_t i = 0; i < a.count; ++i) VM_Free(a.items[i]);
    MEM_FREE(a.items);
    a = NameArray{};
}

// Grows only; a smaller request changes nothing and `count` is left alone. The pointer array may
// move, but the name copies it points to stay where they are, which the map keys rely on.
void NameArray_Reserve(NameArray& a, int32_t capacity)
{
    if (capacity <= a.capacity) return;
    a.items = static_cast<char**>(MEM_REALLOC(a.items, sizeof(char*) * static_cast<size_t>(capacity)));
    // The new tail must be null: NameArray_Put frees the old entry before it stores a name, and
    // the searches skip null entries.
    std::memset(a.items + a.capacity, 0, sizeof(char*) * static_cast<size_t>(capacity - a.capacity));
    a.capacity = capacity;
}

// Appends a copy; when full the capacity becomes (capacity * 3 + 2) / 2.
int32_t NameArray_Append(NameArray& a, const char* name)
{
    // From empty, the capacity runs 0, 1, 2, 4, 7 as names are appended one by one.
    if (a.count == a.capacity) NameArray_Reserve(a, (a.capacity * 3 + 2) / 2);
    a.items[a.count] = VM_StrDup(name);
    return a.count++;
}

// Puts a copy at index i; the used count rises to at least i + 1.
void NameArray_Put(NameArray& a, int32_t i, const char* name)
{
    // Takes the larger of i + 1 and the usual growth step: with capacity 4, index 5 gives 7 and
    // index 20 gives 21. The index must not be negative; callers check that first.
    if (i >= a.capacity) NameArray_Reserve(a, i + 1 > (a.capacity * 3 + 2) / 2 ? i + 1 : (a.capacity * 3 + 2) / 2);
    // The old copy goes before the new one is made, so `name` must not point at the entry being
    // replaced.
    VM_Free(a.items[i]);
    a.items[i] = VM_StrDup(name);
    if (a.count < i + 1) a.count = i + 1;
}

// Null stands both for an index outside the used range and for a gap that NameArray_Put left
// behind.
const char* NameArray_At(const NameArray& a, int32_t i)
{
    return (i >= 0 && i < a.count) ? a.items[i] : nullptr;
}

// The name tables and the state of the last read. An index into names or legacy becomes an id by
// adding VARIABLE_ID_BASE, while an index into globals is used as it is. The map leads from a name
// to its id; legacy names enter it only through Code_Variable_ResolveSlots.
struct VariableTables {
    NameArray globals;
    NameArray names;
    NameArray legacy;
    NameIdMap* map = nullptr; // keys are the copies in mapKeys
    NameArray mapKeys;
    // Counts from the head of a new form VARI chunk; they stay zero for the older form, which has
    // no head.
    int32_t variGlobals = 0;
    int32_t variInstances = 0;
    int32_t variMaxLocals = 0;
    uint8_t* globalFlags = nullptr;
    int32_t globalFlagsLength = 0;
    // Causes of a failed read, kept so that a caller can choose its error message. They describe
    // the latest read only and are cleared when the next one starts.
    bool noInstance = false;
    bool indexFailed = false;
};
VariableTables s_vars;

// The map goes before mapKeys, since its keys point at those copies. The member id cache is
// emptied too, so that it keeps no id from the old map.
void FreeMap()
{
    MemberIdCache_Clear();
    delete s_vars.map;
    s_vars.map = nullptr;
    NameArray_Free(s_vars.mapKeys);
}

NameIdMap& Map()
{
    if (!s_vars.map) s_vars.map = new NameIdMap(8);
    return *s_vars.map;
}

// Adds a name or gives an existing one a new id. A name already present keeps its key copy, so
// repeated calls add nothing to mapKeys. The cache is cleared first because an id may change here.
void MapInsert(const char* name, int32_t id)
{
    MemberIdCache_Clear();
    NameIdMap& map = Map();
    if (int32_t* existing = map.Find(name)) {
        *existing = id;
        return;
    }
    const int32_t k = NameArray_Append(s_vars.mapKeys, name);
    // The map gets the stored copy, not the caller's pointer, which may not live as long as the
    // map.
    map.Insert(s_vars.mapKeys.items[k], id);
}

// Does not create the map when there is none, unlike Map(). The answer -1 means not found, which
// is why callers test for id >= 0.
int32_t MapFind(const char* name)
{
    if (!s_vars.map) return -1;
    const int32_t* id = s_vars.map->Find(name);
    return id ? *id : -1;
}

// Step 4 of registration: a new entry of the name array and the map.
int32_t AddNewName(const char* name)
{
    // The index in names decides the id, so Code_Variable_GetName can turn it back by subtracting
    // VARIABLE_ID_BASE.
    const int32_t u = NameArray_Append(s_vars.names, name);
    MapInsert(name, VARIABLE_ID_BASE + u);
    return VARIABLE_ID_BASE + u;
}

// ---- instances -----------------------------------------------------------------------------

bool IsInstance(const VVObjectBase* o) { return o && o->OBJECT_KIND == OBJKIND_INSTANCE; }

// An instance as the collected object it is (the world's CInstance derives
// from VVObjectBase first).
VVObjectBase* Obj(CInstance* inst) { return reinterpret_cast<VVObjectBase*>(inst); }
CInstance* AsInst(VVObjectBase* o) { return reinterpret_cast<CInstance*>(o); }

// Turns an instance that may not be visited into null, so that callers have one test for both
// missing and hidden instances.
CInstance* AsVisitable(CInstance* inst) { return inst && InstanceService_Get().isVisitable(inst) ? inst : nullptr; }

// The first visitable instance of the current room, or null.
CInstance* FirstActive()
{
    // The visitor has no way to stop early, so later instances are passed over once one is stored.
    CInstance* first = nullptr;
    InstanceService_Get().visitActive(
        [](CInstance* i, void* ctx) {
            auto** out = static_cast<CInstance**>(ctx);
            if (!*out) *out = i;
        },
        &first);
    return first;
}

CInstance* FindForObjectIndex(int32_t objectIndex) { return InstanceService_Get().findForObject(objectIndex); }

// Calls f on every instance an object index names for a write (the world's
// rule: active ones, then those waiting in the activation lists); answers how
// many were visited.
template <typename F>
int32_t ForEachOfObject(int32_t objectIndex, F&& f)
{
    // The visitor is a plain callback with a context pointer, so the function and the counter
    // travel together in this struct. It lives on the stack, which requires the visit to finish
    // before this call returns.
    struct Visit {
        F* f;
        int32_t n;
    } v{&f, 0};
    InstanceService_Get().visitObject(
        objectIndex,
        [](CInstance* i, void* ctx) {
            auto* v = static_cast<Visit*>(ctx);
            (*v->f)(i);
            ++v->n;
        },
        &v);
    return v.n;
}

// Every visitable instance of the current room.
template <typename F>
void ForEachActive(F&& f)
{
    InstanceService_Get().visitActive([](CInstance* i, void* ctx) { (*static_cast<F*>(ctx))(i); }, &f);
}

// Falls back to `none` for a missing name and also for an empty one.
const char* ObjectName(int32_t objectIndex, const char* none)
{
    const char* name = InstanceService_Get().objectName(objectIndex);
    return name && *name ? name : none;
}

// A member of the object without creating it: a fixed slot, else the map.
RValue* FindMember(VVObjectBase* o, int32_t id)
{
    // The cell found may still hold unset; callers decide whether that counts as present.
    if (RValue* slot = o->FixedSlot(id)) return slot;
    return o->FindOwnMember(id);
}

// Both limits must hold, and only instances qualify: on a struct the same id is looked up as an
// ordinary member.
bool IsBuiltinOnInstance(const VVObjectBase* o, int32_t id)
{
    return id >= 0 && id < VARIABLE_BUILTIN_LIMIT && id < Variable_BuiltIn_InstanceCount() && IsInstance(o);
}


// A reference gives its index and loses its tag; other kinds are converted to an integer and cut
// to 32 bits. Callers with a value of unknown kind test IsNumericTarget first.
int32_t TargetIdOf(const RValue* v)
{
    if (RValue_Kind(v) == RV_REF) return RValue_RefIndex(v);
    return static_cast<int32_t>(RValue_AsInt64(v));
}

bool IsNumericTarget(uint32_t kind)
{
    return kind == RV_NUMBER || kind == RV_INT32 || kind == RV_INT64 || kind == RV_BOOL || kind == RV_REF;
}

// The method value of a builtin named like the variable, for unset globals.
bool BuiltinMethodForName(int32_t id, RValue* out)
{
    // Ids from FUNCTION_ID_SCRIPT_BASE up are turned down, since just functions with a native
    // routine can become a native method. `out` is written only on success.
    int fid = -1;
    if (!Code_FunctionIdByName(Code_Variable_GetName(id), &fid)) return false;
    if (fid < 0 || fid >= FUNCTION_ID_SCRIPT_BASE) return false;
    const BuiltinEntry* e = Code_Function_Entry(fid);
    if (!e) return false;
    VM_MakeNativeMethod(out, e->routine, e->name);
    return true;
}

} // namespace

// ---- name tables -----------------------------------------------------------------------------

void Code_Variable_Init(int32_t globalCapacity, int32_t nameCapacity)
{
    // Starts over: names from earlier calls are dropped and ids handed out before no longer
    // resolve to them. The global flags are not touched.
    NameArray_Free(s_vars.globals);
    NameArray_Free(s_vars.names);
    NameArray_Free(s_vars.legacy);
    FreeMap();
    // These numbers only reserve room and the counts stay zero. A number out of range is ignored
    // and the array grows as names arrive.
    if (globalCapacity > 0 && globalCapacity < kNameIndexLimit) NameArray_Reserve(s_vars.globals, globalCapacity);
    if (nameCapacity > 0 && nameCapacity < kNameIndexLimit) NameArray_Reserve(s_vars.names, nameCapacity);
    s_vars.map = new NameIdMap(8);
}

// Releases the flags as well as the names. The map is left null, and Map() makes a new one if a
// name is added later.
void Code_Variable_Free()
{
    NameArray_Free(s_vars.globals);
    NameArray_Free(s_vars.names);
    NameArray_Free(s_vars.legacy);
    FreeMap();
    MEM_FREE(s_vars.globalFlags);
    s_vars.globalFlags = nullptr;
    s_vars.globalFlagsLength = 0;
}

// Looks in globals, then the map, then the builtins, and adds the name only when none has it. A
// hit in globals answers its position there, without VARIABLE_ID_BASE.
int32_t Code_Variable_Register(const char* name)
{
    if (!name) return -1;
    for (int32_t i = 0; i < s_vars.globals.count; ++i)
        if (s_vars.globals.items[i] && std::strcmp(s_vars.globals.items[i], name) == 0) return i;
    const int32_t id = MapFind(name);
    if (id >= 0) return id;
    const int32_t builtin = Variable_BuiltIn_Find(name);
    if (builtin >= 0) return builtin;
    return AddNewName(name);
}

// Builtins win here, and new names go into the legacy array alone, so Code_Variable_Find does not
// see them. The same name gives the same id on each call.
int32_t Code_Variable_RegisterLegacy(const char* name)
{
    if (!name) return -1;
    const int32_t builtin = Variable_BuiltIn_Find(name);
    if (builtin >= 0) return builtin;
    for (int32_t i = 0; i < s_vars.legacy.count; ++i)
        if (s_vars.legacy.items[i] && std::strcmp(s_vars.legacy.items[i], name) == 0) return VARIABLE_ID_BASE + i;
    // Room for exactly one more, so the append below does not take its larger growth step.
    NameArray_Reserve(s_vars.legacy, s_vars.legacy.count + 1);
    return VARIABLE_ID_BASE + NameArray_Append(s_vars.legacy, name);
}

// Works like Code_Variable_Register but skips globals, so a global's name gives its map id rather
// than its position.
int32_t Code_Variable_FindAlloc(const char* name)
{
    if (!name) return -1;
    const int32_t id = MapFind(name);
    if (id >= 0) return id;
    const int32_t builtin = Variable_BuiltIn_Find(name);
    if (builtin >= 0) return builtin;
    return AddNewName(name);
}

// Searches the map alone: builtin names answer -1, and nothing is added.
int32_t Code_Variable_Find(const char* name) { return name ? MapFind(name) : -1; }

// Finds map names and builtins without adding anything. The map goes first, so a name present in
// both gives the map's id.
int32_t Code_VariableIdByName(const char* name)
{
    if (!name) return -1;
    const int32_t id = MapFind(name);
    return id >= 0 ? id : Variable_BuiltIn_Find(name);
}

// Hashes the name once and uses the hash for both searches. Builtins go first here, the opposite
// of Code_VariableIdByName.
int32_t Code_Variable_MemberId(const char* name)
{
    if (!name) return -1;
    const int32_t hash = NameIdMap::HashOf(name);
    const int32_t builtin = Variable_BuiltIn_FindHashed(name, hash);
    if (builtin >= 0 || !s_vars.map) return builtin;
    const int32_t* id = s_vars.map->FindHashed(name, hash);
    return id ? *id : -1;
}

int32_t Code_Variable_FindKind(const char* name, int32_t scopeKind)
{
    if (!name) return -1;
    const int32_t builtin = Variable_BuiltIn_Find(name);
    if (builtin >= 0) return builtin;
    // Builtins were answered above for whatever scope was given; other names are found only for
    // these four scope kinds.
    if (scopeKind == 0 || scopeKind == 1 || scopeKind == 2 || scopeKind == 4) return MapFind(name);
    return -1;
}

// Enters the name in the map only. The names array is unchanged, so a caller that wants
// Code_Variable_GetName to work must also fill the array, as Code_Variable_ResolveSlots does.
void Code_Variable_AddName(const char* name, int32_t id)
{
    if (name) MapInsert(name, id);
}

const char* Code_Variable_GetName(int32_t id)
{
    if (id < VARIABLE_ID_BASE) return Variable_BuiltIn_GetName(id);
    const int32_t i = id - VARIABLE_ID_BASE;
    // With three names registered, VARIABLE_ID_BASE + 1 reads entry 1. A null entry inside the
    // array goes straight to the unknown text; the map is scanned only for indexes past the end.
    const NameArray& a = g_VariableNewFormat ? s_vars.names : s_vars.legacy;
    if (const char* name = NameArray_At(a, i)) return name;
    if (i >= a.count && s_vars.map) {
        // Past the array: a map entry whose id equals the index.
        for (int32_t k = s_vars.map->Capacity() - 1; k >= 0; --k)
            if (s_vars.map->IsLive(k) && s_vars.map->ElementAt(k).value == i) return s_vars.map->ElementAt(k).key;
    }
    return "<unknown variable>";
}

int32_t Code_Variable_GlobalCount() { return s_vars.globals.count; }
int32_t Code_Variable_NameCount() { return s_vars.names.count; }

void Code_Variable_RegisterGlobalSlots(VariableSlot* const* slots, int32_t globalCount, int32_t instanceCount)
{
    // Counts below 1 mean that the caller has none, and those of the loaded VARI chunk step in.
    // These lines must precede Code_Variable_Init, which takes the resolved numbers.
    if (globalCount < 1) globalCount = s_vars.variGlobals;
    if (instanceCount < 1) instanceCount = s_vars.variInstances > 0 ? s_vars.variInstances : g_InstanceVariableCount;
    // Empties the name tables, so names registered before this call are lost and slots are
    // numbered afresh.
    Code_Variable_Init(globalCount, instanceCount);
    if (instanceCount > 0 && instanceCount < kNameIndexLimit) g_InstanceVariableCount = instanceCount;
    for (int32_t i = 0; slots && i < globalCount && slots[i]; ++i) {
        VariableSlot* s = slots[i];
        // The id is taken before the name joins globals. The other way round,
        // Code_Variable_Register would find the name there and answer its position instead of its
        // id.
        s->id = Code_Variable_Register(s->name);
        NameArray_Append(s_vars.globals, s->name);
    }
}

// Rebuilds the legacy table from a null-terminated slot list. Slots with a usable id keep it and
// fill the tables at that index; the others get an id by name.
void Code_Variable_ResolveSlots(VariableSlot* const* slots)
{
    NameArray_Free(s_vars.legacy);
    if (g_InstanceVariableCount > 0 && g_InstanceVariableCount < kNameIndexLimit) {
        NameArray_Reserve(s_vars.legacy, g_InstanceVariableCount);
        // Marks the instance variable range as used while its entries are still null. Names
        // appended without an id of their own then land after the range and do not take an index
        // that a later slot claims.
        s_vars.legacy.count = g_InstanceVariableCount;
    }
    for (int32_t k = 0; slots && slots[k]; ++k) {
        VariableSlot* s = slots[k];
        if (!s->name) continue;
        const int32_t index = s->id - VARIABLE_ID_BASE;
        // An index at or past the limit would size the arrays, so such a slot is registered by
        // name like one whose id lies below the base.
        if (s->id < VARIABLE_ID_BASE || index >= kNameIndexLimit) {
            s->id = Code_Variable_RegisterLegacy(s->name);
            continue;
        }
        // Stored in both arrays, so the id resolves under either setting of g_VariableNewFormat;
        // the map entry then serves searches by name.
        NameArray_Put(s_vars.legacy, index, s->name);
        NameArray_Put(s_vars.names, index, s->name);
        Code_Variable_AddName(s->name, s->id);
    }
}

// ---- the VARI chunk ---------------------------------------------------------------------------

int32_t VARI_GlobalCount() { return s_vars.variGlobals; }
int32_t VARI_InstanceCount() { return s_vars.variInstances; }
int32_t VARI_MaxLocalCount() { return s_vars.variMaxLocals; }

namespace {

// Reads little-endian byte by byte, so the address needs no alignment: the bytes 01 02 00 00 give
// 513.
uint32_t ReadGlobalsU32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void WriteU32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Always answers false, so callers can return its result directly. `text` is used as a format with
// at most one %s, filled by `name`; an overlong message is cut to the buffer.
bool Fail(char* error, size_t errorSize, const char* text, const char* name = nullptr)
{
    if (error && errorSize) std::snprintf(error, errorSize, text, name ? name : "");
    return false;
}

// The name at an image offset, or null when no terminated text lies there.
const char* NameAt(const uint8_t* image, size_t imageSize, uint32_t offset)
{
    // Checked first because the subtraction below would wrap for an offset past the end. A length
    // equal to the remaining bytes means no terminator was found.
    if (offset >= imageSize) return nullptr;
    const char* text = reinterpret_cast<const char*>(image + offset);
    return VM_StrNLen(text, imageSize - offset) < imageSize - offset ? text : nullptr;
}

// Writes the id into each of `count` references; the distance to the next one
// sits in the low `distanceBits` bits of each word.
bool PatchReferences(uint8_t* image, size_t imageSize, int64_t ref, int32_t count, int32_t id, int distanceBits)
{
    // A count of zero succeeds without looking at `ref`. On a later failure the references already
    // written keep their new id.
    if (count < 0) return false;
    for (int32_t k = 0; k < count; ++k) {
        // The patched word lies four bytes into the reference, so eight bytes must fit in the
        // image.
        if (ref < 0 || static_cast<uint64_t>(ref) + 8 > imageSize) return false;
        uint8_t* at = image + ref + 4;
        const uint32_t word = ReadGlobalsU32(at);
        const uint32_t low = word & ((1u << distanceBits) - 1);
        // Shifting up and back down extends the sign, so the chain can run backwards: with 28
        // bits, 0x0FFFFFF0 becomes -16. It must be read before the word is overwritten with the
        // id.
        const int32_t distance = static_cast<int32_t>(low << (32 - distanceBits)) >> (32 - distanceBits);
        WriteU32(at, (word & 0xF8000000u) | (static_cast<uint32_t>(id) & 0x07FFFFFFu));
        // The distance in the last reference is added too, but the loop ends before that position
        // is used or checked.
        ref += distance;
    }
    return true;
}

} // namespace

// Registers the names of a VARI chunk and writes their ids into the references in the image, which
// is changed in place. False means that `error` holds the reason; names and references handled up
// to then stay as they are.
bool VARI_Load(const uint8_t* body, size_t length, uint8_t* image, size_t imageSize, bool newForm, char* error,
               size_t errorSize)
{
    if (error && errorSize) error[0] = 0;
    if (!body && length) return Fail(error, errorSize, "VARI chunk missing");
    // The head's counts are this file's or none: nothing of an earlier file's stays.
    s_vars.variGlobals = 0;
    s_vars.variInstances = 0;
    s_vars.variMaxLocals = 0;
    // A chunk this short counts as having no variables: the tables are emptied and the load
    // succeeds.
    if (length < 32) {
        Code_Variable_Init(0, 0);
        return true;
    }
    if (newForm) {
        // Clearing the top bit keeps the count from turning negative in the signed field.
        s_vars.variGlobals = static_cast<int32_t>(ReadGlobalsU32(body) & 0x7FFFFFFF);
        const uint32_t instances = ReadGlobalsU32(body + 4);
        s_vars.variInstances = instances == 0 ? 2 : static_cast<int32_t>(instances & 0x7FFFFFFF);
        s_vars.variMaxLocals = static_cast<int32_t>(ReadGlobalsU32(body + 8) & 0x7FFFFFFF);
        // The 12-byte head plus 7 makes 19, so the division gives the number of whole 20-byte
        // entries: a length of 72 gives 79 / 20 = 3. It only reserves room for names.
        Code_Variable_Init(s_vars.variGlobals, static_cast<int32_t>((length + 7) / 20));
        if (s_vars.variInstances < kNameIndexLimit) g_InstanceVariableCount = s_vars.variInstances;
        // Entries follow the head, with the name offset at byte 0, the reference count at 12 and
        // the first reference at 16. A name offset of zero ends the list early.
        for (size_t pos = 12; pos + 20 <= length; pos += 20) {
            const uint8_t* e = body + pos;
            const uint32_t nameOffset = ReadGlobalsU32(e);
            if (nameOffset == 0) break;
            const char* name = NameAt(image, imageSize, nameOffset);
            if (!name) return Fail(error, errorSize, "VARI chunk damaged: name outside the data file");
            const int32_t id = Code_Variable_Register(name);
            if (id < 0) return Fail(error, errorSize, "Error on load\nUnable to find variable %s\n", name);
            const int32_t count = static_cast<int32_t>(ReadGlobalsU32(e + 12));
            if (!PatchReferences(image, imageSize, ReadGlobalsU32(e + 16), count, id, 28))
                return Fail(error, errorSize, "VARI chunk damaged: references of %s outside the data file", name);
        }
        return true;
    }
    // The older form has no head: 12-byte entries start at once, with name offset, reference count
    // and first reference in a row. Distances take 29 bits here, against 28 above.
    Code_Variable_Init(0, 0);
    for (size_t pos = 0; pos + 12 <= length; pos += 12) {
        const uint8_t* e = body + pos;
        const uint32_t nameOffset = ReadGlobalsU32(e);
        if (nameOffset == 0) break;
        const char* name = NameAt(image, imageSize, nameOffset);
        if (!name) return Fail(error, errorSize, "VARI chunk damaged: name outside the data file");
        const int32_t id = Code_Variable_RegisterLegacy(name);
        if (id < 0) return Fail(error, errorSize, "Error on load\nUnable to find variable %s\n", name);
        const int32_t count = static_cast<int32_t>(ReadGlobalsU32(e + 4));
        // The offset is read as signed, so one with its top bit set turns negative and is refused
        // by PatchReferences.
        if (!PatchReferences(image, imageSize, static_cast<int32_t>(ReadGlobalsU32(e + 8)), count, id, 29))
            return Fail(error, errorSize, "VARI chunk damaged: references of %s outside the data file", name);
    }
    return true;
}

// ---- reading --------------------------------------------------------------------------------

bool Variable_GetFromObject(VVObjectBase* object, int32_t id, int32_t index, RValue* out, bool create, bool flag)
{
    // Cleared before the early returns, so a failure without an index error does not show the
    // cause of an earlier read.
    s_vars.indexFailed = false;
    if (!object || !out) return false;
    CInstance* self = reinterpret_cast<CInstance*>(object);
    // Builtins come before members, so a member with the same id on an instance is not reached
    // from here.
    if (IsBuiltinOnInstance(object, id)) return Variable_GetBuiltIn(self, id, index, out);
    // An own member counts even while it holds unset: only a missing one is
    // looked for up the prototype chain.
    RValue* cell = FindMember(object, id);
    if (!cell) {
        RValue* inherited = nullptr;
        // The nearest prototype that has the member ends the walk, even when its cell holds unset.
        for (VVObjectBase* p = object->prototype; p && !inherited; p = p->prototype) inherited = FindMember(p, id);
        if (inherited) cell = inherited;
    }
    if (!cell || RValue_Kind(cell) == RV_UNSET) {
        if (!create) {
            // `out` is released before it is overwritten, so it must hold an initialised value on
            // entry.
            RValue_FreeIfRef(out);
            RValue_InitUnset(out);
            return false;
        }
        if (id < 0) return false;
        // The array goes into the object's own slot even when the unset cell came from a
        // prototype, so the prototype is not changed by a read.
        cell = object->GetOrCreateSlot(id);
        // The object is rooted while the array is allocated, and the write barrier then tells the
        // collector that the object refers to a new value.
        GCRootScope root(object);
        RValue_NewArray(cell);
        GC_WriteBarrierValue(object, cell);
    }
    const bool ok = Array_GetElement(out, cell, self, index, create, flag);
    if (!ok) s_vars.indexFailed = true;
    return ok;
}

bool Variable_GetOnTargetId(int32_t target, int32_t id, int32_t index, RValue* out, bool create, bool flag)
{
    // Reads on a numeric target. A missing instance answers true and leaves `out` as it was, so
    // callers should set it beforehand. Self and other are not resolved here and answer false.
    s_vars.noInstance = false;
    s_vars.indexFailed = false;
    if (target >= INSTANCE_FIRST_ID) {
        CInstance* inst = AsVisitable(InstanceService_Get().findById(target));
        return inst ? Variable_GetFromObject(Obj(inst), id, index, out, create, flag) : true;
    }
    if (target >= 0) return Variable_GetOnObjectIndexQuiet(target, id, index, out, create, flag);
    switch (target) {
    case VARIABLE_TARGET_GLOBAL:
        return Variable_GetGlobal(id, index, out, create, flag);
    case VARIABLE_TARGET_NOONE:
        RValue_FreeIfRef(out);
        RValue_InitUndefined(out);
        return true;
    case VARIABLE_TARGET_ALL: {
        // Reads take the first active instance, whereas Variable_SetOnTargetId writes to each one.
        // An empty room answers false.
        CInstance* inst = FirstActive();
        return inst && Variable_GetFromObject(Obj(inst), id, index, out, create, flag);
    }
    default:
        return false;
    }
}

bool Variable_GetOnObjectIndexQuiet(int32_t objectIndex, int32_t id, int32_t index, RValue* out, bool create,
                                    bool flag)
{
    // Having no instance of the object counts as success with `out` untouched;
    // Variable_GetOnObjectIndex answers false in the same case.
    CInstance* inst = FindForObjectIndex(objectIndex);
    return inst ? Variable_GetFromObject(Obj(inst), id, index, out, create, flag) : true;
}

bool Variable_GetOnObjectIndex(int32_t objectIndex, int32_t id, int32_t index, RValue* out, bool create, bool flag)
{
    CInstance* inst = FindForObjectIndex(objectIndex);
    return inst && Variable_GetFromObject(Obj(inst), id, index, out, create, flag);
}

bool Variable_GetOnInstanceOrObject(int32_t target, int32_t id, int32_t index, RValue* out, bool create, bool flag)
{
    s_vars.noInstance = false;
    s_vars.indexFailed = false;
    CInstance* inst = nullptr;
    if (target == VARIABLE_TARGET_ALL) inst = FirstActive();
    else if (target >= INSTANCE_FIRST_ID) inst = AsVisitable(InstanceService_Get().findById(target));
    else if (target >= 0) inst = FindForObjectIndex(target);
    // Targets without an instance, such as global, self or other, end up here as well. The flag
    // lets a caller tell this from a failed read through Variable_NoInstanceFound.
    if (!inst) {
        s_vars.noInstance = true;
        return false;
    }
    return Variable_GetFromObject(Obj(inst), id, index, out, create, flag);
}

// Both answers refer to the latest read, so ask before reading another variable.
bool Variable_NoInstanceFound() { return s_vars.noInstance; }
bool Variable_IndexFailed() { return s_vars.indexFailed; }

// Reads and reports the cause of a failure, so callers need no message of their own. Objects are
// read directly; numeric kinds go through Variable_GetOnTargetId.
bool Variable_GetOnTarget(const RValue* target, int32_t id, int32_t index, RValue* out, bool create, bool flag)
{
    const uint32_t kind = RValue_Kind(target);
    if (kind == RV_OBJECT) {
        if (Variable_GetFromObject(target->obj, id, index, out, create, flag)) return true;
        // An index out of range has its own message; otherwise the variable itself could not be
        // read.
        if (s_vars.indexFailed) {
            Runtime_ReportError("Variable Index [%d] out of range [%d] - %d.%d(%d,%d)", index,
                                g_ArrayIndexError.length, -1, id, id, index);
            return false;
        }
        Runtime_ReportError("Unable to get variable %s from object %p\n", Code_Variable_GetName(id),
                            static_cast<void*>(target->obj));
        return false;
    }
    // For a kind that is not numeric, self only fills in the message; no read is tried.
    const int32_t t = IsNumericTarget(kind) ? TargetIdOf(target) : VARIABLE_TARGET_SELF;
    // A target of no numeric kind reads nothing: no earlier read's cause may show.
    s_vars.noInstance = false;
    s_vars.indexFailed = false;
    if (IsNumericTarget(kind) && Variable_GetOnTargetId(t, id, index, out, create, flag)) return true;
    if (s_vars.indexFailed)
        Runtime_ReportError("Variable Index [%d] out of range [%d] - %d.%d(%d,%d)", index, g_ArrayIndexError.length, t,
                            id, id, index);
    else if (s_vars.noInstance)
        Runtime_ReportError("Unable to find any instance for object index '%d' name '%s'", t,
                            ObjectName(t, Object_GetName(t)));
    else
        Runtime_ReportError("Variable Get %d (%d, %d)", VM_ShownTarget(t), id, index);
    return false;
}

// Replaces self and other by the actual instance before reading, which the plain target reads
// cannot do as they are not given one.
bool Variable_GetOnTargetSelfOther(const RValue* target, int32_t id, int32_t index, RValue* out, CInstance* self,
                                   CInstance* other)
{
    if (RValue_Kind(target) == RV_OBJECT)
        return Variable_GetFromObject(target->obj, id, index, out, false, false);
    int32_t t = TargetIdOf(target);
    if (t == VARIABLE_TARGET_SELF || t == VARIABLE_TARGET_OTHER) {
        CInstance* who = t == VARIABLE_TARGET_SELF ? self : other;
        // A struct as self or other has no id: read on it directly.
        if (who && !IsInstance(Obj(who))) return Variable_GetFromObject(Obj(who), id, index, out, false, false);
        // An instance continues by id like a directly named one. A null self or other becomes
        // noone.
        t = who ? InstanceService_Get().idOf(who) : VARIABLE_TARGET_NOONE;
    }
    return Variable_GetOrReport(t, id, index, out);
}

bool Variable_GetGlobal(int32_t id, int32_t index, RValue* out, bool create, bool flag)
{
    VVObjectBase* global = GC_GlobalObject();
    if (!global || id < 0 || !out) return false;
    // Creates the slot when it is missing, so even a read leaves an unset cell behind for that id.
    RValue* cell = global->GetOrCreateSlot(id);
    // With `create`, a cell of another kind is given a new array before the element is read.
    if (create && RValue_Kind(cell) != RV_ARRAY) {
        GCRootScope root(global);
        RValue_NewArray(cell);
        GC_WriteBarrierValue(global, cell);
    }
    const bool ok = Array_GetElement(out, cell, nullptr, index, create, flag);
    // A global that reads as unset may carry the name of a builtin function; the answer is then
    // that function as a method, and true even if the element read failed.
    if (RValue_Kind(out) == RV_UNSET && BuiltinMethodForName(id, out)) return true;
    return ok;
}

const char* Variable_DescribeTarget(CInstance* self, CInstance* other, int32_t target)
{
    // Resolves the target as the reads do, but takes self and other from the arguments. Targets
    // that fit no case stay null and give the unknown text.
    VVObjectBase* o = nullptr;
    if (target == VARIABLE_TARGET_SELF) o = Obj(self);
    else if (target == VARIABLE_TARGET_OTHER) o = Obj(other);
    else if (target == VARIABLE_TARGET_ALL) o = Obj(FirstActive());
    else if (target >= INSTANCE_FIRST_ID) o = Obj(AsVisitable(InstanceService_Get().findById(target)));
    else if (target >= 0) o = Obj(FindForObjectIndex(target));
    if (!o) return "<unknown_object>";
    if (IsInstance(o)) return ObjectName(InstanceService_Get().objectOf(AsInst(o)), "<unknown_object>");
    if (o->OBJECT_KIND == OBJKIND_ACCESSOR) return "accessor";
    if (o->OBJECT_KIND == OBJKIND_METHOD) return "function";
    const char* name = o->ClassName();
    if (!name) return "struct";
    if (std::strncmp(name, "___struct___", 12) == 0) return "struct";
    // Skips the prefix and the character after it: "hvl_Script_Foo" gives "Foo". The length test
    // keeps the pointer within the string.
    if (std::strncmp(name, "hvl_Script", 10) == 0 && std::strlen(name) >= 11) return name + 11;
    return name;
}

// ---- writing ------------------------------------------------------------------------------------

bool Variable_SetOnObject(VVObjectBase* object, int32_t id, int32_t index, const RValue* value)
{
    // Writes pass the rollback checks first, then go to a builtin setter or a member cell. Apart
    // from the builtin case, true means the write was handled, not that the value was stored.
    if (!object || !value) return false;
    if (IsInstance(object) && RollbackService_Get().isManaged(AsInst(object))) {
        CInstance* inst = AsInst(object);
        if (RollbackService_Get().writesForbidden()) {
            Runtime_ReportError("Writing to variable '%s' in managed object '%s' which is read-only. %s",
                                Code_Variable_GetName(id), ObjectName(InstanceService_Get().objectOf(inst), "<undefined>"),
                                RollbackService_Get().writeForbiddenReason());
            // Answers true although nothing was written: the error has been reported, and callers
            // need not treat the target as unusable.
            return true;
        }
        // A managed instance may not refer to an unmanaged one. A reference whose instance is not
        // found passes, since there is nothing to compare.
        if (RValue_Kind(value) == RV_REF && RValue_RefTag(value) == REFKIND_INSTANCE) {
            CInstance* target = InstanceService_Get().findById(RValue_RefIndex(value));
            if (target && !RollbackService_Get().isManaged(target)) {
                Runtime_ReportError("Writing reference to unmanaged object '%s' to variable '%s' in managed object '%s'.",
                                    ObjectName(InstanceService_Get().objectOf(target), "<undefined>"), Code_Variable_GetName(id),
                                    ObjectName(InstanceService_Get().objectOf(inst), "<undefined>"));
                return true;
            }
        }
    }
    if (IsBuiltinOnInstance(object, id)) {
        // The setter gets its own copy, so it can change or convert it without touching the
        // caller's value; the copy is released whatever the setter answers.
        RValue copy;
        RValue_CopyConstruct(&copy, value);
        const bool ok = Variable_SetBuiltIn(reinterpret_cast<CInstance*>(object), id, index, &copy);
        RValue_FreeIfRef(&copy);
        return ok;
    }
    if (id < 0) return false;
    GCRootScope root(object);
    RValue* cell = FindMember(object, id);
    if (!cell || RValue_Kind(cell) == RV_UNSET) {
        RValue* inherited = nullptr;
        for (VVObjectBase* p = object->prototype; p && !inherited; p = p->prototype) inherited = FindMember(p, id);
        // An inherited cell is written only when it holds a property. An inherited plain value is
        // left alone and the object gets its own slot, which hides it from later reads. Reads
        // differ: there an own unset member ends the search.
        cell = (inherited && Array_IsPropertyValue(inherited)) ? inherited : object->GetOrCreateSlot(id);
    }
    Array_SetElement(cell, value, reinterpret_cast<CInstance*>(object), index);
    return true;
}

bool Variable_SetOnTargetId(int32_t target, int32_t id, int32_t index, const RValue* value)
{
    if (target == VARIABLE_TARGET_ALL) {
        // Each visited instance overwrites `answer`, so the result is that of the last one. The
        // separate `any` tells an empty room from a failed write.
        bool answer = false, any = false;
        ForEachActive([&](CInstance* i) {
            any = true;
            answer = Variable_SetOnObject(Obj(i), id, index, value);
        });
        if (!any) Runtime_ReportError("Unable to find any instance for object index '%d'", target);
        return answer;
    }
    if (target >= INSTANCE_FIRST_ID) {
        CInstance* inst = AsVisitable(InstanceService_Get().findById(target));
        if (!inst) {
            Runtime_ReportError("Unable to find any instance for object index '%d'", target);
            return false;
        }
        return Variable_SetOnObject(Obj(inst), id, index, value);
    }
    if (target >= 0) {
        bool answer = false;
        // Writes to all instances visited for the object index; zero visits are reported, and the
        // answer stays false.
        const int32_t n =
            ForEachOfObject(target, [&](CInstance* i) { answer = Variable_SetOnObject(Obj(i), id, index, value); });
        if (n == 0)
            Runtime_ReportError("Unable to find any instance for object index '%d' name '%s'", target,
                                ObjectName(target, Object_GetName(target)));
        return answer;
    }
    // Variable_SetGlobal returns nothing, so its conditions are tested here to give a true answer.
    // Other negative targets, self and other among them, fall through to false without a report.
    if (target == VARIABLE_TARGET_GLOBAL && GC_GlobalObject() && id >= 0) {
        Variable_SetGlobal(id, index, value);
        return true;
    }
    return false;
}

bool Variable_SetOnTarget(const RValue* target, int32_t id, int32_t index, const RValue* value)
{
    const uint32_t kind = RValue_Kind(target);
    if (kind == RV_OBJECT) return Variable_SetOnObject(target->obj, id, index, value);
    if (IsNumericTarget(kind)) return Variable_SetOnTargetId(TargetIdOf(target), id, index, value);
    return false;
}

namespace {
// Writes straight into the object's own slot, creating it if needed. Builtin setters and inherited
// properties are not consulted, unlike in Variable_SetOnObject.
void SetElementOn(VVObjectBase* o, int32_t id, int32_t index, const RValue* value)
{
    GCRootScope root(o);
    Array_SetElement(o->GetOrCreateSlot(id), value, reinterpret_cast<CInstance*>(o), index);
}
} // namespace

// Stays silent about missing instances: an id or object index that matches none still answers
// true. Of the negative targets only "all" is accepted, so global answers false.
bool Variable_SetElementOnTargetId(int32_t target, int32_t id, int32_t index, const RValue* value)
{
    if (id < 0 || !value) return false;
    if (target == VARIABLE_TARGET_ALL) {
        ForEachActive([&](CInstance* i) { SetElementOn(Obj(i), id, index, value); });
        return true;
    }
    if (target < 0) return false;
    if (target >= INSTANCE_FIRST_ID) {
        if (CInstance* inst = AsVisitable(InstanceService_Get().findById(target))) SetElementOn(Obj(inst), id, index, value);
        return true;
    }
    ForEachOfObject(target, [&](CInstance* i) { SetElementOn(Obj(i), id, index, value); });
    return true;
}

bool Variable_SetElementOnTarget(const RValue* target, int32_t id, int32_t index, const RValue* value)
{
    // Object targets take the full path of Variable_SetOnObject, with builtins and prototypes;
    // only numeric ones use the direct slot write.
    if (RValue_Kind(target) == RV_OBJECT) return Variable_SetOnObject(target->obj, id, index, value);
    return Variable_SetElementOnTargetId(TargetIdOf(target), id, index, value);
}

void Variable_SetGlobal(int32_t id, int32_t index, const RValue* value)
{
    VVObjectBase* global = GC_GlobalObject();
    if (!global || id < 0 || !value) return;
    GCRootScope root(global);
    RValue* cell = global->GetOrCreateSlot(id);
    // The flags are read before the write and put back after it, so storing a new value does not
    // change them. A cell still unset starts with 7.
    const uint32_t flags = RValue_Kind(cell) == RV_UNSET ? 7u : cell->flags;
    Array_SetElement(cell, value, nullptr, index);
    cell->flags = flags;
}

// ---- instances by id or object index ---------------------------------------------------------------

VVObjectBase* Instance_FindByIdOrObject(int32_t id)
{
    // Accepts an instance id or an object index. A miss is reported here, but null is still
    // returned, so callers must test for it.
    CInstance* found = InstanceService_Get().findByIdOrObject(id);
    if (!found)
        Runtime_ReportError("Unable to find any instance for object index '%d' name '%s'", id, ObjectName(id, "(null)"));
    return reinterpret_cast<VVObjectBase*>(found);
}

// ---- global flags -------------------------------------------------------------------------------

void Variable_Global_Init() { Variable_ResizeGlobalFlags(kGlobalFlagsLength); }

// `length` must not be null. The table belongs to this code, and the pointer is stale after the
// next Variable_ResizeGlobalFlags or Code_Variable_Free.
const uint8_t* Variable_GlobalFlags(int32_t* length)
{
    *length = s_vars.globalFlags ? s_vars.globalFlagsLength : 0;
    return s_vars.globalFlags;
}

uint8_t* Variable_ResizeGlobalFlags(int32_t length)
{
    // Old flags are not carried over to the new table. A length of zero or less just removes the
    // table and answers null.
    MEM_FREE(s_vars.globalFlags);
    s_vars.globalFlags = nullptr;
    s_vars.globalFlagsLength = 0;
    if (length <= 0) return nullptr;
    s_vars.globalFlags = static_cast<uint8_t*>(MEM_ALLOC(static_cast<uint64_t>(length)));
    s_vars.globalFlagsLength = length;
    return s_vars.globalFlags;
}

int Global_IsFlagSet(int32_t id)
{
    // Widened to 64 bits so that the subtraction cannot overflow for a very low id. Ids outside
    // the table, or a missing table, read as not set.
    const int64_t i = static_cast<int64_t>(id) - VARIABLE_ID_BASE;
    if (!s_vars.globalFlags || i < 0 || i >= s_vars.globalFlagsLength) return 0;
    // Answers the stored byte itself, so test it for non-zero: a table filled through the pointer
    // may hold values other than 1.
    return s_vars.globalFlags[i];
}

void Global_SetFlag(int32_t id, bool on)
{
    const int64_t i = static_cast<int64_t>(id) - VARIABLE_ID_BASE;
    // Ids outside the table are ignored; setting a flag does not grow it.
    if (!s_vars.globalFlags || i < 0 || i >= s_vars.globalFlagsLength) return;
    s_vars.globalFlags[i] = on ? 1 : 0;
}

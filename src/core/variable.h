// Variable names and variable access: the tables that map names to 32-bit
// variable ids and back, the resolution of compiled code's VariableSlot
// records and of the VARI chunk, and the reads and writes of a variable on a
// target (self, other, all, an object index, an instance id, a struct, the
// global object).
//
// Invariants:
// - Ids 0..9999 are builtin variables (their registry index); 100000 + n is
//   entry n of the name array; small ids below 100000 answered for names of
//   the globals list are global slots.
// - Every name held by the tables is a memory-manager copy owned by them.
// - Access by id never writes outside the name tables: ids outside them are
//   answered as "none" (-1, "<unknown variable>").
// - Main thread only. A target is kept as a collector root while a value is
//   stored into it.
#pragma once

#include <cstddef>
#include <cstdint>

struct RValue;
class VVObjectBase;
class CInstance;

// How compiled code names a variable; the id is resolved in place at load.
struct VariableSlot {
    const char* name;
    int32_t id; // -1 until resolved
};

constexpr int32_t VARIABLE_ID_BASE = 100000;
// Ids below this are builtin variables.
constexpr int32_t VARIABLE_BUILTIN_LIMIT = 10000;

// Targets of variable access (besides object indices and instance ids).
constexpr int32_t VARIABLE_TARGET_SELF = -1;
constexpr int32_t VARIABLE_TARGET_OTHER = -2;
constexpr int32_t VARIABLE_TARGET_ALL = -3;
constexpr int32_t VARIABLE_TARGET_NOONE = -4;
constexpr int32_t VARIABLE_TARGET_GLOBAL = -5;

// ---- name tables ------------------------------------------------------------------------

// Whether the data file's byte-code version is 15 or later (selects the VARI
// form and the name table Code_Variable_GetName reads). Set by the header pass.
extern bool g_VariableNewFormat;

// Frees and reallocates the globals list and the name array to the given
// capacities (0: empty) and makes a new, empty name-to-id map. Objects made
// before hold member ids these tables no longer name: the start-up makes the
// runtime's own objects after the chunk pass has sized the tables.
void Code_Variable_Init(int32_t globalCapacity, int32_t nameCapacity);
// Frees every name table (shut-down).
void Code_Variable_Free();
// Globals list, then map, then builtin variables, else a new name (100000 + n).
int32_t Code_Variable_Register(const char* name);
// Builtin variable, else the legacy-name array (appended when new).
int32_t Code_Variable_RegisterLegacy(const char* name);
// Map, then builtin variables, else a new name as Code_Variable_Register.
int32_t Code_Variable_FindAlloc(const char* name);
// The map only; -1 when absent.
int32_t Code_Variable_Find(const char* name);
// The map's id when >= 0, else the builtin-variable index, else -1.
int32_t Code_VariableIdByName(const char* name);
// The id a member name reads by (variable_struct_get, s[$ name]): the builtin
// variable, else the map's id, else -1; the name is hashed once for both.
int32_t Code_Variable_MemberId(const char* name);
// Builtin variable; for scope kinds 0, 1, 2 and 4 the map's id; else -1.
int32_t Code_Variable_FindKind(const char* name, int32_t scopeKind);
// Enters a copy of the name into the map with the given id.
void Code_Variable_AddName(const char* name, int32_t id);
// The name of an id; "<unknown built-in variable>" / "<unknown variable>" when none.
const char* Code_Variable_GetName(int32_t id);
// Used entries of the globals list and of the name array.
int32_t Code_Variable_GlobalCount();
int32_t Code_Variable_NameCount();

// The chunk pass: sizes the tables afresh from the compiled code's counts (a
// count below 1 keeps the one the VARI chunk gave) and registers the first
// `globalCount` slots of the null-terminated list as globals.
void Code_Variable_RegisterGlobalSlots(VariableSlot* const* slots, int32_t globalCount, int32_t instanceCount);
// The end of the chunk pass: resolves every slot of the null-terminated list.
void Code_Variable_ResolveSlots(VariableSlot* const* slots);

// ---- the VARI chunk -----------------------------------------------------------------------

// Counts the VARI chunk gave (new form); 0 before any chunk was read.
int32_t VARI_GlobalCount();
int32_t VARI_InstanceCount();
int32_t VARI_MaxLocalCount();
// Reads a VARI chunk body lying inside the data file image: registers every
// name and patches its references in the image's byte code. Name and
// reference offsets are image offsets. A damaged body (counts or offsets
// outside the image) stops the read with false and a message in `error`
// (when given); names read before stay registered.
bool VARI_Load(const uint8_t* body, size_t length, uint8_t* image, size_t imageSize, bool newForm, char* error,
               size_t errorSize);

// ---- reading ----------------------------------------------------------------------------

// The core read (index 0x80000000: the whole value). With create a missing
// member is made holding a new empty array.
bool Variable_GetFromObject(VVObjectBase* object, int32_t id, int32_t index, RValue* out, bool create, bool flag);
// A struct or instance value reads on the object; a number on the target id.
// Reports a failure.
bool Variable_GetOnTarget(const RValue* target, int32_t id, int32_t index, RValue* out, bool create, bool flag);
// Silent: a missing instance answers true with out untouched.
bool Variable_GetOnTargetId(int32_t target, int32_t id, int32_t index, RValue* out, bool create, bool flag);
// True with out untouched when the object has no instance.
bool Variable_GetOnObjectIndexQuiet(int32_t objectIndex, int32_t id, int32_t index, RValue* out, bool create,
                                    bool flag);
// False when the object has no instance.
bool Variable_GetOnObjectIndex(int32_t objectIndex, int32_t id, int32_t index, RValue* out, bool create, bool flag);
// -3, an instance id or an object index; false (and the no-instance flag) when none.
bool Variable_GetOnInstanceOrObject(int32_t target, int32_t id, int32_t index, RValue* out, bool create, bool flag);
// Whether the last Variable_GetOnInstanceOrObject found no instance.
bool Variable_NoInstanceFound();
// Whether the last failed read failed on its array index (for messages).
bool Variable_IndexFailed();
// Numeric -1 / -2 read self / other; the read reports through Variable_GetOrReport.
bool Variable_GetOnTargetSelfOther(const RValue* target, int32_t id, int32_t index, RValue* out, CInstance* self,
                                   CInstance* other);
// A member of the global object; unset names of builtins become methods.
bool Variable_GetGlobal(int32_t id, int32_t index, RValue* out, bool create, bool flag);
// The kind of the first object the target denotes, for messages.
const char* Variable_DescribeTarget(CInstance* self, CInstance* other, int32_t target);

// ---- writing ----------------------------------------------------------------------------

bool Variable_SetOnTarget(const RValue* target, int32_t id, int32_t index, const RValue* value);
bool Variable_SetOnTargetId(int32_t target, int32_t id, int32_t index, const RValue* value);
// The core write (index 0x80000000: the whole value).
bool Variable_SetOnObject(VVObjectBase* object, int32_t id, int32_t index, const RValue* value);
// Element writes that never consult builtin variables.
bool Variable_SetElementOnTarget(const RValue* target, int32_t id, int32_t index, const RValue* value);
bool Variable_SetElementOnTargetId(int32_t target, int32_t id, int32_t index, const RValue* value);
// Writes a member of the global object (a member that was unset gets flags 7).
void Variable_SetGlobal(int32_t id, int32_t index, const RValue* value);

// The instance with this id; ids below 100000 are object indices. Reports and
// answers null when there is none.
VVObjectBase* Instance_FindByIdOrObject(int32_t id);

// ---- global flags -------------------------------------------------------------------------

// (Re)allocates the 10000-byte global-variable flags table, cleared.
void Variable_Global_Init();
// The flag of global variable `id`; 0 outside the table.
int Global_IsFlagSet(int32_t id);
// Sets the flag of global variable `id`; ignored outside the table.
void Global_SetFlag(int32_t id, bool on);
// The flags table as a saved game carries it: its bytes and length (null and
// 0 before Variable_Global_Init).
const uint8_t* Variable_GlobalFlags(int32_t* length);
// Makes the table `length` bytes long, cleared, as a loaded game restores it;
// answers its bytes.
uint8_t* Variable_ResizeGlobalFlags(int32_t length);

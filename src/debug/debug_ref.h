// Debug references: one storage place of the running game (a variable of an
// instance, struct or the global object, an element of an array held there,
// or a member or element reached through another reference), read and
// written by the overlay's controls every time they draw.
//
// Invariants:
// - References are never removed: an index stays valid for the run, and the
//   table's capacity grows 15, 22, 33, ... (count * 3 / 2).
// - A reference's base and index source are earlier entries, so reading
//   never loops; chains are read at most kDebugRefDepth deep.
// - A variable reference holds its target weakly (a kept CWeakRef): once the
//   collector frees the target, every read and write through it, and through
//   every reference built on it, answers false.
// - Reads and writes never raise: an index outside the array, a negative
//   element index, or a base that holds no array or struct answers false.
// - Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "core/value.h"

class VVObjectBase;
class CWeakRef;

constexpr uint32_t kDebugRefTag = 0x4000002;
constexpr int32_t kDebugRefNoIndex = INT32_MIN;
constexpr int32_t kDebugRefDepth = 64;

struct DebugRef {
    int32_t base = -1;        // table index of the reference holding this place, -1 for a variable
    int32_t indexSource = -1; // table index whose value is the array index, -1 none
    CWeakRef* target = nullptr;
    int32_t slot = -1;
    int32_t index = kDebugRefNoIndex;
    std::string name;
};

int32_t DebugRef_Create(const char* name, VVObjectBase* target, int32_t slot, int32_t index);
int32_t DebugRef_CreateIndexed(const char* name, VVObjectBase* target, int32_t slot, int32_t indexSource);
int32_t DebugRef_CreateElementByRef(int32_t base, int32_t indexSource);
int32_t DebugRef_CreateElement(int32_t base, int32_t index);
int32_t DebugRef_CreateMember(int32_t base, int32_t slot, int32_t index);

int32_t DebugRef_Count();
int32_t DebugRef_Capacity();
// The reference at a table index, or null outside 0..count-1.
const DebugRef* DebugRef_At(int32_t index);

// out receives the place's value (the caller owns it); false when unreadable.
bool DebugRef_Read(int32_t ref, RValue* out);
bool DebugRef_Write(int32_t ref, const RValue* value);

// A reference value for scripts: RV_REF with the "dbgref" tag.
void DebugRef_MakeValue(RValue* out, int32_t ref);

// An owned value that frees itself (reads land in one).
struct DebugValue {
    RValue v;
    DebugValue() { RValue_InitUndefined(&v); }
    ~DebugValue() { RValue_Free(&v); }
    DebugValue(const DebugValue&) = delete;
    DebugValue& operator=(const DebugValue&) = delete;
};

// A value's text as the overlay shows it: a string's own text, "unset", else its text form.
std::string DebugValue_Text(const RValue* value);

// Forgets every reference (tests; the program keeps them for the run).
void DebugRef_Reset();

// Script arrays: ArrayRecord, owned by its collected holder GCArrayThing, and
// the read and write paths of compiled code, the interpreter and builtins.
//
// Invariants:
// - A record lives and dies with its holder; values never free records.
// - items holds `length` values; the block may hold up to `capacity` (hidden
//   spare room so that appends stay amortised); slots past length are zero.
// - With copy-on-write on, refCount counts the values that share the record
//   and writeOwner names the script context that may write it in place.
// - Growth reallocates the item block: element addresses taken before a
//   growth are stale afterwards.
#pragma once

#include <cstdint>

#include "core/object.h"
#include "core/value.h"

class CInstance;

// The largest length a script index may grow an array to.
constexpr int64_t ARRAY_MAX_LENGTH = int64_t(1) << 24;

struct ArrayRecord {
    class GCArrayThing* owner;
    RValue* items;
    int64_t writeOwner; // 0: none yet
    int32_t refCount;
    uint32_t flags;     // bit 0: immutable
    int32_t length;

    RValue* ItemAt(int32_t i) const { return items + i; }
    int32_t Length() const { return length; }
};

constexpr uint32_t ARRAY_FLAG_IMMUTABLE = 0x1;

// The collected holder of one record (object kind 5).
class GCArrayThing : public VVObjectBase {
public:
    GCArrayThing();
    ~GCArrayThing() override;
    void VisitReferences(GCVisitor& visitor) override;
    void Free(bool keepSmallMap) override;
    void FreeDeferred(bool keepSmallMap, GCHandOff* context) override;

    ArrayRecord* record;
    int32_t capacity = 0; // items allocated (>= length)
};

// ---- switches and shared state --------------------------------------------------------
// Copy-on-write (game option bit 29; on until the options are read).
extern bool g_ArrayCopyOnWrite;
// The script context that may write arrays in place.
extern int64_t g_CurrentArrayOwner;

// Bad indices of the interpreter and builtin paths, reported by their callers.
struct ArrayIndexError {
    uint8_t set;
    int32_t index;
    int32_t index2;
    int32_t length;
    int32_t length2;
};
extern ArrayIndexError g_ArrayIndexError;
// The outer array's holder of the last element opened for writing (two-index stores).
extern VVObjectBase* g_ArrayWriteHolder;

// Sets the owner token for a scope and restores it after (builtins, literals).
class ArrayOwnerScope {
public:
    explicit ArrayOwnerScope(int64_t owner) : m_saved(g_CurrentArrayOwner) { g_CurrentArrayOwner = owner; }
    ~ArrayOwnerScope() { g_CurrentArrayOwner = m_saved; }
    ArrayOwnerScope(const ArrayOwnerScope&) = delete;
    ArrayOwnerScope& operator=(const ArrayOwnerScope&) = delete;

private:
    int64_t m_saved;
};

// ---- operations ------------------------------------------------------------------------
ArrayRecord* Array_Create();
// A new record holding copies of source items start .. start + count - 1
// (count 0x7FFFFFFF: to the end).
ArrayRecord* Array_Copy(ArrayRecord* source, int64_t token, int32_t start, int32_t count);
// value := a new empty array (old contents released).
void RValue_NewArray(RValue* value, int32_t length = 0);
// Resizes the record to max(`length`, 0) (new items read as number 0); false beyond the cap.
bool Array_SetLength(ArrayRecord* record, int64_t length);
// The same for a length a script chose (an index written far out, a size
// asked for): a growth is weighed against what the system can give first,
// and refused, the record as it was, when it cannot.
bool Array_SetLengthWeighed(ArrayRecord* record, int64_t length);
// Reports a growth to index + 1 that was refused: past the largest length,
// or more than the system can give.
void Array_ReportRefusedIndex(int64_t index);

// Compiled code's read path: element, or null with an error reported.
RValue* RValue_ArrayElementRef(RValue* value, int32_t index);
// Compiled code's write path: element after make/copy/grow; bad indices report.
RValue* RValue_GetWritableArray(RValue* value, int32_t index);
// Releases the cells that refused writes went into (at every safe point).
void Array_ReleaseDiscarded();
// Builtins: element or null (bad value, missing record, index out of range).
RValue* Array_ElementOrNull(RValue* value, int32_t index);
bool Array_GetElement(RValue* result, RValue* source, CInstance* self, int32_t index, bool write, bool grow);
void Array_ReadElement(RValue* result, RValue* element, CInstance* self, int32_t index);
// A cell of record r becomes a new array unless it is one (two-index writes).
void Array_MakeInnerArray(ArrayRecord* r, RValue* element);
// target := value (ARRAY_INDEX_NONE) or target[index] := value. target is a
// local or a cell of the object on top of the root stack (its barrier holder).
void Array_SetElement(RValue* target, const RValue* value, CInstance* self, int32_t index);
void Array_SetElementInPlace(RValue* arrayValue, const RValue* value, CInstance* self, int32_t index);
void Array_AssignElement(RValue* element, const RValue* value, CInstance* self, int32_t index);

// A "Property" object (kind 4): slots 0, 1, 2 hold context, getter and setter.
VVObjectBase* VM_MakeNativeProperty(void* context, void* getter, void* setter);
// A new prototype object of class `name` (kind OBJKIND_PROTOTYPE) on the base
// prototype, kept by the object container until its owner removes it.
VVObjectBase* VM_MakePrototype(const char* name);
// The prototype held in `cache`, made again (VM_MakePrototype, then `fill`
// when given) once the object container no longer keeps it: a collector
// started again (a new container) gets a new one.
VVObjectBase* VM_CachedPrototype(VVObjectBase*& cache, const char* name,
                                 void (*fill)(VVObjectBase*) = nullptr);
// Stores a native property (getter and setter of the builtin routine's
// signature, either may be null) as the prototype's member `name`.
void VM_AddNativeProperty(VVObjectBase* prototype, const char* name, void* getter, void* setter);
// Whether a value is a native property object.
bool Array_IsPropertyValue(const RValue* value);

// The value-operation seams (the value layer calls these through its hooks).
void ArrayRecord_OnValueCopy(ArrayRecord* record);
void ArrayRecord_OnValueFree(ArrayRecord* record);
bool ArrayRecord_IsImmutable(const ArrayRecord* record);

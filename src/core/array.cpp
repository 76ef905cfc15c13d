/*
 * Implements script arrays as records owned by collected holder objects and shared between values
 * by copy on write. A record carries a count of the values using it and the token of the context
 * that may write to it. An indexed store first makes sure there is an array, copies it if another
 * context shares it, grows it, stores and then runs the write barrier. When a cell outside an
 * array is changed, the barrier takes its holder from the top of the root stack, so the caller
 * must have pushed that object. Elements may also be property objects, which run native getters
 * and setters in place of a plain copy; these and the prototypes that carry them are built here
 * too.
 */
#include "core/array.h"

#include <cstring>

#include "core/error.h"
#include "core/gc.h"
#include "core/memory.h"
#include "core/method.h"
#include "core/value.h"

// While this is off, counts and write owners are not kept by the value hooks and a shared record
// is written in place.
bool g_ArrayCopyOnWrite = true;
// Token of the running context, compared with a record's writeOwner. A writeOwner of 0 means that
// no context has claimed the record yet.
int64_t g_CurrentArrayOwner = 0;
ArrayIndexError g_ArrayIndexError = {0, 0, 0, 0, -1};
// Holder of the cell last handed out for writing by Array_GetElement; a successful element read
// clears it.
VVObjectBase* g_ArrayWriteHolder = nullptr;

namespace {

// The barrier holder for arrays made or copied in place: the object whose
// cell is being written (its writer pushed it), or none for a local value.
VVObjectBase* CurrentHolder() { return GC_RootTop(); }

// Notes the error instead of reporting it; the first field marks it as pending.
void SetPendingIndexError(int32_t index, int32_t length)
{
    g_ArrayIndexError = {1, index, 0, length, -1};
}

// Throw-away cells for writes that were refused while errors are suppressed.
// A cell is released when it is handed out again and at every safe point, so
// refused writes keep nothing alive and nothing piles up.
constexpr int32_t kDiscardCells = 4;
RValue s_discard[kDiscardCells];
int32_t s_nextDiscard = 0;

// Cells are handed out in rotation, so the fifth refused write gets the first cell again. A
// pointer from here is good for at most three further refusals.
RValue* ScratchSlot()
{
    RValue* v = &s_discard[s_nextDiscard];
    s_nextDiscard = (s_nextDiscard + 1) % kDiscardCells;
    RValue_FreeIfRef(v);
    v->v64 = 0;
    v->flags = 0;
    v->kind = RV_UNDEFINED;
    return v;
}

// value (not an array, or without a record), a cell of holder, becomes a new array.
void MakeArrayValueIn(RValue* value, VVObjectBase* holder)
{
    RValue_FreeIfRef(value);
    ArrayRecord* r = Array_Create();
    r->writeOwner = g_CurrentArrayOwner;
    value->flags = 0;
    value->kind = RV_ARRAY;
    value->arr = r;
    GC_WriteBarrier(holder, r->owner);
}
// The same for a cell of the object on top of the root stack.
void MakeArrayValue(RValue* value) { MakeArrayValueIn(value, CurrentHolder()); }

// The copy-on-write step: a record shared with another context is copied.
void CopyIfShared(RValue* value)
{
    ArrayRecord* r = value->arr;
    // A count of 1 means this value is the sole user, so even a record claimed by another context
    // can be written in place.
    if (!g_ArrayCopyOnWrite || r->writeOwner == g_CurrentArrayOwner || r->refCount == 1) return;
    // Array_Copy also gives up this value's count on the old record, which is why the pointer is
    // replaced below without a release. With a count of 2, owner 7 and current token 9, the old
    // record drops to 1 and the copy starts at 1 with owner 9.
    ArrayRecord* copy = Array_Copy(r, g_CurrentArrayOwner, 0, 0x7FFFFFFF);
    value->arr = copy;
    GC_WriteBarrier(CurrentHolder(), copy->owner);
}

// Grows to index + 1 (computed in 64 bits); reports a refused growth.
bool GrowForIndex(ArrayRecord* r, int64_t index)
{
    if (index < r->length) return true;
    if (Array_SetLengthWeighed(r, index + 1)) return true;
    Array_ReportRefusedIndex(index);
    return false;
}

// Slot 0 of the property holds the bound object, slot 1 the getter. A bound object takes the place
// of self. On an early return the result is left as the caller set it.
void CallGetter(RValue* result, VVObjectBase* prop, CInstance* self, int32_t index)
{
    RValue* ctx = prop->FindOwnMember(0);
    RValue* getter = prop->FindOwnMember(1);
    VVObjectBase* bound = (ctx && ctx->ptr) ? static_cast<VVObjectBase*>(ctx->ptr) : nullptr;
    CInstance* callSelf = bound ? reinterpret_cast<CInstance*>(bound) : self;
    if (!callSelf) {
        Runtime_ReportError("Dynamically bound property called with NULL self");
        return;
    }
    // A property bound to a prototype has no real instance to read from, so the getter is skipped
    // without an error.
    if (bound && Method_IsPrototype(bound)) return;
    if (!getter || !getter->ptr) {
        Runtime_ReportError("Unable to get property");
        return;
    }
    RValue arg;
    arg.flags = 0;
    RValue_InitInt64(&arg, index);
    reinterpret_cast<BuiltinRoutine>(getter->ptr)(*result, callSelf, callSelf, 1, &arg);
}

// Mirrors CallGetter with the setter in slot 2. The routine gets the value as its first argument
// and the index as its second.
void CallSetter(VVObjectBase* prop, const RValue* value, CInstance* self, int32_t index)
{
    RValue* ctx = prop->FindOwnMember(0);
    RValue* setter = prop->FindOwnMember(2);
    VVObjectBase* bound = (ctx && ctx->ptr) ? static_cast<VVObjectBase*>(ctx->ptr) : nullptr;
    CInstance* callSelf = bound ? reinterpret_cast<CInstance*>(bound) : self;
    if (!setter || !setter->ptr) {
        Runtime_ReportError("Unable to set property");
        return;
    }
    if (!callSelf) {
        Runtime_ReportError("Dynamically bound property called with NULL self");
        return;
    }
    RValue args[2];
    args[0] = *value; // bit copy: the routine reads its arguments and never releases them
    args[1].flags = 0;
    RValue_InitInt64(&args[1], index);
    RValue scratch;
    scratch.flags = 0;
    RValue_InitUndefined(&scratch);
    reinterpret_cast<BuiltinRoutine>(setter->ptr)(scratch, callSelf, callSelf, 2, args);
    // The routine may have left a value in scratch that nobody else would release.
    RValue_FreeIfRef(&scratch);
}

} // namespace

// ---- the holder --------------------------------------------------------------------------------

// An array's holder is one block of the 128-byte pool.
static_assert(sizeof(GCArrayThing) <= 128, "an array holder must fit one 128-byte pool block");

// Holder and record are made together and point at each other; code that has just the record
// reaches the capacity and the barrier object through owner.
GCArrayThing::GCArrayThing() : VVObjectBase(0, RV_UNSET)
{
    record = static_cast<ArrayRecord*>(MEM_ALLOC(sizeof(ArrayRecord)));
    record->owner = this;
    Register(OBJKIND_ARRAY);
    // Base PreFree, no fixed slots: a sweep may hand it over untouched.
    ObjectTable_SetInfoBits(this, OBJINFO_PLAIN);
}

// Free and FreeDeferred set the length to 0, so after either of them the loop releases nothing a
// second time.
GCArrayThing::~GCArrayThing()
{
    if (record) {
        for (int32_t i = 0; i < record->length; ++i) RValue_FreeIfRef(&record->items[i]);
        MEM_FREE(record->items);
        MEM_FREE(record);
        record = nullptr;
    }
}

void GCArrayThing::VisitReferences(GCVisitor& v)
{
    VVObjectBase::VisitReferences(v);
    // Visiting stops at length: cells in the spare capacity are zeroed and hold no references.
    if (record) v.Values(record->items, record->length);
}

// Empties the array but keeps the record, so a value still pointing at it sees length 0. The
// capacity must go to 0 with the item block, or SetLength would take the freed room as usable.
void GCArrayThing::Free(bool keepSmallMap)
{
    FreeMembers(keepSmallMap, nullptr);
    if (!record) return;
    for (int32_t i = 0; i < record->length; ++i) RValue_FreeIfRef(&record->items[i]);
    MEM_FREE(record->items);
    record->items = nullptr;
    record->length = 0;
    capacity = 0;
}

void GCArrayThing::FreeDeferred(bool keepSmallMap, GCHandOff* context)
{
    FreeMembers(keepSmallMap, context);
    if (record) {
        for (int32_t i = 0; i < record->length; ++i) {
            RValue* v = &record->items[i];
            const uint32_t k = RValue_Kind(v);
            // Releasing an array value changes its record's count, so arrays are queued for the
            // main thread, as strings are. Other kinds are released on the spot.
            if (k == RV_STRING || k == RV_ARRAY) GCHandOff_AddRelease(context, v, false);
            else RValue_FreeIfRef(v);
        }
        // The item block stays until the next batch: the main thread releases
        // the handed-off values in it first.
        record->length = 0;
    }
    GCHandOff_AddPendingArray(context, this);
}

// ---- records --------------------------------------------------------------------------------------

void ArrayRecord_OnValueCopy(ArrayRecord* r)
{
    // The first copy of an unclaimed record claims it for the running context. A later write from
    // another context then finds a foreign owner and copies.
    if (g_ArrayCopyOnWrite) {
        ++r->refCount;
        if (r->writeOwner == 0) r->writeOwner = g_CurrentArrayOwner;
    }
}

void ArrayRecord_OnValueFree(ArrayRecord* r)
{
    if (!g_ArrayCopyOnWrite) return;
    // Reaching 0 frees nothing here; the memory goes with the holder.
    --r->refCount;
    if (r->writeOwner == 0) r->writeOwner = g_CurrentArrayOwner;
}

bool ArrayRecord_IsImmutable(const ArrayRecord* r) { return r && (r->flags & ARRAY_FLAG_IMMUTABLE); }

// The value layer's seams.
void Array_OnValueCopy(ArrayRecord* r) { ArrayRecord_OnValueCopy(r); }
void Array_OnValueFree(ArrayRecord* r) { ArrayRecord_OnValueFree(r); }
// The count starts at 1 for the value the caller is about to store the record in, so that store
// must not count it again. The record is still unclaimed.
ArrayRecord* Array_Create()
{
    GCArrayThing* holder = new GCArrayThing();
    ArrayRecord* r = holder->record;
    if (g_ArrayCopyOnWrite) {
        r->refCount = 1;
        r->writeOwner = 0;
    }
    return r;
}

namespace {

// Sets the exact visible length. A negative length counts as 0, and one above ARRAY_MAX_LENGTH is
// refused with the array unchanged. With weigh set, memory is asked for before it is taken.
bool SetLength(ArrayRecord* r, int64_t length, bool weigh)
{
    if (length < 0) length = 0;
    if (length > ARRAY_MAX_LENGTH) return false;
    const int32_t n = static_cast<int32_t>(length);
    // The length it has: nothing to do (nor a look at the holder's capacity,
    // which a record filled again in place would fetch for nothing).
    if (n == r->length) return true;
    GCArrayThing* holder = r->owner;
    if (n < r->length) {
        for (int32_t i = n; i < r->length; ++i) RValue_FreeIfRef(&r->items[i]);
        // Dropped cells are zeroed because the capacity stays: a later growth within it exposes
        // them again without clearing.
        std::memset(static_cast<void*>(r->items + n), 0, sizeof(RValue) * (r->length - n));
        r->length = n;
        return true;
    }
    if (n > holder->capacity) {
        // Spare room keeps appends amortised; the visible length stays exact.
        int64_t cap = holder->capacity + holder->capacity / 2;
        // From capacity 8, length 9 gives room for 12, while length 20 gives exactly 20. From
        // capacity 0, half as much again is still 0, so the requested length decides.
        if (cap < n) cap = n;
        if (cap > ARRAY_MAX_LENGTH) cap = ARRAY_MAX_LENGTH;
        // Spare room only when the system can give it; the length itself or nothing.
        if (weigh && !MemoryManager::CanProvide(sizeof(RValue) * static_cast<uint64_t>(cap))) {
            cap = n;
            if (!MemoryManager::CanProvide(sizeof(RValue) * static_cast<uint64_t>(cap))) return false;
        }
        void* block = MEM_REALLOC(r->items, sizeof(RValue) * static_cast<uint64_t>(cap));
        // items is replaced after this test, so a failed reallocation leaves the old block and
        // length in use.
        if (!block) return false;
        r->items = static_cast<RValue*>(block);
        // Clears from the old capacity on, so the capacity may be updated only after this.
        std::memset(static_cast<void*>(r->items + holder->capacity), 0,
                    sizeof(RValue) * static_cast<size_t>(cap - holder->capacity));
        holder->capacity = static_cast<int32_t>(cap);
    }
    r->length = n;
    return true;
}

} // namespace

bool Array_SetLength(ArrayRecord* r, int64_t length) { return SetLength(r, length, false); }

// For growth driven by a script's index, where one large number could ask for a huge block.
bool Array_SetLengthWeighed(ArrayRecord* r, int64_t length) { return SetLength(r, length, true); }

void Array_ReportRefusedIndex(int64_t index)
{
    // The largest usable index is ARRAY_MAX_LENGTH - 1. A refusal below that limit can only come
    // from memory.
    if (index >= ARRAY_MAX_LENGTH)
        Runtime_ReportError("index out of range: array index %lld exceeds the largest length %lld",
                            static_cast<long long>(index), static_cast<long long>(ARRAY_MAX_LENGTH));
    else
        Runtime_ReportError("index out of range: not enough memory for array index %lld", static_cast<long long>(index));
}

// The count 0x7FFFFFFF means up to the end: length 5 and start 2 copy three elements. Any other
// range must lie inside the source, as it is not checked here.
ArrayRecord* Array_Copy(ArrayRecord* source, int64_t token, int32_t start, int32_t count)
{
    if (count == 0x7FFFFFFF) count = source->length - start;
    if (count < 0) count = 0;
    ArrayRecord* r = Array_Create();
    r->writeOwner = token;
    if (count > 0) {
        Array_SetLength(r, count);
        // The cells are fresh and hold nothing to release, so they are constructed rather than
        // assigned.
        for (int32_t i = 0; i < count; ++i) RValue_CopyConstruct(&r->items[i], &source->items[start + i]);
        GC_WriteBarrierBulk(r->owner);
    }
    // The copy takes the place of one use of the source, so the caller must drop its pointer to
    // the source without releasing it.
    if (g_ArrayCopyOnWrite) --source->refCount;
    return r;
}

// Runs no write barrier, unlike MakeArrayValueIn; a caller whose value is a cell of a collected
// object has to see to that itself.
void RValue_NewArray(RValue* value, int32_t length)
{
    RValue_FreeIfRef(value);
    ArrayRecord* r = Array_Create();
    if (length > 0) Array_SetLength(r, length);
    value->flags = 0;
    value->kind = RV_ARRAY;
    value->arr = r;
}

// ---- compiled code's paths ---------------------------------------------------------------------------

RValue* RValue_GetWritableArray(RValue* value, int32_t index)
{
    if (RValue_Kind(value) != RV_ARRAY || !value->arr) MakeArrayValue(value);
    else CopyIfShared(value);
    // Read after the step above, which may have replaced the record.
    ArrayRecord* r = value->arr;
    if (r->flags & ARRAY_FLAG_IMMUTABLE) Runtime_ReportError("Unable to write to immutable array");
    if (index < 0) {
        // Compiled code stores through the answer: report instead of answering no slot.
        Runtime_ReportError("index out of range: negative array index %d", index);
        return ScratchSlot();
    }
    if (!GrowForIndex(r, index)) return ScratchSlot();
    // Points into the item block, so it is good until the next growth moves that block.
    return &r->items[index];
}

// The kind is reset after the release, so a cell handed out next by ScratchSlot is not released
// twice. Pointers handed out earlier must not be used after this.
void Array_ReleaseDiscarded()
{
    for (RValue& v : s_discard) {
        RValue_FreeIfRef(&v);
        v.v64 = 0;
        v.flags = 0;
        v.kind = RV_UNDEFINED;
    }
}

// Does not grow the array. A bad index is reported and gives null, but a value that is not an
// array is reported and answered itself, so that case still yields a cell.
RValue* RValue_ArrayElementRef(RValue* value, int32_t index)
{
    if (RValue_Kind(value) == RV_ARRAY && value->arr) {
        ArrayRecord* r = value->arr;
        if (index >= 0 && index < r->length) return &r->items[index];
        Runtime_ReportError("index out of bounds request %d maximum size is %d", index, r->length);
        return nullptr;
    }
    Runtime_ReportError("trying to index variable that is not an array");
    return value;
}

// The quiet lookup: a wrong kind or a bad index gives null without a report. An unset value is the
// exception.
RValue* Array_ElementOrNull(RValue* value, int32_t index)
{
    const uint32_t k = RValue_Kind(value);
    if (k == RV_UNSET) {
        Runtime_ReportError("ARRAY argument is unset");
        return nullptr;
    }
    if (k != RV_ARRAY || !value->arr) return nullptr;
    if (index < 0 || index >= value->arr->length) return nullptr;
    return &value->arr->items[index];
}

// ---- interpreter and builtin paths ----------------------------------------------------------------------

bool Array_IsPropertyValue(const RValue* v)
{
    return RValue_Kind(v) == RV_OBJECT && v->obj && v->obj->OBJECT_KIND == OBJKIND_PROPERTY;
}

void Array_ReadElement(RValue* result, RValue* element, CInstance* self, int32_t index)
{
    if (Array_IsPropertyValue(element)) {
        CallGetter(result, element->obj, self, index);
        return;
    }
    RValue_Assign(result, element);
}

// One indexing step. A read puts the element in result; a write puts a reference to the cell
// there, first turned into an array, so that the next index can be applied to it: for a[2][3] = v
// this handles the [2]. False means that the index error is pending and result is 0.0.
bool Array_GetElement(RValue* result, RValue* source, CInstance* self, int32_t index, bool write, bool grow)
{
    if (index == ARRAY_INDEX_NONE) {
        if (Array_IsPropertyValue(source)) {
            Array_ReadElement(result, source, self, index);
        } else {
            // Handing the array out whole shares it, so an unclaimed record is claimed for this
            // context first.
            if (g_ArrayCopyOnWrite && RValue_Kind(source) == RV_ARRAY && source->arr && source->arr->writeOwner == 0)
                source->arr->writeOwner = g_CurrentArrayOwner;
            RValue_Assign(result, source);
        }
        return true;
    }
    if (RValue_Kind(source) != RV_ARRAY) {
        if (!write) {
            if (!Array_IsPropertyValue(source)) Runtime_ReportError("trying to index a variable which is not an array");
            // A property value gets the index through its getter. Any other value is read whole
            // once the report has returned.
            Array_ReadElement(result, source, self, index);
            return true;
        }
        MakeArrayValue(source);
    }
    ArrayRecord* r = source->arr;
    if (!r) {
        SetPendingIndexError(index, 0);
        RValue_AssignReal(result, 0.0);
        return false;
    }
    if (r->writeOwner == 0) r->writeOwner = g_CurrentArrayOwner;
    if (index >= 0 && write && grow) {
        // Copy before growing: growing first would lengthen the record that
        // another context still shares.
        if (g_ArrayCopyOnWrite && r->writeOwner != g_CurrentArrayOwner) {
            ArrayRecord* copy = Array_Copy(r, g_CurrentArrayOwner, 0, 0x7FFFFFFF);
            source->arr = copy;
            GC_WriteBarrier(CurrentHolder(), copy->owner);
            r = copy;
        }
        // Adding 1 in 64 bits keeps the largest int32 index from overflowing.
        if (index >= r->length && !Array_SetLengthWeighed(r, static_cast<int64_t>(index) + 1)) {
            SetPendingIndexError(index, r->length);
            RValue_AssignReal(result, 0.0);
            return false;
        }
    }
    if (index >= 0 && index < r->length) {
        RValue* element = &r->items[index];
        if (!write) {
            Array_ReadElement(result, element, self, index);
            g_ArrayWriteHolder = nullptr;
            return true;
        }
        // Must come before the reference is made, because the next indexing step expects to find
        // an array in the cell.
        Array_MakeInnerArray(r, element);
        // Making the reference overwrites result, so whatever it held is released first.
        RValue_FreeIfRef(result);
        RValue_InitSlotRef(result, element);
        // The reference alone does not tell which array the cell lies in, so its holder is left
        // here for the write that follows.
        g_ArrayWriteHolder = r->owner;
        return true;
    }
    SetPendingIndexError(index, r->length);
    RValue_AssignReal(result, 0.0);
    return false;
}

void Array_MakeInnerArray(ArrayRecord* r, RValue* element)
{
    // A cell holding 5 loses that value and becomes an empty array. The barrier uses the record's
    // own holder, not the root stack, as the cell lies inside this record.
    if (RValue_Kind(element) != RV_ARRAY) MakeArrayValueIn(element, r->owner);
}

// A property in the cell stays there and its setter receives the value; other cells are
// overwritten. The write barrier is left to the caller.
void Array_AssignElement(RValue* element, const RValue* value, CInstance* self, int32_t index)
{
    if (Array_IsPropertyValue(element)) {
        CallSetter(element->obj, value, self, index);
        return;
    }
    if (element != value) RValue_Assign(element, value);
}

namespace {
// Steps shared by the two setters once the record is final.
void StoreIntoRecord(ArrayRecord* r, const RValue* value, CInstance* self, int32_t index)
{
    if (r->writeOwner == 0) r->writeOwner = g_CurrentArrayOwner;
    if (r->flags & ARRAY_FLAG_IMMUTABLE) {
        Runtime_ReportError("Unable to write to immutable array");
    }
    if (index < 0) {
        // A negative index is left as a pending error, not reported, and nothing is stored.
        SetPendingIndexError(index, r->length);
        return;
    }
    // The value may live inside the item block that growth moves.
    RValue saved = *value;
    // Has to be worked out before growth. In a[10] = a[0] with three elements, value points into
    // the block that may move. The saved bits remain usable, since the moved cell still holds the
    // reference.
    const bool inside = value >= r->items && value < r->items + r->length;
    if (index >= r->length && !GrowForIndex(r, index)) return;
    if (inside) value = &saved;
    Array_AssignElement(&r->items[index], value, self, index);
    GC_WriteBarrierValue(r->owner, &r->items[index]);
}
} // namespace

// Without an index the target cell itself is replaced, and a property target runs its setter with
// or without one. Otherwise the store goes into an array: if x is 5, x[2] = 1 discards the 5 and
// leaves an array of length 3.
void Array_SetElement(RValue* target, const RValue* value, CInstance* self, int32_t index)
{
    const uint32_t k = RValue_Kind(target);
    // A whole-value store lands in the cell itself: its holder is the object
    // the caller pushed.
    if ((k != RV_ARRAY && index == ARRAY_INDEX_NONE) || Array_IsPropertyValue(target)) {
        Array_AssignElement(target, value, self, index);
        GC_WriteBarrierValue(CurrentHolder(), target);
        return;
    }
    if (k == RV_ARRAY && index == ARRAY_INDEX_NONE) {
        // Replacing the whole array needs no copy-on-write step, as the old record is released,
        // not written.
        RValue_Assign(target, value);
        GC_WriteBarrierValue(CurrentHolder(), target);
        return;
    }
    if (k == RV_ARRAY) {
        if (!target->arr) MakeArrayValue(target);
        else CopyIfShared(target);
    } else {
        MakeArrayValue(target);
    }
    StoreIntoRecord(target->arr, value, self, index);
}

// Skips the copy-on-write step, so values sharing the record all see the change. A value that is
// not an array is ignored without a report.
void Array_SetElementInPlace(RValue* arrayValue, const RValue* value, CInstance* self, int32_t index)
{
    if (RValue_Kind(arrayValue) != RV_ARRAY || !arrayValue->arr) return;
    StoreIntoRecord(arrayValue->arr, value, self, index);
}

VVObjectBase* VM_MakeNativeProperty(void* context, void* getter, void* setter)
{
    VVObjectBase* p = VVObjectBase::Allocate(3, RV_UNSET, OBJKIND_PROPERTY, false);
    p->SetClassName("Property");
    p->flags |= OBJFLAG_EXTENSIBLE;
    // The order is fixed: CallGetter and CallSetter read slots 0, 1 and 2 by number. A null
    // context makes the property act on the self of the access.
    void* parts[3] = {context, getter, setter};
    for (int32_t i = 0; i < 3; ++i) {
        RValue* c = p->GetOrCreateSlot(i);
        c->ptr = parts[i];
        c->flags = 0;
        c->kind = RV_PTR;
    }
    return p;
}

VVObjectBase* VM_MakePrototype(const char* name)
{
    RValue made;
    made.flags = 0;
    RValue_NewStruct(&made);
    VVObjectBase* p = made.obj;
    p->SetClassName(name);
    p->OBJECT_KIND = OBJKIND_PROTOTYPE;
    // Adds the prototype to the kept objects, the same set that VM_CachedPrototype checks before
    // it reuses one.
    GCObjectContainer_Keep(p);
    // Native classes sit on the base prototype, as plain structs' methods do.
    p->prototype = Struct_BasePrototype();
    GC_WriteBarrier(p, p->prototype);
    return p;
}

VVObjectBase* VM_CachedPrototype(VVObjectBase*& cache, const char* name, void (*fill)(VVObjectBase*))
{
    GCObjectContainer* c = GC_Container();
    // The cached pointer counts only while the current container still keeps that object.
    // Otherwise, or with no container, a new prototype is built and filled again.
    if (cache && c && c->kept->Contains(cache)) return cache;
    // Stored before fill runs, so a lookup of the same prototype from inside fill can find it
    // instead of building another.
    cache = VM_MakePrototype(name);
    if (fill) fill(cache);
    return cache;
}

void VM_AddNativeProperty(VVObjectBase* prototype, const char* name, void* getter, void* setter)
{
    RValue v;
    v.flags = 0;
    // No bound context, so one property object on the prototype serves all objects read through
    // it, with the accessed object as self.
    RValue_InitObject(&v, VM_MakeNativeProperty(nullptr, getter, setter));
    Struct_StoreMember(prototype, prototype->FindOrCreateMemberByName(name), &v);
}

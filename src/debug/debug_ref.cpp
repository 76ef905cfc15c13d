/*
 * Keeps a table of references to places in the game's values, each known by its table index, and
 * reads or writes the place an index stands for. A root record holds a weak link to an object and
 * a member slot; a derived record names another record as its base and is resolved by reading that
 * base first. Nothing read is cached, so a chain is walked again at each access and sees the
 * current values. An index may also come from another reference, read at the moment of use.
 * Records are only appended until DebugRef_Reset empties the table, so an index keeps its meaning
 * until then.
 */
#include "debug/debug_ref.h"

#include <memory>
#include <vector>

#include "core/array.h"
#include "core/gc.h"
#include "core/method.h"
#include "core/object.h"
#include "core/value.h"
#include "core/value_text.h"
#include "core/variable.h"

namespace {

struct RefTable {
    std::vector<std::unique_ptr<DebugRef>> refs;
    // Counted here rather than taken from the vector, so the figure DebugRef_Capacity reports
    // follows the growth rule in DebugRef_TableAdd alone.
    int32_t capacity = 0;
};

RefTable& Table()
{
    static RefTable table;
    return table;
}

int32_t DebugRef_TableAdd(std::unique_ptr<DebugRef> ref)
{
    RefTable& t = Table();
    const int32_t count = int32_t(t.refs.size());
    if (count >= t.capacity) {
        // The first add gives 10 * 3 / 2 = 15 places; a full table of 15 then grows to 22, and 22
        // to 33.
        t.capacity = (count <= 10 ? 10 : count) * 3 / 2;
        t.refs.reserve(size_t(t.capacity));
    }
    t.refs.push_back(std::move(ref));
    return count;
}

// "hp" with index 2 becomes "hp@2"; a negative index, kDebugRefNoIndex included, leaves the name
// as it is.
std::string NameWithIndex(std::string name, int32_t index)
{
    if (index >= 0) name += "@" + std::to_string(index);
    return name;
}

std::string NameWithSource(std::string name, int32_t source)
{
    const DebugRef* s = DebugRef_At(source);
    name += "@";
    if (s) name += s->name;
    return name;
}

// The container keeps the weak record, not the target, so a reference does not hold its object
// alive. DebugRef_Reset takes the record out again.
CWeakRef* KeepWeak(VVObjectBase* target)
{
    if (!target) return nullptr;
    CWeakRef* weak = WeakRef_Create(target);
    GCObjectContainer_Keep(weak);
    return weak;
}

// Declared ahead because ReadAt and SourceIndex call each other; depth counts the steps through
// bases and index sources together.
bool ReadAt(int32_t ref, RValue* out, int depth);

// The array index a reference uses now: its index source's value when that reads.
bool SourceIndex(const DebugRef& r, int depth, int32_t* index)
{
    // On false the caller's index is untouched, which lets a root reference fall back on its own.
    if (r.indexSource < 0) return false;
    DebugValue v;
    if (!ReadAt(r.indexSource, &v.v, depth + 1)) return false;
    *index = RValue_AsInt32(&v.v);
    return true;
}

// Element `index` of an array value (the whole value for no index), checked.
bool ElementOf(const RValue* array, int32_t index, RValue* out)
{
    if (RValue_Kind(array) != RV_ARRAY) return false;
    if (index == kDebugRefNoIndex) {
        RValue_Assign(out, array);
        return true;
    }
    if (!array->arr || index < 0 || index >= array->arr->Length()) return false;
    RValue_Assign(out, array->arr->ItemAt(index));
    return true;
}

// A member of an object, then its element: whole member read first so that a
// bad index answers false instead of raising.
bool MemberOf(VVObjectBase* object, int32_t slot, int32_t index, RValue* out)
{
    // Element references carry slot -1, so one whose base turns out to be an object fails here.
    if (!object || slot < 0) return false;
    DebugValue whole;
    if (!Variable_GetFromObject(object, slot, ARRAY_INDEX_NONE, &whole.v, false, false)) return false;
    if (RValue_Kind(&whole.v) == RV_UNSET) return false;
    if (index == kDebugRefNoIndex) {
        RValue_Assign(out, &whole.v);
        return true;
    }
    return ElementOf(&whole.v, index, out);
}

bool ReadAt(int32_t ref, RValue* out, int depth)
{
    const DebugRef* r = DebugRef_At(ref);
    // The depth limit also ends a chain that leads back to itself, since creation does not check
    // the base or source index.
    if (!r || depth > kDebugRefDepth) return false;
    if (r->base < 0) {
        int32_t index = r->index;
        // The result is ignored on purpose: without a readable source the record's own index
        // stands. For a record from DebugRef_CreateIndexed that is kDebugRefNoIndex, so the whole
        // member is read.
        SourceIndex(*r, depth, &index);
        if (!r->target || !r->target->target) return false;
        return MemberOf(r->target->target, r->slot, index, out);
    }
    DebugValue base;
    if (!ReadAt(r->base, &base.v, depth + 1)) return false;
    if (r->indexSource >= 0) {
        int32_t index = 0;
        // Unlike a root, a derived record with an unreadable source fails instead of falling back.
        if (RValue_Kind(&base.v) != RV_ARRAY || !SourceIndex(*r, depth, &index)) return false;
        // The no-index value (INT32_MIN) yields the whole array, as the element read gives it.
        return ElementOf(&base.v, index, out);
    }
    // The base's present kind decides the meaning: an array uses only the index, an object uses
    // the slot and then the index.
    if (RValue_Kind(&base.v) == RV_ARRAY) return ElementOf(&base.v, r->index, out);
    if (RValue_Kind(&base.v) == RV_OBJECT) return MemberOf(base.v.obj, r->slot, r->index, out);
    return false;
}

// Stores into an element of the array a base yields (the array record itself,
// so the game's place sees it); no-index and negative indices are refused.
bool StoreElement(RValue* array, int32_t index, const RValue* value)
{
    if (RValue_Kind(array) != RV_ARRAY || !array->arr || index < 0) return false;
    if (index >= ARRAY_MAX_LENGTH) return false;
    Array_SetElementInPlace(array, value, nullptr, index);
    return true;
}

bool StoreMember(VVObjectBase* object, int32_t slot, int32_t index, const RValue* value)
{
    if (!object || slot < 0) return false;
    if (index != kDebugRefNoIndex && (index < 0 || index >= ARRAY_MAX_LENGTH)) return false;
    // A root reference holds its object only weakly, so it is rooted for the length of the set.
    GCRootScope keep(object);
    return Variable_SetOnObject(object, slot, index, value);
}

} // namespace

namespace {

// One record; the name from the variable's name (or the base's) and the index or index source.
int32_t Add(const char* name, VVObjectBase* target, int32_t base, int32_t slot, int32_t index, int32_t indexSource)
{
    auto r = std::make_unique<DebugRef>();
    r->target = KeepWeak(target);
    r->base = base;
    r->slot = slot;
    r->index = index;
    r->indexSource = indexSource;
    const DebugRef* b = DebugRef_At(base);
    std::string start = b ? b->name : std::string(name ? name : "");
    // The slot adds nothing to the name: a member reference without an index bears its base's name
    // unchanged.
    r->name = indexSource >= 0 ? NameWithSource(std::move(start), indexSource) : NameWithIndex(std::move(start), index);
    return DebugRef_TableAdd(std::move(r));
}

} // namespace

int32_t DebugRef_Create(const char* name, VVObjectBase* target, int32_t slot, int32_t index)
{
    return Add(name, target, -1, slot, index, -1);
}

int32_t DebugRef_CreateIndexed(const char* name, VVObjectBase* target, int32_t slot, int32_t indexSource)
{
    return Add(name, target, -1, slot, kDebugRefNoIndex, indexSource);
}

int32_t DebugRef_CreateElementByRef(int32_t base, int32_t indexSource)
{
    return Add(nullptr, nullptr, base, -1, kDebugRefNoIndex, indexSource);
}

int32_t DebugRef_CreateElement(int32_t base, int32_t index) { return Add(nullptr, nullptr, base, -1, index, -1); }

int32_t DebugRef_CreateMember(int32_t base, int32_t slot, int32_t index)
{
    return Add(nullptr, nullptr, base, slot, index, -1);
}

int32_t DebugRef_Count() { return int32_t(Table().refs.size()); }
int32_t DebugRef_Capacity() { return Table().capacity; }

// Null for an index outside the table. Records are allocated one by one, so the pointer survives
// growth of the table, but not DebugRef_Reset.
const DebugRef* DebugRef_At(int32_t index)
{
    const RefTable& t = Table();
    if (index < 0 || index >= int32_t(t.refs.size())) return nullptr;
    return t.refs[size_t(index)].get();
}

bool DebugRef_Read(int32_t ref, RValue* out) { return ReadAt(ref, out, 0); }

bool DebugRef_Write(int32_t ref, const RValue* value)
{
    const DebugRef* r = DebugRef_At(ref);
    if (!r) return false;
    if (r->base < 0) {
        int32_t index = r->index;
        SourceIndex(*r, 0, &index);
        if (!r->target || !r->target->target) return false;
        return StoreMember(r->target->target, r->slot, index, value);
    }
    DebugValue base;
    // Starts at depth 1, as the base is one step below this record, matching the count a read
    // would have.
    if (!ReadAt(r->base, &base.v, 1)) return false;
    if (r->indexSource >= 0) {
        int32_t index = 0;
        if (!SourceIndex(*r, 0, &index)) return false;
        return StoreElement(&base.v, index, value);
    }
    if (RValue_Kind(&base.v) == RV_ARRAY) return StoreElement(&base.v, r->index, value);
    if (RValue_Kind(&base.v) == RV_OBJECT) return StoreMember(base.v.obj, r->slot, r->index, value);
    return false;
}

std::string DebugValue_Text(const RValue* value)
{
    if (RValue_Kind(value) == RV_STRING) return RValue_GetText(value);
    if (RValue_Kind(value) == RV_UNSET) return "unset";
    ValueText text(value);
    return text.Text();
}

// The value carries just the tag and the table index, so after a reset an old value finds nothing
// or whichever record has taken that index.
void DebugRef_MakeValue(RValue* out, int32_t ref) { RValue_InitRefTag(out, kDebugRefTag, ref); }

void DebugRef_Reset()
{
    RefTable& t = Table();
    // The weak records leave the container before the table is cleared, because the table's
    // records hold the pointers needed to remove them.
    for (auto& r : t.refs)
        if (r->target) GCObjectContainer_Remove(r->target);
    t.refs.clear();
    t.refs.shrink_to_fit();
    t.capacity = 0;
}

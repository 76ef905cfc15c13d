/*
 * Implements the script-callable array builtins and registers them by name in Function_Array_Init.
 * A builtin reads its arguments through ArgPad or an argument count check, resolves the optional
 * offset and length into an ArrayRange, and then works on the ArrayRecord. Those that answer a new
 * array put it in result through ArrayBuiltins_NewResult and store into it there. Failed element
 * access is left pending in the shared g_ArrayIndexError, which the accessors here take or clear
 * so that it does not surface in a later call. Callbacks may resize the array being visited, so
 * elements are looked up again by index after each call and passed on as copies.
 */
#include "builtins/array_builtins.h"

#include <cmath>
#include <cstring>

#include "builtins/argpad.h"
#include "builtins/array_range.h"
#include "builtins/callback.h"
#include "builtins/random.h"
#include "builtins/text_buffer.h"
#include "core/arg.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/memory.h"
#include "core/operators.h"
#include "core/value.h"

// Replaces whatever result held with a fresh empty array. The returned pointer is borrowed: result
// owns the record, so the pointer is good only while result keeps holding it.
ArrayRecord* ArrayBuiltins_NewResult(RValue& result)
{
    ArrayRecord* record = Array_Create();
    // Stamps the array with the owner that array_set_owner last put in force; stores made later
    // under an ArrayOwnerScope read it back from here.
    record->writeOwner = g_CurrentArrayOwner;
    RValue_FreeIfRef(&result);
    result.flags = 0;
    result.kind = RV_ARRAY; // the new record's count already stands for this value
    result.arr = record;
    return record;
}

namespace {

// ---- helpers ------------------------------------------------------------------------------

bool HasRecord(const RValue* v)
{
    // An array value can carry a null record, so the kind alone does not allow a read through arr.
    return RValue_Kind(v) == RV_ARRAY && v->arr != nullptr;
}

// Takes and clears the pending index error; false when none is set.
bool TakeIndexError(int32_t* index, int32_t* length)
{
    // The out-values stay unwritten here, so callers may use them only after a true answer.
    if (!g_ArrayIndexError.set) return false;
    *index = g_ArrayIndexError.index;
    *length = g_ArrayIndexError.length;
    // Clearing is part of taking: a flag left set would be reported by the next builtin that
    // checks, under the wrong name.
    g_ArrayIndexError.set = 0;
    return true;
}

// The element at i of the record's current contents, or null once a callback
// has shrunk the array below i.
RValue* ItemOrNull(const ArrayRecord* record, int32_t i)
{
    return (i >= 0 && i < record->length) ? record->items + i : nullptr;
}

// A block of owned values, released with the block.
class OwnedValues {
public:
    // The block has a fixed size. Add does no bounds check, so count must cover every later Add,
    // and Ok must be asked before the first one.
    explicit OwnedValues(size_t count) : m_block(count) {}
    ~OwnedValues()
    {
        // Releases only the slots that Add filled.
        for (size_t i = 0; i < m_used; ++i)
            RValue_FreeIfRef(&m_block[i]);
    }
    OwnedValues(const OwnedValues&) = delete;
    OwnedValues& operator=(const OwnedValues&) = delete;
    bool Ok() const { return m_block.Ok(); }
    // Appends a copy (taking a reference) and answers it.
    RValue* Add(const RValue* v)
    {
        // Slots never move once filled, which lets F_ArrayUniqueExt keep pointers to them in a
        // ValueSet.
        RValue* slot = &m_block[m_used++];
        RValue_CopyConstruct(slot, v);
        return slot;
    }
    RValue* At(size_t i) { return &m_block[i]; }
    size_t Count() const { return m_used; }

private:
    ScratchBlock<RValue> m_block; // zero-filled: unused slots hold the number 0
    size_t m_used = 0;
};

// Calls cb(copy of element i, i) into answer.
void CallWithElement(CInstance* self, CInstance* other, const RValue* cb, const RValue* element, int32_t i,
                     RValue* answer)
{
    // The callback gets a copy because it may resize the array, and then element would point into
    // a block that has moved or gone. The pointer is not used after the call.
    HeldValues<2> a;
    RValue_CopyConstruct(&a[0], element);
    RValue_InitReal(&a[1], i);
    Builtins_CallCallback(self, other, cb, answer, 2, a.get());
}

// Searches go through RValue_Compare with Math_Epsilon, while the set builtins go by RValue_Hash.
// A change to one notion of equality does not carry over to the other.
bool EqualForSearch(const RValue* a, const RValue* b)
{
    return RValue_Compare(a, b, Math_Epsilon, false) == RV_CMP_EQUAL;
}

// Array_SetLength for a size a script asked for: a size the array cannot take
// is reported in the builtin's name instead of leaving the array as it was.
bool SetRequestedLength(ArrayRecord* record, int64_t size, const char* name)
{
    // The size is 64 bits wide so that sums such as length + count arrive here unwrapped. On
    // failure the message depends on whether the size breaks the limit or only the memory ran
    // short.
    if (Array_SetLengthWeighed(record, size)) return true;
    if (size > ARRAY_MAX_LENGTH)
        Runtime_ReportError("%s :: size %lld exceeds the largest array length %lld", name,
                            static_cast<long long>(size), static_cast<long long>(ARRAY_MAX_LENGTH));
    else
        Runtime_ReportError("%s :: not enough memory for %lld elements", name, static_cast<long long>(size));
    return false;
}

// ---- set membership ----------------------------------------------------------------------------
// Values are keyed by RValue_Hash. A hash match alone is not enough for
// strings: their hash is a 32-bit CRC of the text, so two strings count as
// the same only when their texts are equal, and a string never matches a
// value of another kind.

bool SameMember(const RValue* a, const RValue* b)
{
    // For two values that are not strings this answers true without comparing them, so it means
    // something only after their hashes were found equal, as Find does.
    const bool sa = RValue_Kind(a) == RV_STRING, sb = RValue_Kind(b) == RV_STRING;
    if (sa != sb) return false;
    return !sa || std::strcmp(RValue_GetText(a), RValue_GetText(b)) == 0;
}

// Open-addressing set of values with a mark per member. Members are kept by
// pointer: the values must outlive the set and stay in place.
class ValueSet {
public:
    // Entries are moved by Rehash, so a pointer to one is good only until the next Insert.
    struct Entry {
        uint64_t hash;
        const RValue* value; // null: empty slot
        // Free for the caller's use; Insert starts it at 0. F_ArrayIntersection counts matched
        // arguments in it.
        int32_t mark;
    };

    // The capacity starts at 16 and only doubles. It has to stay a power of two, because m_mask =
    // capacity - 1 is used to wrap the probe index.
    ValueSet() { Rehash(16); }
    ~ValueSet() { MEM_FREE(m_entries); }
    ValueSet(const ValueSet&) = delete;
    ValueSet& operator=(const ValueSet&) = delete;

    // Probes from the hash's home slot until it meets the member or an empty slot. The loop has no
    // other exit, so it depends on Insert keeping free slots in the table.
    Entry* Find(const RValue* v, uint64_t h)
    {
        if (!m_entries) return nullptr;
        for (uint64_t i = Mix(h) & m_mask;; i = (i + 1) & m_mask) {
            Entry& e = m_entries[i];
            if (!e.value) return nullptr;
            if (e.hash == h && SameMember(e.value, v)) return &e;
        }
    }

    // Adds v (unless a same member is present); answers the member's entry and whether it is new.
    Entry* Insert(const RValue* v, uint64_t h, bool* added)
    {
        *added = false;
        // A member already present keeps its first pointer and its mark; added stays false.
        if (Entry* e = Find(v, h)) return e;
        // Keeps the table at most half full. With 16 slots the eighth member still fits (8 * 2 =
        // 16), and the ninth (18 > 16) doubles the table to 32 first. A failed growth answers null
        // and leaves the old table in use.
        if ((m_count + 1) * 2 > m_mask + 1 && !Rehash((m_mask + 1) * 2)) return nullptr;
        if (!m_entries) return nullptr;
        // The member is known to be absent, so the first free slot along the probe path is the
        // right one.
        for (uint64_t i = Mix(h) & m_mask;; i = (i + 1) & m_mask) {
            Entry& e = m_entries[i];
            if (e.value) continue;
            e.hash = h;
            e.value = v;
            e.mark = 0;
            ++m_count;
            *added = true;
            return &e;
        }
    }

private:
    // The mask keeps only low bits, so the high bits are folded in first. Multiplication binds
    // tighter than the shift, so it is the product that loses its 7 lowest bits, the ones that
    // depend on the fewest input bits.
    static uint64_t Mix(uint64_t h) { return (h ^ (h >> 29)) * 0x9E3779B97F4A7C55ull >> 7; }

    // Builds the new table before letting go of the old one, so a failed allocation changes
    // nothing.
    bool Rehash(uint64_t capacity)
    {
        Entry* fresh = static_cast<Entry*>(MEM_ALLOC(sizeof(Entry) * capacity));
        if (!fresh) return false;
        Entry* old = m_entries;
        // Taken before m_mask is overwritten; 0 on the first call from the constructor, when there
        // is nothing to move.
        const uint64_t oldCap = m_entries ? m_mask + 1 : 0;
        m_entries = fresh;
        m_mask = capacity - 1;
        // Slots depend on the mask, so each member is placed anew from its stored hash. No
        // equality test is needed, as the old table held no duplicates. The copy carries the mark
        // along.
        for (uint64_t j = 0; j < oldCap; ++j) {
            if (!old[j].value) continue;
            uint64_t i = Mix(old[j].hash) & m_mask;
            while (m_entries[i].value)
                i = (i + 1) & m_mask;
            m_entries[i] = old[j];
        }
        MEM_FREE(old);
        return true;
    }

    Entry* m_entries = nullptr;
    uint64_t m_mask = 0;
    uint64_t m_count = 0;
};

// ---- lengths ---------------------------------------------------------------------------------

void F_ArrayLength(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const RValue* v = &a.get()[0];
    // Anything that is not an array, a missing argument included, has length 0 and raises no
    // error.
    RValue_AssignReal(&result, (v->kind == RV_ARRAY && v->arr) ? v->arr->length : 0);
}

// Answers the length of row i. An index outside the outer array, or a row that is not an array
// itself, gives 0.
void F_ArrayLength2D(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const int32_t i = Arg_GetInt32(a.get(), 1);
    const RValue* v = &a.get()[0];
    double length = 0;
    if (HasRecord(v) && i >= 0 && i < v->arr->length) {
        const RValue* row = v->arr->items + i;
        if (HasRecord(row)) length = row->arr->length;
    }
    RValue_AssignReal(&result, length);
}

void F_ArrayHeight2D(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Reads args[0] only once argc is known to be 1, so no pad is needed. Any other count answers
    // 0.
    RValue_AssignReal(&result, (argc == 1 && HasRecord(&args[0])) ? args[0].arr->length : 0);
}

// ---- element access in the forms of compiled code ------------------------------------------------

void F_ArrayGet(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    RValue* src = RValue_Followed(&a.get()[0]);
    if (RValue_Kind(src) != RV_ARRAY) {
        Runtime_ReportError("array_get :: argument 0 is not an array %d(%08x)", static_cast<int>(src->kind),
                            src->kind);
        return;
    }
    if (!src->arr) {
        Runtime_ReportError("array_get :: takes 2 arguments");
        return;
    }
    const int32_t index = Arg_GetInt32(a.get(), 1);
    // The optional third argument lies beyond the two-slot pad, so it is read from args itself,
    // behind the argc test.
    const bool write = argc > 2 ? Arg_GetBool(args, 2) : false;
    // The range is checked here so that a bad index is reported under this builtin's name and
    // result stays as it was.
    if (index < 0 || index >= src->arr->length) {
        Runtime_ReportError("array_get :: Index [%d] out of range [%d]", index, src->arr->length);
        return;
    }
    // The index has passed the check above, so an error left pending by a failed read is dropped
    // instead of waiting for the next builtin.
    if (!Array_GetElement(&result, src, self, index, write, false)) g_ArrayIndexError.set = 0;
}

// What a 2D store answers: plain leaves result alone, pre answers the new value and post the value
// that was there before.
enum SetForm { kSetPlain, kSetPre, kSetPost };

void F_ArraySet(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    RValue* src = RValue_Followed(&a.get()[0]);
    // Exactly three arguments are needed. Any other count goes to the messages below, which tell a
    // wrong count from a wrong first argument.
    if (argc == 3 && HasRecord(src)) {
        const int32_t index = Arg_GetInt32(a.get(), 1);
        Array_SetElementInPlace(src, &a.get()[2], self, index);
        int32_t i, n;
        // The store does not report a refused index itself; it leaves it pending, and it becomes a
        // script error here.
        if (TakeIndexError(&i, &n)) Runtime_ReportError("array_set :: variable Index [%d] out of range [%d]", i, n);
        return;
    }
    if (RValue_Kind(&a.get()[0]) == RV_ARRAY) Runtime_ReportError("array_set :: takes 3 arguments");
    else Runtime_ReportError("array_set :: argument 0 is not an array");
}

void F_ArraySetPre(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    RValue* src = RValue_Followed(&a.get()[0]);
    if (RValue_Kind(src) != RV_ARRAY) {
        Runtime_ReportError("array_set_pre :: argument 0 is not an array");
        return;
    }
    if (argc != 3 || !src->arr) {
        Runtime_ReportError("array_set_pre :: takes 3 arguments");
        return;
    }
    const int32_t index = Arg_GetInt32(a.get(), 1);
    Array_SetElementInPlace(src, &a.get()[2], self, index);
    int32_t i, n;
    if (TakeIndexError(&i, &n)) {
        Runtime_ReportError("array_set_pre :: variable Index [%d] out of range [%d]", i, n);
        return;
    }
    // Reached only after a store that left no error, so result never shows a value that was
    // refused.
    RValue_Assign(&result, &a.get()[2]);
}

void F_ArraySetPost(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    RValue* src = RValue_Followed(&a.get()[0]);
    // Read before the kind of argument 0 is known, so an unreadable index is met first.
    const int32_t index = Arg_GetInt32(a.get(), 1);
    // The old element first, read as array_get reads it; a non-array is
    // reported by the read and nothing is stored.
    const bool read = Array_GetElement(&result, src, self, index, false, false);
    if (RValue_Kind(src) != RV_ARRAY) return;
    int32_t i, n;
    // TakeIndexError stands first so that the pending flag is cleared whatever the read answered.
    // The message uses index, as i and n are unset when the read failed without leaving an index
    // error.
    if (TakeIndexError(&i, &n) || !read) {
        Runtime_ReportError("array_set_post :: variable Index [%d] out of range [%d]", index,
                            src->arr ? src->arr->length : 0);
        return;
    }
    // The index has just been read successfully, so this store replaces an existing element and
    // does not grow the array.
    Array_SetElementInPlace(src, &a.get()[2], self, index);
}

void F_ArrayGet2D(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    RValue* src = RValue_Followed(&a.get()[0]);
    if (RValue_Kind(src) != RV_ARRAY) {
        Runtime_ReportError("array_get_2D :: argument 0 is not an array");
        return;
    }
    if (argc != 3) {
        Runtime_ReportError("array_get_2D :: takes 3 arguments");
        return;
    }
    const int32_t i = Arg_GetInt32(a.get(), 1);
    const int32_t j = Arg_GetInt32(a.get(), 2);
    // Both reads run under the array's own write owner. A value without a record has none, so the
    // current owner stays in force.
    ArrayOwnerScope owner(src->arr ? src->arr->writeOwner : g_CurrentArrayOwner);
    HeldValue row;
    Array_GetElement(row.get(), src, self, i, false, false);
    if (!HasRecord(row.get())) {
        // A bad first index also ends here, with no row found. Its pending error is cleared so
        // that the script gets one message, not a second one later.
        g_ArrayIndexError.set = 0;
        Runtime_ReportError("array_get_2D :: first referenced entry is not an array");
        return;
    }
    Array_GetElement(&result, row.get(), self, j, false, false);
    int32_t bad, n;
    if (TakeIndexError(&bad, &n)) Runtime_ReportError("array_get_2d :: variable Index [%d] out of range [%d]", bad, n);
}

// The three 2D stores differ only in what they answer and in the name suffix of their messages.
template <SetForm kForm>
void ArraySet2D(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // kForm is a compile-time constant, so each registered variant carries its own fixed suffix.
    const char* suffix = kForm == kSetPre ? "_pre" : kForm == kSetPost ? "_post" : "";
    if (argc != 4) {
        Runtime_ReportError("array_set_2d%s :: takes 4 arguments", suffix);
        return;
    }
    const int32_t j = Arg_GetInt32(args, 2);
    const int32_t i = Arg_GetInt32(args, 1);
    RValue* src = RValue_Followed(&args[0]);
    if (RValue_Kind(src) != RV_ARRAY) {
        Runtime_ReportError("array_set_2d%s :: argument 0 is not an array", suffix);
        return;
    }
    // An array value without a record is left alone, with neither a store nor a message.
    if (!src->arr) return;
    ArrayOwnerScope owner(src->arr->writeOwner);
    // Write mode with growth: the outer array grows and the element becomes an array.
    HeldValue slot;
    Array_GetElement(slot.get(), src, self, i, true, true);
    RValue* row = RValue_SlotRef(slot.get());
    if (!row || !HasRecord(row)) {
        g_ArrayIndexError.set = 0;
        Runtime_ReportError("array_set_2D%s :: first referenced entry is not an array", suffix);
        return;
    }
    // The old element must be copied out before the store replaces it. When j lies past the row's
    // end there is no old element, and result stays untouched while the row may still grow.
    if (kForm == kSetPost && j >= 0 && j < row->arr->length) RValue_Assign(&result, row->arr->items + j);
    Array_SetElementInPlace(row, &args[3], self, j);
    int32_t bad, n;
    if (TakeIndexError(&bad, &n)) {
        Runtime_ReportError("array_set_2d%s :: variable Index [%d] out of range [%d]", suffix, bad, n);
        return;
    }
    // Comes after the error check, so a refused store answers nothing.
    if (kForm == kSetPre) RValue_Assign(&result, &args[3]);
}

// ---- equality, creation, copying ------------------------------------------------------------------

// Arrays nested deeper than this compare unequal: a cycle of arrays holding
// each other would otherwise recurse without end.
constexpr int kMaxEqualsDepth = 256;

// Compares by content, element by element and row by row. A null record counts as length 0, so it
// equals an empty array.
bool ArraysEqual(const ArrayRecord* a, const ArrayRecord* b, int depth)
{
    // The top pair has depth 0, so the pair at depth 257 is the first to be refused. That false
    // travels straight back up. Identity is not tested, so an array that contains itself is
    // unequal even to itself.
    if (depth > kMaxEqualsDepth) return false;
    const int32_t la = a ? a->length : 0, lb = b ? b->length : 0;
    if (la != lb) return false;
    for (int32_t i = 0; i < la; ++i) {
        const RValue* x = a->items + i;
        const RValue* y = b->items + i;
        // Only a pair of arrays is descended into; an array against any other kind goes to
        // RValue_Compare.
        if (RValue_Kind(x) == RV_ARRAY && RValue_Kind(y) == RV_ARRAY) {
            if (!ArraysEqual(x->arr, y->arr, depth + 1)) return false;
        } else if (RValue_Compare(x, y, Math_Epsilon, false) != RV_CMP_EQUAL) {
            return false;
        }
    }
    return true;
}

void F_ArrayEquals(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Set first so that each early return below answers false.
    RValue_AssignBool(&result, 0);
    if (argc != 2) {
        Runtime_ReportError("array_equals :: takes 2 arguments");
        return;
    }
    const ArrayRecord* a = Arg_GetArray(args, 0);
    // The second argument is read only when the first was an array, so two bad arguments give one
    // report.
    const ArrayRecord* b = a ? Arg_GetArray(args, 1) : nullptr;
    if (!a || !b) return;
    RValue_AssignBool(&result, ArraysEqual(a, b, 0));
}

void F_ArrayCreate(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // Comes before the checks: a missing, zero or negative size still answers an empty array.
    ArrayRecord* record = ArrayBuiltins_NewResult(result);
    if (argc < 1) return;
    const int32_t size = Arg_GetInt32(args, 0);
    if (size <= 0 || !SetRequestedLength(record, size, "array_create")) return;
    if (argc == 1) return; // the new slots read as the number 0
    // The length is already set, so these stores fill existing slots: size 3 writes 2, 1, 0.
    for (int32_t i = size - 1; i >= 0; --i)
        Array_SetElementInPlace(&result, &args[1], self, i);
}

// Copies a range of one array into another, or into itself. The direction matters within one
// array: [1,2,3,4] with three elements copied from 0 to 1 gives [1,1,2,3], but from 1 to 0 gives
// [4,4,4,4], since each store feeds the next read.
void F_ArrayCopy(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (argc != 5) {
        Runtime_ReportError("array_copy :: takes 5 arguments");
        return;
    }
    ArrayRecord* dest = Arg_GetArray(args, 0, true);
    if (!dest) return;
    // Kept as a real number, because a negative fraction rounds away from zero, which an integer
    // read at this point could no longer tell.
    const double destIndex = Arg_GetReal(args, 1);
    ArrayRecord* src = Arg_GetArray(args, 2);
    if (!src) return;
    const ArrayRange range = ArrayRange_FromArgs(src, argc, args, 3);
    // truncate(destIndex + k) in integers: a negative index counts back
    // floor(destIndex) whole steps from the length, as the range rule does.
    const int64_t destLength = dest->length;
    int64_t base = 0;
    // Huge values are cut to the limit first, as converting a double that does not fit into
    // int64_t is undefined. With length 4, index 2.7 gives base 2, -1.5 gives 4 - 2 = 2, and -9
    // falls through to 0.
    if (destIndex >= ARRAY_MAX_LENGTH) base = ARRAY_MAX_LENGTH;
    else if (destIndex > 0) base = static_cast<int64_t>(destIndex);
    else if (destIndex < 0 && destIndex >= -static_cast<double>(destLength))
        base = destLength + static_cast<int64_t>(std::floor(destIndex));
    // From the last element down: dest grows once, and each store reads its
    // source element as it is at that moment (a copy within one array sees
    // elements already overwritten).
    // A target past the largest length is reported by its store.
    for (int32_t k = range.count - 1; k >= 0; --k) {
        // Held in 64 bits while adding; base may already stand at the largest length.
        const int64_t target = base + k;
        RValue* element = Array_ElementOrNull(&args[2], range.At(k));
        if (!element) continue;
        HeldValue value; // the store may move the item block it lies in
        RValue_CopyConstruct(value.get(), element);
        Array_SetElementInPlace(&args[0], value.get(), self, static_cast<int32_t>(target));
    }
}

// ---- in-place editing -----------------------------------------------------------------------------

void F_ArrayResize(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    ArrayRecord* record = Arg_GetArray(a.get(), 0, true);
    if (!record) return;
    const int32_t size = Arg_GetInt32(a.get(), 1);
    // A negative size empties the array, the same as 0.
    SetRequestedLength(record, size > 0 ? size : 0, "array_resize");
}

void F_ArrayPush(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    ArrayRecord* record = Arg_GetArray(a.get(), 0, true);
    if (!record) return;
    ArrayOwnerScope owner(record->writeOwner);
    // Taken before the first store, since that store grows the array. With length 3 and two
    // values, the second goes to index 4 and then the first to index 3, so the array grows once.
    const int64_t length = record->length;
    // The last value first: an index past the largest length is reported by its store.
    for (int k = argc - 1; k >= 1; --k)
        Array_SetElement(&args[0], &args[k], self, static_cast<int32_t>(length + k - 1));
}

void F_ArrayPop(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    ArrayRecord* record = Arg_GetArray(a.get(), 0, true);
    // An empty array answers nothing and is not an error; result keeps what it held.
    if (!record || record->length <= 0) return;
    // Copied out before the length drops, while the element still holds its reference.
    RValue_Assign(&result, record->items + record->length - 1);
    Array_SetLength(record, record->length - 1); // releases the dropped element
}

// Removes the run [first, first + n) of the record: released, tail moved down.
void RemoveRun(ArrayRecord* record, int32_t first, int32_t n)
{
    // Also covers an empty range, whose first index need not name an element.
    if (n <= 0) return;
    // Removing two from index 1 of five elements releases 1 and 2, moves 3 and 4 down to 1 and 2,
    // zeroes slots 3 and 4 and sets the length to 3. The run must lie inside the array, since the
    // size of the tail is computed from it.
    RValue* items = record->items;
    const int32_t length = record->length;
    for (int32_t i = first; i < first + n; ++i)
        RValue_SetUndefined(items + i);
    std::memmove(static_cast<void*>(items + first), items + first + n,
                 sizeof(RValue) * static_cast<size_t>(length - first - n));
    // The vacated tail held bit copies of moved values: clear it before the
    // length drops, so nothing is released twice.
    std::memset(static_cast<void*>(items + length - n), 0, sizeof(RValue) * static_cast<size_t>(n));
    // The items were moved as raw bytes, which bypasses the store routines, so the collector has
    // to be told here.
    GC_NoteElementsMoved(record->owner);
    Array_SetLength(record, length - n);
}

void F_ArrayShift(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    ArrayRecord* record = Arg_GetArray(a.get(), 0, true);
    if (!record || record->length <= 0) return;
    // The answer takes its own reference before RemoveRun releases the element.
    RValue_Assign(&result, record->items);
    RemoveRun(record, 0, 1);
}

void F_ArrayInsert(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (argc < 3) {
        Runtime_ReportError("array_insert :: takes at least 3 arguments.");
        return;
    }
    ArrayRecord* record = Arg_GetArray(args, 0, true);
    if (!record) return;
    const int64_t length = record->length;
    // Negative indices count back from the end and stop at the start: with length 5, -2 becomes 3
    // and -9 becomes 0.
    int64_t index = Arg_GetInt32(args, 1);
    if (index < -length) index = -length;
    if (index < 0) index += length;
    const int64_t count = argc - 2;
    // The last index the values reach, weighed before anything moves.
    const int64_t last = (index < length ? length : index) + count - 1;
    if (last >= ARRAY_MAX_LENGTH) {
        Array_ReportRefusedIndex(last);
        return;
    }
    // Inserting two values at 3 into five elements sets the length to 7, moves items 3 and 4 to 5
    // and 6, and clears slots 3 and 4 for the stores below. An index at or past the end moves
    // nothing and leaves the growing to the stores.
    if (index < length) {
        if (!Array_SetLengthWeighed(record, length + count)) {
            Array_ReportRefusedIndex(last);
            return;
        }
        // Fetched after the length change, which may have moved the block.
        RValue* items = record->items;
        std::memmove(static_cast<void*>(items + index + count), items + index,
                     sizeof(RValue) * static_cast<size_t>(length - index));
        // These slots still hold the bits of values that now live further up. Zeroing them keeps
        // the stores from releasing references that belong to the moved copies.
        std::memset(static_cast<void*>(items + index), 0, sizeof(RValue) * static_cast<size_t>(count));
        GC_NoteElementsMoved(record->owner);
    }
    // Past the end the values land at index and the slots between read as 0.
    ArrayOwnerScope owner(record->writeOwner);
    // The last value goes in first, so an array that has to grow here reaches its full length in
    // one step.
    for (int64_t k = count - 1; k >= 0; --k)
        Array_SetElement(&args[0], &args[2 + k], self, static_cast<int32_t>(index + k));
}

void F_ArrayDelete(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 3) {
        Runtime_ReportError("array_delete :: takes 3 arguments.");
        return;
    }
    ArrayRecord* record = Arg_GetArray(args, 0, true);
    if (!record) return;
    const ArrayRange range = ArrayRange_FromArgs(record, argc, args, 1);
    // A range that runs backwards covers the same elements, so its lowest index and its count are
    // enough to remove it.
    RemoveRun(record, range.Lowest(), range.count);
}

void F_ArrayFirst(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    ArrayRecord* record = Arg_GetArray(a.get(), 0);
    // An empty array leaves result as it was, without an error.
    if (record && record->length > 0) RValue_Assign(&result, record->items);
}

void F_ArrayLast(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    ArrayRecord* record = Arg_GetArray(a.get(), 0);
    if (record && record->length > 0) RValue_Assign(&result, record->items + record->length - 1);
}

void F_ArrayConcat(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (argc < 2) {
        Runtime_ReportError("array_concat :: needs at least 2 arguments to operate on");
        return;
    }
    ArrayBuiltins_NewResult(result);
    // The first pass checks every argument and adds up the lengths in 64 bits, before anything is
    // stored. A bad argument or too large a total therefore leaves an empty array in result, not a
    // partial one.
    int64_t total = 0;
    for (int i = 0; i < argc; ++i) {
        ArrayRecord* record = Arg_GetArray(args, i);
        if (!record) return;
        total += record->length;
    }
    if (total > ARRAY_MAX_LENGTH) {
        Array_ReportRefusedIndex(total - 1);
        return;
    }
    // Fills from the back: for lengths 2 and 3, at starts at 5, the second array lands in 4, 3, 2
    // and the first in 1, 0. The first store brings the result to full length.
    int64_t at = total;
    for (int i = argc - 1; i >= 0; --i) {
        const ArrayRecord* record = args[i].arr;
        for (int32_t j = record->length - 1; j >= 0; --j)
            Array_SetElementInPlace(&result, record->items + j, self, static_cast<int32_t>(--at));
    }
}

void F_ArraySetOwner(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    // Shared state: it stays in force after this call, and arrays made through
    // ArrayBuiltins_NewResult take it as their write owner.
    g_CurrentArrayOwner = Arg_GetInt64(a.get(), 0);
}

// ---- callbacks ------------------------------------------------------------------------------------

void F_ArrayCreateExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    ArrayRecord* record = ArrayBuiltins_NewResult(result);
    // Checked before the size, so a bad callback is reported even when the size is 0.
    const RValue* callback = Arg_GetCallable(a.get(), 1);
    if (!callback) return;
    const int32_t size = Arg_GetInt32(a.get(), 0);
    if (size <= 0 || !SetRequestedLength(record, size, "array_create_ext")) return;
    // Ascending, so a callback that keeps state sees the indices in order 0, 1, 2.
    for (int32_t i = 0; i < size; ++i) {
        HeldValues<1> arg;
        RValue_InitReal(&arg[0], i);
        HeldValue answer;
        Builtins_CallCallback(self, other, callback, answer.get(), 1, arg.get());
        Array_SetElementInPlace(&result, answer.get(), self, i);
    }
}

// The array and callback of a callback builtin (array, callback, offset, length).
struct CallbackArgs {
    ArrayRecord* record = nullptr;
    const RValue* callable = nullptr;
    ArrayRange range;
    bool ok = false;
};

// Reads and reports the arguments in order. Callers must look at ok first, as record may be set
// while callable is still null. The range is settled here once, so elements that a callback
// appends are not visited.
CallbackArgs ReadCallbackArgs(int argc, RValue* args, bool writable)
{
    CallbackArgs c;
    if (argc < 2) {
        // This pad lives only inside the branch, so it serves just to have the bad or missing
        // argument reported. No pointer into it leaves the function, and ok stays false.
        ArgPad<2> a(argc, args);
        if (!Arg_GetArray(a.get(), 0, writable)) return c;
        Arg_GetCallable(a.get(), 1);
        return c;
    }
    c.record = Arg_GetArray(args, 0, writable);
    if (!c.record) return c;
    c.callable = Arg_GetCallable(args, 1);
    if (!c.callable) return c;
    c.range = ArrayRange_FromArgs(c.record, argc, args, 2);
    c.ok = true;
    return c;
}

// Visits the range's elements in order as visit(k, index, element); stops when
// visit answers false or a callback has shrunk the array below the next index.
template <class Visit>
void VisitElements(const CallbackArgs& c, Visit&& visit)
{
    // k counts visited elements and i is the index in the array; they differ when the range has an
    // offset or runs backwards. The element is looked up on each pass because a callback may have
    // moved the items.
    for (int32_t k = 0; k < c.range.count; ++k) {
        const int32_t i = c.range.At(k);
        const RValue* element = ItemOrNull(c.record, i);
        if (!element || !visit(k, i, element)) return;
    }
}

// Whether cb(copy of element i, i) answers true.
bool CallAccepts(CInstance* self, CInstance* other, const RValue* cb, const RValue* element, int32_t i)
{
    HeldValue answer;
    CallWithElement(self, other, cb, element, i, answer.get());
    return RValue_AsBool(answer.get());
}

// cb(copy of element i, i), keeping its arguments: the copy the callback saw is what gets stored.
class ElementCall {
public:
    // Building the object makes the call. Both values then live as long as the object, so the
    // element can be stored even if the callback has removed it from the array.
    ElementCall(CInstance* self, CInstance* other, const RValue* cb, const RValue* element, int32_t i)
    {
        RValue_CopyConstruct(&m_call[0], element);
        RValue_InitReal(&m_call[1], i);
        Builtins_CallCallback(self, other, cb, m_answer.get(), 2, m_call.get());
    }
    const RValue* Element() { return &m_call[0]; }
    bool Accepted() { return RValue_AsBool(m_answer.get()); }

private:
    HeldValues<2> m_call;
    HeldValue m_answer;
};

void F_ArrayFindIndex(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // Stands as the answer for bad arguments and for no match.
    RValue_AssignReal(&result, -1);
    const CallbackArgs c = ReadCallbackArgs(argc, args, false);
    if (!c.ok) return;
    VisitElements(c, [&](int32_t, int32_t i, const RValue* element) {
        // In these visitors true means go on and false means stop.
        if (!CallAccepts(self, other, c.callable, element, i)) return true;
        RValue_AssignReal(&result, i);
        return false;
    });
}

template <bool kAll>
void AnyOrAll(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // The answer when no element decides otherwise, so an empty range gives true for array_all and
    // false for array_any. Bad arguments leave the same value.
    RValue_AssignBool(&result, kAll);
    const CallbackArgs c = ReadCallbackArgs(argc, args, false);
    if (!c.ok) return;
    VisitElements(c, [&](int32_t, int32_t i, const RValue* element) {
        // An answer equal to kAll settles nothing. The first different one does: a false for
        // array_all, a true for array_any.
        if (CallAccepts(self, other, c.callable, element, i) == kAll) return true;
        RValue_AssignBool(&result, !kAll);
        return false;
    });
}

void F_ArrayForeach(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    const CallbackArgs c = ReadCallbackArgs(argc, args, false);
    if (!c.ok) return;
    VisitElements(c, [&](int32_t, int32_t i, const RValue* element) {
        HeldValue answer;
        CallWithElement(self, other, c.callable, element, i, answer.get());
        // The callback's answer is dropped, so it cannot end the loop.
        return true;
    });
}

void F_ArrayReduce(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    ArrayRecord* record = Arg_GetArray(a.get(), 0);
    if (!record) return;
    const RValue* callback = Arg_GetCallable(a.get(), 1);
    if (!callback) return;
    // Offset and length start at argument 3 here, because argument 2 is the initial value.
    const ArrayRange range = ArrayRange_FromArgs(record, argc, args, 3);
    HeldValue acc;
    int32_t k = 0;
    // Presence goes by argc, so an explicitly passed undefined still counts as an initial value.
    if (argc >= 3) {
        RValue_Assign(acc.get(), &args[2]);
    } else {
        const RValue* first = range.count > 0 ? ItemOrNull(record, range.At(0)) : nullptr;
        if (!first) {
            Runtime_ReportError("array_reduce :: called with both empty array and no initial value");
            return;
        }
        RValue_Assign(acc.get(), first);
        // The first element has become the accumulator and must not be visited again: [5, 2]
        // without an initial value makes one call, (5, 2, 1). With initial value 10 the calls are
        // (10, 5, 0) and then (that answer, 2, 1).
        k = 1;
    }
    for (; k < range.count; ++k) {
        const int32_t i = range.At(k);
        const RValue* element = ItemOrNull(record, i);
        // When a callback has shrunk the array, the accumulator reached so far is the answer.
        if (!element) break;
        HeldValues<3> call;
        RValue_CopyConstruct(&call[0], acc.get());
        RValue_CopyConstruct(&call[1], element);
        RValue_InitReal(&call[2], i);
        HeldValue answer;
        Builtins_CallCallback(self, other, callback, answer.get(), 3, call.get());
        RValue_Assign(acc.get(), answer.get());
    }
    RValue_Assign(&result, acc.get());
}

// array_filter copies every accepted element; array_copy_while (kWhile) stops at the first rejected one.
template <bool kWhile>
void CopyAccepted(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    const CallbackArgs c = ReadCallbackArgs(argc, args, false);
    if (!c.ok) return;
    // Made only after the arguments have passed, so a bad call leaves result untouched.
    ArrayRecord* out = ArrayBuiltins_NewResult(result);
    // Sized for the case that all elements are accepted, then cut at the end: with five visited
    // and two accepted, slots 0 and 1 are filled and the length goes from 5 to 2.
    if (!Array_SetLength(out, c.range.count)) return;
    int32_t kept = 0;
    VisitElements(c, [&](int32_t, int32_t i, const RValue* element) {
        ElementCall call(self, other, c.callable, element, i);
        if (call.Accepted()) Array_SetElementInPlace(&result, call.Element(), self, kept++);
        else if (kWhile) return false;
        return true;
    });
    Array_SetLength(out, kept);
}

void F_ArrayFilterExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // Asks for a writable array, as the kept elements are written back into it.
    const CallbackArgs c = ReadCallbackArgs(argc, args, true);
    if (!c.ok) return;
    int32_t kept = 0;
    VisitElements(c, [&](int32_t, int32_t i, const RValue* element) {
        ElementCall call(self, other, c.callable, element, i);
        if (call.Accepted()) {
            // Kept elements go back at s, s + step, ...: never past the visiting position.
            const int32_t at = c.range.At(kept++);
            // A callback may have cut the array below this index, and storing there would grow it
            // again. The array's length is not reduced: keeping the even values of [1,2,3,4]
            // leaves [2,4,3,4] and answers 2.
            if (at < c.record->length) Array_SetElementInPlace(&args[0], call.Element(), self, at);
        }
        return true;
    });
    RValue_AssignReal(&result, kept);
}

void F_ArrayMap(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // Made before the checks, so even a refused call answers an array, an empty one.
    ArrayRecord* out = ArrayBuiltins_NewResult(result);
    if (argc < 2) {
        Runtime_ReportError("array_map : requires at least 2 arguments");
        return;
    }
    const CallbackArgs c = ReadCallbackArgs(argc, args, false);
    if (!c.ok || !Array_SetLength(out, c.range.count)) return;
    VisitElements(c, [&](int32_t k, int32_t i, const RValue* element) {
        HeldValue answer;
        CallWithElement(self, other, c.callable, element, i, answer.get());
        // Stored by visiting order, not by source index: a backward range over indices 3 and 2
        // fills slots 0 and 1.
        Array_SetElementInPlace(&result, answer.get(), self, k);
        return true;
    });
}

void F_ArrayMapExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    const CallbackArgs c = ReadCallbackArgs(argc, args, true);
    if (!c.ok) return;
    int32_t visited = 0;
    VisitElements(c, [&](int32_t, int32_t i, const RValue* element) {
        HeldValue answer;
        CallWithElement(self, other, c.callable, element, i, answer.get());
        // The element may be gone after its callback; a store would then grow the array back, so
        // the answer is dropped. The visit still counts.
        if (i < c.record->length) Array_SetElementInPlace(&args[0], answer.get(), self, i);
        ++visited;
        return true;
    });
    RValue_AssignReal(&result, visited);
}

// ---- searches ------------------------------------------------------------------------------------

// The first visited index whose element equals value, or -1.
int32_t FindEqual(const ArrayRecord* record, const ArrayRange& range, const RValue* value)
{
    // Nothing here calls back into script, so the range stays within the array and the elements
    // need no fresh bounds check.
    for (int32_t k = 0; k < range.count; ++k) {
        const int32_t i = range.At(k);
        if (EqualForSearch(record->items + i, value)) return i;
    }
    return -1;
}

// Where args[1] first stands in array args[0] over the optional range; false when args[0] is no array.
bool FindArgument(int argc, RValue* args, int32_t* index)
{
    ArgPad<2> a(argc, args);
    ArrayRecord* record = Arg_GetArray(a.get(), 0);
    // False means the argument was bad. A value that was not found is still true, with index -1,
    // and the callers rely on that difference.
    if (!record) return false;
    const ArrayRange range = ArrayRange_FromArgs(record, argc, args, 2);
    *index = FindEqual(record, range, &a.get()[1]);
    return true;
}

void F_ArrayGetIndex(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1);
    // Left uninitialised on purpose of use: it is read only when FindArgument answered true and so
    // has written it.
    int32_t index;
    if (FindArgument(argc, args, &index)) RValue_AssignReal(&result, index);
}

void F_ArrayContains(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignBool(&result, 0);
    int32_t index;
    if (FindArgument(argc, args, &index)) RValue_AssignBool(&result, index >= 0);
}

void F_ArrayContainsExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    RValue_AssignBool(&result, 0);
    ArrayRecord* record = Arg_GetArray(a.get(), 0);
    if (!record) return;
    ArrayRecord* values = Arg_GetArray(a.get(), 1);
    if (!values) return;
    // An empty list of values is satisfied by any array, so this answers true before the range is
    // looked at.
    if (values->length == 0) {
        RValue_AssignBool(&result, 1);
        return;
    }
    const bool requireAll = argc >= 3 ? Arg_GetBool(args, 2) : false;
    const ArrayRange range = ArrayRange_FromArgs(record, argc, args, 3);
    int32_t matched = 0;
    for (int32_t k = 0; k < range.count; ++k) {
        const RValue* element = record->items + range.At(k);
        bool hit = false;
        for (int32_t v = 0; v < values->length && !hit; ++v)
            hit = EqualForSearch(element, values->items + v);
        if (!hit) continue;
        if (!requireAll) {
            RValue_AssignBool(&result, 1);
            return;
        }
        ++matched;
    }
    RValue_AssignBool(&result, requireAll && matched == values->length);
}

// ---- sets ------------------------------------------------------------------------------------------

void F_ArrayUnique(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    ArrayRecord* record = Arg_GetArray(a.get(), 0);
    if (!record) return;
    const ArrayRange range = ArrayRange_FromArgs(record, argc, args, 1);
    ArrayRecord* out = ArrayBuiltins_NewResult(result);
    // Holds pointers into the source's items. That works because the stores go to a separate
    // result array, so the source block does not move.
    ValueSet seen;
    int32_t kept = 0;
    for (int32_t k = 0; k < range.count; ++k) {
        const RValue* element = record->items + range.At(k);
        bool added = false;
        seen.Insert(element, RValue_Hash(element), &added);
        // Keeps the first of equal elements, in visiting order: [3,1,3,2] gives [3,1,2].
        if (added) Array_SetElementInPlace(&result, element, self, kept++);
    }
    Array_SetLength(out, kept);
}

void F_ArrayUniqueExt(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    ArrayRecord* record = Arg_GetArray(a.get(), 0, true);
    if (!record) return;
    const ArrayRange range = ArrayRange_FromArgs(record, argc, args, 1);
    // Distinct elements are collected as copies first: writing back moves the
    // very slots the set would otherwise point into.
    OwnedValues distinct(static_cast<size_t>(range.count));
    if (!distinct.Ok()) return;
    ValueSet seen;
    for (int32_t k = 0; k < range.count; ++k) {
        const RValue* element = record->items + range.At(k);
        const uint64_t h = RValue_Hash(element);
        // Looked up before copying, so only distinct elements take a slot, and the set points at
        // the copy, not at the array.
        if (seen.Find(element, h)) continue;
        bool added = false;
        seen.Insert(distinct.Add(element), h, &added);
    }
    for (size_t k = 0; k < distinct.Count(); ++k)
        Array_SetElementInPlace(&args[0], distinct.At(k), self, range.At(static_cast<int32_t>(k)));
    // The array keeps its length: [3,3,1,1] becomes [3,1,1,1] and the answer is 2, telling the
    // script how many leading elements of the range count.
    RValue_AssignReal(&result, static_cast<double>(distinct.Count()));
}

void F_ArrayUnion(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (argc < 2) {
        Runtime_ReportError("array_union :: needs at least 2 arguments to operate on");
        return;
    }
    ArrayBuiltins_NewResult(result);
    // One set spans all arguments, so [1,2] and [2,3] give [1,2,3], in order of first appearance.
    // Its pointers lead into the argument arrays, which are not changed here.
    ValueSet seen;
    int32_t kept = 0;
    for (int i = 0; i < argc; ++i) {
        ArrayRecord* record = Arg_GetArray(args, i);
        if (!record) return;
        for (int32_t j = 0; j < record->length; ++j) {
            const RValue* element = record->items + j;
            bool added = false;
            seen.Insert(element, RValue_Hash(element), &added);
            if (added) Array_SetElementInPlace(&result, element, self, kept++);
        }
    }
}

void F_ArrayIntersection(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (argc < 2) {
        Runtime_ReportError("array_intersection :: needs at least 2 arguments to operate on");
        return;
    }
    ArrayRecord* out = ArrayBuiltins_NewResult(result);
    ArrayRecord* first = Arg_GetArray(args, 0);
    if (!first) return;
    // Mark k - 1 on a value seen in every argument from the second to the k-th.
    ValueSet marks;
    // Starts at the second argument; the first is walked last, so that it sets the order of the
    // result.
    for (int i = 1; i < argc; ++i) {
        ArrayRecord* record = Arg_GetArray(args, i);
        if (!record) return;
        for (int32_t j = 0; j < record->length; ++j) {
            const RValue* element = record->items + j;
            const uint64_t h = RValue_Hash(element);
            if (i == 1) {
                bool added = false;
                if (ValueSet::Entry* e = marks.Insert(element, h, &added)) e->mark = 1;
            } else if (ValueSet::Entry* e = marks.Find(element, h)) {
                // The mark moves on only when the value was in each argument before this one. A
                // repeat within the same argument finds the mark already at i and changes nothing.
                if (e->mark == i - 1) e->mark = i;
            }
        }
    }
    int32_t kept = 0;
    for (int32_t j = 0; j < first->length; ++j) {
        const RValue* element = first->items + j;
        ValueSet::Entry* e = marks.Find(element, RValue_Hash(element));
        // For [2,2,1], [1,2] and [2,3], value 2 ends with mark 2 = argc - 1 and value 1 stays at
        // 1, so the result is [2].
        if (!e || e->mark != argc - 1) continue;
        e->mark = 0; // a later duplicate in the first array does not match again
        Array_SetElementInPlace(&result, element, self, kept++);
    }
    Array_SetLength(out, kept);
}

// ---- reversal and shuffling ---------------------------------------------------------------------

void F_ArrayReverse(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    ArrayRecord* record = Arg_GetArray(a.get(), 0);
    if (!record) return;
    const ArrayRange range = ArrayRange_FromArgs(record, argc, args, 1);
    ArrayBuiltins_NewResult(result);
    // Element k goes to slot n - 1 - k. The first store therefore lands on the last slot and
    // brings the result to full length.
    const int32_t n = range.count;
    for (int32_t k = 0; k < n; ++k)
        Array_SetElementInPlace(&result, record->items + range.At(k), self, n - 1 - k);
}

// Needs no reference counting, but the caller must note the move for the collector when the items
// belong to an array that already existed.
void SwapItems(RValue* items, int32_t i, int32_t j)
{
    // A bit swap within one array: every reference stays counted once.
    RValue t = items[i];
    items[i] = items[j];
    items[j] = t;
}

void F_ArrayReverseExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    ArrayRecord* record = Arg_GetArray(a.get(), 0, true);
    if (!record) return;
    const ArrayRange range = ArrayRange_FromArgs(record, argc, args, 1);
    const int32_t n = range.count;
    // Stops at half: five elements swap 0 with 4 and 1 with 3, and the middle one stays.
    for (int32_t k = 0; k < n / 2; ++k)
        SwapItems(record->items, range.At(k), range.At(n - 1 - k));
    GC_NoteElementsMoved(record->owner);
    RValue_AssignReal(&result, n);
}

// 8 * n swaps of two positions drawn in turn from the generator.
void Shuffle(RValue* items, int32_t n)
{
    // Counted in 64 bits, as 8 * n can pass the 32-bit range. Ten elements take 80 rounds and 160
    // draws; a round with i == j still uses up its two draws, so the generator's later sequence
    // depends only on n. With n = 0 the loop does not run and no draw is made.
    for (int64_t t = 0; t < 8 * static_cast<int64_t>(n); ++t) {
        const int32_t i = static_cast<int32_t>(Random_NextIntMod(n));
        const int32_t j = static_cast<int32_t>(Random_NextIntMod(n));
        if (i != j) SwapItems(items, i, j);
    }
}

void F_ArrayShuffle(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    ArrayRecord* record = Arg_GetArray(a.get(), 0);
    if (!record) return;
    const ArrayRange range = ArrayRange_FromArgs(record, argc, args, 1);
    // The range's elements in index order, copied element by element: the
    // whole-array copy routine also drops a sharing count of its source,
    // which would leave the argument's array looking unshared.
    ArrayRecord* copy = ArrayBuiltins_NewResult(result);
    if (range.count <= 0 || !Array_SetLength(copy, range.count)) return;
    // Order does not matter before a shuffle, so a backward range is copied upwards from its
    // lowest index.
    const int32_t lowest = range.Lowest();
    for (int32_t k = 0; k < range.count; ++k)
        Array_SetElementInPlace(&result, record->items + lowest + k, self, k);
    Shuffle(copy->items, copy->length);
}

void F_ArrayShuffleExt(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    ArrayRecord* record = Arg_GetArray(a.get(), 0, true);
    if (!record) return;
    const ArrayRange range = ArrayRange_FromArgs(record, argc, args, 1);
    // Shuffles inside the range only, by passing the address of its lowest element; items outside
    // keep their places.
    if (range.count > 0) Shuffle(record->items + range.Lowest(), range.count);
    GC_NoteElementsMoved(record->owner);
}

// ---- sorting ---------------------------------------------------------------------------------------

struct SortOrder {
    // Borrowed from the caller's arguments; it has to outlive the sort.
    const RValue* callback; // null: by value comparison
    bool ascending;
    // Passed on to the callback and not used when comparing by value.
    CInstance* self;
    CInstance* other;

    int Compare(const RValue* x, const RValue* y) const
    {
        if (!callback) {
            const int c = RValue_Compare(x, y, Math_Epsilon, false);
            // Negating keeps 0 as 0, so ties hold their original order in the descending sort as
            // well.
            return ascending ? c : -c;
        }
        HeldValues<2> call;
        RValue_CopyConstruct(&call[0], x);
        RValue_CopyConstruct(&call[1], y);
        HeldValue answer;
        Builtins_CallCallback(self, other, callback, answer.get(), 2, call.get());
        // Only the sign matters to the merge: a negative answer puts x before y.
        return RValue_AsInt32(answer.get());
    }
};

// Bottom-up merge sort of an index permutation over copies of the elements.
// Every step touches only positions of the scratch blocks, so a comparator
// that is inconsistent (NaN) or that changes the array cannot make it read
// outside anything; an exception leaves the copies owned and released.
void MergeSortOrder(int32_t* order, int32_t* scratch, int32_t n, OwnedValues& values, const SortOrder& cmp)
{
    // Runs of length width are already sorted and get merged in pairs. For values 3, 1, 2 the
    // order 0,1,2 becomes 1,0,2 at width 1 and 1,2,0 at width 2, which reads 1, 2, 3.
    for (int32_t width = 1; width < n; width *= 2) {
        for (int32_t lo = 0; lo < n; lo += 2 * width) {
            // The last pair may be short. With n = 5 and width 2, the run at lo = 4 has mid = hi =
            // 5, so it is copied over unchanged.
            const int32_t mid = lo + width < n ? lo + width : n;
            const int32_t hi = lo + 2 * width < n ? lo + 2 * width : n;
            int32_t i = lo, j = mid, o = lo;
            while (i < mid && j < hi) {
                // A right element goes first only when it orders strictly before.
                if (cmp.Compare(values.At(order[j]), values.At(order[i])) < 0) scratch[o++] = order[j++];
                else scratch[o++] = order[i++];
            }
            while (i < mid)
                scratch[o++] = order[i++];
            while (j < hi)
                scratch[o++] = order[j++];
        }
        // The next pass reads order again, so each finished pass is copied back.
        std::memcpy(order, scratch, sizeof(int32_t) * static_cast<size_t>(n));
    }
}

void F_ArraySort(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    ArrayRecord* record = Arg_GetArray(a.get(), 0, true);
    if (!record) return;
    SortOrder cmp{nullptr, true, self, other};
    const RValue* how = &a.get()[1];
    // A boolean second argument picks the direction of the value comparison. Anything else must be
    // a callback, and a missing argument reads as undefined and is refused there.
    if (how->kind == RV_BOOL) {
        cmp.ascending = how->val != 0.0;
    } else {
        cmp.callback = Arg_GetCallable(a.get(), 1);
        if (!cmp.callback) return;
    }
    const int32_t n = record->length;
    // Nothing to order, so the callback is not called at all.
    if (n < 2) return;
    OwnedValues values(static_cast<size_t>(n));
    ScratchBlock<int32_t> order(static_cast<size_t>(n)), scratch(static_cast<size_t>(n));
    if (!values.Ok() || !order.Ok() || !scratch.Ok()) return;
    for (int32_t i = 0; i < n; ++i) {
        // The copies hold their own references, so a comparator that changes the array neither
        // alters the values being sorted nor frees them.
        values.Add(record->items + i);
        order[i] = i;
    }
    MergeSortOrder(order.Get(), scratch.Get(), n, values, cmp);
    // Written back over what the array holds now (a comparator may have resized it).
    const int32_t now = record->length < n ? record->length : n;
    // If five elements were sorted and the comparator left three, the first three sorted values
    // are written. If the array grew, the elements past n stay as they are.
    for (int32_t i = 0; i < now; ++i)
        Array_SetElementInPlace(&args[0], values.At(order[i]), self, i);
}

} // namespace

// The handlers sit in an unnamed namespace, so registration here is their only way out: a builtin
// left off this list cannot be called. The last argument is the registered count, -1 for those
// that accept a varying number. The handlers check argc or pad for themselves and do not lean on
// it.
void Function_Array_Init()
{
    Code_Function_Add("array_length", F_ArrayLength, 1);
    // A second name for the same function, so a change to F_ArrayLength affects both.
    Code_Function_Add("array_length_1d", F_ArrayLength, 1);
    Code_Function_Add("array_length_2d", F_ArrayLength2D, 2);
    Code_Function_Add("array_height_2d", F_ArrayHeight2D, 1);
    Code_Function_Add("array_get", F_ArrayGet, 2);
    Code_Function_Add("array_set", F_ArraySet, 3);
    Code_Function_Add("array_set_pre", F_ArraySetPre, 3);
    Code_Function_Add("array_set_post", F_ArraySetPost, 3);
    Code_Function_Add("array_get_2D", F_ArrayGet2D, 2);
    Code_Function_Add("array_set_2D", ArraySet2D<kSetPlain>, 3);
    Code_Function_Add("array_set_2D_pre", ArraySet2D<kSetPre>, 3);
    Code_Function_Add("array_set_2D_post", ArraySet2D<kSetPost>, 3);
    Code_Function_Add("array_equals", F_ArrayEquals, 2);
    Code_Function_Add("array_create", F_ArrayCreate, -1);
    Code_Function_Add("array_copy", F_ArrayCopy, 5);
    Code_Function_Add("array_resize", F_ArrayResize, 2);
    Code_Function_Add("array_push", F_ArrayPush, -1);
    Code_Function_Add("array_pop", F_ArrayPop, 1);
    Code_Function_Add("array_shift", F_ArrayShift, 1);
    Code_Function_Add("array_insert", F_ArrayInsert, -1);
    Code_Function_Add("array_delete", F_ArrayDelete, 3);
    Code_Function_Add("array_sort", F_ArraySort, 2);
    Code_Function_Add("array_shuffle", F_ArrayShuffle, -1);
    Code_Function_Add("array_shuffle_ext", F_ArrayShuffleExt, -1);
    Code_Function_Add("array_first", F_ArrayFirst, 1);
    Code_Function_Add("array_last", F_ArrayLast, 1);
    Code_Function_Add("array_create_ext", F_ArrayCreateExt, 2);
    Code_Function_Add("array_find_index", F_ArrayFindIndex, -1);
    Code_Function_Add("array_get_index", F_ArrayGetIndex, -1);
    Code_Function_Add("array_contains", F_ArrayContains, -1);
    Code_Function_Add("array_contains_ext", F_ArrayContainsExt, -1);
    // The template argument sets the behaviour, so array_any and array_all share one body, as
    // array_filter and array_copy_while do.
    Code_Function_Add("array_any", AnyOrAll<false>, -1);
    Code_Function_Add("array_all", AnyOrAll<true>, -1);
    Code_Function_Add("array_foreach", F_ArrayForeach, -1);
    Code_Function_Add("array_reduce", F_ArrayReduce, -1);
    Code_Function_Add("array_filter", CopyAccepted<false>, -1);
    Code_Function_Add("array_filter_ext", F_ArrayFilterExt, -1);
    Code_Function_Add("array_map", F_ArrayMap, -1);
    Code_Function_Add("array_map_ext", F_ArrayMapExt, -1);
    Code_Function_Add("array_copy_while", CopyAccepted<true>, -1);
    Code_Function_Add("array_unique", F_ArrayUnique, -1);
    Code_Function_Add("array_unique_ext", F_ArrayUniqueExt, -1);
    Code_Function_Add("array_reverse", F_ArrayReverse, -1);
    Code_Function_Add("array_reverse_ext", F_ArrayReverseExt, -1);
    Code_Function_Add("array_concat", F_ArrayConcat, -1);
    Code_Function_Add("array_union", F_ArrayUnion, -1);
    Code_Function_Add("array_intersection", F_ArrayIntersection, -1);
    Code_Function_Add("@@array_set_owner@@", F_ArraySetOwner, 1);
}

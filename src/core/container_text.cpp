/*
 * Builds the text of arrays and structs for the scripting runtime, and a growable string builder
 * on top of it. Text goes into a heap buffer described by cursor, buffer and capacity, all passed
 * by reference because an append may move the buffer. Arrays are printed here element by element,
 * while a struct is printed by calling its toString member, which can lead back here through
 * Struct_ToString. A sorted set of addresses shared by these calls marks the containers being
 * printed, so a cycle ends in a warning text. Scope guards pair each entry in that set and each
 * rise of the quote depth with its undo, also when script code throws.
 */
#include "core/container_text.h"

#include <cstring>

#include "core/array.h"
#include "core/js_value.h"
#include "core/method.h"
#include "core/object.h"
#include "core/property.h"
#include "core/value.h"
#include "core/value_text.h"
#include "core/variable.h"
#include "platform/console.h"

namespace {

// The first count items are in ascending order, which both binary searches rely on. The storage
// stays allocated when entries are removed, so later prints reuse it.
struct VisitedSet {
    uintptr_t* items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
VisitedSet s_visited;

// First position whose address is greater than a (after every equal one).
int32_t UpperBound(uintptr_t a)
{
    int32_t lo = 0, hi = s_visited.count;
    while (lo < hi) {
        int32_t mid = (lo + hi) / 2;
        if (s_visited.items[mid] <= a) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

// Returns the index of an entry equal to a, or -1. With equal entries it may find any of them,
// which is enough for Remove since they are interchangeable.
int32_t FindIndex(uintptr_t a)
{
    int32_t lo = 0, hi = s_visited.count - 1;
    while (lo <= hi) {
        int32_t mid = (lo + hi) / 2;
        const int64_t x = static_cast<int64_t>(s_visited.items[mid]);
        const int64_t y = static_cast<int64_t>(a);
        if (x == y) return mid;
        if (x < y) lo = mid + 1;
        else hi = mid - 1;
    }
    return -1;
}

// Appends one value's text; containers go through this file whether or not
// the value layer's hook points here yet.
void AppendAny(char*& cursor, char*& buffer, int& capacity, const RValue* v)
{
    const uint32_t k = RValue_Kind(v);
    if (k == RV_ARRAY || k == RV_OBJECT) Container_AppendText(cursor, buffer, capacity, v);
    else RValue_AppendText(cursor, buffer, capacity, v);
}

// The quotation marks are part of the output, so the warning reads as a quoted string inside the
// surrounding text.
void AppendQuotedWarning(char*& cursor, char*& buffer, int& capacity, const char* text)
{
    Text_AppendCString(cursor, buffer, capacity, "\"");
    Text_AppendCString(cursor, buffer, capacity, text);
    Text_AppendCString(cursor, buffer, capacity, "\"");
}

// Raises the quote depth for one scope. Early returns and exceptions lower it again, so an aborted
// print does not change how later text is made.
struct QuoteDepth {
    QuoteDepth() { ++g_TextQuoteDepth; }
    ~QuoteDepth() { --g_TextQuoteDepth; }
};

// Keeps a container in the visited set for one scope. Create it only after VisitedSet_Contains has
// said no: the check would otherwise find the container's own entry and report a cycle.
struct Visit {
    const void* address;
    explicit Visit(const void* a) : address(a) { VisitedSet_Add(a); }
    ~Visit() { VisitedSet_Remove(address); }
};

// A member read through the prototype chain, or null.
RValue* FindThroughChain(VVObjectBase* o, int32_t id)
{
    // The nearest definition wins: the object itself is asked first, so its own toString hides one
    // on a prototype.
    for (VVObjectBase* p = o; p; p = p->prototype)
        if (RValue* m = p->FindOwnMember(id)) return m;
    return nullptr;
}

// Elements are joined by a bare comma between "[ " and " ]", so 1 and 2 give "[ 1,2 ]" and an
// empty array gives "[  ]" with two spaces.
void AppendArray(char*& cursor, char*& buffer, int& capacity, const RValue* v)
{
    QuoteDepth depth;
    ArrayRecord* r = v->arr;
    if (!r || VisitedSet_Contains(r)) {
        AppendQuotedWarning(cursor, buffer, capacity, "Warning: recursive array found");
        return;
    }
    Visit visit(r);
    Text_AppendCString(cursor, buffer, capacity, "[ ");
    RValue source = *v; // bit copy: the element read takes no ownership of it
    // The length is read again on each pass, because printing an element can run a script's
    // toString that changes the array.
    for (int32_t i = 0; i < r->length; ++i) {
        if (i > 0) Text_AppendCString(cursor, buffer, capacity, ",");
        RValue item;
        item.flags = 0;
        RValue_InitUndefined(&item);
        // Frees the element at the end of each pass, and also when AppendAny throws out of a
        // nested toString.
        struct Release {
            RValue* v;
            ~Release() { RValue_FreeIfRef(v); }
        } release{&item};
        Array_GetElement(&item, &source, nullptr, i, false, false);
        AppendAny(cursor, buffer, capacity, &item);
    }
    Text_AppendCString(cursor, buffer, capacity, " ]");
}

// The struct's text is whatever its toString returns. Without a callable toString, or when the
// answer is not a string, nothing is appended at all.
void AppendStruct(char*& cursor, char*& buffer, int& capacity, const RValue* v)
{
    VVObjectBase* o = v->obj;
    if (!o) {
        Text_AppendCString(cursor, buffer, capacity, "null");
        return;
    }
    QuoteDepth depth;
    if (VisitedSet_Contains(o)) {
        AppendQuotedWarning(cursor, buffer, capacity, "Warning: recursive struct found");
        return;
    }
    // The struct stays in the set while its toString runs. If a member leads back to it, the
    // nested call sees the entry and writes the warning instead of recursing without end.
    Visit visit(o);
    const int32_t id = Code_Variable_Find("toString");
    RValue* fn = id >= 0 ? FindThroughChain(o, id) : nullptr;
    if (!fn || !JS_IsCallable(fn)) return;
    RValue method = *fn;
    RValue result;
    result.flags = 0;
    RValue_InitUndefined(&result);
    // The script method starts from depth 0, as a top-level conversion would, whatever nesting led
    // here. Both ways out restore the saved depth before the QuoteDepth guard lowers it.
    const int saved = g_TextQuoteDepth;
    g_TextQuoteDepth = 0;
    try {
        Method_CallSelf(o, &result, &method, 0, nullptr);
    } catch (...) {
        g_TextQuoteDepth = saved;
        RValue_FreeIfRef(&result);
        throw;
    }
    g_TextQuoteDepth = saved;
    if (RValue_Kind(&result) == RV_STRING) Text_AppendCString(cursor, buffer, capacity, RValue_GetText(&result));
    RValue_FreeIfRef(&result);
}

// One "name : value" entry of Struct_ToString.
void AppendEntry(char*& cursor, char*& buffer, int& capacity, VVObjectBase* o, int32_t id, RValue* cell, bool& first)
{
    if (JS_IsHiddenSlot(id)) return;
    const char* name = Code_Variable_GetName(id);
    // Members whose name starts with "@@" are left out. This return comes before the separator is
    // written, so a skipped member leaves no stray comma.
    if (std::strncmp(name, "@@", 2) == 0) return;
    if (!first) Text_AppendCString(cursor, buffer, capacity, ", ");
    first = false;
    Text_AppendCString(cursor, buffer, capacity, name);
    Text_AppendCString(cursor, buffer, capacity, " : ");
    const uint32_t k = RValue_Kind(cell);
    if (k == RV_UNDEFINED) {
        Text_AppendCString(cursor, buffer, capacity, "undefined");
        return;
    }
    // Stops at a struct already being printed without reading it. A property object is let
    // through, because its value is only known after the read below.
    if (k == RV_OBJECT && cell->obj && cell->obj->OBJECT_KIND != OBJKIND_PROPERTY && VisitedSet_Contains(cell->obj)) {
        AppendQuotedWarning(cursor, buffer, capacity, "Warning: recursive struct found");
        return;
    }
    RValue value;
    value.flags = 0;
    RValue_InitUndefined(&value);
    try {
        // The struct being printed is passed as the owner, even for a property found on a
        // prototype, so a getter works on the struct's own data.
        Array_ReadElement(&value, cell, reinterpret_cast<CInstance*>(o), ARRAY_INDEX_NONE);
        Container_AppendText(cursor, buffer, capacity, &value);
    } catch (...) {
        RValue_FreeIfRef(&value);
        throw;
    }
    RValue_FreeIfRef(&value);
}

} // namespace

// ---- visited set ------------------------------------------------------------------------------------

void VisitedSet_Add(const void* address)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    if (s_visited.count == s_visited.capacity) {
        // Grows by half from a first size of 10: 10, 15, 22, 33.
        int32_t cap = s_visited.capacity ? s_visited.capacity + s_visited.capacity / 2 : 10;
        s_visited.items = static_cast<uintptr_t*>(MEM_REALLOC(s_visited.items, sizeof(uintptr_t) * cap));
        s_visited.capacity = cap;
    }
    // Shifts the tail up by one and inserts at the upper bound, which keeps the order. The room
    // was made above, so the move stays inside the storage.
    const int32_t at = UpperBound(a);
    std::memmove(s_visited.items + at + 1, s_visited.items + at, sizeof(uintptr_t) * (s_visited.count - at));
    s_visited.items[at] = a;
    ++s_visited.count;
}

bool VisitedSet_Contains(const void* address) { return FindIndex(reinterpret_cast<uintptr_t>(address)) >= 0; }

void VisitedSet_Remove(const void* address)
{
    const int32_t at = FindIndex(reinterpret_cast<uintptr_t>(address));
    // Removing an address that is not in the set prints a message and changes nothing. Add and
    // Remove calls must therefore pair up.
    if (at < 0) {
        g_DebugConsole.Output("This should not happen\n");
        return;
    }
    std::memmove(s_visited.items + at, s_visited.items + at + 1, sizeof(uintptr_t) * (s_visited.count - at - 1));
    --s_visited.count;
}

int32_t VisitedSet_Count() { return s_visited.count; }

// ---- container text -------------------------------------------------------------------------------------

void Container_AppendText(char*& cursor, char*& buffer, int& capacity, const RValue* value)
{
    switch (RValue_Kind(value)) {
    case RV_ARRAY:
        AppendArray(cursor, buffer, capacity, value);
        break;
    case RV_OBJECT:
        AppendStruct(cursor, buffer, capacity, value);
        break;
    default:
        RValue_AppendText(cursor, buffer, capacity, value);
        break;
    }
}

// Does not enter o in the visited set; AppendStruct does that around the toString call. A null o
// gives "{  }".
void Struct_ToString(RValue* result, VVObjectBase* o)
{
    int capacity = 256;
    char* buffer = static_cast<char*>(Code_AllocBuffer(capacity));
    char* cursor = buffer;
    *cursor = '\0';
    // Holds the address of the buffer variable, not its value, since appends may replace the
    // buffer and the current one has to be freed.
    struct Free {
        char** b;
        ~Free() { Code_Free(*b); }
    } release{&buffer};
    QuoteDepth depth;
    Text_AppendCString(cursor, buffer, capacity, "{ ");
    bool first = true;
    // Positions are read afresh at every step: a getter may change the struct.
    for (int32_t i = 0; o && i < o->MemberPositions(); ++i) {
        int32_t id;
        RValue* cell = o->MemberAt(i, &id);
        if (cell && RValue_Kind(cell) != RV_UNSET) AppendEntry(cursor, buffer, capacity, o, id, cell, first);
    }
    // From the prototypes only property values are listed, so inherited methods and plain
    // inherited values stay out of the text. The shared first flag carries the comma state over
    // from the own members.
    for (VVObjectBase* p = o ? o->prototype : nullptr; p; p = p->prototype) {
        for (int32_t i = 0; i < p->MemberPositions(); ++i) {
            int32_t id;
            RValue* cell = p->MemberAt(i, &id);
            if (cell && Array_IsPropertyValue(cell)) AppendEntry(cursor, buffer, capacity, o, id, cell, first);
        }
    }
    Text_AppendCString(cursor, buffer, capacity, " }");
    RValue_SetString(result, buffer);
}

// ---- builders ------------------------------------------------------------------------------------------------

void* Code_AllocBuffer(uint32_t size) { return MemoryManager::Alloc(size, __FILE__, __LINE__, false); }
void* Code_ReAlloc(void* p, uint32_t size) { return MemoryManager::ReAlloc(p, size, __FILE__, __LINE__); }
void Code_Free(void* p) { MemoryManager::Free(p, false); }

// Only makes room: the caller writes the bytes and then raises length itself. The pointer holds
// until the next growth, and is null after a text that would be too long has been reported.
char* TextBuilder_Reserve(TextBuilder* b, uint32_t n)
{
    // The 1 keeps a byte free for the terminating zero. Capacity 0 is tested first because the
    // unsigned subtraction would wrap around.
    if (b->capacity == 0 || b->capacity - b->length - 1 < n) {
        // The builder's text must still fit in a string (and its 32-bit capacity).
        if (uint64_t(b->length) + n > uint64_t(REFSTRING_MAX_LENGTH) + 1) {
            Runtime_ReportError("resulting string is too long");
            return nullptr;
        }
        uint64_t cap = b->capacity ? uint64_t(b->capacity) * 3 / 2 : uint64_t(n) * 3 / 2;
        // When half as much again is too little, the size follows the need. An empty builder asked
        // for 1 byte computes 1, needs 2 and gets 2; one with capacity 9 and length 6 asked for
        // 100 gets 160.
        if (cap < uint64_t(b->length) + n + 1) cap = (uint64_t(b->length) + n) * 3 / 2 + 1;
        if (cap > UINT32_MAX) cap = uint64_t(b->length) + n + 1;
        char* text = static_cast<char*>(Code_AllocBuffer(static_cast<uint32_t>(cap)));
        // Growth happens only when the need exceeds the old capacity, so the whole old block fits
        // in the new one.
        if (b->text) std::memcpy(text, b->text, b->capacity);
        else text[0] = '\0';
        Code_Free(b->text);
        b->text = text;
        b->capacity = static_cast<uint32_t>(cap);
    }
    return b->text + b->length;
}

void TextBuilder_AppendValue(TextBuilder* b, const RValue* value)
{
    int capacity = 256;
    char* buffer = static_cast<char*>(Code_AllocBuffer(capacity));
    char* cursor = buffer;
    *cursor = '\0';
    try {
        AppendAny(cursor, buffer, capacity, value);
    } catch (...) {
        Code_Free(buffer);
        throw;
    }
    const uint32_t n = static_cast<uint32_t>(cursor - buffer);
    char* at = TextBuilder_Reserve(b, n + 1);
    if (!at) {
        Code_Free(buffer);
        return;
    }
    // The terminating zero is copied too but not counted in length, so the next append overwrites
    // it and the text stays terminated in between.
    std::memcpy(at, buffer, n + 1);
    b->length += n;
    Code_Free(buffer);
}

// Leaves the builder empty and ready for use, since Reserve treats capacity 0 as a first
// allocation.
void TextBuilder_Free(TextBuilder* b)
{
    Code_Free(b->text);
    b->text = nullptr;
    b->capacity = 0;
    b->length = 0;
}

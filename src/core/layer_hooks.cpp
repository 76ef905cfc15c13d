// Minimal answers of the layers that are not built yet: no scripts or
// extensions exist, so every question has its "none" answer. The object,
// array, collector and text seams live with their layers (object.cpp,
// array.cpp, gc.cpp, method.cpp, container_text.cpp). Below the "none"
// answers: small working stand-ins of the script object layer's callable
// test, method call and struct text, which that layer replaces by deleting
// them here.
#include "core/layer_hooks.h"

#include <cmath>
#include <cstring>

#include "core/array.h"
#include "core/container_text.h"
#include "core/error.h"
#include "core/memory.h"
#include "core/method.h"
#include "core/object.h"
#include "core/property.h"
#include "core/value.h"
#include "core/value_text.h"
#include "core/variable.h"

// Converts texts to numbers, tells which values can be called, calls them, and writes structs as
// text. Calling and the callable test both rest on Method_IsCallable, so they agree on what a
// method is. Struct text is built in one growing buffer: Struct_ToString walks the struct and then
// its prototypes, AppendEntry writes each member that qualifies, and Container_AppendText writes
// the member's value. Reading a member can run script code, so the buffer, the quote depth and
// temporary values are all released on exceptions too.
int CInstance_ObjectKind(const CInstance* self) { return self ? OBJECT_KIND_INSTANCE : -1; }

void JS_ToNumber(RValue* out, const RValue* in)
{
    // The old value of out is released before in is read, so the two must not be the same value.
    RValue_FreeIfRef(out);
    if (RValue_Kind(in) == RV_STRING) {
        // Integers beyond the exact range of a double stay 64-bit.
        int64_t i;
        const char* text = RValue_GetText(in);
        // 9007199254740993 (2^53 + 1) stays an int64, since a double would round it to
        // 9007199254740992; 2^53 itself is exact and goes on to the real parse.
        if (Text_ParseInt64(text, &i) && (i > (int64_t(1) << 53) || i < -(int64_t(1) << 53))) {
            RValue_InitInt64(out, i);
            return;
        }
        double d;
        RValue_InitReal(out, Text_ParseReal(text, &d) ? d : NAN);
        return;
    }
    // Kinds other than text, structs included, give NaN here.
    RValue_InitReal(out, NAN);
}

bool Variable_TablesExist() { return true; }

// ---- script object layer (stand-in) ----------------------------------------------------------------

bool JS_IsCallable(const RValue* v)
{
    switch (RValue_Kind(v)) {
    case RV_NUMBER:
    case RV_STRING:
    case RV_UNDEFINED:
    case RV_INT32:
    case RV_INT64:
    case RV_NULL:
    case RV_BOOL:
    case RV_REF:
    case RV_UNSET:
        return false;
    case RV_OBJECT:
        return Method_IsCallable(v);
    default:
        // Only a kind outside the list is reported; an unset value is an ordinary "no".
        Runtime_ReportError("unhandled type for JS_IsCallable %d", static_cast<int>(RValue_Kind(v)));
        return false;
    }
}

void Method_CallSelf(VVObjectBase* self, RValue* result, const RValue* method, int argc, RValue* args)
{
    // Set first, so a value that is not callable leaves undefined as the result.
    RValue_SetUndefined(result);
    if (!Method_IsCallable(method)) return;
    CScriptRef* m = static_cast<CScriptRef*>(method->obj);
    // A bound self takes the place of the caller's self, which the routine still receives as its
    // second argument.
    VVObjectBase* callSelf = (RValue_Kind(&m->boundSelf) == RV_OBJECT && m->boundSelf.obj) ? m->boundSelf.obj : self;
    CInstance* s = reinterpret_cast<CInstance*>(callSelf);
    CInstance* o = reinterpret_cast<CInstance*>(self);
    if (m->nativeRoutine) {
        m->nativeRoutine(*result, s, o, argc, args);
    } else if (m->compiledFunction) {
        // Compiled functions take an array of pointers, native routines the values themselves. Up
        // to 16 arguments use the stack array; a 17th moves the pointers to the heap, to be freed
        // on both the normal and the throwing path.
        RValue* pointers[16];
        RValue** argv = pointers;
        if (argc > 16) argv = static_cast<RValue**>(MEM_ALLOC(sizeof(RValue*) * argc));
        for (int i = 0; i < argc; ++i) argv[i] = &args[i];
        try {
            m->compiledFunction(s, o, *result, argc, argv);
        } catch (...) {
            if (argv != pointers) MEM_FREE(argv);
            throw;
        }
        if (argv != pointers) MEM_FREE(argv);
    }
}

namespace {

struct TextQuoteDepth {
    TextQuoteDepth() { ++g_TextQuoteDepth; }
    ~TextQuoteDepth() { --g_TextQuoteDepth; }
};

void AppendQuotedWarning(char*& cursor, char*& buffer, int& capacity, const char* text)
{
    Text_AppendCString(cursor, buffer, capacity, "\"");
    Text_AppendCString(cursor, buffer, capacity, text);
    Text_AppendCString(cursor, buffer, capacity, "\"");
}

// One "name : value" entry of Struct_ToString.
void AppendEntry(char*& cursor, char*& buffer, int& capacity, VVObjectBase* o, int32_t id, RValue* cell, bool& first)
{
    if (JS_IsHiddenSlot(id)) return;
    const char* name = Code_Variable_GetName(id);
    if (std::strncmp(name, "@@", 2) == 0) return;
    // The separator comes after the skip tests, so a hidden member leaves no stray comma.
    if (!first) Text_AppendCString(cursor, buffer, capacity, ", ");
    first = false;
    Text_AppendCString(cursor, buffer, capacity, name);
    Text_AppendCString(cursor, buffer, capacity, " : ");
    const uint32_t k = RValue_Kind(cell);
    if (k == RV_UNDEFINED) {
        Text_AppendCString(cursor, buffer, capacity, "undefined");
        return;
    }
    // A property object is exempt because its value is read below rather than the object itself
    // being printed.
    if (k == RV_OBJECT && cell->obj && cell->obj->OBJECT_KIND != OBJKIND_PROPERTY && VisitedSet_Contains(cell->obj)) {
        AppendQuotedWarning(cursor, buffer, capacity, "Warning: recursive struct found");
        return;
    }
    RValue value;
    value.flags = 0;
    // Initialised before the read so that the handler can release it even if the read throws.
    RValue_InitUndefined(&value);
    try {
        // The struct being printed is passed as self, even for a property found on a prototype.
        Array_ReadElement(&value, cell, reinterpret_cast<CInstance*>(o), ARRAY_INDEX_NONE);
        Container_AppendText(cursor, buffer, capacity, &value);
    } catch (...) {
        RValue_FreeIfRef(&value);
        throw;
    }
    RValue_FreeIfRef(&value);
}

} // namespace

void Struct_ToString(RValue* result, VVObjectBase* o)
{
    int capacity = 256;
    char* buffer = static_cast<char*>(Code_AllocBuffer(capacity));
    char* cursor = buffer;
    *cursor = '\0';
    struct Free {
        char** b;
        // Holds the address of the pointer, not its value, so the buffer in use at the end is
        // freed even if an append replaced it.
        ~Free() { Code_Free(*b); }
    } release{&buffer};
    TextQuoteDepth depth;
    Text_AppendCString(cursor, buffer, capacity, "{ ");
    bool first = true;
    // Positions are read afresh at every step: a getter may change the struct.
    for (int32_t i = 0; o && i < o->MemberPositions(); ++i) {
        int32_t id;
        RValue* cell = o->MemberAt(i, &id);
        if (cell && RValue_Kind(cell) != RV_UNSET) AppendEntry(cursor, buffer, capacity, o, id, cell, first);
    }
    for (VVObjectBase* p = o ? o->prototype : nullptr; p; p = p->prototype) {
        for (int32_t i = 0; i < p->MemberPositions(); ++i) {
            int32_t id;
            RValue* cell = p->MemberAt(i, &id);
            // Prototypes contribute only their properties; plain inherited values are left out.
            if (cell && Array_IsPropertyValue(cell)) AppendEntry(cursor, buffer, capacity, o, id, cell, first);
        }
    }
    // Two undefined members a and b give "{ a : undefined, b : undefined }"; a null or empty
    // struct gives the two braces with two spaces between.
    Text_AppendCString(cursor, buffer, capacity, " }");
    RValue_SetString(result, buffer);
}


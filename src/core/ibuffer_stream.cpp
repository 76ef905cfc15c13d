// The value stream of saved state: one value after another as typed buffer
// values (see ibuffer.h for the layout).
#include <climits>
#include <cstring>

#include "core/array.h"
#include "core/gc.h"
#include "core/hash_map.h"
#include "core/ibuffer.h"
#include "core/object.h"
#include "core/value.h"
#include "core/variable.h"

namespace
{

// Arrays and structs nested deeper than this are neither written nor read: a
// self-holding container would otherwise nest forever, and a crafted stream
// would exhaust the stack.
constexpr int kMaxValueDepth = 64;


bool WriteRaw(IBuffer* b, int32_t type, uint32_t kind, int64_t payload)
{
    RValue v;
    v.flags = 0;
    v.kind = kind;
    v.v64 = payload;
    return b->Write(type, &v) == BUFFER_OK;
}

bool WriteValueAt(const RValue* value, IBuffer* b, int depth);

// A plain struct: its member count, then each named member's name and value.
// Anything else (instances, methods, runtime objects) is written as -1 and
// reads back undefined; so does a struct nested too deeply.
bool WriteStructAt(VVObjectBase* o, IBuffer* b, int depth)
{
    if (!o || o->OBJECT_KIND != OBJKIND_STRUCT || depth >= kMaxValueDepth) {
        if (o && depth >= kMaxValueDepth) VM_DebugPrint("Structs nested too deeply to save; the inner struct is not saved\n");
        return WriteRaw(b, DT_S32, RV_INT32, static_cast<uint32_t>(-1));
    }
    if (!WriteRaw(b, DT_S32, RV_INT32, static_cast<uint32_t>(o->MemberCount()))) return false;
    bool ok = true;
    o->ForEachMember([&](int32_t id, RValue* cell) {
        ok = ok && b->WriteString(Code_Variable_GetName(id)) == BUFFER_OK && WriteValueAt(cell, b, depth + 1);
    });
    return ok;
}

bool WriteValueAt(const RValue* value, IBuffer* b, int depth)
{
    // Marks in the upper bits of the kind word belong to the holder, not to the value.
    const uint32_t kind = value->kind & RV_KIND_MASK;
    if (!WriteRaw(b, DT_U32, RV_INT64, kind)) return false;
    switch (kind) {
    case RV_NUMBER:
    case RV_BOOL:
        return WriteRaw(b, DT_F64, RV_NUMBER, value->v64);
    case RV_STRING:
        // A holder without text reads as the empty string everywhere, so it is
        // saved as one; only a missing holder takes the no-text form "\x04".
        return b->WriteString(value->str ? value->str->Text() : nullptr) == BUFFER_OK;
    case RV_ARRAY: {
        const ArrayRecord* r = value->arr;
        int32_t n = r ? r->length : 0;
        if (depth >= kMaxValueDepth) {
            VM_DebugPrint("Arrays nested too deeply to save; the inner array is saved empty\n");
            n = 0;
        }
        if (!WriteRaw(b, DT_S32, RV_INT32, n)) return false;
        for (int32_t i = 0; i < n; ++i)
            if (!WriteValueAt(r->items + i, b, depth + 1)) return false;
        return true;
    }
    case RV_PTR:
    case RV_INT64:
    case RV_REF:
        return WriteRaw(b, DT_U64, RV_INT64, value->v64);
    case RV_INT32:
        return WriteRaw(b, DT_S32, RV_INT32, static_cast<uint32_t>(value->v32));
    case RV_OBJECT:
        return WriteStructAt(value->obj, b, depth);
    default:
        return true;
    }
}

// The 32-bit value of a typed read, or false when it failed.
bool ReadWord(IBuffer* b, int32_t type, int64_t* out)
{
    RValue v;
    v.flags = 0;
    RValue_InitUndefined(&v);
    if (b->Read(type, &v) != BUFFER_OK) return false;
    *out = RValue_Kind(&v) == RV_INT32 ? v.v32 : v.v64;
    return true;
}

bool ReadValueAt(RValue* value, IBuffer* b, int depth);

bool ReadStructAt(RValue* value, IBuffer* b, int depth)
{
    int64_t n;
    if (!ReadWord(b, DT_S32, &n)) return false;
    if (n == -1) return true; // not a plain struct: stays undefined
    // Every member takes at least its name's terminator and a 4-byte kind.
    const int64_t room = b->size > b->position ? (static_cast<int64_t>(b->size) - b->position) / 5 : 0;
    if (n < 0 || n > room || depth > kMaxValueDepth) return false;
    RValue_NewStruct(value);
    VVObjectBase* o = value->obj;
    RValue tmp;
    tmp.flags = 0;
    RValue_InitUndefined(&tmp);
    for (int64_t i = 0; i < n; ++i) {
        char* name = b->ReadString();
        if (!name || !ReadValueAt(&tmp, b, depth + 1)) {
            MEM_FREE(name);
            RValue_FreeIfRef(&tmp);
            RValue_SetUndefined(value);
            return false;
        }
        if (*name) Variable_SetOnObject(o, Code_Variable_FindAlloc(name), ARRAY_INDEX_NONE, &tmp);
        MEM_FREE(name);
        RValue_SetUndefined(&tmp);
    }
    return true;
}

bool ReadValueAt(RValue* value, IBuffer* b, int depth)
{
    RValue_SetUndefined(value);
    int64_t word;
    if (!ReadWord(b, DT_S32, &word)) return false;
    const uint32_t kind = static_cast<uint32_t>(word);
    RValue tmp;
    tmp.flags = 0;
    RValue_InitUndefined(&tmp);
    switch (kind) {
    case RV_NUMBER:
    case RV_BOOL:
        if (b->Read(DT_F64, &tmp) != BUFFER_OK) return false;
        value->kind = kind;
        value->val = tmp.val;
        return true;
    case RV_STRING: {
        char* text = b->ReadString();
        // A text always ends in its terminator: one that runs into the end of
        // the buffer was cut short.
        if (text && b->position > b->size) {
            MEM_FREE(text);
            text = nullptr;
        }
        if (!text) return false;
        RValue_SetString(value, text);
        MEM_FREE(text);
        return true;
    }
    case RV_ARRAY: {
        int64_t n;
        if (!ReadWord(b, DT_S32, &n)) return false;
        // Every element takes at least its 4-byte kind: a larger count is corrupt.
        const int64_t room = b->size > b->position ? (static_cast<int64_t>(b->size) - b->position) / 4 : 0;
        if (n < 0 || n > room || n > ARRAY_MAX_LENGTH || depth > kMaxValueDepth) return false;
        RValue_NewArray(value, static_cast<int32_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            if (!ReadValueAt(&tmp, b, depth + 1)) {
                RValue_FreeIfRef(&tmp);
                RValue_SetUndefined(value);
                return false;
            }
            ArrayRecord* r = value->arr;
            RValue_Assign(r->items + i, &tmp);
            GC_WriteBarrierValue(r->owner, r->items + i);
        }
        RValue_FreeIfRef(&tmp);
        return true;
    }
    case RV_PTR:
    case RV_INT64:
    case RV_REF: {
        int64_t payload;
        if (!ReadWord(b, DT_U64, &payload)) return false;
        value->kind = kind;
        value->v64 = payload;
        return true;
    }
    case RV_INT32: {
        int64_t i;
        if (!ReadWord(b, DT_S32, &i)) return false;
        RValue_InitInt32(value, static_cast<int32_t>(i));
        return true;
    }
    case RV_OBJECT:
        return ReadStructAt(value, b, depth);
    case RV_NULL:
    case RV_UNSET:
        value->kind = kind;
        return true;
    default:
        // The stream carries nothing more for these kinds: no object, vector or
        // accessor can be rebuilt from it, so the value stays undefined.
        return true;
    }
}

} // namespace

bool RValue_WriteToBuffer(const RValue* value, IBuffer* buffer)
{
    return WriteValueAt(value, buffer, 0);
}

bool RValue_ReadFromBuffer(RValue* value, IBuffer* buffer)
{
    return ReadValueAt(value, buffer, 0);
}

bool Variable_SaveGlobals(IBuffer* buffer)
{
    VVObjectBase* global = GC_GlobalObject();
    // Set globals: the fixed slots, then the members added at run time.
    struct Item {
        int32_t id;
        const RValue* value;
    };
    int32_t n = 0;
    // Only script globals: named ones whose value the stream can carry. The
    // runtime keeps objects of its own in the global object too (under ids
    // without names); a load must never overwrite them.
    auto saved = [](int32_t id, const RValue* v) {
        if (!v || RValue_Kind(v) == RV_UNSET) return false;
        if (std::strncmp(Code_Variable_GetName(id), "<u", 2) == 0) return false;
        return RValue_Kind(v) != RV_OBJECT || (v->obj && v->obj->OBJECT_KIND == OBJKIND_STRUCT);
    };
    auto visit = [&](auto&& f) {
        if (!global) return;
        for (int32_t id = 0; id < global->FixedSlotCount(); ++id)
            if (saved(id, global->FixedSlot(id))) f(Item{id, global->FixedSlot(id)});
        global->ForEachMember([&](int32_t id, RValue* cell) {
            if (saved(id, cell)) f(Item{id, cell});
        });
    };
    visit([&](const Item&) { ++n; });
    if (!WriteRaw(buffer, DT_S32, RV_INT32, static_cast<uint32_t>(n))) return false;
    bool ok = true;
    visit([&](const Item& item) {
        if (!ok) return;
        ok = buffer->WriteString(Code_Variable_GetName(item.id)) == BUFFER_OK && WriteValueAt(item.value, buffer, 0);
    });
    // The global-variable flags table: its length, then each flag.
    int32_t flagCount = 0;
    const uint8_t* flags = Variable_GlobalFlags(&flagCount);
    if (!ok || !WriteRaw(buffer, DT_S32, RV_INT32, static_cast<uint32_t>(flagCount))) return false;
    for (int32_t i = 0; i < flagCount; ++i)
        if (!WriteRaw(buffer, DT_S32, RV_INT32, flags[i])) return false;
    return true;
}

bool Variable_LoadGlobals(IBuffer* buffer)
{
    int64_t n;
    if (!ReadWord(buffer, DT_S32, &n)) return false;
    const int64_t room = buffer->size > buffer->position ? (static_cast<int64_t>(buffer->size) - buffer->position) / 5 : 0;
    if (n < 0 || n > room) return false;
    VVObjectBase* global = GC_GlobalObject();
    RValue tmp;
    tmp.flags = 0;
    RValue_InitUndefined(&tmp);
    for (int64_t i = 0; i < n; ++i) {
        char* name = buffer->ReadString();
        if (!name || !ReadValueAt(&tmp, buffer, 0)) {
            MEM_FREE(name);
            RValue_FreeIfRef(&tmp);
            return false;
        }
        if (*name && global) Variable_SetGlobal(Code_Variable_FindAlloc(name), ARRAY_INDEX_NONE, &tmp);
        MEM_FREE(name);
        RValue_SetUndefined(&tmp);
    }
    int64_t flagCount;
    if (!ReadWord(buffer, DT_S32, &flagCount)) return false;
    const int64_t flagRoom = buffer->size > buffer->position ? (static_cast<int64_t>(buffer->size) - buffer->position) / 4 : 0;
    if (flagCount < 0 || flagCount > flagRoom) return false;
    uint8_t* flags = Variable_ResizeGlobalFlags(static_cast<int32_t>(flagCount));
    for (int64_t i = 0; i < flagCount; ++i) {
        int64_t flag;
        if (!ReadWord(buffer, DT_S32, &flag)) return false;
        flags[i] = flag != 0 ? 1 : 0;
    }
    return true;
}

bool IBuffer_WriteS32(IBuffer* buffer, int64_t value)
{
    RValue r;
    r.flags = 0;
    RValue_InitInt32(&r, static_cast<int32_t>(value));
    return buffer->Write(DT_S32, &r) == BUFFER_OK;
}

bool IBuffer_WriteF64(IBuffer* buffer, double value)
{
    RValue r;
    r.flags = 0;
    RValue_InitReal(&r, value);
    return buffer->Write(DT_F64, &r) == BUFFER_OK;
}

bool IBuffer_ReadS32(IBuffer* buffer, int32_t* out)
{
    int64_t word;
    if (!ReadWord(buffer, DT_S32, &word)) return false;
    *out = static_cast<int32_t>(word);
    return true;
}

bool IBuffer_ReadF64(IBuffer* buffer, double* out)
{
    RValue r;
    r.flags = 0;
    RValue_InitUndefined(&r);
    if (buffer->Read(DT_F64, &r) != BUFFER_OK) return false;
    *out = r.val;
    return true;
}

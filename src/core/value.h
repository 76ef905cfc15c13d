// RValue: the one dynamic value of the script runtime, and RefString, the
// shared holder behind every string value.
//
// Invariants:
// - An RValue is exactly 16 bytes: payload, flags, kind word.
// - Kinds 1 (string), 2 (array) and 6 (object) hold references; every copy,
//   assignment and release of a value goes through the operations below,
//   never a plain byte copy.
// - A string value owns one reference to its holder (the holder may be null).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/memory.h"

struct RefString;
struct ArrayRecord;  // array storage, owned by the collector
class VVObjectBase;  // base of every collected script object
class CInstance;     // an instance of a game object (a VVObjectBase)

// ---- kinds -------------------------------------------------------------------

constexpr uint32_t RV_NUMBER = 0;
constexpr uint32_t RV_STRING = 1;
constexpr uint32_t RV_ARRAY = 2;
constexpr uint32_t RV_PTR = 3;
constexpr uint32_t RV_VEC3 = 4;
constexpr uint32_t RV_UNDEFINED = 5;
constexpr uint32_t RV_OBJECT = 6;
constexpr uint32_t RV_INT32 = 7;
constexpr uint32_t RV_VEC4 = 8;
constexpr uint32_t RV_VEC44 = 9;
constexpr uint32_t RV_INT64 = 10;
constexpr uint32_t RV_ACCESSOR = 11;
constexpr uint32_t RV_NULL = 12;
constexpr uint32_t RV_BOOL = 13;
constexpr uint32_t RV_ITERATOR = 14;
constexpr uint32_t RV_REF = 15;
// Low 24 bits of the kind word; the upper bits are marks of the holder.
constexpr uint32_t RV_KIND_MASK = 0xFFFFFF;
// No value at all: a member or variable that was never set.
constexpr uint32_t RV_UNSET = 0xFFFFFF;
// Bit (kind & 31) set: the kind holds a reference (string, array, object).
constexpr uint32_t RV_REFCOUNTED_MASK = 0x46;

// Flags word bits.
constexpr uint32_t RV_FLAG_ENUMERABLE = 0x1;
constexpr uint32_t RV_FLAG_CONFIGURABLE = 0x2;
constexpr uint32_t RV_FLAG_WRITABLE = 0x4;
// On an RV_PTR value: releasing the value destroys the pointee (RValueOwned).
constexpr uint32_t RV_FLAG_OWNED = 0x8;
// On an RV_PTR value: a pointer to an array element slot that the array read
// path handed out (Array_GetElement in write mode). Only such pointers are
// ever followed; pointers made from numbers, text or loaded data never are.
constexpr uint32_t RV_FLAG_SLOT_REF = 0x40000000;

// ---- the value -----------------------------------------------------------------

struct RValue {
    union {
        double val;       // number, bool (1.0 / 0.0)
        int32_t v32;      // int32 (low half)
        int64_t v64;      // int64, packed ref (tag << 32 | index), raw payload bits
        void* ptr;        // ptr, accessor
        RefString* str;   // string (may be null)
        ArrayRecord* arr; // array
        VVObjectBase* obj; // object / struct / method
    };
    uint32_t flags;
    uint32_t kind;
};
static_assert(sizeof(RValue) == 16, "RValue must stay 16 bytes");

// The pointee of an owned pointer value (RV_PTR with RV_FLAG_OWNED).
class RValueOwned {
public:
    HV_MEMORY_MANAGED;
    virtual ~RValueOwned() = default;
};

// ---- shared strings --------------------------------------------------------------

constexpr uint32_t REFSTRING_STATIC_BIT = 0x80000000u;
// The longest text a string value holds (its length has 31 bits).
constexpr uint32_t REFSTRING_MAX_LENGTH = 0x7FFFFFFEu;

// The holder of a string value. Its count may be touched from other threads
// (strings travel into ds_maps filled by worker threads), so it is atomic:
// taking a reference is a relaxed increment, a release an acquire-release
// decrement; whoever drops it to 0 frees the holder (and its text unless static).
struct RefString {
    HV_MEMORY_MANAGED;
    const char* m_text;  // zero-terminated UTF-8, or null
    int32_t m_refCount;
    uint32_t m_size;     // low 31 bits: byte length; top bit: static text, never freed

    uint32_t Length() const { return m_size & ~REFSTRING_STATIC_BIT; }
    bool IsStatic() const { return (m_size & REFSTRING_STATIC_BIT) != 0; }
    const char* Text() const { return m_text ? m_text : ""; }
};
static_assert(sizeof(RefString) == 16, "RefString must stay 16 bytes");

inline void RefString_AddRef(RefString* s) { __atomic_add_fetch(&s->m_refCount, 1, __ATOMIC_RELAXED); }
// Frees the holder (and its text unless static); the count is already 0.
void RefString_Destroy(RefString* s);
inline void RefString_Release(RefString* s)
{
    if (__atomic_sub_fetch(&s->m_refCount, 1, __ATOMIC_ACQ_REL) == 0) RefString_Destroy(s);
}
// A new holder over a copy of text (null text: null text, length 0), count 1.
RefString* RefString_New(const char* text);
// A new holder taking ownership of a memory-manager block of `len` bytes + terminator.
RefString* RefString_Adopt(char* text, uint32_t len);

// ---- hooks into the array and collector layers -------------------------------------
// The value operations call these for array and object payloads only. Their
// bodies live with the array and collector code, but for the copy of an
// object value, which is here so that copying one costs no call.

// A value took a reference to the record: copy-on-write count and token, write barrier.
void Array_OnValueCopy(ArrayRecord* record);
// A value dropped its reference to the record (copy-on-write count and token).
void Array_OnValueFree(ArrayRecord* record);
// A value took a reference to the object. A plain copy runs no barrier: the
// collector runs only at safe points, where no script's value stack holds
// anything, and every store into a heap cell runs the write barrier itself.
inline void GC_OnValueCopy(VVObjectBase*) {}
// An array (record) or object value was overwritten with undefined.
void GC_NoteDroppedValue(uint32_t oldKind, void* oldPayload);

// ---- value operations --------------------------------------------------------------

inline uint32_t RValue_Kind(const RValue* v) { return v->kind & RV_KIND_MASK; }
inline bool RValue_KindHoldsRef(uint32_t kind) { return ((RV_REFCOUNTED_MASK >> (kind & 31)) & 1) != 0; }

// Copies a reference payload (the kind already says it holds one) and takes a reference.
inline void RValue_CopyRefPayload(RValue* dst, const RValue* src)
{
    dst->v64 = src->v64;
    switch (src->kind & 31) {
    case RV_STRING:
        if (src->str) RefString_AddRef(src->str);
        break;
    case RV_ARRAY:
        if (src->arr) Array_OnValueCopy(src->arr);
        break;
    default: // RV_OBJECT
        if (src->obj) GC_OnValueCopy(src->obj);
        break;
    }
}

// Releases the payload by kind. Only strings clear the payload; objects are
// collected and never freed by a holder.
inline void RValue_Free(RValue* v)
{
    switch (v->kind & RV_KIND_MASK) {
    case RV_STRING:
        if (v->str) RefString_Release(v->str);
        v->v64 = 0;
        break;
    case RV_ARRAY:
        if (v->arr) Array_OnValueFree(v->arr);
        break;
    case RV_PTR:
        if ((v->flags & RV_FLAG_OWNED) && v->ptr) delete static_cast<RValueOwned*>(v->ptr);
        break;
    default:
        break;
    }
}
inline void RValue_FreeIfRef(RValue* v) noexcept
{
    if (RValue_KindHoldsRef(v->kind)) RValue_Free(v);
}

// The flags a copy carries: an owned pointer stays with its one owner, so two
// values never destroy the same pointee.
inline uint32_t RValue_CopiedFlags(uint32_t kind, uint32_t flags)
{
    return (kind & RV_KIND_MASK) == RV_PTR ? flags & ~RV_FLAG_OWNED : flags;
}

// dst := src as a new value (dst held nothing).
inline void RValue_CopyConstruct(RValue* dst, const RValue* src)
{
    dst->kind = src->kind;
    dst->flags = RValue_CopiedFlags(src->kind, src->flags);
    if (RValue_KindHoldsRef(src->kind)) RValue_CopyRefPayload(dst, src);
    else dst->v64 = src->v64;
}

// Assignment steps after the old payload is gone; `saved` is the source as it was.
inline void RValue_CopyNoFreeFrom(RValue* dst, const RValue& saved, uint32_t oldKind, void* oldPayload)
{
    dst->kind = saved.kind;
    dst->flags = RValue_CopiedFlags(saved.kind, saved.flags);
    if (RValue_KindHoldsRef(saved.kind)) {
        RValue_CopyRefPayload(dst, &saved);
        return;
    }
    if ((saved.kind & RV_KIND_MASK) == RV_UNDEFINED) {
        uint32_t k = oldKind & RV_KIND_MASK;
        if ((k == RV_ARRAY || k == RV_OBJECT || k == RV_ACCESSOR) && oldPayload) GC_NoteDroppedValue(k, oldPayload);
    }
    dst->v64 = saved.v64;
}

// The assignment steps without sameness test, saved copy or release: for a
// destination whose old payload the caller has already released.
inline void RValue_CopyNoFree(RValue* dst, const RValue* src)
{
    RValue saved = *src;
    RValue_CopyNoFreeFrom(dst, saved, dst->kind, dst->ptr);
}

// dst = src. The source is saved first, so a source living inside the
// destination's old payload (an element of the array being replaced) survives.
inline RValue* RValue_Assign(RValue* dst, const RValue* src)
{
    if (dst == src) return dst;
    RValue saved = *src;
    uint32_t oldKind = dst->kind;
    void* oldPayload = dst->ptr;
    if (RValue_KindHoldsRef(oldKind)) RValue_Free(dst);
    RValue_CopyNoFreeFrom(dst, saved, oldKind, oldPayload);
    return dst;
}

// ---- initialisers (the flags word stays as it was) -----------------------------------

inline void RValue_InitReal(RValue* v, double d)
{
    v->kind = RV_NUMBER;
    v->val = d;
}
inline void RValue_InitInt(RValue* v, int32_t i)
{
    v->kind = RV_NUMBER;
    v->val = i;
}
inline void RValue_InitBool(RValue* v, int b)
{
    v->kind = RV_BOOL;
    v->val = (b & 0xFF) ? 1.0 : 0.0;
}
inline void RValue_InitInt32(RValue* v, int32_t i)
{
    v->kind = RV_INT32;
    v->v64 = 0;
    v->v32 = i;
}
inline void RValue_InitInt64(RValue* v, int64_t i)
{
    v->kind = RV_INT64;
    v->v64 = i;
}
// A plain pointer (never followed: the slot mark is cleared).
inline void RValue_InitPtr(RValue* v, void* p)
{
    v->flags &= ~RV_FLAG_SLOT_REF;
    v->kind = RV_PTR;
    v->ptr = p;
}
// A handed-out pointer to an element slot; the flags become the slot mark alone.
inline void RValue_InitSlotRef(RValue* v, RValue* slot)
{
    v->flags = RV_FLAG_SLOT_REF;
    v->kind = RV_PTR;
    v->ptr = slot;
}
// The slot a handed-out pointer refers to; null for every other value.
inline RValue* RValue_SlotRef(const RValue* v)
{
    return (RValue_Kind(v) == RV_PTR && (v->flags & RV_FLAG_SLOT_REF)) ? static_cast<RValue*>(v->ptr) : nullptr;
}
// The value a handed-out pointer stands for, or the value itself.
inline RValue* RValue_Followed(RValue* v)
{
    RValue* slot = RValue_SlotRef(v);
    return slot ? slot : v;
}
inline void RValue_InitObject(RValue* v, VVObjectBase* o)
{
    v->kind = RV_OBJECT;
    v->obj = o;
}
inline void RValue_InitUndefined(RValue* v)
{
    v->kind = RV_UNDEFINED;
    v->v64 = 0;
}
inline void RValue_InitUnset(RValue* v)
{
    v->kind = RV_UNSET;
    v->v64 = 0;
}
// A resource reference from its tag and index.
inline void RValue_InitRefTag(RValue* v, uint32_t tag, int32_t index)
{
    v->kind = RV_REF;
    v->v64 = static_cast<int64_t>((static_cast<uint64_t>(tag) << 32) | static_cast<uint32_t>(index));
}
// RV_REF from a packed asset id: top 8 bits the asset type, low 24 bits the index.
void RValue_InitRef(RValue* v, uint32_t packedId);
// RV_STRING with a new holder over a copy of text; the old contents are not released.
void RValue_InitString(RValue* v, const char* text);

// ---- assigners (release the old payload; the flags stay) ------------------------------

inline void RValue_AssignReal(RValue* v, double d)
{
    RValue_FreeIfRef(v);
    RValue_InitReal(v, d);
}
inline void RValue_AssignInt(RValue* v, int32_t i)
{
    RValue_FreeIfRef(v);
    RValue_InitInt(v, i);
}
inline void RValue_AssignBool(RValue* v, int b)
{
    RValue_FreeIfRef(v);
    RValue_InitBool(v, b);
}
inline void RValue_AssignInt64(RValue* v, int64_t i)
{
    RValue_FreeIfRef(v);
    RValue_InitInt64(v, i);
}
// Releases the old contents, then becomes undefined with flags 0.
inline void RValue_SetUndefined(RValue* v)
{
    RValue_FreeIfRef(v);
    v->flags = 0;
    RValue_InitUndefined(v);
}
// Releases the old contents (briefly undefined, flags 0), then as RValue_InitString.
void RValue_SetString(RValue* v, const char* text);
// Releases the old contents; a string with a new holder copying the three fields
// of `holder` (flags 0). Used for fixed texts handed out by variable getters.
void RValue_SetStringHolderCopy(RValue* v, const RefString* holder);
// Replaces the value's string by its text followed by other's text.
void RValue_ConcatString(RValue* v, const RefString* other);
// The string-constant constructor: a static holder over text that lives for the
// whole program (not copied), count 1; the flags are not touched.
void RefString_InitConstant(RValue* v, const char* text);

// A string constant of compiled code: made once, released at program exit.
class RValueConstString {
public:
    explicit RValueConstString(const char* text)
    {
        m_value.flags = 0;
        RefString_InitConstant(&m_value, text);
    }
    ~RValueConstString() { RValue_Free(&m_value); }
    RValueConstString(const RValueConstString&) = delete;
    RValueConstString& operator=(const RValueConstString&) = delete;
    const RValue* Get() const { return &m_value; }

private:
    RValue m_value;
};

// ---- getters and conversions -----------------------------------------------------------

// The text of a string value; "" for other kinds and for a null holder or text.
const char* RValue_GetText(const RValue* v);
double RValue_AsReal(const RValue* v);
int32_t RValue_AsInt32(const RValue* v);
int64_t RValue_AsInt64(const RValue* v);
bool RValue_AsBool(const RValue* v);
int64_t RValue_AsPtr(const RValue* v);
// Truncation toward zero; NaN and values outside the range give INT64_MIN.
int64_t RValue_TruncToInt64(double d);

// The typeof name of the value ("number", "string", ... "unknown").
const char* RValue_KindName(const RValue* v);
// The same by kind number alone (kind 6 reads "struct").
const char* RValue_KindNameOf(uint32_t kind);

// Resource-reference tags.
constexpr uint32_t REFKIND_INSTANCE = 0x4000001;
constexpr uint32_t REFKIND_OBJECT = 0x1000000;
constexpr uint32_t REFKIND_SCRIPT = 0x1000005;
constexpr uint32_t REFKIND_SPRITE = 0x1000001;
constexpr uint32_t REFKIND_ROOM = 0x1000003;
constexpr uint32_t REFKIND_PATH = 0x1000004;
constexpr uint32_t REFKIND_FONT = 0x1000006;
constexpr uint32_t REFKIND_SURFACE = 0x8000004;
constexpr uint32_t REFKIND_BUFFER = 0x8000001;
constexpr uint32_t REFKIND_TIME_SOURCE = 0x8000005; // "time_source"
constexpr uint32_t REFKIND_LAYER = 0x8000006;
// The particle tables'.
constexpr uint32_t REFKIND_PARTICLE_SYSTEM = 0x4000004;
constexpr uint32_t REFKIND_PARTICLE_EMITTER = 0x4000008;
constexpr uint32_t REFKIND_PARTICLE_TYPE = 0x4000010;
constexpr uint32_t REFKIND_PARTICLE_ASSET = 0x100000B;
// A surface's reference (REFKIND_SURFACE); Arg_GetSurface reads one back.
inline void RValue_InitSurfaceRef(RValue* v, int32_t surface)
{
    RValue_InitRefTag(v, REFKIND_SURFACE, surface);
}
inline uint32_t RValue_RefTag(const RValue* v) { return static_cast<uint32_t>(static_cast<uint64_t>(v->v64) >> 32); }
inline int32_t RValue_RefIndex(const RValue* v) { return static_cast<int32_t>(v->v64 & 0xFFFFFFFF); }
// The tag's name, "unknown" when absent.
const char* RefKind_Name(uint32_t tag);
// The tag of an exact, case-sensitive name, or -1.
int64_t RefKind_FromName(const char* name);
// The number of table entries and entry i (for reflection builtins).
int RefKind_Count();
uint32_t RefKind_TagAt(int i);

// 64-bit hash of a value (strings by the CRC of their text).
uint64_t RValue_Hash(const RValue* v);
// The 32-bit hash the extension interface hands libraries: a number truncated
// to a 32-bit integer, a string the CRC of its text (0 for a null holder), an
// array the low 32 bits of its item pointer, undefined 1, an unset value
// reported; every other kind the low 32 bits of its payload.
uint32_t RValue_HashForExtension(const RValue* v);
// The object or instance a value designates, or null.
VVObjectBase* RValue_ToInstance(const RValue* v);

// ---- text parsing ---------------------------------------------------------------------

// Strict number parsing: text with characters after the number does not convert.
// On unless the game options turn it off.
extern bool g_StrictNumberParsing;

bool Text_ParseReal(const char* text, double* out);
bool Text_ParseInt64(const char* text, int64_t* out);
bool Text_ParseInt32(const char* text, int32_t* out);
bool Text_ParseBool(const char* text, bool* out);
// Never fail: clear *error on entry, set it on failure, report only when asked.
double String_ToReal(const char* text, bool report, bool* error);
int64_t String_ToInt64(const char* text, bool report, bool* error);
bool String_ToBool(const char* text, bool report, bool* error);

// ---- text helpers ---------------------------------------------------------------------

// A memory-manager copy of text (null for null); VM_Free frees it.
char* VM_StrDup(const char* text);
void VM_Free(void* p);
// Length of text, or bound when no terminator lies within it.
size_t VM_StrNLen(const char* text, size_t bound);
// printf-style line to the debug console, cut to 1023 characters.
void VM_DebugPrint(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

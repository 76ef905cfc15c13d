#include "core/ibuffer.h"

#include <climits>
#include <cstring>

#include "core/arg.h"
#include "core/array.h"
#include "core/gc.h"
#include "core/value.h"

namespace
{

// The largest size a buffer may reach: size + alignment must stay a 32-bit size.
constexpr int64_t kMaxBufferSize = INT32_MAX - 512;
// Arrays nested deeper than this are neither written nor read: a self-holding
// array would otherwise nest forever, and a crafted stream would exhaust the stack.
constexpr int kMaxValueDepth = 64;

int32_t AlignmentFor(int32_t request)
{
    const int32_t wanted = request % 512;
    int32_t a = 1;
    while (a < wanted)
        a <<= 1;
    return a;
}

uint8_t* AlignUp(uint8_t* p, int32_t alignment)
{
    const uintptr_t mask = static_cast<uintptr_t>(alignment) - 1;
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + mask) & ~mask);
}

// Little-endian stores and loads (the host may be either).
void PutLE(uint8_t* out, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t GetLE(const uint8_t* in, int n)
{
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v |= static_cast<uint64_t>(in[i]) << (8 * i);
    return v;
}

bool TypeSupported(int32_t type)
{
    return (type >= DT_U8 && type <= DT_S32) || (type >= DT_F32 && type <= DT_U64);
}

} // namespace

int32_t BufferDataType_Size(int32_t type)
{
    switch (type) {
    case DT_U8:
    case DT_S8:
    case DT_BOOL:
        return 1;
    case DT_U16:
    case DT_S16:
    case DT_F16:
        return 2;
    case DT_U32:
    case DT_S32:
    case DT_F32:
        return 4;
    case DT_F64:
    case DT_U64:
        return 8;
    default:
        return 0;
    }
}

IBuffer::IBuffer(int32_t initialSize, int32_t bufferKind, int32_t alignmentRequest)
    : alignment(AlignmentFor(alignmentRequest)), kind(bufferKind)
{
    const int32_t n = initialSize < 0 ? 0 : (initialSize > kMaxBufferSize ? static_cast<int32_t>(kMaxBufferSize)
                                                                            : initialSize);
    rawStorage = static_cast<uint8_t*>(MEM_ALLOC(static_cast<uint64_t>(n) + alignment));
    if (!rawStorage) return; // the manager reported; an empty buffer remains
    rawSize = n + alignment;
    data = AlignUp(rawStorage, alignment);
    size = n;
}

IBuffer::~IBuffer()
{
    if (ownsStorage) MEM_FREE(rawStorage);
    rawStorage = data = nullptr;
    rawSize = size = usedSize = 0;
}

void IBuffer::AlignPosition()
{
    const int64_t a = alignment;
    const int64_t p = (static_cast<int64_t>(position) + a - 1) / a * a;
    position = p > INT32_MAX ? INT32_MAX : static_cast<int32_t>(p);
}

int32_t IBuffer::Resize(int32_t newSize)
{
    if (newSize < 0) newSize = 0;
    auto* raw = static_cast<uint8_t*>(MEM_ALLOC_RAW(static_cast<uint64_t>(newSize) + alignment));
    if (!raw) return usedSize; // the manager reported; the buffer stays as it was
    uint8_t* d = AlignUp(raw, alignment);
    const int32_t keep = size < newSize ? size : newSize;
    if (keep > 0) std::memcpy(d, data, static_cast<size_t>(keep));
    std::memset(d + keep, 0, static_cast<size_t>(newSize - keep));
    if (ownsStorage) MEM_FREE(rawStorage);
    ownsStorage = true;
    rawStorage = raw;
    rawSize = newSize + alignment;
    data = d;
    size = newSize;
    if (position >= newSize) position = 0;
    const int32_t used = usedSize > position ? usedSize : position;
    usedSize = used < newSize ? used : newSize;
    return usedSize;
}

bool IBuffer::MakeRoom(int64_t length)
{
    const int64_t need = static_cast<int64_t>(position) + length;
    if (need <= size) return true;
    if (kind != BUFFER_GROW || need > kMaxBufferSize) return false;
    int64_t grown = size;
    while (grown < need)
        grown = grown ? grown * 2 : 4;
    if (grown > kMaxBufferSize) grown = kMaxBufferSize;
    Resize(static_cast<int32_t>(grown));
    return need <= size;
}

int32_t IBuffer::Store(const void* bytes, int32_t length)
{
    if (!MakeRoom(length)) return BUFFER_NO_ROOM;
    std::memcpy(data + position, bytes, static_cast<size_t>(length));
    position += length;
    usedSize = position < size ? (usedSize > position ? usedSize : position) : size;
    return BUFFER_OK;
}

int32_t IBuffer::Write(int32_t type, const RValue* value)
{
    if (kind == BUFFER_FAST) {
        if (type != DT_U8) return BUFFER_BAD_TYPE;
        if (position >= size) return BUFFER_NO_ROOM;
        if (usedSize < position + 1) usedSize = position + 1;
        data[position++] = static_cast<uint8_t>(Arg_GetInt32(value, 0));
        return BUFFER_OK;
    }
    AlignPosition();
    if (position >= size && kind != BUFFER_GROW) return BUFFER_NO_ROOM;
    if (!TypeSupported(type)) return BUFFER_ERROR;

    uint8_t bytes[8];
    const int32_t n = BufferDataType_Size(type);
    switch (type) {
    case DT_U8:
    case DT_S8:
    case DT_U16:
    case DT_S16:
    case DT_S32:
        PutLE(bytes, static_cast<uint32_t>(Arg_GetInt32(value, 0)), n);
        break;
    case DT_U32:
        PutLE(bytes, Arg_GetUint32(value, 0), 4);
        break;
    case DT_BOOL:
        bytes[0] = Arg_GetBool(value, 0) ? 1 : 0;
        break;
    case DT_F32: {
        const float f = Arg_GetFloat(value, 0);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        PutLE(bytes, bits, 4);
        break;
    }
    case DT_F64: {
        const double d = Arg_GetReal(value, 0);
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        PutLE(bytes, bits, 8);
        break;
    }
    case DT_U64:
        PutLE(bytes, static_cast<uint64_t>(Arg_GetInt64(value, 0)), 8);
        break;
    default: { // DT_CSTRING: the text with its terminator
        if (RValue_Kind(value) == RV_STRING && (!value->str || !value->str->m_text)) return BUFFER_ERROR;
        const char* text = Arg_GetString(value, 0);
        const size_t len = std::strlen(text) + 1;
        if (len > static_cast<size_t>(kMaxBufferSize)) return BUFFER_NO_ROOM;
        return Store(text, static_cast<int32_t>(len));
    }
    }
    return Store(bytes, n);
}

int32_t IBuffer::Read(int32_t type, RValue* result)
{
    RValue_FreeIfRef(result);
    RValue_InitReal(result, 0);
    if (kind == BUFFER_FAST) {
        if (type != DT_U8) return BUFFER_BAD_TYPE;
        if (position < 0 || position >= size) return BUFFER_NO_ROOM;
        RValue_InitReal(result, data[position++]);
        return BUFFER_OK;
    }
    AlignPosition();
    if (position >= size) {
        RValue_InitReal(result, -3);
        return BUFFER_ERROR;
    }
    if (type == DT_CSTRING) {
        // Up to the first zero byte or the end of the buffer; never past it.
        const size_t avail = static_cast<size_t>(size - position);
        const size_t len = VM_StrNLen(reinterpret_cast<const char*>(data + position), avail);
        auto* text = static_cast<char*>(MEM_ALLOC_RAW(len + 1));
        if (!text) return BUFFER_ERROR;
        std::memcpy(text, data + position, len);
        text[len] = 0;
        result->kind = RV_STRING;
        result->str = RefString_Adopt(text, static_cast<uint32_t>(len));
        position += static_cast<int32_t>(len) + 1; // one past the end when no terminator was found
        return BUFFER_OK;
    }
    if (!TypeSupported(type)) return BUFFER_ERROR;
    const int32_t n = BufferDataType_Size(type);
    if (static_cast<int64_t>(position) + n > size) {
        RValue_InitReal(result, -3);
        return BUFFER_ERROR;
    }
    const uint64_t raw = GetLE(data + position, n);
    position += n;
    switch (type) {
    case DT_U8:
    case DT_U16:
    case DT_BOOL:
        RValue_InitInt32(result, static_cast<int32_t>(raw));
        break;
    case DT_S8:
        RValue_InitInt32(result, static_cast<int8_t>(raw));
        break;
    case DT_S16:
        RValue_InitInt32(result, static_cast<int16_t>(raw));
        break;
    case DT_S32:
        RValue_InitInt32(result, static_cast<int32_t>(static_cast<uint32_t>(raw)));
        break;
    case DT_U32:
        RValue_InitInt64(result, static_cast<int64_t>(raw));
        break;
    case DT_F32: {
        const uint32_t bits = static_cast<uint32_t>(raw);
        float f;
        std::memcpy(&f, &bits, 4);
        RValue_InitReal(result, f);
        break;
    }
    case DT_F64: {
        double d;
        std::memcpy(&d, &raw, 8);
        RValue_InitReal(result, d);
        break;
    }
    default: // DT_U64
        RValue_InitInt64(result, static_cast<int64_t>(raw));
        break;
    }
    return BUFFER_OK;
}

int32_t IBuffer::WriteString(const char* text)
{
    RValue v;
    v.flags = 0;
    RValue_InitString(&v, text ? text : "\x04");
    const int32_t rc = Write(DT_CSTRING, &v);
    RValue_Free(&v);
    return rc;
}

char* IBuffer::ReadString()
{
    RValue v;
    v.flags = 0;
    RValue_InitUndefined(&v);
    char* copy = nullptr;
    if (Read(DT_CSTRING, &v) == BUFFER_OK && RValue_Kind(&v) == RV_STRING && v.str && v.str->m_text)
        copy = VM_StrDup(v.str->m_text);
    RValue_FreeIfRef(&v);
    return copy;
}

int32_t IBuffer::Seek(int32_t base, int32_t offset)
{
    switch (base) {
    case 0:
        position = offset < 0 ? 0 : offset;
        break;
    case 1: {
        const int64_t p = static_cast<int64_t>(position) + offset;
        position = p < 0 ? 0 : (p > INT32_MAX ? INT32_MAX : static_cast<int32_t>(p));
        break;
    }
    case 2: {
        const int32_t back = offset < 0 ? 0 : (offset > size ? size : offset);
        position = size - back;
        break;
    }
    default:
        break;
    }
    return position;
}

// ---- the value stream --------------------------------------------------------------------------

namespace
{

bool WriteRaw(IBuffer* b, int32_t type, uint32_t kind, int64_t payload)
{
    RValue v;
    v.flags = 0;
    v.kind = kind;
    v.v64 = payload;
    return b->Write(type, &v) == BUFFER_OK;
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

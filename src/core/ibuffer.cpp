/*
 * Implements a byte buffer with a moving position, read and written as typed values, raw blocks or
 * texts. A typed write aligns the position, encodes the value to little-endian bytes, then grows,
 * wraps or refuses according to the buffer's kind before storing; a typed read runs the same path
 * backwards. Peek and Poke take an explicit offset and leave the position alone. Three fields tie
 * the methods together: position, phase (which keeps alignment continuous across wraps) and
 * usedSize (the furthest byte noted, capped at the size). After construction only Resize replaces
 * the storage, so pointers into data do not survive a growing write.
 */
#include "core/ibuffer.h"

#include <climits>
#include <cstring>

#include "core/arg.h"
#include "core/value.h"

namespace
{

// Rounds up to a power of two, as the masking in IBufAlignUp needs: 24 gives 32. The remainder
// keeps the result between 1 and 512, and a zero or negative remainder gives 1, so later divisions
// by the alignment never meet zero.
int32_t IBufAlignmentFor(int32_t request)
{
    const int32_t wanted = request % 512;
    int32_t a = 1;
    while (a < wanted)
        a <<= 1;
    return a;
}

// Moves p forward by at most alignment - 1 bytes, so callers allocate alignment extra bytes to
// keep the whole buffer inside the block. With alignment 16, an address ending in 0x08 moves to
// the next one ending in 0x10.
uint8_t* IBufAlignUp(uint8_t* p, int32_t alignment)
{
    const uintptr_t mask = static_cast<uintptr_t>(alignment) - 1;
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + mask) & ~mask);
}

// Little-endian stores and loads (the host may be either).
void IBufPutLE(uint8_t* out, uint64_t v, int n)
{
    // Only the low n bytes are kept, which is how oversized integers are narrowed: 300 (0x12C)
    // stored in one byte becomes 0x2C, or 44.
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Each byte is widened to 64 bits before the shift, because a shift of 32 or more on a plain int
// would be undefined. The result is not sign-extended; IBufDecode does that for each type.
uint64_t IBufGetLE(const uint8_t* in, int n)
{
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v |= static_cast<uint64_t>(in[i]) << (8 * i);
    return v;
}

// Positions are computed in 64 bits and brought back through this, so a sum beyond the 32-bit
// range saturates instead of changing sign.
int32_t IBufClamp32(int64_t v)
{
    return v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v));
}

// The bytes of one typed value: fixed-size types in bytes, texts through *text.
struct EncodedValue {
    // Eight bytes hold the widest fixed-size type. When text is set these bytes are unused and
    // length counts the bytes at text, which this struct does not free.
    uint8_t bytes[8];
    const char* text = nullptr;
    int64_t length = 0;
};

// Encodes value as type; false for an unknown type or a text value without
// text. asInt32 reads types 1 to 6 all as 32-bit integers (fills).
bool IBufEncode(int32_t type, const RValue* value, EncodedValue& e, bool asInt32)
{
    // Fixed-size types take their length from here; the text cases replace it below, since their
    // size entry is 0.
    e.length = BufferDataType_Size(type);
    switch (type) {
    case DT_U8:
    case DT_S8:
    case DT_S16:
    case DT_S32:
        IBufPutLE(e.bytes, static_cast<uint32_t>(Arg_GetInt32(value, 0)), static_cast<int>(e.length));
        return true;
    case DT_U16:
    case DT_U32:
        IBufPutLE(e.bytes, asInt32 ? static_cast<uint32_t>(Arg_GetInt32(value, 0)) : Arg_GetUint32(value, 0),
                  static_cast<int>(e.length));
        return true;
    case DT_F16:
        IBufPutLE(e.bytes, Half_FromDouble(Arg_GetReal(value, 0)), 2);
        return true;
    case DT_BOOL:
        e.bytes[0] = Arg_GetBool(value, 0) ? 1 : 0;
        return true;
    case DT_F32: {
        const float f = Arg_GetFloat(value, 0);
        uint32_t bits;
        // Copying the bits through memcpy reads the float's representation without breaking the
        // aliasing rules, and IBufPutLE then fixes the byte order whatever the host uses.
        std::memcpy(&bits, &f, 4);
        IBufPutLE(e.bytes, bits, 4);
        return true;
    }
    case DT_F64: {
        const double d = Arg_GetReal(value, 0);
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        IBufPutLE(e.bytes, bits, 8);
        return true;
    }
    case DT_U64:
        IBufPutLE(e.bytes, static_cast<uint64_t>(Arg_GetInt64(value, 0)), 8);
        return true;
    case DT_CSTRING:
    case DT_CHARS: {
        // A string value without text is refused before Arg_GetString is asked for it, so the
        // caller stores nothing.
        if (RValue_Kind(value) == RV_STRING && (!value->str || !value->str->m_text)) return false;
        e.text = Arg_GetString(value, 0);
        if (!e.text) return false;
        // Only DT_CSTRING stores the terminating zero: "abc" takes 4 bytes as DT_CSTRING and 3 as
        // DT_CHARS.
        e.length = static_cast<int64_t>(std::strlen(e.text)) + (type == DT_CSTRING ? 1 : 0);
        return true;
    }
    default:
        return false;
    }
}

const uint8_t* IBufEncodedBytes(const EncodedValue& e)
{
    return e.text ? reinterpret_cast<const uint8_t*>(e.text) : e.bytes;
}

// Decodes n little-endian bytes of a fixed-size type into result.
void IBufDecode(int32_t type, const uint8_t* in, RValue* result)
{
    const uint64_t raw = IBufGetLE(in, BufferDataType_Size(type));
    switch (type) {
    case DT_U8:
    case DT_U16:
    case DT_BOOL:
        RValue_InitInt32(result, static_cast<int32_t>(raw));
        break;
    case DT_S8:
        // The narrowing cast restores the sign that IBufGetLE left out: the byte 0xFE reads as -2
        // here but as 254 for DT_U8.
        RValue_InitInt32(result, static_cast<int8_t>(raw));
        break;
    case DT_S16:
        RValue_InitInt32(result, static_cast<int16_t>(raw));
        break;
    case DT_S32:
        RValue_InitInt32(result, static_cast<int32_t>(static_cast<uint32_t>(raw)));
        break;
    case DT_U32:
    case DT_U64:
        // Unsigned 32-bit values go into a 64-bit integer because those above 2147483647 do not
        // fit a signed 32-bit one. A DT_U64 with its top bit set comes out negative.
        RValue_InitInt64(result, static_cast<int64_t>(raw));
        break;
    case DT_F16:
        RValue_InitReal(result, Half_ToFloat(static_cast<uint16_t>(raw)));
        break;
    case DT_F32: {
        const uint32_t bits = static_cast<uint32_t>(raw);
        float f;
        std::memcpy(&f, &bits, 4);
        RValue_InitReal(result, f);
        break;
    }
    default: { // DT_F64
        double d;
        std::memcpy(&d, &raw, 8);
        RValue_InitReal(result, d);
        break;
    }
    }
}

// A text of the bytes from at up to the first zero byte or end.
void IBufReadText(const uint8_t* at, int64_t avail, RValue* result, int64_t* consumed)
{
    // The search stops at avail bytes, so a text without a terminator cannot run past the end of
    // the storage.
    const size_t len = VM_StrNLen(reinterpret_cast<const char*>(at), static_cast<size_t>(avail));
    auto* text = static_cast<char*>(MEM_ALLOC_RAW(len + 1));
    *consumed = static_cast<int64_t>(len) + 1; // one past the end when no terminator was found
    // Without memory the result keeps whatever the caller put there beforehand, yet consumed is
    // already set, so the position still moves on.
    if (!text) return;
    std::memcpy(text, at, len);
    text[len] = 0;
    result->kind = RV_STRING;
    result->str = RefString_Adopt(text, static_cast<uint32_t>(len));
}

} // namespace

// Gives 0 for the text types as well as for unknown ones, so callers must deal with texts before
// they treat 0 as a bad type.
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

// Goes through float first, then rebuilds the bits for the half format. The exponent bias falls
// from 127 to 15, hence the 112 below: 1.0 has exponent 127, becomes 15 and yields 0x3C00.
uint16_t Half_FromDouble(double d)
{
    const float f = static_cast<float>(d);
    uint32_t x;
    std::memcpy(&x, &f, 4);
    const uint16_t sign = static_cast<uint16_t>((x >> 16) & 0x8000);
    int32_t exp = static_cast<int32_t>((x >> 23) & 0xFF);
    uint32_t mant = x & 0x7FFFFF;
    // Infinity stays infinity, and every NaN becomes one quiet NaN that keeps only its sign.
    if (exp == 255) return sign | (mant ? 0x7E00 : 0x7C00);
    if (exp > 112) {
        mant += 0x1000; // round to nearest, ties away from zero
        // Rounding can carry out of the mantissa, which means the next power of two. 65520 does
        // so: its exponent goes from 142 to 143, hexp reaches 31 and the result is infinity.
        if (mant & 0x800000) {
            mant = 0;
            ++exp;
        }
        const int32_t hexp = exp - 112;
        if (hexp >= 31) return sign | 0x7C00;
        return static_cast<uint16_t>(sign | (hexp << 10) | (mant >> 13));
    }
    mant = ((mant + 0x1000) & 0x7FFFFF) | 0x800000;
    const int32_t shift = 113 - exp;
    // Shifting a 32-bit value by 32 or more is undefined, so exponents of 81 and below return a
    // signed zero here.
    if (shift >= 32) return sign;
    return static_cast<uint16_t>(sign | ((mant >> shift) >> 13));
}

// Each half value has an exact float, so nothing is rounded. The exponent is rebiased by 112 and
// the mantissa moves up 13 bits.
float Half_ToFloat(uint16_t h)
{
    const uint32_t sign = static_cast<uint32_t>(h & 0x8000) << 16;
    int32_t exp = (h >> 10) & 0x1F;
    uint32_t mant = h & 0x3FF;
    uint32_t bits;
    if (exp == 31) {
        bits = sign | 0x7F800000 | (mant << 13);
    } else if (exp == 0) {
        if (mant == 0) {
            bits = sign;
        } else {
            // A subnormal half has no implicit leading one, so the mantissa is shifted until bit
            // 10 is set and the exponent drops with each step. For 0x0001 that takes ten shifts,
            // exp ends at -9 and the float exponent is 103, which is 2 to the power -24.
            exp = 1;
            while (!(mant & 0x400)) {
                mant <<= 1;
                --exp;
            }
            mant &= 0x3FF;
            bits = sign | static_cast<uint32_t>(exp + 112) << 23 | (mant << 13);
        }
    } else {
        bits = sign | static_cast<uint32_t>(exp + 112) << 23 | (mant << 13);
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// ---- construction ---------------------------------------------------------------------------------

IBuffer::IBuffer() = default;

// Clamps the size to the range 0 to kBufferMaxSize and allocates alignment extra bytes, so that
// data can start on an aligned address inside rawStorage.
IBuffer::IBuffer(int32_t initialSize, int32_t bufferKind, int32_t alignmentRequest)
    : alignment(IBufAlignmentFor(alignmentRequest)), kind(bufferKind)
{
    const int32_t n = initialSize < 0 ? 0 : static_cast<int32_t>(initialSize > kBufferMaxSize ? kBufferMaxSize : initialSize);
    rawStorage = static_cast<uint8_t*>(MEM_ALLOC(static_cast<uint64_t>(n) + alignment));
    if (!rawStorage) return; // the manager reported; an empty buffer remains
    rawSize = n + alignment;
    data = IBufAlignUp(rawStorage, alignment);
    size = n;
}

// Wraps memory that already exists and uses its address as it stands, without moving it to an
// aligned one. The owns flag decides whether the destructor or Resize frees it; a null pointer or
// a size that is not positive gives an empty buffer.
IBuffer::IBuffer(void* memory, int32_t memorySize, int32_t bufferKind, int32_t alignmentRequest, bool owns)
    : alignment(IBufAlignmentFor(alignmentRequest)), kind(bufferKind), ownsStorage(owns)
{
    rawStorage = data = static_cast<uint8_t*>(memory);
    size = memory && memorySize > 0 ? memorySize : 0;
    rawSize = size + alignment;
}

IBuffer::~IBuffer()
{
    // The block must be freed through rawStorage, since data may point some bytes into it.
    if (ownsStorage) MEM_FREE(rawStorage);
    rawStorage = data = nullptr;
    rawSize = size = usedSize = 0;
}

// ---- positions ------------------------------------------------------------------------------------

void IBuffer::AlignPosition()
{
    // Aligns position plus phase rather than position alone, so the spacing continues across a
    // wrap whose size is no multiple of the alignment. With alignment 4, position 5 moves to 8 at
    // phase 0, but to 6 at phase 2.
    const int64_t a = alignment;
    const int64_t p = (static_cast<int64_t>(position) + phase + a - 1) / a * a - phase;
    position = IBufClamp32(p);
}

// Brings a position at or past the end back inside and adds the skipped laps to phase. With size
// 10 and alignment 4, position 12 becomes 2 and phase grows by 10 % 4 = 2. Reducing both factors
// first keeps the product small.
int64_t IBuffer::WrapForward(int64_t p)
{
    if (size <= 0 || p < size) return p;
    const int64_t laps = p / size;
    phase = static_cast<int32_t>((phase + (laps % alignment) * (size % alignment)) % alignment);
    return p - laps * size;
}

// Raises the high-water mark but never beyond the size, so callers may pass an end that lies past
// a wrap.
void IBuffer::NoteUsed(int64_t end)
{
    const int64_t u = end > usedSize ? end : usedSize;
    usedSize = static_cast<int32_t>(u < size ? u : size);
}

// Returns the used size, or -1 on failure with the buffer unchanged. Zero is a valid success, so
// callers must test for a negative result.
int32_t IBuffer::Resize(int32_t newSize)
{
    if (newSize < 0 || newSize > kBufferMaxSize) return -1;
    if (!MemoryManager::CanProvide(static_cast<uint64_t>(newSize) + alignment)) return -1;
    auto* raw = static_cast<uint8_t*>(MEM_ALLOC_RAW(static_cast<uint64_t>(newSize) + alignment));
    if (!raw) return -1; // the manager reported; the buffer stays as it was
    uint8_t* d = IBufAlignUp(raw, alignment);
    const int32_t keep = size < newSize ? size : newSize;
    if (keep > 0) std::memcpy(d, data, static_cast<size_t>(keep));
    // The added tail is cleared, so a write that starts beyond the old end leaves zeros in the
    // gap.
    std::memset(d + keep, 0, static_cast<size_t>(newSize - keep) + 0);
    // The old block may go only after its bytes are copied. Memory that was not owned is left to
    // its owner, while the new block is always owned.
    if (ownsStorage) MEM_FREE(rawStorage);
    ownsStorage = true;
    rawStorage = raw;
    rawSize = newSize + alignment;
    data = d;
    size = newSize;
    // A position that no longer fits restarts at the beginning, and its phase goes with it.
    if (position >= newSize) {
        position = 0;
        phase = 0;
    }
    const int32_t used = usedSize > position ? usedSize : position;
    usedSize = used < newSize ? used : newSize;
    return usedSize;
}

// Doubles the size until need fits, starting from 4 when empty: size 16 with need 50 goes through
// 32 to 64. The 64-bit counter keeps the doubling from overflowing, and the cap still leaves
// enough room because need was checked against it first.
bool IBuffer::GrowTo(int64_t need)
{
    if (need <= size) return true;
    if (need > kBufferMaxSize) return false;
    int64_t grown = size;
    while (grown < need)
        grown = grown ? grown * 2 : 4;
    if (grown > kBufferMaxSize) grown = kBufferMaxSize;
    return Resize(static_cast<int32_t>(grown)) >= 0 && need <= size;
}

// Needs a positive size and a position inside the buffer. It wraps as soon as the last byte is
// filled, so the position is inside again on return; a value longer than the buffer overwrites its
// own beginning.
void IBuffer::StoreWrapped(const uint8_t* bytes, int64_t length)
{
    for (int64_t i = 0; i < length; ++i) {
        data[position++] = bytes[i];
        NoteUsed(position);
        if (position >= size) {
            position = 0;
            phase = static_cast<int32_t>((phase + size) % alignment);
        }
    }
}

// Base 0 counts from the start, 1 from the current position and 2 backwards from the end; any
// other base changes nothing. Base 0 has no upper limit, so the next access has to handle a
// position past the end.
int32_t IBuffer::Seek(int32_t base, int32_t offset)
{
    switch (base) {
    case 0:
        position = offset < 0 ? 0 : offset;
        phase = 0;
        break;
    case 1: {
        int64_t p = static_cast<int64_t>(position) + offset;
        if (kind == BUFFER_WRAP && size > 0) {
            if (p < 0) {
                // Rounds up to the number of laps that makes p non-negative, then takes them off
                // phase. With size 10, alignment 4 and phase 0, moving from 3 by -5 gives p = -2,
                // one lap, position 8 and phase 2.
                const int64_t laps = (-p + size - 1) / size;
                p += laps * size;
                const int64_t back = (laps % alignment) * (size % alignment) % alignment;
                phase = static_cast<int32_t>((alignment + phase - back) % alignment);
            }
            p = WrapForward(p);
        } else if (p < 0) {
            p = 0;
        }
        position = static_cast<int32_t>(p > kBufferMaxSize ? kBufferMaxSize : p);
        break;
    }
    case 2: {
        // The offset is a distance back from the end: 3 in a buffer of 10 bytes gives position 7,
        // and a negative offset gives the end itself.
        const int32_t back = offset < 0 ? 0 : (offset > size ? size : offset);
        position = size - back;
        phase = 0;
        break;
    }
    default:
        break;
    }
    return position;
}

// ---- typed access ---------------------------------------------------------------------------------

int32_t IBuffer::Write(int32_t type, const RValue* value)
{
    // The fast kind skips alignment, growth and wrapping: it takes single unsigned bytes and stops
    // at the end.
    if (kind == BUFFER_FAST) {
        if (type != DT_U8) return BUFFER_BAD_TYPE;
        if (position < 0 || position >= size) return BUFFER_NO_ROOM;
        if (usedSize < position + 1) usedSize = position + 1;
        data[position++] = static_cast<uint8_t>(Arg_GetInt32(value, 0));
        return BUFFER_OK;
    }
    // Alignment comes before the room checks because it can push the position past the end. The
    // position stays moved even if the write is then refused.
    AlignPosition();
    if (position >= size) {
        if (kind == BUFFER_WRAP) {
            if (size <= 0) return BUFFER_NO_ROOM;
            position = static_cast<int32_t>(WrapForward(position));
        } else if (kind != BUFFER_GROW) {
            return BUFFER_NO_ROOM;
        }
    }
    if (type < DT_U8 || type > DT_CHARS) return BUFFER_ERROR;
    EncodedValue e;
    if (!IBufEncode(type, value, e, false)) return BUFFER_ERROR;
    const int64_t need = static_cast<int64_t>(position) + e.length;
    if (need > size) {
        if (kind == BUFFER_GROW) {
            // Growing replaces data, so the destination address is formed only after this call.
            if (!GrowTo(need)) return BUFFER_NO_ROOM;
        } else if (kind != BUFFER_WRAP) {
            return BUFFER_NO_ROOM;
        }
    }
    const uint8_t* bytes = IBufEncodedBytes(e);
    if (kind == BUFFER_WRAP) {
        if (type == DT_U8 || type == DT_S8) {
            // One byte: the position may end at the size; the next access wraps it.
            data[position++] = bytes[0];
            NoteUsed(position);
        } else {
            StoreWrapped(bytes, e.length);
        }
        return BUFFER_OK;
    }
    std::memcpy(data + position, bytes, static_cast<size_t>(e.length));
    position += static_cast<int32_t>(e.length);
    NoteUsed(position);
    return BUFFER_OK;
}

int32_t IBuffer::Read(int32_t type, RValue* result)
{
    // The result is released and set to 0 first, so it holds a valid value on each error path. The
    // caller must therefore pass an initialised RValue.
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
        if (kind != BUFFER_WRAP || size <= 0) {
            // Running out of data is reported both by the return code and by -3 in the result; an
            // unknown type leaves 0 instead.
            RValue_InitReal(result, -3);
            return BUFFER_ERROR;
        }
        position = static_cast<int32_t>(WrapForward(position));
    }
    if (type == DT_CSTRING || type == DT_CHARS) {
        int64_t consumed = 0;
        IBufReadText(data + position, size - position, result, &consumed);
        // The terminator is skipped too. Without one the position lands one past the end: size 5,
        // position 2 and three text bytes give 6.
        position = IBufClamp32(position + consumed);
        return BUFFER_OK;
    }
    const int32_t n = BufferDataType_Size(type);
    if (n == 0) return BUFFER_ERROR;
    uint8_t bytes[8];
    if (static_cast<int64_t>(position) + n > size) {
        if (kind != BUFFER_WRAP) {
            RValue_InitReal(result, -3);
            return BUFFER_ERROR;
        }
        // A value that crosses the end is gathered byte by byte, with phase updated at the wrap
        // just as StoreWrapped does when writing.
        for (int32_t i = 0; i < n; ++i) {
            bytes[i] = data[position++];
            if (position >= size) {
                position = 0;
                phase = static_cast<int32_t>((phase + size) % alignment);
            }
        }
    } else {
        std::memcpy(bytes, data + position, static_cast<size_t>(n));
        position += n;
    }
    IBufDecode(type, bytes, result);
    return BUFFER_OK;
}

// Reads at an offset without aligning it. Outside the fast kind, a negative offset or a number
// that does not fit leaves the result untouched, so callers should set it beforehand.
void IBuffer::Peek(int32_t offset, int32_t type, RValue* result)
{
    if (kind == BUFFER_FAST) {
        RValue_FreeIfRef(result);
        RValue_InitReal(result, type == DT_U8 && offset >= 0 && offset < size ? data[offset] : 0);
        return;
    }
    if (offset < 0 || (kind == BUFFER_WRAP && size <= 0)) return;
    int64_t at = offset;
    if (kind == BUFFER_WRAP) at %= size;
    if (type == DT_CSTRING || type == DT_CHARS) {
        if (at > size) return;
        RValue_FreeIfRef(result);
        // Undefined is what remains if IBufReadText cannot allocate its copy.
        RValue_InitUndefined(result);
        if (at == size) { // no bytes before the end: the empty text
            RValue_InitString(result, "");
            return;
        }
        int64_t consumed = 0;
        IBufReadText(data + at, size - at, result, &consumed);
        return;
    }
    const int32_t n = BufferDataType_Size(type);
    if (n == 0) {
        RValue_FreeIfRef(result);
        RValue_InitReal(result, 0);
        return;
    }
    uint8_t bytes[8];
    if (at + n > size) {
        if (kind != BUFFER_WRAP) return;
        for (int32_t i = 0; i < n; ++i)
            bytes[i] = data[(at + i) % size];
    } else {
        std::memcpy(bytes, data + at, static_cast<size_t>(n));
    }
    RValue_FreeIfRef(result);
    IBufDecode(type, bytes, result);
}

// Overwrites at an offset without aligning or growing. A value that does not fit is dropped whole,
// without an error, except that the wrap kind continues at the start.
void IBuffer::Poke(int32_t offset, int32_t type, const RValue* value)
{
    if (kind == BUFFER_FAST) {
        if (type != DT_U8 || offset < 0 || offset >= size) return;
        if (usedSize < offset + 1) usedSize = offset + 1;
        data[offset] = static_cast<uint8_t>(Arg_GetInt32(value, 0));
        return;
    }
    if (offset < 0 || type < DT_U8 || type > DT_CHARS || size <= 0) return;
    int64_t at = offset;
    if (kind == BUFFER_WRAP) at %= size;
    EncodedValue e;
    if (!IBufEncode(type, value, e, false)) return;
    const uint8_t* bytes = IBufEncodedBytes(e);
    if (type == DT_U8 || type == DT_S8) {
        if (at >= size) return;
        data[at] = bytes[0];
        NoteUsed(at + 1);
        return;
    }
    if (kind == BUFFER_WRAP) {
        for (int64_t i = 0; i < e.length; ++i)
            data[(at + i) % size] = bytes[i];
        // A poke that wrapped passes an end beyond the size, which NoteUsed caps, so the whole
        // buffer then counts as used.
        NoteUsed(at + e.length);
        return;
    }
    if (at + e.length > size) return;
    std::memcpy(data + at, bytes, static_cast<size_t>(e.length));
    NoteUsed(at + e.length);
}

// Copies raw bytes at the position without aligning it, and does not wrap even for the wrap kind.
// A null pointer or negative length is treated as an empty block.
int32_t IBuffer::WriteBlock(int32_t mode, const void* bytes, int32_t length)
{
    if (mode != 1) return BUFFER_BAD_TYPE;
    if (length < 0 || !bytes) length = 0;
    // Even an empty block needs its position inside: past the end of a buffer
    // that cannot grow it does not fit.
    const int64_t need = static_cast<int64_t>(position) + length;
    if (need > size) {
        if (kind != BUFFER_GROW || need > kBufferMaxSize) return BUFFER_NO_ROOM;
        const int64_t twice = static_cast<int64_t>(size) * 2;
        // Grows to double the size or to need, whichever is larger: from 16 bytes, a need of 20
        // gives 32 and a need of 50 gives 50.
        int64_t target = twice > need ? twice : need;
        if (target > kBufferMaxSize) target = kBufferMaxSize;
        if (Resize(static_cast<int32_t>(target)) < 0) return BUFFER_NO_ROOM;
    }
    if (length > 0) std::memcpy(data + position, bytes, static_cast<size_t>(length));
    position += length;
    NoteUsed(position);
    return BUFFER_OK;
}

int64_t IBuffer::WriteBytes(const void* bytes, int64_t elementSize, int64_t count)
{
    // Both factors are bounded before they are multiplied, so the 64-bit product cannot overflow.
    int64_t n = elementSize > 0 && count > 0 && elementSize <= kBufferMaxSize && count <= kBufferMaxSize
                    ? elementSize * count
                    : 0;
    if (n <= 0 || !bytes) {
        NoteUsed(position);
        return 0;
    }
    const auto* src = static_cast<const uint8_t*>(bytes);
    if (kind == BUFFER_GROW) {
        if (position < 0) position = 0;
        if (position + n > size) {
            // Growth here is to the exact size needed, without doubling, so many small writes each
            // cause a new allocation and copy.
            if (position + n > kBufferMaxSize || Resize(static_cast<int32_t>(position + n)) < 0) return 0;
        }
    } else if (size < 1) {
        return 0;
    } else if (kind == BUFFER_WRAP) {
        int64_t p = position < 0 ? 0 : position;
        p %= size;
        for (int64_t done = 0; done < n;) {
            // Each piece ends at the buffer's end or at the last source byte. With size 10,
            // position 8 and 5 bytes, the pieces are 2 and 3 and the position ends at 3.
            const int64_t piece = n - done < size - p ? n - done : size - p;
            std::memcpy(data + p, src + done, static_cast<size_t>(piece));
            done += piece;
            p += piece;
            NoteUsed(p);
            if (p >= size) p = 0;
        }
        position = static_cast<int32_t>(p);
        return n;
    } else {
        if (position < 0) position = 0;
        if (position >= size) return 0;
        // The remaining kinds store what fits and return that shorter count, so callers should
        // compare the result with what they asked for.
        if (n > size - position) n = size - position;
    }
    std::memcpy(data + position, src, static_cast<size_t>(n));
    position += static_cast<int32_t>(n);
    NoteUsed(position);
    return n;
}

// Returns bytes, not elements. The limit is size, not usedSize, so bytes that were never written
// can be returned too; the wrap kind always delivers the full count and repeats its content if
// asked for more than it holds.
int64_t IBuffer::ReadBytes(void* out, int64_t elementSize, int64_t count)
{
    int64_t n = elementSize > 0 && count > 0 && elementSize <= kBufferMaxSize && count <= kBufferMaxSize
                    ? elementSize * count
                    : 0;
    if (!out || n <= 0 || size <= 0) return 0;
    auto* dst = static_cast<uint8_t*>(out);
    if (kind == BUFFER_WRAP) {
        int64_t p = (position < 0 ? 0 : position) % size;
        for (int64_t done = 0; done < n;) {
            const int64_t piece = n - done < size - p ? n - done : size - p;
            std::memcpy(dst + done, data + p, static_cast<size_t>(piece));
            done += piece;
            p += piece;
            if (p >= size) p = 0;
        }
        position = static_cast<int32_t>(p);
        return n;
    }
    if (position < 0) position = 0;
    if (position >= size) return 0;
    if (n > size - position) n = size - position;
    std::memcpy(dst, data + position, static_cast<size_t>(n));
    position += static_cast<int32_t>(n);
    return n;
}

// Goes through Write, so alignment, growth and wrapping apply, and the fast kind refuses it. A
// null text is stored as the single byte 4 and a terminator, which keeps it distinct from an empty
// text.
int32_t IBuffer::WriteString(const char* text)
{
    RValue v;
    v.flags = 0;
    RValue_InitString(&v, text ? text : "\x04");
    const int32_t rc = Write(DT_CSTRING, &v);
    RValue_Free(&v);
    return rc;
}

// Returns a separate copy that the caller must release, or null if no text was read. The local
// value has to be initialised because Read releases its result first, and it is freed only after
// the copy is made.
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

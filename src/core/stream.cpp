/*
 * Keeps a byte buffer with one shared position that reads, writes and seeks move, and converts it
 * to and from hexadecimal text and zlib data. The integer, double and text writers end in
 * WriteBlock, which asks Reserve for room; the matching readers end in ReadBytes, which stops at
 * the capacity. The end of a stream is its capacity, not the last byte written, so a stream has to
 * be sought back before its content is read. ZDecompressStream wraps part of a source in a
 * borrowed stream and lets Inflate append the result to a new one.
 */
#include "core/stream.h"

#include <zlib.h>

#include <cstring>

#include "core/value.h"

namespace
{

// Answers -1 for a character that is no hex digit, the terminating zero included, which is what
// ends the scan in ReadHex.
int StreamHexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

// A size of zero or less, or a failed allocation, leaves an empty stream of capacity 0; the first
// write then allocates through Reserve.
CStream::CStream(int64_t initialCapacity)
{
    if (initialCapacity > 0) {
        memory = static_cast<uint8_t*>(MEM_ALLOC(static_cast<uint64_t>(initialCapacity)));
        if (memory) capacity = initialCapacity;
    }
}

CStream::CStream(uint8_t* bytes, int64_t size, bool isBorrowed) : borrowed(isBorrowed), capacity(size), memory(bytes) {}

CStream::~CStream()
{
    if (!borrowed) MEM_FREE(memory);
    memory = nullptr;
    capacity = 0;
}

int32_t CStream::GetCapacity() const { return static_cast<int32_t>(capacity > INT32_MAX ? INT32_MAX : capacity); }

// Base 0 counts from the start, 1 from the current position, 2 from the capacity; another base
// leaves the position where it was. With capacity 16, Seek(-4, 2) gives 12. A negative result
// becomes 0, while a position past the capacity is kept: reads there give nothing and a write
// grows the memory up to it.
int32_t CStream::Seek(int64_t offset, int32_t base)
{
    int64_t p = position;
    if (base == 0) p = offset;
    else if (base == 1) p += offset;
    else if (base == 2) p = capacity + offset;
    position = p < 0 ? 0 : p;
    return static_cast<int32_t>(position > INT32_MAX ? INT32_MAX : position);
}

// Makes room for needed bytes at the position, not at the capacity. With capacity 16 and position
// 10, 20 more bytes want 30, so doubling to 32 wins; 40 more want 50, which is then taken exactly.
bool CStream::Reserve(int64_t needed)
{
    if (position + needed <= capacity) return true;
    // Borrowed memory belongs to someone else and must not be reallocated, so such a stream keeps
    // its size.
    if (borrowed) return false;
    const int64_t want = position + needed;
    int64_t grown = capacity * 2 > want ? capacity * 2 : want;
    if (grown > (int64_t(1) << 40) || !MemoryManager::CanProvide(static_cast<uint64_t>(grown))) return false;
    // The result goes to a separate pointer so that a failure leaves memory and capacity as they
    // were.
    auto* bigger = static_cast<uint8_t*>(MEM_REALLOC(memory, static_cast<uint64_t>(grown)));
    if (!bigger) return false;
    // The new part is cleared because a seek past the old capacity can leave a gap that no write
    // fills; it must read as zero.
    std::memset(bigger + capacity, 0, static_cast<size_t>(grown - capacity));
    memory = bigger;
    capacity = grown;
    return true;
}

// Writes the whole block or nothing: the answer is n or 0, and on 0 the position has not moved.
int64_t CStream::WriteBlock(const void* bytes, int64_t n)
{
    if (n <= 0 || !bytes || !Reserve(n)) return 0;
    std::memcpy(memory + position, bytes, static_cast<size_t>(n));
    position += n;
    return n;
}

void CStream::WriteInteger(int32_t v)
{
    uint8_t b[4];
    // Shifting the unsigned value fixes the order whatever the processor's own is: 0x01020304 is
    // stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
    WriteBlock(b, 4);
}

void CStream::WriteInt64(int64_t v)
{
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
    WriteBlock(b, 8);
}

void CStream::WriteDouble(double d)
{
    int64_t bits;
    std::memcpy(&bits, &d, 8);
    WriteInt64(bits);
}

// The length prefix leaves out the terminating zero, which is not stored either. Null and empty
// texts both become a bare length 0, and ReadString answers null for it.
void CStream::WriteString(const char* text)
{
    const int64_t n = text ? static_cast<int64_t>(std::strlen(text)) : 0;
    WriteInteger(static_cast<int32_t>(n > INT32_MAX ? INT32_MAX : n));
    WriteBlock(text, n);
}

int64_t CStream::ReadBytes(void* out, int64_t n)
{
    if (position >= capacity) return 0;
    if (n > capacity - position) n = capacity - position;
    if (n <= 0 || !out) return 0;
    std::memcpy(out, memory + position, static_cast<size_t>(n));
    position += n;
    return n;
}

// With fewer than four bytes left the missing high bytes are zero: a remainder of 05 01 reads as
// 0x0105, or 261. At the end it answers 0, which cannot be told from a stored 0.
int32_t CStream::ReadInteger()
{
    if (position >= capacity) return 0;
    uint8_t b[4] = {0, 0, 0, 0};
    ReadBytes(b, 4); // bytes past the capacity count as zero
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[i]) << (8 * i);
    return static_cast<int32_t>(v);
}

int64_t CStream::ReadInt64()
{
    if (position >= capacity) return 0;
    uint8_t b[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    ReadBytes(b, 8);
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(b[i]) << (8 * i);
    return static_cast<int64_t>(v);
}

double CStream::ReadDouble()
{
    if (position >= capacity) return 0.0;
    const int64_t bits = ReadInt64();
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

char* CStream::ReadString()
{
    // Going through the unsigned type keeps a length with its top bit set positive, so the clamp
    // below can cut it down.
    const int64_t length = static_cast<uint32_t>(ReadInteger());
    if (length == 0) return nullptr;
    // Clamped to the bytes that are there: a damaged length allocates no more.
    const int64_t left = capacity > position ? capacity - position : 0;
    const int64_t n = length < left ? length : left;
    auto* text = static_cast<char*>(MEM_ALLOC(static_cast<uint64_t>(n) + 1));
    if (!text) return nullptr;
    ReadBytes(text, n);
    text[n] = 0;
    return text;
}

// Null or empty text leaves the stream untouched, whereas text without a leading hex pair empties
// it. The old memory is freed before the digits are decoded, so text must not point into it.
void CStream::ReadHex(const char* text)
{
    if (!text || !*text) return;
    // Counts whole pairs up to the first character that is no hex digit; "ABC" gives one pair and
    // the odd C is dropped. The second character of a pair is looked at only when the first was a
    // digit, so the scan stays within the text.
    size_t pairs = 0;
    while (StreamHexValue(text[2 * pairs]) >= 0 && StreamHexValue(text[2 * pairs + 1]) >= 0) ++pairs;
    if (!borrowed) MEM_FREE(memory);
    borrowed = false;
    memory = pairs ? static_cast<uint8_t*>(MEM_ALLOC(pairs)) : nullptr;
    capacity = memory ? static_cast<int64_t>(pairs) : 0;
    position = 0;
    for (int64_t i = 0; i < capacity; ++i)
        memory[i] = static_cast<uint8_t>(StreamHexValue(text[2 * i]) << 4 | StreamHexValue(text[2 * i + 1]));
}

// The position serves as the length, so this suits a stream just written; directly after ReadHex,
// which rewinds to 0, it answers null.
char* CStream::ToHex() const
{
    const int64_t n = position < capacity ? position : capacity;
    if (n <= 0) return nullptr;
    auto* text = static_cast<char*>(MEM_ALLOC(static_cast<uint64_t>(2 * n + 1)));
    if (!text) return nullptr;
    static const char kDigits[] = "0123456789ABCDEF";
    for (int64_t i = 0; i < n; ++i) {
        text[2 * i] = kDigits[memory[i] >> 4];
        text[2 * i + 1] = kDigits[memory[i] & 15];
    }
    text[2 * n] = 0;
    return text;
}

namespace
{

// zlib's memory comes from the memory manager, zero-filled, as every block of
// the runtime does.
voidpf StreamZAlloc(voidpf, uInt items, uInt size)
{
    // The product is taken in 64 bits so that it cannot wrap at zlib's 32-bit uInt.
    return MemoryManager::Alloc(static_cast<uint64_t>(items) * size, __FILE__, __LINE__, true);
}
void StreamZFree(voidpf, voidpf block) { MemoryManager::Free(block); }

} // namespace

int CStream::Inflate(CStream* out, int64_t limit)
{
    z_stream zs{};
    zs.zalloc = StreamZAlloc;
    zs.zfree = StreamZFree;
    int rc = inflateInit(&zs);
    if (rc != Z_OK) return rc;
    uint8_t piece[16384];
    rc = Z_OK;
    while (rc == Z_OK) {
        if (position >= capacity) {
            rc = Z_DATA_ERROR; // the input ran out before the stream's end
            break;
        }
        // The input is fed in pieces of at most 16384 bytes, which keeps the count within zlib's
        // 32-bit avail_in.
        const int64_t inLen = capacity - position < 16384 ? capacity - position : 16384;
        zs.next_in = memory + position;
        zs.avail_in = static_cast<uInt>(inLen);
        position += inLen;
        // A full output piece may mean that zlib holds more, so inflate runs again on the same
        // input until it leaves room in the piece.
        do {
            zs.next_out = piece;
            zs.avail_out = sizeof piece;
            rc = inflate(&zs, Z_NO_FLUSH);
            if (rc == Z_NEED_DICT) rc = Z_DATA_ERROR;
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) break;
            const int64_t produced = static_cast<int64_t>(sizeof piece - zs.avail_out);
            // The limit is held against the position of out, so bytes already in front of it count
            // too. The test comes before the write, and a short write ends the same way, with -1.
            if (out->position + produced > limit || (produced && out->WriteBlock(piece, produced) != produced)) {
                rc = -1;
                break;
            }
            // Z_BUF_ERROR here means that no progress was possible, as when the last output filled
            // the piece exactly and the input is used up. It is turned into Z_OK so that the outer
            // loop supplies more input.
            if (rc == Z_BUF_ERROR) rc = Z_OK;
        } while (zs.avail_out == 0 && rc == Z_OK);
        if (rc == Z_STREAM_END) {
            position -= zs.avail_in; // what followed the stream stays unread
            rc = Z_OK;
            break;
        }
    }
    inflateEnd(&zs);
    return rc;
}

CStream* ZDecompressStream(CStream* source)
{
    auto* out = new CStream(0);
    int64_t length = 0;
    if (source->position < source->capacity) length = static_cast<uint32_t>(source->ReadInteger());
    VM_DebugPrint("ZDecompressStream %d\n", static_cast<int32_t>(length));
    int rc;
    if (length > 0) {
        const int64_t left = source->capacity > source->position ? source->capacity - source->position : 0;
        if (length > left) length = left; // clamped to the bytes that are there
        CStream input(source->memory + source->position, length, true);
        // The source moves past the whole block whether or not inflating succeeds or uses every
        // byte of it.
        source->position += length;
        rc = input.Inflate(out);
    } else {
        // A zero or absent length takes the source from its first byte, wherever its position
        // stood, and leaves it at its end.
        CStream input(source->memory, source->capacity, true);
        source->position = source->capacity;
        rc = input.Inflate(out);
    }
    if (rc != Z_OK) {
        delete out;
        return nullptr;
    }
    VM_DebugPrint("Done ZDecompressStream\n");
    out->position = 0;
    return out;
}

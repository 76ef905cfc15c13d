// The buffer's range operations: copies into a buffer, fills, the ranges that
// saves and digests cover, and zlib compression.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "core/arg.h"
#include "core/ibuffer.h"
#include "core/maths.h"
#include "core/value.h"

// The source and destination ranges are settled first, then copied either in one move or, when
// either side wraps, piece by piece. A source that does not wrap has its offset clamped to its
// last byte, so offset 12 in 10 bytes copies one byte, the one at 9. For a wrapping destination
// the answer is the wrapped offset, which is 0 when the copy ends exactly at the buffer's end.
int32_t IBuffer::CopyMemory(IBuffer* dest, const uint8_t* source, int32_t sourceLength, int32_t sourceOffset,
                            int32_t count, int32_t destOffset, bool mayGrow, bool destWraps, bool sourceWraps)
{
    if (!dest || !source || sourceLength < 1) return -1;
    int64_t n = count < 0 ? sourceLength : count;
    int64_t src = sourceOffset;
    if (sourceWraps) {
        src = Maths_Wrap<int64_t>(src, sourceLength);
    } else {
        src = src < 0 ? 0 : (src > sourceLength - 1 ? sourceLength - 1 : src);
        if (n > sourceLength - src) n = sourceLength - src;
    }
    int64_t dst = destOffset;
    if (mayGrow && dest->kind == BUFFER_GROW) {
        if (dst < 0) dst = 0;
        // An offset already above the maximum makes n negative here, which the next test turns
        // into -1 before Resize is reached.
        if (dst + n > kBufferMaxSize) n = kBufferMaxSize - dst;
        if (n < 0) return -1;
        if (dst + n > dest->size && dest->Resize(static_cast<int32_t>(dst + n)) < 0) return -1;
    } else {
        if (dest->size < 1) return -1;
        if (destWraps) {
            dst = Maths_Wrap<int64_t>(dst, dest->size);
        } else {
            if (dst < 0) dst = 0;
            if (dst >= dest->size) return -1;
            if (n > dest->size - dst) n = dest->size - dst;
        }
    }
    if (!destWraps && !sourceWraps) {
        // memmove, because source may lie inside dest's own memory and the ranges may overlap.
        if (n > 0) std::memmove(dest->data + dst, source + src, static_cast<size_t>(n));
        dst += n;
        dest->NoteUsed(dst);
        return static_cast<int32_t>(dst);
    }
    // Each piece stops at whichever end comes first, the destination's or the source's. With dest
    // size 8, dst 6, n 5 and a long enough source, 2 bytes go to 6 and 7, dst returns to 0, 3 more
    // follow and the answer is 3.
    while (n > 0) {
        int64_t piece = n;
        if (piece > dest->size - dst) piece = dest->size - dst;
        if (piece > sourceLength - src) piece = sourceLength - src;
        std::memmove(dest->data + dst, source + src, static_cast<size_t>(piece));
        n -= piece;
        dst += piece;
        src += piece;
        dest->NoteUsed(dst);
        if (dst >= dest->size) {
            if (!destWraps) break;
            dst = 0;
        }
        if (src >= sourceLength) {
            if (!sourceWraps) break;
            src = 0;
        }
    }
    return static_cast<int32_t>(dst);
}

void IBuffer::CopyTo(int32_t sourceOffset, int32_t count, IBuffer* dest, int32_t destOffset)
{
    const int32_t from = sourceOffset < usedSize ? sourceOffset : usedSize;
    const int32_t left = usedSize - from;
    // A zero count, or an offset at or past usedSize, copies nothing. A negative count passes this
    // test and means the whole source to CopyMemory. That call is bounded by size, so a range that
    // starts in the used bytes may run beyond them.
    if ((count < left ? count : left) == 0 || !dest) return;
    CopyMemory(dest, data, size, sourceOffset, count, destOffset, true, dest->kind == BUFFER_WRAP,
               kind == BUFFER_WRAP);
}

void IBuffer::Fill(int32_t offset, int32_t count, int32_t type, const RValue* value, int32_t elementLength,
                   bool zeroPadding)
{
    if (size <= 0 || type < DT_U8 || type > DT_CHARS) return;
    // The element bytes, encoded once through a scratch buffer (types 1 to 6
    // read the value as a 32-bit integer).
    IBuffer scratch(0, BUFFER_GROW, 1);
    RValue v;
    v.flags = 0;
    RValue_InitUndefined(&v);
    if (type <= DT_S32) RValue_InitInt32(&v, Arg_GetInt32(value, 0));
    if (scratch.Write(type, type <= DT_S32 ? &v : value) != BUFFER_OK) return;
    const uint8_t* element = scratch.data;
    const int64_t length = scratch.usedSize;
    int64_t start = offset;
    int64_t n = count < 0 ? size : count;
    // A wrap buffer keeps its full count, so a range longer than size goes round and overwrites
    // its own start; in the other kinds the range is cut at the end.
    if (kind == BUFFER_WRAP) {
        start = Maths_Wrap<int64_t>(start, size);
    } else {
        if (start < 0 || start >= size) return;
        if (n > size - start) n = size - start;
    }
    auto put = [&](int64_t at, uint8_t b) {
        // Callers let the offset run on past size; it is folded back only here.
        const int64_t p = kind == BUFFER_WRAP ? at % size : at;
        data[p] = b;
        NoteUsed(p + 1);
    };
    const int64_t end = start + n;
    int64_t at = start;
    if (elementLength <= 0) {
        const int64_t a = alignment;
        // Rounds up to the next aligned offset. With alignment 4, a 2-byte value and the range 5
        // to 14, values land at 8 and 12; bytes 5 to 7, 10, 11 and 14 are gaps, zeroed only with
        // zeroPadding.
        int64_t next = (at + a - 1) / a * a;
        for (; at < next && at < end; ++at)
            if (zeroPadding) put(at, 0);
        // Only whole values are written. The length test matters because a value that encodes to
        // no bytes would never advance the offset and the loop would not end.
        while (end - at >= length && length > 0) {
            for (int64_t i = 0; i < length; ++i)
                put(at + i, element[i]);
            at += length;
            next = (at + a - 1) / a * a;
            for (; at < next && at < end; ++at)
                if (zeroPadding) put(at, 0);
        }
    } else {
        const int64_t l = elementLength;
        // A value longer than the step is cut to it, and a shorter one leaves a gap that is zeroed
        // or left as it was. A tail shorter than one step is not touched.
        while (end - at >= l) {
            for (int64_t i = 0; i < l; ++i) {
                if (i < length) put(at + i, element[i]);
                else if (zeroPadding) put(at + i, 0);
            }
            at += l;
        }
    }
}

bool IBuffer::UsedRange(int32_t offset, int32_t count, int32_t* from, int32_t* n) const
{
    if (usedSize <= 0 || !data) return false;
    // An offset past the used bytes selects the last one: with 10 used, offset 20 gives the single
    // byte at 9.
    int64_t o = offset < 0 ? 0 : (offset > usedSize - 1 ? usedSize - 1 : offset);
    int64_t c = count < 0 ? usedSize : count;
    if (c > usedSize - o) c = usedSize - o;
    *from = static_cast<int32_t>(o);
    *n = static_cast<int32_t>(c);
    return c > 0;
}

void IBuffer::ForEachPiece(int32_t offset, int32_t count, void (*visit)(void*, const uint8_t*, size_t),
                           void* user) const
{
    if (size <= 0 || !data) {
        // The visitor is called once even without data, so it must accept a null pointer with
        // length 0.
        visit(user, nullptr, 0);
        return;
    }
    int64_t n = count < 0 ? size : count;
    int64_t o = offset;
    if (kind == BUFFER_WRAP) {
        o = Maths_Wrap<int64_t>(o, size);
        // Size 8, offset 6 and count 20 give pieces of 2, 8, 8 and 2 bytes.
        while (n > 0) {
            const int64_t piece = n < size - o ? n : size - o;
            visit(user, data + o, static_cast<size_t>(piece));
            n -= piece;
            o = 0;
        }
        return;
    }
    o = o < 0 ? 0 : (o > size - 1 ? size - 1 : o);
    if (n > size - o) n = size - o;
    visit(user, data + o, static_cast<size_t>(n));
}

uint8_t* IBuffer::Compress(int32_t offset, int32_t count, int32_t* outLength) const
{
    *outLength = 0;
    int32_t from, n;
    if (!UsedRange(offset, count, &from, &n)) return nullptr;
    // compressBound gives the worst case, so one compress2 call has enough room. cap goes in as
    // that room and comes out as the compressed length.
    uLongf cap = compressBound(static_cast<uLong>(n));
    auto* out = static_cast<uint8_t*>(MEM_ALLOC_RAW(cap));
    if (!out) return nullptr;
    if (compress2(out, &cap, data + from, static_cast<uLong>(n), Z_DEFAULT_COMPRESSION) != Z_OK ||
        cap > static_cast<uLongf>(kBufferMaxSize)) {
        MEM_FREE(out);
        return nullptr;
    }
    // The bound's spare room is given back where the block lies (no copy).
    if (auto* fitted = static_cast<uint8_t*>(MEM_REALLOC_RAW(out, cap ? cap : 1))) out = fitted;
    *outLength = static_cast<int32_t>(cap);
    return out;
}

uint8_t* IBuffer::Decompress(int32_t* outLength, int64_t limit) const
{
    *outLength = 0;
    if (!data || usedSize <= 0) return nullptr;
    // Keeps the output length within int32_t whatever limit the caller passes.
    if (limit > kBufferMaxSize) limit = kBufferMaxSize;
    z_stream zs{};
    int rc = inflateInit(&zs);
    if (rc != Z_OK) {
        VM_DebugPrint("inflateInit failed with error:%d\n", rc);
        return nullptr;
    }
    // A first guess of four times the input, then geometric growth guided by
    // the ratio so far; the block grows where it lies when the heap has room
    // after it (no copy), raw (no zero fill), and is fitted at the end.
    int64_t cap = std::min<int64_t>(std::max<int64_t>(usedSize * int64_t(4), 65536), limit);
    auto* out = MemoryManager::CanProvide(static_cast<uint64_t>(cap))
                    ? static_cast<uint8_t*>(MEM_ALLOC_RAW(static_cast<uint64_t>(cap)))
                    : nullptr;
    zs.next_in = data;
    zs.avail_in = static_cast<uInt>(usedSize);
    const char* why = out ? nullptr : "not enough memory";
    while (out) {
        // Recomputed on each turn, since growing the block may have moved it.
        zs.next_out = out + zs.total_out;
        zs.avail_out = static_cast<uInt>(cap - static_cast<int64_t>(zs.total_out));
        rc = inflate(&zs, Z_NO_FLUSH);
        // The only successful way out; input left after the stream's end is ignored.
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) break;
        if (zs.avail_out != 0) { // input ran out before the stream's end: zlib's "no progress"
            rc = Z_BUF_ERROR;
            break;
        }
        // Output full: at least half again, or what the ratio so far predicts.
        if (cap >= limit) {
            rc = Z_MEM_ERROR;
            why = "output exceeds the decompression limit";
            break;
        }
        // At least 1, so the division below is defined.
        const int64_t done = static_cast<int64_t>(zs.total_in) > 0 ? static_cast<int64_t>(zs.total_in) : 1;
        // The output is full here, so cap is what the consumed input produced. With 250 of 1000
        // input bytes read and cap 65536, the prediction is 262144; the margin makes it 282624,
        // which beats the 98304 of growing by half.
        const double predicted = static_cast<double>(cap) * static_cast<double>(usedSize) / static_cast<double>(done);
        int64_t grown = cap + cap / 2;
        if (predicted * 1.0625 + 4096 > static_cast<double>(grown)) {
            grown = predicted * 1.0625 + 4096 < static_cast<double>(limit) ? static_cast<int64_t>(predicted * 1.0625) + 4096
                                                                           : limit;
        }
        if (grown > limit) grown = limit;
        if (!MemoryManager::CanProvide(static_cast<uint64_t>(grown))) {
            rc = Z_MEM_ERROR;
            why = "not enough memory";
            break;
        }
        auto* bigger = static_cast<uint8_t*>(MEM_REALLOC_RAW(out, static_cast<uint64_t>(grown)));
        // out still names the old block, which the failure path below frees.
        if (!bigger) {
            rc = Z_MEM_ERROR;
            break;
        }
        out = bigger;
        cap = grown;
    }
    // When the first allocation failed, the loop never ran and rc is still Z_OK, so out is tested
    // too.
    if (rc != Z_STREAM_END || !out) {
        VM_DebugPrint("inflate failed with error:%d %s\n", rc, why ? why : (zs.msg ? zs.msg : ""));
        inflateEnd(&zs);
        MEM_FREE(out);
        return nullptr;
    }
    *outLength = static_cast<int32_t>(zs.total_out);
    inflateEnd(&zs);
    // The guess's spare room is given back where the block lies.
    const int64_t length = static_cast<int64_t>(zs.total_out);
    // An empty result keeps its block, so the caller gets a non-null pointer with length 0,
    // distinct from failure.
    if (length > 0 && length < cap)
        if (auto* fitted = static_cast<uint8_t*>(MEM_REALLOC_RAW(out, static_cast<uint64_t>(length)))) out = fitted;
    return out;
}

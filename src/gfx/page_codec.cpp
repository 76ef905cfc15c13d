// The runtime's page codec ("fioq") and its bzip2 wrapping ("2zoq").
#include <bzlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "gfx/image_decode.h"

namespace {

constexpr uint32_t kTagFioq = 0x716F6966; // "fioq"
constexpr uint32_t kTagQoz2 = 0x716F7A32; // "2zoq"
constexpr size_t kCodecHeader = 12;

uint32_t CodecU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
int32_t CodecU16(const uint8_t* p) { return int32_t(p[0] | p[1] << 8); }

// A signed value of `bits` bits.
int CodecSigned(int value, int bits) { return (value ^ (1 << (bits - 1))) - (1 << (bits - 1)); }

// Decodes the op stream of a "fioq" blob into `count` pixels at out; false
// when the stream ends first.
bool CodecStream(const uint8_t* s, size_t size, uint8_t* out, size_t count)
{
    uint8_t px[4] = {0, 0, 0, 255};
    uint8_t table[64][4] = {};
    size_t at = kCodecHeader, done = 0;
    auto emit = [&](size_t n) {
        n = std::min(n, count - done);
        for (size_t i = 0; i < n; ++i, ++done) std::memcpy(out + done * 4, px, 4);
    };
    while (done < count) {
        if (at >= size) return false;
        const uint8_t b = s[at++];
        if ((b & 0xC0) == 0x00) { // table entry
            std::memcpy(px, table[b & 63], 4);
            emit(1);
            continue;
        }
        if ((b & 0xE0) == 0x40) { // short run
            emit(size_t(b & 31) + 1);
            continue;
        }
        if ((b & 0xE0) == 0x60) { // long run
            if (at >= size) return false;
            emit(size_t(b & 31) * 256 + s[at++] + 33);
            continue;
        }
        if ((b & 0xC0) == 0x80) { // small difference
            px[0] = uint8_t(px[0] + CodecSigned((b >> 4) & 3, 2));
            px[1] = uint8_t(px[1] + CodecSigned((b >> 2) & 3, 2));
            px[2] = uint8_t(px[2] + CodecSigned(b & 3, 2));
        } else if ((b & 0xE0) == 0xC0) { // larger difference
            if (at >= size) return false;
            const uint8_t c = s[at++];
            px[0] = uint8_t(px[0] + CodecSigned(b & 31, 5));
            px[1] = uint8_t(px[1] + CodecSigned(c >> 4, 4));
            px[2] = uint8_t(px[2] + CodecSigned(c & 15, 4));
        } else if ((b & 0xF0) == 0xE0) { // difference of all four channels
            if (size - at < 2) return false;
            const uint8_t c = s[at], d = s[at + 1];
            at += 2;
            px[0] = uint8_t(px[0] + CodecSigned(((b & 15) << 1) | (c >> 7), 5));
            px[1] = uint8_t(px[1] + CodecSigned((c >> 2) & 31, 5));
            px[2] = uint8_t(px[2] + CodecSigned(((c & 3) << 3) | (d >> 5), 5));
            px[3] = uint8_t(px[3] + CodecSigned(d & 31, 5));
        } else { // 1111RGBA: whole channels
            for (int ch = 0; ch < 4; ++ch)
                if (b & (8 >> ch)) {
                    if (at >= size) return false;
                    px[ch] = s[at++];
                }
        }
        emit(1);
        std::memcpy(table[(px[0] ^ px[1] ^ px[2] ^ px[3]) & 63], px, 4);
    }
    return true;
}

// The content of a "2zoq" page: the bzip2 stream decompressed into out,
// which grows as the decompressor produces (so a page that declares much and
// holds little costs little) and never past declared. "not bzip2" when the
// stream does not start as one (nothing is allocated then), "damaged bzip2
// data" when it breaks off, is damaged or holds more than declared.
const char* Unbzip(const uint8_t* data, size_t size, uint64_t declared, std::vector<uint8_t>& out)
{
    if (size < 4 || data[0] != 'B' || data[1] != 'Z' || data[2] != 'h' || data[3] < '1' || data[3] > '9')
        return "not bzip2";
    if (size > UINT32_MAX) return "damaged bzip2 data";
    bz_stream bz{};
    if (BZ2_bzDecompressInit(&bz, 0, 1) != BZ_OK) return "damaged bzip2 data"; // the small-memory option
    bz.next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
    bz.avail_in = unsigned(size);
    constexpr size_t kFirstGrowth = 64u << 10;
    size_t produced = 0;
    int r = BZ_OK;
    while (r == BZ_OK) {
        if (produced == out.size()) {
            if (out.size() >= declared) break; // more than declared
            const size_t grown = size_t(std::min<uint64_t>(declared, std::max(kFirstGrowth, out.size() * 2)));
            if (!MemoryManager::CanProvide(grown)) break;
            out.resize(grown);
        }
        const size_t room = std::min<size_t>(out.size() - produced, UINT32_MAX);
        bz.next_out = reinterpret_cast<char*>(out.data() + produced);
        bz.avail_out = unsigned(room);
        const unsigned inBefore = bz.avail_in;
        r = BZ2_bzDecompress(&bz);
        produced += room - bz.avail_out;
        // A stream that breaks off stops giving anything.
        if (r == BZ_OK && bz.avail_out == room && bz.avail_in == inBefore) break;
    }
    BZ2_bzDecompressEnd(&bz);
    if (r != BZ_STREAM_END) return "damaged bzip2 data";
    out.resize(produced);
    return nullptr;
}

// A refused page gives no pixels and prints nothing; the caller may ask why.
bool CodecFail(DecodedImage& out, const char* why, const char** reason)
{
    out.Clear();
    if (reason) *reason = why;
    return false;
}

} // namespace

bool PageCodec_GetSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height)
{
    if (data == nullptr || size < kCodecHeader) return false;
    const uint32_t tag = CodecU32(data);
    if (tag != kTagFioq && tag != kTagQoz2) return false;
    *width = CodecU16(data + 4);
    *height = CodecU16(data + 6);
    return true;
}

bool PageCodec_Decode(const uint8_t* data, size_t size, DecodedImage& out, const char** reason)
{
    if (reason) *reason = nullptr;
    out.Clear();
    int32_t w = 0, h = 0;
    if (!PageCodec_GetSize(data, size, &w, &h)) return CodecFail(out, "not a page", reason);
    if (!Image_SizeAllowed(w, h)) return CodecFail(out, "bad page size", reason);
    const size_t count = size_t(w) * size_t(h);
    const uint8_t* stream = data;
    size_t streamSize = size;
    std::vector<uint8_t> inner;
    size_t innerCount = count;
    if (CodecU32(data) == kTagQoz2) {
        // The content is a whole "fioq" blob; no pixel of it needs more than five bytes.
        const uint64_t want = CodecU32(data + 8);
        if (want < kCodecHeader || want > kCodecHeader + uint64_t(count) * 5 + 64)
            return CodecFail(out, "bad content size", reason);
        if (const char* why = Unbzip(data + kCodecHeader, size - kCodecHeader, want, inner)) return CodecFail(out, why, reason);
        const size_t got = inner.size();
        if (got < kCodecHeader || CodecU32(inner.data()) != kTagFioq) return CodecFail(out, "bad inner page", reason);
        const int32_t iw = CodecU16(inner.data() + 4), ih = CodecU16(inner.data() + 6);
        // The outer header sizes the pixels: an inner image may not need more.
        if (size_t(iw) * size_t(ih) > count) return CodecFail(out, "inner page larger than its outer size", reason);
        if (iw == 0 || ih == 0) return CodecFail(out, "bad inner page", reason);
        // Another shape of no more pixels is decoded with its own size, pixel
        // after pixel into the outer page; what it does not fill stays clear.
        innerCount = size_t(iw) * size_t(ih);
        stream = inner.data();
        streamSize = got;
    }
    // Every op byte gives at most 4112 pixels: a shorter stream cannot fill the page.
    if (innerCount / 4112 > streamSize) return CodecFail(out, "stream ends early", reason);
    out.pixels.assign(count * 4, 0);
    // A stream that ends before the last pixel leaves the rest transparent.
    CodecStream(stream, streamSize, out.pixels.data(), innerCount);
    out.width = w;
    out.height = h;
    return true;
}

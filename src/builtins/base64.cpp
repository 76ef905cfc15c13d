/*
 * Turns bytes into Base64 text and back, for C++ callers and for the two script functions at the
 * end. A script function sizes a scratch block from the length of its text, lets the matching core
 * routine fill it within that size, and hands the block's text to the result. Sextet defines where
 * encoded input ends, both for the decoder and for the size calculation.
 */
#include "builtins/base64.h"

#include <cstring>

#include "builtins/argpad.h"
#include "core/arg.h"
#include "core/error.h"
#include "core/memory.h"
#include "core/value.h"

namespace {

// A character's position is its six-bit value. Sextet computes the same mapping by ranges, so the
// two must change together.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Index of c in the alphabet, or -1 for any character that ends the input.
inline int Sextet(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    // The terminating zero lands here too, so the decoder needs no separate end test.
    return -1;
}

void ReportTooSmall(int64_t length, int64_t size)
{
    Runtime_ReportError("base64_encode:: error too small a buffer passed in to base64_encode, encoded size %d, "
                        "buffer size %d\n",
                        static_cast<int>(length), static_cast<int>(size));
}

// A memory-manager text block freed however the builtin leaves.
class TextBlock {
public:
    explicit TextBlock(size_t size) : m_text(static_cast<char*>(MEM_ALLOC(size))) {}
    ~TextBlock() { MEM_FREE(m_text); }
    // A copy would hold the same pointer, and the block would be freed twice.
    TextBlock(const TextBlock&) = delete;
    TextBlock& operator=(const TextBlock&) = delete;
    char* get() const { return m_text; }

private:
    char* m_text;
};

} // namespace

int64_t Base64_EncodedLength(int64_t n)
{
    return n <= 0 ? 0 : (n + 2) / 3 * 4;
}

void Base64_Encode(const void* bytes, int64_t n, char* out, int64_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // A null pointer or negative length encodes as empty input, leaving just the terminating zero.
    if (n < 0 || !p)
        n = 0;
    const int64_t length = Base64_EncodedLength(n);
    if (size < length + 1) {
        // Leaves an empty string rather than stale bytes, provided there is room for the zero.
        if (size > 0)
            out[0] = '\0';
        ReportTooSmall(length, size);
        return;
    }
    char* o = out;
    int64_t i = 0;
    // Three bytes become four characters: "Man" is 0x4D616E, split into 19, 22, 5 and 46, which
    // gives "TWFu".
    for (; i + 3 <= n; i += 3) {
        const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = kAlphabet[v & 63];
    }
    // One or two bytes remain, and the missing ones count as zero bits: "M" gives "TQ==", "Ma"
    // gives "TWE=".
    if (i < n) {
        const bool two = i + 1 < n;
        const uint32_t v = uint32_t(p[i]) << 16 | (two ? uint32_t(p[i + 1]) << 8 : 0);
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = two ? kAlphabet[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
    *o = '\0';
}

void Base64_Decode(const char* text, int64_t size, void* out, bool terminate)
{
    uint8_t* o = static_cast<uint8_t*>(out);
    // With size 0 and terminate this is -1, so put stores nothing.
    const int64_t room = terminate ? size - 1 : size;
    int64_t written = 0;
    auto put = [&](uint32_t b) {
        if (written < room)
            o[written++] = uint8_t(b);
    };
    int group[4];
    int k = 0;
    for (const unsigned char* s = reinterpret_cast<const unsigned char*>(text ? text : ""); ; ++s) {
        const int v = Sextet(*s);
        if (v < 0)
            break;
        group[k++] = v;
        if (k == 4) {
            // Four sextets make three bytes; put's cast to uint8_t drops the high bits that belong
            // to the byte before.
            put(uint32_t(group[0]) << 2 | uint32_t(group[1]) >> 4);
            put(uint32_t(group[1]) << 4 | uint32_t(group[2]) >> 2);
            put(uint32_t(group[2]) << 6 | uint32_t(group[3]));
            k = 0;
        }
    }
    // A trailing group of k characters carries k - 1 bytes.
    if (k >= 2)
        put(uint32_t(group[0]) << 2 | uint32_t(group[1]) >> 4);
    if (k == 3)
        put(uint32_t(group[1]) << 4 | uint32_t(group[2]) >> 2);
    if (terminate && size > 0)
        o[written] = 0;
}

int64_t Base64_DecodedSize(const char* text)
{
    int64_t n = 0;
    if (text)
        while (text[n])
            ++n;
    const int64_t groups = (n + 3) / 4;
    if (groups == 0)
        return -3;
    // Looks at the last group alone: "TQ==" has one valid character after its first, so one byte.
    // A shorter group stops at the terminating zero.
    const char* last = text + 4 * (groups - 1);
    int64_t tail = 0;
    for (int i = 1; i < 4 && Sextet(static_cast<unsigned char>(last[i])) >= 0; ++i)
        ++tail;
    return 3 * (groups - 1) + tail;
}

void F_Base64Encode(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const char* text = Arg_GetString(a.get(), 0);
    const size_t n = std::strlen(text);
    // 4n/3 + 4 always holds the 4 * ceil(n / 3) characters and the zero.
    const size_t size = n / 3 * 4 + (n % 3) * 4 / 3 + 4;
    TextBlock out(size);
    Base64_Encode(text, static_cast<int64_t>(n), out.get(), static_cast<int64_t>(size));
    RValue_SetString(&result, out.get());
}

void F_Base64Decode(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const char* text = Arg_GetString(a.get(), 0);
    const size_t n = std::strlen(text);
    // Whole groups give three bytes each, and the spare 4 leave room for the zero.
    const size_t size = n / 4 * 3 + (n % 4) * 3 / 4 + 4;
    TextBlock out(size);
    Base64_Decode(text, static_cast<int64_t>(size), out.get(), true);
    RValue_SetString(&result, out.get()); // a decoded zero byte ends the text
}

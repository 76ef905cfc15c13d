/*
 * Computes CRC-32, MD5 and SHA-1 and offers the two digests, with base64, to scripts. Both digests
 * are streams: a context is initialised, fed any number of times, finished once, then turned into
 * hex. FeedBlocks does the buffering for both and hands 64-byte blocks to Md5Block or Sha1Block.
 * MD5Digest and SHA1Digest give the contexts the same shape, so HashString and HashFile are
 * written once as templates and the F_ functions just pick an instantiation. The CRC needs no
 * context; it walks a table built at compile time.
 */
#include "builtins/hash.h"

#include "builtins/argpad.h"
#include "builtins/base64.h"
#include "builtins/sandbox.h"
#include "core/arg.h"
#include "core/builtin.h"
#include "core/utf8.h"
#include "core/value.h"

#include <cstdio>
#include <cstring>

namespace {

// Bit-reversed form of the polynomial 0x04C11DB7, which is why both the table and CalcCRC32 shift
// right and test the lowest bit.
constexpr uint32_t kCrcPolynomial = 0xEDB88320u;

struct CrcTable {
    uint32_t entries[256];
};

// Entry n is the remainder left after pushing the byte n through eight shift-and-xor steps. For n
// = 128, seven shifts bring the set bit down to 1 and the eighth replaces it with the polynomial,
// so entries[128] is 0xEDB88320.
constexpr CrcTable MakeCrcTable()
{
    CrcTable t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ kCrcPolynomial : c >> 1;
        t.entries[n] = c;
    }
    return t;
}

// Read-only after compilation, so any thread may hash without a start-up race.
constexpr CrcTable kCrc = MakeCrcTable();

// n must be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit value.
// The callers pass 1, 5, 30 and the MD5 shifts, 4 to 23.
inline uint32_t Rotl(uint32_t v, int n)
{
    return (v << n) | (v >> (32 - n));
}

// ---- MD5 -------------------------------------------------------------------

constexpr uint32_t kMd5Sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// The row is the round (i >> 4) and the column the step within a group of four (i & 3). Step 21
// takes row 1, column 1: a rotation by 9.
constexpr int kMd5Shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// Mixes one 64-byte block into the running state. The words are assembled with shifts, lowest byte
// first, so the result depends on neither the host's byte order nor the alignment of p: bytes 01
// 02 03 04 give 0x04030201.
void Md5Block(uint32_t state[4], const uint8_t* p)
{
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = uint32_t(p[i * 4]) | uint32_t(p[i * 4 + 1]) << 8 | uint32_t(p[i * 4 + 2]) << 16 |
               uint32_t(p[i * 4 + 3]) << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        // Each round has its own mixing function and its own order g of visiting the 16 message
        // words. In step 17, g is (5 * 17 + 1) & 15 = 86 & 15 = 6.
        switch (i >> 4) {
        case 0: f = (b & c) | (~b & d); g = i; break;
        case 1: f = (d & b) | (~d & c); g = (5 * i + 1) & 15; break;
        case 2: f = b ^ c ^ d; g = (3 * i + 5) & 15; break;
        default: f = c ^ (b | ~d); g = (7 * i) & 15; break;
        }
        // The sum must be taken before the registers move, as it needs the old a. The moves then
        // run from d upwards so that each value is copied before it is overwritten, and b is
        // changed last, after c has taken its old value.
        f += a + kMd5Sines[i] + m[g];
        a = d;
        d = c;
        c = b;
        b += Rotl(f, kMd5Shifts[i >> 4][i & 3]);
    }
    // The block's result is added to the state it started from, not stored over it; this chains
    // each block to the ones before.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// ---- SHA-1 -----------------------------------------------------------------

void Sha1Block(uint32_t hash[5], const uint8_t* p)
{
    // The message schedule: 16 words read highest byte first, the opposite of Md5Block, then 64
    // more, each derived from four earlier words and rotated by one bit.
    uint32_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = uint32_t(p[t * 4]) << 24 | uint32_t(p[t * 4 + 1]) << 16 | uint32_t(p[t * 4 + 2]) << 8 |
               uint32_t(p[t * 4 + 3]);
    for (int t = 16; t < 80; ++t)
        w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = hash[0], b = hash[1], c = hash[2], d = hash[3], e = hash[4];
    // One round step; the four rounds differ only in f and k.
    auto step = [&](uint32_t f, uint32_t k, uint32_t wt) {
        // Computed first because it needs the old a and e, which the moves below overwrite.
        const uint32_t temp = Rotl(a, 5) + f + e + k + wt;
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = temp;
    };
    // The f argument is evaluated from b, c and d before step runs and shifts them, so each call
    // sees the registers as the previous step left them.
    for (int t = 0; t < 20; ++t)
        step((b & c) | (~b & d), 0x5A827999u, w[t]);
    for (int t = 20; t < 40; ++t)
        step(b ^ c ^ d, 0x6ED9EBA1u, w[t]);
    for (int t = 40; t < 60; ++t)
        step((b & c) | (b & d) | (c & d), 0x8F1BBCDCu, w[t]);
    for (int t = 60; t < 80; ++t)
        step(b ^ c ^ d, 0xCA62C1D6u, w[t]);
    hash[0] += a;
    hash[1] += b;
    hash[2] += c;
    hash[3] += d;
    hash[4] += e;
}

// Writes two digits for each byte, high half first, and a terminator, so out needs count * 2 + 1
// characters. The byte 0xAF becomes "af".
void PutHex(char* out, const uint8_t* bytes, int count)
{
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < count; ++i) {
        out[i * 2] = digits[bytes[i] >> 4];
        out[i * 2 + 1] = digits[bytes[i] & 15];
    }
    out[count * 2] = '\0';
}

// Feeds bytes through a 64-byte block buffer that holds `held` bytes: fills it,
// runs every whole block through process, keeps the rest. Answers the bytes held after.
template <typename Process>
size_t FeedBlocks(uint8_t* block, size_t held, const uint8_t* p, size_t count, Process process)
{
    // held must be below 64 on entry. With 60 held and 100 new bytes, 4 complete the buffered
    // block, 64 are processed straight from the caller's memory, and 32 are copied to the start of
    // the buffer and answered.
    if (held) {
        const size_t take = count < 64 - held ? count : 64 - held;
        std::memcpy(block + held, p, take);
        p += take;
        count -= take;
        held += take;
        // The new bytes did not fill the block, so they are all buffered and nothing may be
        // processed yet.
        if (held < 64)
            return held;
        process(block);
    }
    for (; count >= 64; p += 64, count -= 64)
        process(p);
    if (count)
        std::memcpy(block, p, count);
    return count;
}

} // namespace

void InitCRC32Table() {}

// The low byte of the register, xored with the next input byte, selects the table entry. For the
// single byte 0x7F the index is 0xFF ^ 0x7F = 0x80, giving 0x00FFFFFF ^ 0xEDB88320 = 0xED477CDF.
// Null input and a count of 0 both answer the starting value.
uint32_t CalcCRC32(const void* bytes, size_t count)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint32_t crc = 0xFFFFFFFFu;
    if (!p)
        return crc;
    for (size_t i = 0; i < count; ++i)
        crc = (crc >> 8) ^ kCrc.entries[(crc ^ p[i]) & 0xFF];
    return crc;
}

uint32_t CalcCRC32String(const char* text)
{
    return text ? CalcCRC32(text, std::strlen(text)) : 0xFFFFFFFFu;
}

// Clearing the length matters as much as setting the state, because MD5_Update derives its buffer
// position from it. Calling this again makes a finished context usable for a new message.
void MD5_Init(MD5Context& ctx)
{
    std::memset(&ctx, 0, sizeof ctx);
    ctx.state[0] = 0x67452301u;
    ctx.state[1] = 0xefcdab89u;
    ctx.state[2] = 0x98badcfeu;
    ctx.state[3] = 0x10325476u;
}

void MD5_Update(MD5Context& ctx, const void* bytes, size_t count)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    if (!p || count == 0)
        return;
    // The fill level is not stored; it follows from the length, so it must be read before the
    // length is advanced. The low word is enough, because a block's 512 bits divide 2^32 evenly.
    size_t held = (ctx.bits[0] >> 3) & 63;
    // The bit length is kept modulo 2^64, as the padding records it.
    const uint64_t bits = (uint64_t(ctx.bits[1]) << 32 | ctx.bits[0]) + uint64_t(count) * 8;
    ctx.bits[0] = uint32_t(bits);
    ctx.bits[1] = uint32_t(bits >> 32);
    FeedBlocks(ctx.block, held, p, count, [&](const uint8_t* b) { Md5Block(ctx.state, b); });
}

// Pads the message through MD5_Update and stores the state, low byte first, as the digest. Call it
// once per message: a second call would hash further padding into the state.
void MD5_Final(MD5Context& ctx)
{
    // The length is saved before padding, since the MD5_Update calls below count the padding too.
    uint8_t length[8];
    for (int i = 0; i < 4; ++i) {
        length[i] = uint8_t(ctx.bits[0] >> (8 * i));
        length[i + 4] = uint8_t(ctx.bits[1] >> (8 * i));
    }
    const size_t held = (ctx.bits[0] >> 3) & 63;
    // Brings the fill level to 56, leaving 8 bytes for the length. With 3 bytes held it is 53;
    // with 60 held it is 60, which finishes this block and fills 56 bytes of the next. It ranges
    // from 1 to 64, so the 0x80 marker is always written and pad is long enough.
    const size_t padding = held < 56 ? 56 - held : 120 - held;
    static const uint8_t pad[64] = {0x80};
    MD5_Update(ctx, pad, padding);
    // These 8 bytes complete the last block, so it is processed here and nothing stays buffered.
    MD5_Update(ctx, length, 8);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            ctx.digest[i * 4 + k] = uint8_t(ctx.state[i] >> (8 * k));
}

void SHA1_Reset(SHA1Context& ctx)
{
    std::memset(&ctx, 0, sizeof ctx);
    ctx.hash[0] = 0x67452301u;
    ctx.hash[1] = 0xEFCDAB89u;
    ctx.hash[2] = 0x98BADCFEu;
    ctx.hash[3] = 0x10325476u;
    ctx.hash[4] = 0xC3D2E1F0u;
}

void SHA1_Input(SHA1Context& ctx, const void* bytes, size_t count)
{
    // Empty input is dropped before the state checks, so it does not corrupt a context that is
    // already finished.
    if (count == 0 || !bytes)
        return;
    if (ctx.computed) {
        ctx.corrupted = true;
        return;
    }
    if (ctx.corrupted)
        return;
    // The message may hold at most 2^64 - 1 bits.
    const uint64_t bits = uint64_t(ctx.lengthHigh) << 32 | ctx.lengthLow;
    // Dividing the remaining room by 8 compares in bytes; multiplying count by 8 first could wrap
    // round and hide an overflow.
    if (count > (UINT64_MAX - bits) / 8) {
        ctx.corrupted = true;
        return;
    }
    const uint64_t total = bits + uint64_t(count) * 8;
    ctx.lengthLow = uint32_t(total);
    ctx.lengthHigh = uint32_t(total >> 32);

    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    ctx.blockIndex = int(FeedBlocks(ctx.block, size_t(ctx.blockIndex), p, count,
                                    [&](const uint8_t* b) { Sha1Block(ctx.hash, b); }));
}

bool SHA1_Result(SHA1Context& ctx)
{
    if (ctx.corrupted)
        return false;
    // A repeated call leaves the hash alone and succeeds again, as padding twice would change the
    // digest.
    if (ctx.computed)
        return true;
    // Pad: 0x80, zeros, then the 64-bit length big-endian in the last 8 bytes.
    ctx.block[ctx.blockIndex++] = 0x80;
    // The marker byte is in, and the length needs the last 8 bytes. After 55 message bytes the
    // index is 56 and the length still fits; after 56 it is 57, so this block is zero-filled and
    // processed, and the length goes into another.
    if (ctx.blockIndex > 56) {
        std::memset(ctx.block + ctx.blockIndex, 0, 64 - ctx.blockIndex);
        Sha1Block(ctx.hash, ctx.block);
        ctx.blockIndex = 0;
    }
    std::memset(ctx.block + ctx.blockIndex, 0, 56 - ctx.blockIndex);
    for (int i = 0; i < 4; ++i) {
        ctx.block[56 + i] = uint8_t(ctx.lengthHigh >> (24 - 8 * i));
        ctx.block[60 + i] = uint8_t(ctx.lengthLow >> (24 - 8 * i));
    }
    Sha1Block(ctx.hash, ctx.block);
    ctx.blockIndex = 0;
    // The block held message bytes; clear it as the digest no longer needs it.
    std::memset(ctx.block, 0, sizeof ctx.block);
    ctx.lengthLow = ctx.lengthHigh = 0;
    // From here on SHA1_Input refuses further bytes and marks the context corrupted.
    ctx.computed = true;
    return true;
}

void MD5_Hex(const MD5Context& ctx, char* out)
{
    PutHex(out, ctx.digest, 16);
}

// The hash is kept as words, so they are split into bytes here, whereas MD5_Final has already laid
// out the bytes that MD5_Hex prints.
void SHA1_Hex(const SHA1Context& ctx, char* out)
{
    uint8_t bytes[20];
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 4; ++k)
            bytes[i * 4 + k] = uint8_t(ctx.hash[i] >> (24 - 8 * k));
    PutHex(out, bytes, 20);
}

// ---- builtins ---------------------------------------------------------------

namespace {

// Feeds the text's characters as little-endian 16-bit units.
template <typename Feed>
void ForEachUnitPair(const char* text, Feed feed)
{
    // UTF8_DecodeChar moves p past the character it decodes, which is what ends the loop. U+0041
    // feeds 41 00; U+1F600 feeds 00 F6 and then 01 00.
    const char* p = text;
    while (*p) {
        const uint32_t cp = UTF8_DecodeChar(p);
        const uint8_t lo[2] = {uint8_t(cp), uint8_t(cp >> 8)};
        feed(lo);
        if (cp > 0xFFFF) {
            const uint8_t hi[2] = {uint8_t(cp >> 16), uint8_t(cp >> 24)};
            feed(hi);
        }
    }
}

// The two digests behind one face: constructed ready, fed bytes, answered as hex text.
struct MD5Digest {
    MD5Context ctx;
    MD5Digest() { MD5_Init(ctx); }
    void Feed(const void* bytes, size_t count) { MD5_Update(ctx, bytes, count); }
    void SetResult(RValue& result)
    {
        // Finishing changes the context, so a digest object answers once and is then discarded.
        MD5_Final(ctx);
        char hex[33];
        MD5_Hex(ctx, hex);
        RValue_SetString(&result, hex);
    }
};

struct SHA1Digest {
    SHA1Context ctx;
    SHA1Digest() { SHA1_Reset(ctx); }
    void Feed(const void* bytes, size_t count) { SHA1_Input(ctx, bytes, count); }
    void SetResult(RValue& result)
    {
        // Starts empty so that a corrupted context answers the empty text.
        char hex[41] = "";
        if (SHA1_Result(ctx))
            SHA1_Hex(ctx, hex);
        RValue_SetString(&result, hex);
    }
};

// The digest of the text's UTF-8 bytes, or (kUnicode) of its 16-bit units.
template <typename Digest, bool kUnicode>
void HashString(RValue& result, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const char* text = Arg_GetString(a.get(), 0);
    Digest digest;
    // Feeding two bytes at a time gives the same digest as one large feed, because partial blocks
    // are carried over between calls.
    if (kUnicode)
        ForEachUnitPair(text, [&](const uint8_t* unit) { digest.Feed(unit, 2); });
    else
        digest.Feed(text, std::strlen(text));
    digest.SetResult(result);
}

// Mapped paths of the file digests are at most this long (with the terminator).
constexpr size_t kHashPathSize = 2048;
constexpr size_t kHashChunk = 2048;

// The digest of a file found in the save area (read in chunks of 2048 bytes
// until its size is consumed or a read gives nothing), else in the game's
// folder (read whole); the empty text when it is in neither or cannot be read.
template <typename Digest>
void HashFile(RValue& result, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const char* name = Arg_GetString(a.get(), 0);
    char path[kHashPathSize];
    Digest digest;
    // The save area is tried first, so a file there hides one of the same name in the game's
    // folder.
    if (LoadSave_MapToSaveArea(path, sizeof path, name) == 0 && Sandbox_IsRegularFile(path)) {
        std::FILE* f = std::fopen(path, "rb");
        // A file that exists in the save area but cannot be opened ends the search; the game's
        // folder is not tried in its place.
        if (!f) {
            RValue_SetString(&result, "");
            return;
        }
        std::fseek(f, 0, SEEK_END);
        long left = std::ftell(f);
        std::fseek(f, 0, SEEK_SET);
        unsigned char chunk[kHashChunk];
        while (left > 0) {
            const size_t got = std::fread(chunk, 1, sizeof chunk, f);
            // Without this a failed read or a file that shrank would loop for ever, since left
            // would no longer go down.
            if (got == 0) break;
            digest.Feed(chunk, got);
            left -= static_cast<long>(got);
        }
        std::fclose(f);
        digest.SetResult(result);
        return;
    }
    SandboxBlock bytes;
    size_t size = 0;
    // The order matters: the mapping fills path, which the two later checks use, and evaluation
    // stops at the first failure.
    if (LoadSave_MapToGameFolder(path, sizeof path, name) != 0 || !Sandbox_IsRegularFile(path) ||
        !LoadSave_ReadWholeFile(path, bytes, &size)) {
        RValue_SetString(&result, "");
        return;
    }
    digest.Feed(bytes.get(), size);
    digest.SetResult(result);
}

// These two are local to the file and reach scripts only through the registration in
// Function_Hash_Init.
void F_MD5File(RValue& result, CInstance*, CInstance*, int argc, RValue* args) { HashFile<MD5Digest>(result, argc, args); }
void F_SHA1File(RValue& result, CInstance*, CInstance*, int argc, RValue* args) { HashFile<SHA1Digest>(result, argc, args); }

} // namespace

void F_MD5StringUTF8(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    HashString<MD5Digest, false>(result, argc, args);
}

void F_MD5StringUnicode(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    HashString<MD5Digest, true>(result, argc, args);
}

void F_SHA1StringUTF8(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    HashString<SHA1Digest, false>(result, argc, args);
}

void F_SHA1StringUnicode(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    HashString<SHA1Digest, true>(result, argc, args);
}

void Function_Hash_Init()
{
    Code_Function_Add("base64_encode", F_Base64Encode, 1);
    Code_Function_Add("base64_decode", F_Base64Decode, 1);
    Code_Function_Add("md5_string_utf8", F_MD5StringUTF8, 1);
    Code_Function_Add("md5_string_unicode", F_MD5StringUnicode, 1);
    Code_Function_Add("md5_file", F_MD5File, 1);
    Code_Function_Add("sha1_string_utf8", F_SHA1StringUTF8, 1);
    Code_Function_Add("sha1_string_unicode", F_SHA1StringUnicode, 1);
    Code_Function_Add("sha1_file", F_SHA1File, 1);
}

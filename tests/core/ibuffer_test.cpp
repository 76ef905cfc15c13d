// The buffer object: alignment, typed writes and reads at every kind's end,
// wrap buffers and their phase, half floats, peeks, pokes, seeks, range
// copies, fills, compression, and damaged input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/ibuffer.h"
#include "platform/console.h"
#include "core/memory.h"
#include "core/value.h"

namespace {

// Drives the buffer object through its calls and checks the returned status along with data,
// position, size, usedSize and phase. Values go in and come out as runtime values, held by a small
// owner that frees them at the end of the scope. Writes and reads share one position, so tests
// seek back before reading what they wrote. Bytes stored straight through data leave usedSize as
// it was, so tests set it by hand before copying, compressing or inflating them.
struct Val {
    RValue v;
    Val() { v.flags = 0; RValue_InitUndefined(&v); }
    explicit Val(double d) { v.flags = 0; RValue_InitReal(&v, d); }
    explicit Val(const char* s) { v.flags = 0; RValue_InitString(&v, s); }
    ~Val() { RValue_FreeIfRef(&v); }
    // A copy would hold the same reference, and both destructors would free it.
    Val(const Val&) = delete;
    Val& operator=(const Val&) = delete;
    RValue* get() { return &v; }
};

int32_t W(IBuffer& b, int32_t type, double d)
{
    Val v(d);
    return b.Write(type, v.get());
}

TEST(IBufferTest, AlignmentRequestsRoundToPowersOfTwoModulo512)
{
    // The request is taken modulo 512 and rounded up to a power of two: 600 leaves 88, which
    // becomes 128, while 512 and 1024 leave 0, which becomes 1.
    const int32_t requests[] = {1, 3, 4, 511, 512, 600, 1024};
    const int32_t want[] = {1, 4, 4, 512, 1, 128, 1};
    for (int i = 0; i < 7; ++i) {
        IBuffer b(8, BUFFER_FIXED, requests[i]);
        EXPECT_EQ(b.alignment, want[i]) << requests[i];
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data) % static_cast<uintptr_t>(want[i]), 0u);
    }
}

TEST(IBufferTest, TypedWritesAlignAndFailWithoutRoom)
{
    IBuffer f(16, BUFFER_FIXED, 4);
    // Position 2 is rounded up to 4, the buffer's alignment, and four bytes bring it to 8.
    f.position = 2;
    EXPECT_EQ(W(f, DT_S32, 7), BUFFER_OK);
    EXPECT_EQ(f.position, 8);
    f.position = 12;
    // 12 + 8 = 20 passes the size 16; a refused write must leave the position alone.
    EXPECT_EQ(W(f, DT_F64, 1), BUFFER_NO_ROOM);
    EXPECT_EQ(f.position, 12);

    IBuffer g(0, BUFFER_GROW, 1);
    EXPECT_EQ(W(g, DT_U8, 1), BUFFER_OK);
    EXPECT_EQ(g.size, 4);
    g.Seek(0, 0);
    Val ten("abcdefghij");
    // Ten characters and the terminator need 11 bytes, and doubling 4 reaches 16.
    EXPECT_EQ(g.Write(DT_CSTRING, ten.get()), BUFFER_OK);
    EXPECT_EQ(g.size, 16);
    IBuffer block(100, BUFFER_GROW, 1);
    std::vector<uint8_t> bytes(150, 7);
    EXPECT_EQ(block.WriteBlock(1, bytes.data(), 150), BUFFER_OK);
    EXPECT_EQ(block.size, 200);
    EXPECT_EQ(block.WriteBlock(2, bytes.data(), 1), BUFFER_BAD_TYPE);

    IBuffer fast(2, BUFFER_FAST, 8);
    EXPECT_EQ(W(fast, DT_U16, 1), BUFFER_BAD_TYPE);
    // Stored as the low byte: 300 - 256 = 44.
    EXPECT_EQ(W(fast, DT_U8, 300), BUFFER_OK);
    EXPECT_EQ(fast.data[0], 44);
}

TEST(IBufferTest, WrapBuffersKeepValuesAlignedInTheStream)
{
    IBuffer b(10, BUFFER_WRAP, 4);
    b.position = 8;
    // The four bytes go to 8, 9, 0 and 1, low byte first, so the value is split over the end.
    ASSERT_EQ(W(b, DT_S32, 0x04030201), BUFFER_OK);
    EXPECT_EQ(b.data[8], 1);
    EXPECT_EQ(b.data[9], 2);
    EXPECT_EQ(b.data[0], 3);
    EXPECT_EQ(b.data[1], 4);
    EXPECT_EQ(b.position, 2);
    // After one turn the block's start stands for stream offset 10, and 10 mod 4 = 2. Without the
    // phase the next write would round position 2 up to 4 and end at 8 instead of 6.
    EXPECT_EQ(b.phase, 2);
    ASSERT_EQ(W(b, DT_S32, 9), BUFFER_OK);
    EXPECT_EQ(b.position, 6) << "aligned to stream offset 12 (position 2), then 4 bytes";
    // A wrap buffer of size 0 refuses instead of looping.
    IBuffer empty(0, BUFFER_WRAP, 4);
    EXPECT_NE(W(empty, DT_S32, 1), BUFFER_OK);
    Val out;
    EXPECT_EQ(empty.Read(DT_S32, out.get()), BUFFER_ERROR);
    // With size 0 there is nothing to wrap by, so the position stays at 100.
    EXPECT_EQ(empty.Seek(1, 100), 100);
}

TEST(IBufferTest, ReadsGiveTheirKindsAndFailPastTheEnd)
{
    // Alignment 1 packs the values at 0, 1, 5 and 13, so they must be read in the order and with
    // the types they were written.
    IBuffer b(16, BUFFER_FIXED, 1);
    W(b, DT_U8, 200);
    W(b, DT_U32, 4000000000.0);
    W(b, DT_U64, 5);
    W(b, DT_BOOL, 1);
    b.Seek(0, 0);
    Val out;
    ASSERT_EQ(b.Read(DT_U8, out.get()), BUFFER_OK);
    EXPECT_EQ(out.v.kind, RV_INT32);
    EXPECT_EQ(out.v.v32, 200);
    ASSERT_EQ(b.Read(DT_U32, out.get()), BUFFER_OK);
    // 4000000000 does not fit a signed 32-bit value, so this type is read into 64 bits.
    EXPECT_EQ(out.v.kind, RV_INT64);
    EXPECT_EQ(out.v.v64, 4000000000LL);
    ASSERT_EQ(b.Read(DT_U64, out.get()), BUFFER_OK);
    EXPECT_EQ(out.v.kind, RV_INT64);
    ASSERT_EQ(b.Read(DT_BOOL, out.get()), BUFFER_OK);
    EXPECT_EQ(out.v.kind, RV_INT32);
    b.Seek(0, 16);
    EXPECT_EQ(b.Read(DT_U8, out.get()), BUFFER_ERROR);
    // A failed read overwrites the result with -3, unlike the peek below.
    EXPECT_EQ(out.v.val, -3);
    Val keep(42);
    b.Peek(16, DT_U8, keep.get());
    EXPECT_EQ(keep.v.val, 42) << "a peek outside leaves the result";
    // From the end the offset is subtracted: 16 - 20 is negative and stops at 0. Going past the
    // end is allowed, as 40 shows.
    EXPECT_EQ(b.Seek(2, 0), 16);
    EXPECT_EQ(b.Seek(2, 20), 0);
    EXPECT_EQ(b.Seek(0, -5), 0);
    EXPECT_EQ(b.Seek(0, 40), 40);

    IBuffer fast(1, BUFFER_FAST, 1);
    fast.data[0] = 9;
    ASSERT_EQ(fast.Read(DT_U8, out.get()), BUFFER_OK);
    EXPECT_EQ(out.v.kind, RV_NUMBER);

    // A text without a terminator runs to the end; the position passes it by one.
    IBuffer t(3, BUFFER_FIXED, 1);
    std::memcpy(t.data, "xyz", 3);
    ASSERT_EQ(t.Read(DT_CSTRING, out.get()), BUFFER_OK);
    EXPECT_STREQ(RValue_GetText(&out.v), "xyz");
    EXPECT_EQ(t.position, 4);
}

TEST(IBufferTest, HalfFloatsRoundTiesAwayAndSaturate)
{
    struct Row {
        double in;
        uint16_t bits;
    };
    // Halves just above 1 are 2^-10 apart, so 1 + 2^-11 is a tie and goes up, where ties to even
    // would keep 0x3C00. The largest finite half is 65504; 65520 is midway to 65536 and becomes
    // infinity. Among the smallest values, 1.5 steps of 2^-24 are expected as one step.
    const Row rows[] = {{1.0, 0x3C00},         {1 + std::ldexp(1, -11), 0x3C01}, {65519, 0x7BFF},
                        {65520, 0x7C00},       {70000, 0x7C00},                  {1.5 * std::ldexp(1, -24), 0x0001},
                        {std::ldexp(1, -48), 0}, {-2.0, 0xC000},                 {NAN, 0x7E00},
                        {INFINITY, 0x7C00},    {-INFINITY, 0xFC00}};
    for (const Row& r : rows) EXPECT_EQ(Half_FromDouble(r.in), r.bits) << r.in;
    // The counter is wider than 16 bits because a uint16_t could not reach 0x10000 and the loop
    // would not end. NaNs are skipped: they have many bit patterns, and NAN converts to 0x7E00.
    for (uint32_t h = 0; h < 0x10000; ++h) {
        const float f = Half_ToFloat(static_cast<uint16_t>(h));
        if (std::isnan(f)) continue;
        EXPECT_EQ(Half_FromDouble(f), h) << h;
    }
}

TEST(IBufferTest, PokesAndBlockCopiesStayInsideAndTrackTheUsedSize)
{
    IBuffer b(8, BUFFER_FIXED, 1);
    Val v(0x0102);
    b.Poke(7, DT_U16, v.get());
    EXPECT_EQ(b.usedSize, 0) << "does not fit: nothing written";
    // 6 + 2 = 8 just fits, and the used size rises to the end of the poked value.
    b.Poke(6, DT_U16, v.get());
    EXPECT_EQ(b.usedSize, 8);
    EXPECT_EQ(b.data[6], 2);
    b.Poke(-1, DT_U8, v.get());

    IBuffer wrap(10, BUFFER_WRAP, 1);
    const uint8_t six[] = {1, 2, 3, 4, 5, 6};
    // Six bytes from offset 8 land at 8, 9, 0, 1, 2 and 3; the result is the position after the
    // last.
    EXPECT_EQ(IBuffer::CopyMemory(&wrap, six, 6, 0, 6, 8, true, true, false), 4);
    EXPECT_EQ(wrap.data[8], 1);
    EXPECT_EQ(wrap.data[3], 6);

    IBuffer src(16, BUFFER_FIXED, 1), dst(16, BUFFER_FIXED, 1);
    // Stored directly, so usedSize is still 0 and the first copy does nothing. One used byte then
    // opens the whole size, and byte 5 is copied too.
    src.data[5] = 77;
    src.CopyTo(0, 10, &dst, 0);
    EXPECT_EQ(dst.data[5], 0) << "no used bytes: nothing copied";
    src.usedSize = 1;
    src.CopyTo(0, 10, &dst, 0);
    EXPECT_EQ(dst.data[5], 77) << "the source length is its size";
}

TEST(IBufferTest, FillsAlignElementsAndLeaveShortTails)
{
    IBuffer b(16, BUFFER_FIXED, 4);
    std::memset(b.data, 0xEE, 16);
    Val byte(9);
    // Elements sit on multiples of 4, so the first goes to 4 and the skipped bytes become 0. Byte
    // 0 lies before the range and keeps 0xEE.
    b.Fill(1, 15, DT_U8, byte.get(), -1, true);
    const uint8_t want[16] = {0xEE, 0, 0, 0, 9, 0, 0, 0, 9, 0, 0, 0, 9, 0, 0, 0};
    EXPECT_EQ(std::memcmp(b.data, want, 16), 0);

    IBuffer t(15, BUFFER_FIXED, 1);
    std::memset(t.data, 0xEE, 15);
    Val text("abcde");
    // Each text takes 6 bytes with its terminator. Two fill 12 of the 15, and the rest is left
    // alone rather than given part of a third.
    t.Fill(0, -1, DT_CSTRING, text.get(), -1, true);
    EXPECT_EQ(std::memcmp(t.data, "abcde\0abcde\0", 12), 0);
    EXPECT_EQ(t.data[12], 0xEE);
}

TEST(IBufferTest, CompressionRoundTripsAndDecompressionIsCapped)
{
    IBuffer b(0, BUFFER_GROW, 1);
    for (int i = 0; i < 1000; ++i) W(b, DT_S32, i % 7);
    int32_t n = 0;
    uint8_t* z = b.Compress(0, -1, &n);
    ASSERT_NE(z, nullptr);
    IBuffer packed(z, n, BUFFER_GROW, 1, true);
    // Decompress reads as many bytes as usedSize says; halving it further down is what cuts the
    // stream short.
    packed.usedSize = n;
    int32_t m = 0;
    uint8_t* back = packed.Decompress(&m);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(m, b.usedSize);
    EXPECT_EQ(std::memcmp(back, b.data, static_cast<size_t>(m)), 0);
    MEM_FREE(back);
    // The output is 4000 bytes. Beyond the limit there is no block and the length is 0.
    EXPECT_EQ(packed.Decompress(&m, 100), nullptr) << "over the limit";
    EXPECT_EQ(m, 0);
    packed.usedSize = n / 2;
    // Static, so the lambda can use it without a capture; it is cleared because it outlives one
    // run of the test.
    static std::string console;
    console.clear();
    g_ConsoleSettings.outputCallback = [](const char* t) { console += t; };
    EXPECT_EQ(packed.Decompress(&m), nullptr) << "truncated";
    g_ConsoleSettings.outputCallback = nullptr;
    EXPECT_EQ(console, "inflate failed with error:-5 \n"); // zlib's "no progress", without a text
}

// Outputs far larger than the first guess (zeros shrink a thousandfold),
// about as large as the input (noise) and in between all round-trip into
// blocks of their size, and a limit of exactly the output's size is enough
// while one byte less is not.
TEST(IBufferTest, DecompressionGrowsToAnyRatioWithinItsLimit)
{
    struct Shape {
        const char* label;
        int32_t size;
        uint8_t (*byte)(uint32_t i);
    };
    const Shape shapes[] = {
        {"zeros", 8 << 20, [](uint32_t) { return uint8_t{0}; }},
        {"noise", 300000, [](uint32_t i) { return static_cast<uint8_t>((i * 2654435761u) >> 13); }},
        {"records", 1 << 20, [](uint32_t i) { return static_cast<uint8_t>((i * 7) ^ (i >> 5)); }},
        {"one byte", 1, [](uint32_t) { return uint8_t{42}; }},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.label);
        IBuffer plain(shape.size, BUFFER_GROW, 1);
        for (int32_t i = 0; i < shape.size; ++i) plain.data[i] = shape.byte(static_cast<uint32_t>(i));
        plain.usedSize = shape.size;
        // Both results are fitted to what they hold (heap blocks past the pools' sizes).
        const int64_t heapBefore = MemoryManager::GetHeapTotals().bytesInUse;
        int32_t n = 0;
        uint8_t* z = plain.Compress(0, -1, &n);
        ASSERT_NE(z, nullptr);
        if (n > 512) {
            // The total was taken after plain was built, so the difference is the compressed block
            // alone. Scratch memory left behind or unused room in the block would show here.
            EXPECT_EQ(MemoryManager::GetHeapTotals().bytesInUse - heapBefore, n);
        }
        IBuffer packed(z, n, BUFFER_GROW, 1, true);
        packed.usedSize = n;
        int32_t m = 0;
        for (int64_t limit : {kBufferMaxDecompressed, int64_t{shape.size}}) {
            const int64_t heapPacked = MemoryManager::GetHeapTotals().bytesInUse;
            uint8_t* back = packed.Decompress(&m, limit);
            ASSERT_EQ(m, shape.size);
            if (m > 512) {
                EXPECT_EQ(MemoryManager::GetHeapTotals().bytesInUse - heapPacked, m);
            }
            EXPECT_EQ(std::memcmp(back, plain.data, static_cast<size_t>(m)), 0);
            MEM_FREE(back);
        }
        // For the one-byte shape this is a limit of 0, which must refuse as well.
        EXPECT_EQ(packed.Decompress(&m, shape.size - 1), nullptr);
        EXPECT_EQ(m, 0);
    }
}

TEST(IBufferTest, SeeksAndResizesAreCheckedIn64Bits)
{
    IBuffer b(16, BUFFER_GROW, 1);
    b.Seek(0, INT32_MAX);
    // The sum is 4294967294, which would wrap to -2 in 32 bits; the position stops at the maximum
    // size.
    EXPECT_EQ(b.Seek(1, INT32_MAX), static_cast<int32_t>(kBufferMaxSize));
    EXPECT_NE(W(b, DT_F64, 1), BUFFER_OK) << "far past the end: refused, no overflow";
    EXPECT_EQ(b.Resize(-1), -1);
    EXPECT_EQ(b.size, 16);
}

// Damaged input: random bytes read by every type, at random offsets, as
// texts, and inflated, never read outside the buffer.
TEST(IBufferTest, RandomBytesAndOperationsNeverLeaveTheBuffer)
{
    // With a fixed seed mt19937 gives the same sequence on each run, so a failing round can be
    // repeated.
    std::mt19937 rng(1234);
    for (int round = 0; round < 300; ++round) {
        const int32_t size = static_cast<int32_t>(rng() % 64);
        const int32_t kind = static_cast<int32_t>(rng() % 5);
        IBuffer b(size, kind, 1 + static_cast<int32_t>(rng() % 16));
        for (int32_t i = 0; i < size; ++i) b.data[i] = static_cast<uint8_t>(rng());
        b.usedSize = size;
        Val out;
        for (int op = 0; op < 40; ++op) {
            const int32_t type = static_cast<int32_t>(rng() % 15);
            // Offsets from -50 to 149 against starting sizes of 0 to 63 fall before, inside and
            // past the buffer.
            const int32_t off = static_cast<int32_t>(rng() % 200) - 50;
            switch (rng() % 6) {
            case 0: b.Read(type, out.get()); break;
            case 1: b.Peek(off, type, out.get()); break;
            case 2: W(b, type, off); break;
            case 3: b.Seek(static_cast<int32_t>(rng() % 3), off); break;
            case 4: { Val v(off); b.Poke(off, type, v.get()); break; }
            // At most 63 bytes are asked for, so tmp has room for them.
            default: { uint8_t tmp[64]; b.ReadBytes(tmp, 1, rng() % 64); break; }
            }
            // Checked after each operation, so the test stops at the first one that breaks a
            // bound.
            ASSERT_LE(b.usedSize, b.size);
            ASSERT_GE(b.usedSize, 0);
            ASSERT_LT(b.phase, b.alignment);
        }
        int32_t m = 0;
        // The limit of 1 MiB caps what random bytes can inflate to. The result is freed without a
        // check, so MEM_FREE has to accept null.
        MEM_FREE(b.Decompress(&m, 1 << 20));
    }
}

// Peeks at the end of a buffer: a text there is the empty text (no bytes
// before the end), a typed value does not fit, and an unknown type answers 0,
// also in a buffer of size 0.
TEST(IBufferTest, PeeksAtTheEndGiveTheEmptyTextAndUnknownTypesZero)
{
    struct Row {
        int32_t size, kind, offset, type;
        const char* text; // expected text, or null for a number
        double number;    // expected number (42: the result left as it was)
    };
    // A text at 16, the end, is empty, but at 17 the result is left alone. Type 99 gives 0 in an
    // empty grow buffer and leaves the result alone in an empty wrap buffer.
    const Row rows[] = {
        {16, BUFFER_FIXED, 16, DT_CSTRING, "", 0},
        {16, BUFFER_GROW, 16, DT_CHARS, "", 0},
        {16, BUFFER_FIXED, 17, DT_CSTRING, nullptr, 42},
        {16, BUFFER_FIXED, 16, DT_U8, nullptr, 42},
        {0, BUFFER_FIXED, 0, DT_CSTRING, "", 0},
        {0, BUFFER_GROW, 0, 99, nullptr, 0},
        {0, BUFFER_FIXED, 0, DT_U8, nullptr, 42},
        {0, BUFFER_WRAP, 0, 99, nullptr, 42},
    };
    for (const Row& r : rows) {
        IBuffer b(r.size, r.kind, 1);
        // 42 tells an untouched result from an answer of 0.
        Val out(42);
        b.Peek(r.offset, r.type, out.get());
        if (r.text) {
            ASSERT_EQ(RValue_Kind(&out.v), RV_STRING) << r.size << " " << r.offset << " " << r.type;
            EXPECT_STREQ(RValue_GetText(&out.v), r.text);
        } else {
            ASSERT_EQ(RValue_Kind(&out.v), RV_NUMBER) << r.size << " " << r.offset << " " << r.type;
            EXPECT_EQ(out.v.val, r.number) << r.size << " " << r.offset << " " << r.type;
        }
    }
}

// An empty block written with the position past the end of a buffer that
// cannot grow does not fit either.
TEST(IBufferTest, EmptyBlocksPastTheEndDoNotFit)
{
    const uint8_t byte = 1;
    IBuffer f(4, BUFFER_FIXED, 1);
    f.Seek(0, 10);
    EXPECT_EQ(f.WriteBlock(1, &byte, 0), BUFFER_NO_ROOM);
    EXPECT_EQ(f.usedSize, 0);
    f.Seek(0, 4);
    EXPECT_EQ(f.WriteBlock(1, &byte, 0), BUFFER_OK);
    EXPECT_EQ(f.usedSize, 4) << "the used size follows the position";
    IBuffer w(4, BUFFER_WRAP, 1);
    w.Seek(0, 10);
    // The absolute seek is not wrapped: brought back to 2, the empty block would fit.
    EXPECT_EQ(w.WriteBlock(1, &byte, 0), BUFFER_NO_ROOM);
}

// The runtime's text helpers: a missing text is the one-character text of
// byte 4; a text read back is a copy, none past the end; a wrap buffer seeked
// back below 0 moves its phase back by the size.
TEST(IBufferTest, TextHelpersAndBackwardWrapSeeks)
{
    IBuffer b(8, BUFFER_FIXED, 1);
    EXPECT_EQ(b.WriteString(nullptr), BUFFER_OK);
    EXPECT_EQ(b.data[0], 4);
    EXPECT_EQ(b.data[1], 0);
    EXPECT_EQ(b.position, 2);
    // Goes to 2 to 4, behind the replacement text, which the seek to 2 then skips.
    b.WriteString("ab");
    b.Seek(0, 2);
    char* text = b.ReadString();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "ab");
    // The copy belongs to the caller, who must free it.
    MEM_FREE(text);
    b.Seek(0, 8);
    // At the end this gives null, not the empty text a peek gives there.
    EXPECT_EQ(b.ReadString(), nullptr);

    IBuffer w(10, BUFFER_WRAP, 4);
    // -1 + 10 = 9, and the phase goes from 0 to -10, which is 2 modulo 4. Stepping forward over
    // the end adds 10 again: 12 mod 4 = 0.
    EXPECT_EQ(w.Seek(1, -1), 9);
    EXPECT_EQ(w.phase, 2);
    EXPECT_EQ(w.Seek(1, 1), 0);
    EXPECT_EQ(w.phase, 0);
}

} // namespace

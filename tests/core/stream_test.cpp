// The byte stream: growth, little-endian values, texts, hexadecimal text,
// compressed blocks, and damaged input.
#include <gtest/gtest.h>

#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/stream.h"

namespace {

// Tests the byte stream through its calls and its open fields: growth and byte order, hexadecimal
// text, zlib blocks with their length in front, and random reads of random bytes. Reading and
// writing share one position, so a test goes back to the start before it reads what it wrote.
// Returned texts are freed with MEM_FREE, returned streams with delete.
TEST(StreamTest, GrowsByDoublingAndWritesLittleEndian)
{
    CStream s(0);
    s.WriteInteger(1);
    EXPECT_EQ(s.capacity, 4);
    s.WriteInteger(2);
    EXPECT_EQ(s.capacity, 8);
    const uint8_t ten[10] = {};
    // 8 bytes are in use and 10 more need 18. Doubling would give only 16, so the capacity becomes
    // exactly what is needed.
    s.WriteBlock(ten, 10);
    EXPECT_EQ(s.capacity, 18);
    CStream t(0);
    t.WriteString("abc");
    const uint8_t want[] = {3, 0, 0, 0, 'a', 'b', 'c'};
    EXPECT_EQ(std::vector<uint8_t>(t.memory, t.memory + 7), std::vector<uint8_t>(want, want + 7));
    t.Seek(0, 0);
    char* text = t.ReadString();
    EXPECT_STREQ(text, "abc");
    MEM_FREE(text);
    EXPECT_EQ(t.ReadInteger(), 0) << "at the end: 0, the position kept";
    EXPECT_EQ(t.capacity, 8);
    // Origin 2 counts from the capacity of 8, not from the 7 bytes written: 8 - 4 = 4.
    EXPECT_EQ(t.Seek(-4, 2), 4);
}

TEST(StreamTest, HexTextInAndOut)
{
    CStream s(0);
    s.ReadHex("0aFf");
    ASSERT_EQ(s.capacity, 2);
    EXPECT_EQ(s.memory[0], 0x0A);
    EXPECT_EQ(s.memory[1], 0xFF);
    s.position = 2;
    char* hex = s.ToHex();
    EXPECT_STREQ(hex, "0AFF");
    MEM_FREE(hex);
    s.ReadHex("0a F");
    EXPECT_EQ(s.capacity, 1);
    s.ReadHex("xyz");
    EXPECT_EQ(s.capacity, 0);
    EXPECT_EQ(s.ToHex(), nullptr);
}

TEST(StreamTest, CompressedBlocksInflateOrFail)
{
    std::string plain(50000, 'q');
    uLongf n = compressBound(plain.size());
    std::vector<uint8_t> z(n);
    compress(z.data(), &n, reinterpret_cast<const Bytef*>(plain.data()), plain.size());
    CStream src(0);
    src.WriteInteger(static_cast<int32_t>(n));
    src.WriteBlock(z.data(), static_cast<int64_t>(n));
    src.position = 0;
    CStream* out = ZDecompressStream(&src);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->capacity >= 50000, true);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out->memory), 50000), plain);
    delete out;
    CStream cut(0);
    cut.WriteInteger(static_cast<int32_t>(n));
    // The length still announces the whole block, but only half of its data follows.
    cut.WriteBlock(z.data(), static_cast<int64_t>(n) / 2);
    cut.position = 0;
    EXPECT_EQ(ZDecompressStream(&cut), nullptr);
}

TEST(StreamTest, DamagedStreamsReadOnlyWhatIsThere)
{
    // The fixed seed gives the same rounds in every run, so a failure can be repeated.
    std::mt19937 rng(5);
    for (int round = 0; round < 2000; ++round) {
        const int64_t n = rng() % 40;
        auto* bytes = static_cast<uint8_t*>(MEM_ALLOC(static_cast<uint64_t>(n) + 1));
        for (int64_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(rng());
        // The stream does not own these bytes; the test frees them itself after the last read.
        CStream s(bytes, n, true);
        for (int op = 0; op < 8; ++op) {
            switch (rng() % 5) {
            case 0: s.ReadInteger(); break;
            case 1: s.ReadDouble(); break;
            case 2: MEM_FREE(s.ReadString()); break;
            case 3: delete ZDecompressStream(&s); break;
            // The offsets run from -10 to 39, so seeks also aim before the start and past the end.
            default: s.Seek(static_cast<int64_t>(rng() % 50) - 10, static_cast<int32_t>(rng() % 3)); break;
            }
        }
        MEM_FREE(bytes);
    }
}

} // namespace

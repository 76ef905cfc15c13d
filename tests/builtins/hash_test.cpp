#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "builtins/hash.h"

namespace {

std::string Md5Hex(const std::string& text, size_t chunk = 0)
{
    MD5Context ctx;
    MD5_Init(ctx);
    if (chunk == 0)
        MD5_Update(ctx, text.data(), text.size());
    else
        for (size_t at = 0; at < text.size(); at += chunk)
            MD5_Update(ctx, text.data() + at, std::min(chunk, text.size() - at));
    MD5_Final(ctx);
    char hex[33];
    MD5_Hex(ctx, hex);
    return hex;
}

std::string Sha1Hex(const std::string& text, size_t chunk = 0)
{
    SHA1Context ctx;
    SHA1_Reset(ctx);
    if (chunk == 0)
        SHA1_Input(ctx, text.data(), text.size());
    else
        for (size_t at = 0; at < text.size(); at += chunk)
            SHA1_Input(ctx, text.data() + at, std::min(chunk, text.size() - at));
    if (!SHA1_Result(ctx))
        return "corrupted";
    char hex[41];
    SHA1_Hex(ctx, hex);
    return hex;
}

std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

TEST(Crc32, CheckValueIsTheComplementOfStandardCrc32)
{
    InitCRC32Table(); // harmless to call again
    // The standard CRC-32 check value of "123456789" is 0xCBF43926, which
    // includes the final inversion. This CRC stops before that inversion, so it
    // answers the bitwise complement: ~0xCBF43926 == 0x340BC6D9.
    EXPECT_EQ(CalcCRC32("123456789", 9), 0x340BC6D9u);
    EXPECT_EQ(~CalcCRC32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(CalcCRC32String("123456789"), 0x340BC6D9u);

    EXPECT_EQ(CalcCRC32("", 0), 0xFFFFFFFFu);
    EXPECT_EQ(CalcCRC32String(""), 0xFFFFFFFFu);
    EXPECT_EQ(CalcCRC32String(nullptr), 0xFFFFFFFFu);
    // Other standard check values, complemented the same way.
    EXPECT_EQ(~CalcCRC32("a", 1), 0xE8B7BE43u);
    const char* fox = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(~CalcCRC32String(fox), 0x414FA339u);
}

struct DigestRow {
    std::string input;
    const char* md5;
    const char* sha1;
};

// MD5 rows from RFC 1321's test suite, SHA-1 rows from FIPS 180 / RFC 3174.
const DigestRow kDigests[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"a", "0cc175b9c0f1b6a831c399e269772661", "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0", "c12252ceda8be8994d5fa0290a47231c1d16aae3"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b",
     "32d10c7b8cf96570ca04ce37f2a19d84240d3a89"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f",
     "761c457bf73b14d27e9e9265c46f4b4dda11f940"},
    {Repeat("1234567890", 8), "57edf4a22be3c955ac49da2e2107b67a", "50abf5706a150990a08b2c5ea40fa0e585554732"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {Repeat("01234567", 80), "ffeaeb581c29c85301f6d7252808fa3d", "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
    {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21", "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
};

TEST(Digest, StandardVectorsWholeAndInChunks)
{
    for (const DigestRow& row : kDigests) {
        SCOPED_TRACE(row.input.substr(0, 40));
        for (size_t chunk : {size_t(0), size_t(1), size_t(3), size_t(63), size_t(64), size_t(65)}) {
            if (chunk == 1 && row.input.size() > 10000)
                continue; // byte-at-a-time over a megabyte adds nothing
            EXPECT_EQ(Md5Hex(row.input, chunk), row.md5) << chunk;
            EXPECT_EQ(Sha1Hex(row.input, chunk), row.sha1) << chunk;
        }
    }
}

TEST(Digest, PaddingBoundaries)
{
    // Lengths around the 56-byte padding limit must still differ and be stable.
    for (size_t n : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u}) {
        const std::string s(n, 'x');
        EXPECT_EQ(Md5Hex(s), Md5Hex(s, 7)) << n;
        EXPECT_EQ(Sha1Hex(s), Sha1Hex(s, 7)) << n;
        EXPECT_NE(Md5Hex(s), Md5Hex(s + "x")) << n;
    }
}

TEST(Digest, Sha1ContextRules)
{
    SHA1Context ctx;
    SHA1_Reset(ctx);
    SHA1_Input(ctx, "abc", 3);
    ASSERT_TRUE(SHA1_Result(ctx));
    EXPECT_TRUE(SHA1_Result(ctx)); // asking again keeps the digest
    char hex[41];
    SHA1_Hex(ctx, hex);
    EXPECT_STREQ(hex, "a9993e364706816aba3e25717850c26c9cd0d89d");

    SHA1_Input(ctx, "", 0); // a zero count does nothing
    EXPECT_FALSE(ctx.corrupted);
    SHA1_Input(ctx, "d", 1); // input after the digest corrupts
    EXPECT_TRUE(ctx.corrupted);
    EXPECT_FALSE(SHA1_Result(ctx));

    SHA1_Reset(ctx);
    ctx.lengthLow = 0xFFFFFFF8u;
    ctx.lengthHigh = 0xFFFFFFFFu;
    SHA1_Input(ctx, "z", 1); // the 64-bit bit count overflows
    EXPECT_FALSE(SHA1_Result(ctx));
}

} // namespace

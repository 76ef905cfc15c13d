/*
 * Checks the UTF-8 helpers against literal byte strings: decoding, encoding, counting, comparing,
 * searching backwards, classifying and narrowing 16-bit text. Decoding and encoding move the
 * pointer they are given, so the checks compare the distance moved as well as the value. The
 * decoder takes the length from the first byte and stops early at a terminator. Each test builds
 * its own data and shares no state with the others.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/memory.h"
#include "core/utf8.h"

namespace {

struct DecodeRow {
    const char* text;
    uint32_t cp;
    int advance; // bytes the cursor moves
};

TEST(Utf8, DecodeByFirstByteRule)
{
    const DecodeRow rows[] = {
        {"A", 0x41, 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"", 0, 0},
        // Continuation bytes are not validated: the first byte decides.
        {"\xC3" "A", (0x03u << 6) | 0x01, 2},
        {"\xF8\x80\x80", ((0xF8u & 0x0F) << 12), 3}, // 0xF8 is not 11110xxx: three bytes by bit 0x20
        // Cut short by the terminator: stops there, never reads past it.
        {"\xC3", 0xFFFD, 1},
        {"\xE2\x82", 0xFFFD, 2},
        {"\xF0\x9F", 0xFFFD, 2},
    };
    for (const DecodeRow& row : rows) {
        const char* cursor = row.text;
        // Decoding moves the cursor, while peek and next start again from row.text, so all three
        // must agree. For the cut-off E2 82 that means 0xFFFD and two bytes.
        EXPECT_EQ(UTF8_DecodeChar(cursor), row.cp) << "text of " << std::strlen(row.text) << " bytes";
        EXPECT_EQ(cursor - row.text, row.advance);
        EXPECT_EQ(UTF8_PeekChar(row.text), row.cp);
        EXPECT_EQ(UTF8_Next(row.text) - row.text, row.advance);
    }
}

TEST(Utf8, TruncatedCharacterInsideABufferStopsAtTheTerminator)
{
    // The byte after the terminator must never be taken as a continuation.
    const char buf[] = {'\xE2', '\x82', '\0', '\xAC', '\0'};
    const char* cursor = buf;
    // Takes E2 and 82, then stays on the terminator at index 2. Decoding again gives 0 without
    // moving, so a loop that ends on 0 cannot run past the text.
    UTF8_DecodeChar(cursor);
    EXPECT_EQ(cursor, buf + 2);
    EXPECT_EQ(UTF8_DecodeChar(cursor), 0u);
    EXPECT_EQ(cursor, buf + 2);
}

TEST(Utf8, WriteThenDecodeRoundTrips)
{
    // Values on both sides of each length change: 0x7F takes one byte, 0x80 two. The surrogate
    // 0xD800 is encoded like other three-byte values, and 0x1FFFFF fills the 21 payload bits of
    // the four-byte form.
    const uint32_t cps[] = {0, 0x7F, 0x80, 0x7FF, 0x800, 0xD800, 0xFFFF, 0x10000, 0x10FFFF, 0x1FFFFF};
    const int lens[] = {1, 1, 2, 2, 3, 3, 3, 4, 4, 4};
    for (size_t i = 0; i < std::size(cps); ++i) {
        char buf[8] = {};
        char* out = buf;
        UTF8_WriteChar(out, cps[i]);
        ASSERT_EQ(out - buf, lens[i]) << std::hex << cps[i];
        EXPECT_EQ(UTF8_EncodedLength(cps[i]), lens[i]);
        if (cps[i] == 0) continue;
        const char* in = buf;
        EXPECT_EQ(UTF8_DecodeChar(in), cps[i]) << std::hex << cps[i];
    }
}

TEST(Utf8, LengthCountsNonContinuationBytes)
{
    EXPECT_EQ(UTF8_Length(""), 0);
    EXPECT_EQ(UTF8_Length("\xC3\xA9"), 1);
    EXPECT_EQ(UTF8_Length("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z"), 5);
    // Long enough for the word-wise count, with odd alignments.
    std::string s;
    for (int i = 0; i < 37; ++i)
        s += "x\xC3\xA9\xE2\x82\xAC";
    // Each repeat is 1 + 2 + 3 = 6 bytes and three characters, so a step of 6 lands on a character
    // start. At off 1, 36 repeats remain and the count is 108.
    for (size_t off = 0; off < 8; ++off)
        EXPECT_EQ(UTF8_Length(s.c_str() + off * 6), 3 * (37 - static_cast<int>(off)));
    EXPECT_EQ(UTF8_Length("\xC3"), 1); // a cut-off lead byte still counts
}

TEST(Utf8, Comparisons)
{
    EXPECT_EQ(UTF8_CompareN("abc", "abd", 2), 0);
    EXPECT_EQ(UTF8_CompareN("abc", "abd", 3), 'c' - 'd');
    EXPECT_EQ(UTF8_CompareN("ab", "ab", 10), 0);
    EXPECT_EQ(UTF8_CompareN("a", "ab", 10), -'b');
    EXPECT_EQ(UTF8_CompareN("x", "y", 0), 'x' - 'y'); // the first pair is always compared
    // The limit counts characters, not bytes: 1 covers both bytes of C3 A9, giving 0xE9 - 0x65 =
    // 132.
    EXPECT_EQ(UTF8_CompareN("\xC3\xA9", "e", 1), 0xE9 - 'e');

    EXPECT_EQ(UTF8_CompareNoCase("HeLLo", "hello"), 0);
    EXPECT_EQ(UTF8_CompareNoCase("\xC3\x80", "\xC3\xA0"), 0); // À and à
    EXPECT_EQ(UTF8_CompareNoCase("abc", "abd"), 'c' - 'd');
    EXPECT_EQ(UTF8_CompareNoCase("ab", "abc"), -'c');
    EXPECT_EQ(UTF8_CompareNoCase("abc", "ab"), 'c');
}

TEST(Utf8, FindLastOf2WalksBackByCharacters)
{
    const char* path = "dir\\sub/n\xC3\xA9.tar.gz";
    EXPECT_EQ(UTF8_FindLastOf2(path, '\\', '/'), path + 7);
    EXPECT_EQ(UTF8_FindLastOf2(path, '.', '.'), path + 15);
    // The result points at the lead byte of the two-byte character, at offset 9, not at its
    // continuation byte.
    EXPECT_EQ(UTF8_FindLastOf2(path, 0xE9, 0xE9), path + 9);
    EXPECT_EQ(UTF8_FindLastOf2("abc", 'x', 'y'), nullptr);
    EXPECT_EQ(UTF8_FindLastOf2("", 'x', 'y'), nullptr);
}

TEST(Utf8, SpaceSetIsExact)
{
    const uint32_t spaces[] = {0x09, 0x0A, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x180E, 0x2000, 0x200D,
                               0x2028, 0x2029, 0x202F, 0x205F, 0x2060, 0x3000, 0xFEFF};
    // Mostly direct neighbours of the accepted values, so a range widened by one fails here. The
    // terminator value 0 is no space either.
    const uint32_t others[] = {0x08, 0x0E, 0x1F, 0x21, 0x84, 0x86, 0x200E, 0x2027, 0x202A, 0x3001, 0xFEFE, 0};
    for (uint32_t cp : spaces) {
        char buf[8] = {};
        char* out = buf;
        UTF8_WriteChar(out, cp);
        EXPECT_TRUE(UTF8_IsSpace(buf)) << std::hex << cp;
    }
    for (uint32_t cp : others)
        EXPECT_FALSE(UTF8_IsSpaceCodePoint(cp)) << std::hex << cp;
}

TEST(Utf8, CaseMappingStaysInTheBasicPlane)
{
    EXPECT_EQ(UTF8_ToLower(0xC0), 0xE0u);
    EXPECT_EQ(UTF8_ToUpper('a'), uint32_t('A'));
    EXPECT_EQ(UTF8_ToUpper(0x10428), 0x10428u); // Deseret small letter: outside the plane, unchanged
    EXPECT_FALSE(UTF8_ByteIsAlpha(0xC3));      // a lead byte is no letter
    EXPECT_TRUE(UTF8_ByteIsAlnum('7'));
}

TEST(Utf8, WideToNarrowKeepsLowBytes)
{
    const uint16_t wide[] = {'a', 0xE9, 0x20AC, 'z', 0};
    // The caller owns the returned block and releases it with MEM_FREE. 0x20AC keeps only 0xAC, so
    // the result is not UTF-8.
    char* narrow = Text_WideToNarrowLowByte(wide);
    EXPECT_EQ(std::string(narrow), std::string("a\xE9\xAC" "z"));
    MEM_FREE(narrow);
}

} // namespace

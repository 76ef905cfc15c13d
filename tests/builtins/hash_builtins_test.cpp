#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "builtins/sandbox.h"
#include "call_by_name.h"

namespace {

using namespace callbyname;

struct TextRow {
    const char* name;
    const char* arg;
    const char* want;
};

TEST(HashBuiltins, TextResults)
{
    const TextRow rows[] = {
        {"base64_encode", "", ""},
        {"base64_encode", "f", "Zg=="},
        {"base64_encode", "fo", "Zm8="},
        {"base64_encode", "foo", "Zm9v"},
        {"base64_encode", "foobar", "Zm9vYmFy"},
        {"base64_encode", "h\xC3\xA9", "aMOp"}, // the bytes, not the characters
        {"base64_decode", "Zm9vYmFy", "foobar"},
        {"base64_decode", "Zm8", "fo"}, // no pad characters
        {"base64_decode", "Zg", "f"},
        {"base64_decode", "Z", ""},
        {"base64_decode", "Zm9v YmFy", "foo"}, // the space ends the input
        {"base64_decode", "Zm9v=YmFy", "foo"},
        {"base64_decode", "AEE=", ""}, // the first decoded byte is zero
        {"base64_decode", "", ""},
        {"md5_string_utf8", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"md5_string_utf8", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"md5_string_utf8", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"sha1_string_utf8", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"sha1_string_utf8", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"sha1_string_utf8", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        // 16-bit units, little-endian, no terminator.
        {"md5_string_unicode", "\xC3\xA9", "ed71e8ffd3d8c47c1a2e22c53cd384aa"},      // E9 00
        {"md5_string_unicode", "A", "8214d1003f68a7d9b0356c0cbd7eee1a"},             // 41 00
        {"md5_string_unicode", "h\xC3\xA9", "a6863f142e78b444c09e9121e358d971"},     // 68 00 E9 00
        {"md5_string_unicode", "", "d41d8cd98f00b204e9800998ecf8427e"},
        // Above U+FFFF: the low 16 bits, then the bits above (U+1F600: 00 F6 01 00).
        {"md5_string_unicode", "\xF0\x9F\x98\x80", "3a027bf5e5541e10f98dc576cc42b991"},
        // A character cut short by the end of the text decodes as the string
        // builtins decode it: U+FFFD (FD FF).
        {"md5_string_unicode", "\xE9", "9ae29661ba05d780433727db1600d161"},
        {"sha1_string_unicode", "\xC3\xA9", "29cb44b6fba6968e58a7088a126fedc445f76645"},
        {"sha1_string_unicode", "\xF0\x9F\x98\x80", "c7caa935d2910f33488d8a17bd12be06d29cee1c"},
    };
    for (const TextRow& row : rows) {
        const Outcome out = Call(row.name, {Str(row.arg)});
        EXPECT_FALSE(out.raised) << row.name << ": " << out.error;
        EXPECT_EQ(out.kind, RV_STRING) << row.name << "(" << row.arg << ")";
        EXPECT_EQ(out.text, row.want) << row.name << "(" << row.arg << ")";
    }
}

TEST(HashBuiltins, NonStringsUseTheirTextForm)
{
    // base64_encode(3) encodes the text "3".
    EXPECT_EQ(Call("base64_encode", {Num(3)}).text, Call("base64_encode", {Str("3")}).text);
    EXPECT_EQ(Call("md5_string_utf8", {Num(3)}).text, Call("md5_string_utf8", {Str("3")}).text);
}

TEST(HashBuiltins, RoundTripOfEveryByteValue)
{
    std::string all;
    for (int c = 1; c < 256; ++c)
        all.push_back(char(c));
    const Outcome enc = Call("base64_encode", {Str(all.c_str())});
    ASSERT_EQ(enc.text.size(), 4 * ((all.size() + 2) / 3));
    EXPECT_EQ(Call("base64_decode", {Str(enc.text.c_str())}).text, all);
}

// A save-area file is hashed in 2048-byte chunks to the same digest as its
// text; a missing file, or a name whose mapped path passes 2047 bytes, gives "".
TEST(HashBuiltins, FileDigestsReadTheSaveAreaInChunks)
{
    char pattern[] = "/tmp/hv_hash_test_XXXXXX";
    const std::string folder = std::string(mkdtemp(pattern)) + "/";
    const char* savedPrefix = Sandbox_Paths().savePrefix;
    Sandbox_Paths().savePrefix = folder.c_str();
    std::string text;
    for (int i = 0; i < 5000; ++i) text += char('a' + i % 26);
    std::ofstream(folder + "data.txt", std::ios::binary) << text;
    for (const std::string kind : {"md5", "sha1"}) {
        const std::string want = Call((kind + "_string_utf8").c_str(), {Str(text.c_str())}).text;
        EXPECT_EQ(Call((kind + "_file").c_str(), {Str("data.txt")}).text, want) << kind;
        EXPECT_EQ(Call((kind + "_file").c_str(), {Str("none.txt")}).text, "") << kind;
        EXPECT_EQ(Call((kind + "_file").c_str(), {Str(std::string(2100, 'n').c_str())}).text, "") << kind;
    }
    Sandbox_Paths().savePrefix = savedPrefix;
    std::filesystem::remove_all(folder);
}

} // namespace

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "builtins/base64.h"
#include "core/error.h"

namespace {

std::string Encode(const std::string& bytes)
{
    std::string out(Base64_EncodedLength(bytes.size()) + 1, '?');
    Base64_Encode(bytes.data(), bytes.size(), out.data(), out.size());
    EXPECT_EQ(out.back(), '\0');
    out.pop_back();
    return out;
}

// Decodes into a generously sized buffer; answers every byte written.
std::string DecodeRaw(const char* text)
{
    char buf[64];
    std::memset(buf, '#', sizeof buf);
    Base64_Decode(text, sizeof buf, buf, false);
    std::string s(buf, sizeof buf);
    return s.substr(0, s.find('#'));
}

struct Rfc4648Row {
    const char* plain;
    const char* encoded;
};

const Rfc4648Row kRfc4648[] = {
    {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

TEST(Base64, Rfc4648Vectors)
{
    for (const Rfc4648Row& row : kRfc4648) {
        SCOPED_TRACE(row.plain);
        EXPECT_EQ(Encode(row.plain), row.encoded);
        EXPECT_EQ(DecodeRaw(row.encoded), row.plain);
        if (*row.plain) {
            EXPECT_EQ(Base64_DecodedSize(row.encoded), static_cast<int64_t>(std::strlen(row.plain)));
        }
    }
    EXPECT_EQ(Encode(std::string("\xFB\xFF\x00", 3)), "+/8A");
    EXPECT_EQ(DecodeRaw("+/8A"), std::string("\xFB\xFF\x00", 3));
}

struct DecodeRow {
    const char* text;
    const char* bytes;
    int64_t decodedSize;
};

const DecodeRow kLenient[] = {
    {"Zm8", "fo", 2},              // no pad characters
    {"Zg", "f", 1},
    {"Z", "", 0},                  // a lone character carries no byte
    {"Zm9v YmFy", "foo", 6},       // white space ends the input; the size only bounds it
    {"Zm9v=YmFy", "foo", 6},       // so does the first "="
    {"Zm9v\nYmFy", "foo", 6},
    {"Zm9vYm-Fy", "foob", 6},
};

TEST(Base64, DecodingStopsAtTheFirstForeignCharacter)
{
    for (const DecodeRow& row : kLenient) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(DecodeRaw(row.text), row.bytes);
        EXPECT_EQ(Base64_DecodedSize(row.text), row.decodedSize);
    }
    EXPECT_LE(Base64_DecodedSize(""), 0);
    EXPECT_LE(Base64_DecodedSize(nullptr), 0);
}

TEST(Base64, DecodeNeverWritesPastTheBuffer)
{
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    Base64_Decode("Zm9vYmFy", 4, buf, false); // room for 4 of 6 bytes
    EXPECT_EQ(std::string(buf, 5), "foob#");

    std::memset(buf, '#', sizeof buf);
    Base64_Decode("Zm9vYmFy", 4, buf, true); // 3 bytes and the zero
    EXPECT_EQ(std::string(buf, 5), std::string("foo\0#", 5));

    std::memset(buf, '#', sizeof buf);
    Base64_Decode("Zm9v", 0, buf, true); // no room even for the zero
    EXPECT_EQ(buf[0], '#');

    // A decoded zero byte is kept; text users stop at it.
    std::memset(buf, '#', sizeof buf);
    Base64_Decode("AEE=", sizeof buf, buf, true);
    EXPECT_EQ(std::string(buf, 3), std::string("\0A\0", 3));
}

TEST(Base64, EncodeIntoTooSmallBufferIsReportedAndWritesNothingPastIt)
{
    char buf[5];
    std::memset(buf, '#', sizeof buf);
    std::string error;
    try {
        Base64_Encode("foob", 4, buf, 4); // needs 8 + 1
    } catch (const VVHVLException& e) {
        error = e.Message();
    }
    EXPECT_EQ(error, "base64_encode:: error too small a buffer passed in to base64_encode, encoded size 8, "
                     "buffer size 4\n");
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(std::string(buf + 1, 4), "####");
    // Exactly enough room: text plus zero.
    char exact[9];
    Base64_Encode("foob", 4, exact, sizeof exact);
    EXPECT_STREQ(exact, "Zm9vYg==");
}

} // namespace

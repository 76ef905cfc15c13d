// Payload protection: the keystream's integer view and steps, and payloads
// stored plain, as Base64 and enciphered, read back by the same seed only.
#include <cmath>
#include <limits>
#include <string>

#include "game/vault.h"
#include "game_support.h"

namespace {

using gametest::VaultGame;

TEST(VaultKeystream, IntegerViewOfTheStateChecksItsRangeFirst)
{
    constexpr double kTwo63 = 9223372036854775808.0;
    const struct {
        double state;
        int64_t view;
    } cases[] = {
        {0.0, 0},
        {-1.75, -1}, // toward zero
        {48271.9, 48271},
        {9223372036854774784.0, 9223372036854774784LL}, // the largest double below 2^63
        {kTwo63, INT64_MIN},
        {static_cast<double>(INT64_MAX), INT64_MIN}, // the double of 2^63 - 1 rounds up to exactly 2^63
        {-kTwo63, INT64_MIN},
        {-1e300, INT64_MIN},
        {std::numeric_limits<double>::infinity(), INT64_MIN},
        {std::numeric_limits<double>::quiet_NaN(), INT64_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(Vault_StateBits(c.state), c.view) << c.state;
}

TEST(VaultKeystream, StepsLoseTheLowBitsOfTheDoubleState)
{
    // Key bytes of a model of the runtime's XOR on a double state (exact
    // integers, the double's rounding to nearest even): the state grows past
    // 2^53 in two steps, and from then on its low byte is 0.
    const struct {
        double seed;
        uint8_t keys[6];
    } cases[] = {
        {48271.0, {167, 128, 0, 0, 0, 0}},
        {1.0, {33, 1, 196, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        double state = c.seed;
        for (uint8_t key : c.keys) EXPECT_EQ(Vault_KeystreamStep(state), key) << c.seed;
    }
    // A state at 2^63 - 1 converts to exactly 2^63, whose view is the most negative integer.
    double state = static_cast<double>(INT64_MAX);
    EXPECT_EQ(state, 9223372036854775808.0);
    uint8_t bytes[3] = {1, 2, 3};
    Vault_XorKeystream(bytes, 3, 48271.0);
    EXPECT_EQ(bytes[0], 1 ^ 167);
    EXPECT_EQ(bytes[1], 2 ^ 128);
    EXPECT_EQ(bytes[2], 3);
    // An integer seed keeps an integer state: nothing is lost, so its stream
    // goes on where the double one has died out.
    int64_t whole = 48271;
    EXPECT_EQ(Vault_KeystreamStepInt(whole), 167);
    for (int i = 0; i < 4; ++i) Vault_KeystreamStepInt(whole);
    double lossy = 48271.0;
    for (int i = 0; i < 5; ++i) Vault_KeystreamStep(lossy);
    EXPECT_NE(static_cast<uint64_t>(whole) & 0xFF, 0u);
    EXPECT_EQ(static_cast<uint64_t>(Vault_StateBits(lossy)) & 0xFF, 0u);
}

class VaultProtection : public VaultGame {
protected:
    std::string FileBytes(const std::string& name) { return runner_test::ReadFile(gametest::SavePath(name)); }
};

// function ProtectedText() : Vault("protected_text") constructor { add_value("text", VAULT_TYPE.STRING, ""); }
HVL_CONSTRUCTOR_EXTENDS(ProtectedText, Vault, (HVL_STR("protected_text")))
{
    HVL_CALL_MEMBER(hvl::Self(self), add_value, HVL_STR("text"), hvl::VAULT_TYPE::STRING, HVL_STR(""));
    return result;
}

TEST_F(VaultProtection, EveryModeRoundTripsAsciiAndNonAsciiText)
{
    const char* texts[] = {"plain \"quoted\" text", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93 \xF0\x9F\x8E\xAE"};
    for (int mode : {0, 1, 2, 7}) {
        for (const char* text : texts) {
            SCOPED_TRACE(std::to_string(mode) + " " + text);
            hvl::Value saved = New(HVL_SCRIPT_ID(ProtectedText));
            Method(saved, HVL_VAR("set_protection"), mode);
            Method(saved, HVL_VAR("set"), HVL_STR("text"), hvl::String(text));
            ASSERT_TRUE(hvl::Truthy(Method(saved, HVL_VAR("save"))));
            const std::string file = FileBytes("protected_text.vault");
            ASSERT_GE(file.size(), 64u);
            EXPECT_EQ(uint8_t(file[12]), mode);
            const std::string payload = file.substr(64);
            // Plain modes hold the JSON text itself, Base64 only its alphabet, enciphered neither.
            const bool plainText = payload.find(text[0] == 'p' ? "quoted" : "Gr\xC3\xBC") != std::string::npos;
            EXPECT_EQ(plainText, mode == 0 || mode == 7);
            const bool base64 = payload.find_first_not_of(
                                    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") == std::string::npos;
            EXPECT_EQ(base64, mode == 1);
            // A fresh object with another protection reads by the file's byte.
            hvl::Value loaded = New(HVL_SCRIPT_ID(ProtectedText));
            EXPECT_TRUE(hvl::Truthy(Method(loaded, HVL_VAR("load"))));
            EXPECT_EQ(Text(Method(loaded, HVL_VAR("get"), HVL_STR("text"))), text);
        }
    }
}

TEST_F(VaultProtection, AnEncipheredPayloadIsTheSameEveryTimeAndReadsWithItsSeedOnly)
{
    const hvl::Value text = hvl::String("{\"volume_music\":0.25,\"volume_sfx\":0.75}");
    hvl::Value a = Run(hvl_Script___vault_encrypt, text);
    hvl::Value b = Run(hvl_Script___vault_encrypt, text);
    const hvl::Value size = Builtin(HVL_FUNC("buffer_get_size"), a);
    EXPECT_TRUE(hvl::Eq(size, Builtin(HVL_FUNC("buffer_get_size"), b)));
    EXPECT_TRUE(hvl::Eq(Builtin(HVL_FUNC("buffer_md5"), a, 0, size), Builtin(HVL_FUNC("buffer_md5"), b, 0, size)));
    EXPECT_EQ(Text(Run(hvl_Script___vault_decrypt, a)), Text(text));
    // Another seed: the stream does not inflate (or not to the text).
    hvl::Value other = Run(hvl_Script___vault_3rdparty_cipher_decrypt_buffer, a, 12345.0);
    if (hvl::Ge(other, 0)) {
        EXPECT_NE(Text(Builtin(HVL_FUNC("buffer_read"), other, hvl::buffer_text)), Text(text));
        Builtin(HVL_FUNC("buffer_delete"), other);
    }
    // The seed is the library's constant: no global of the game's start holds
    // it, and one of that name changes nothing the cipher writes.
    EXPECT_FALSE(hvl::Truthy(Builtin(HVL_FUNC("variable_global_exists"), HVL_STR("vault_cipher_seed"))));
    hvl::SetGlobal(HVL_GLOBAL("vault_cipher_seed"), 12345.0);
    hvl::Value c = Run(hvl_Script___vault_encrypt, text);
    EXPECT_TRUE(hvl::Eq(Builtin(HVL_FUNC("buffer_md5"), a, 0, size), Builtin(HVL_FUNC("buffer_md5"), c, 0, size)));
    Builtin(HVL_FUNC("buffer_delete"), c);
    // Plain text labelled enciphered does not inflate: -1, nothing thrown inside.
    hvl::Value plain = Run(hvl_Script___vault_string_to_buffer, text);
    EXPECT_TRUE(hvl::Eq(Run(hvl_Script___vault_3rdparty_cipher_decrypt_buffer, plain, 48271.0), -1));
    // An empty region holds no stream (-1); a negative size is the runtime's error for the copy it makes.
    EXPECT_TRUE(hvl::Eq(Run(hvl_Script___vault_3rdparty_cipher_decrypt_buffer_ext, plain, 0, 0, 48271.0), -1));
    EXPECT_EQ(ThrownBy([&] { Run(hvl_Script___vault_3rdparty_cipher_decrypt_buffer_ext, plain, 0, -1, 48271.0); }),
              "buffer_create: Illegal size -1");
    // A script's 64-bit integer seed enciphers with the integer stream and
    // reads back with the same seed only.
    RValue seed64{};
    RValue_InitInt64(&seed64, 48271);
    hvl::Value whole = Run(hvl_Script___vault_3rdparty_cipher_encrypt_buffer, plain, seed64);
    hvl::Value back = Run(hvl_Script___vault_3rdparty_cipher_decrypt_buffer, whole, seed64);
    ASSERT_TRUE(hvl::Ge(back, 0));
    EXPECT_EQ(Text(Builtin(HVL_FUNC("buffer_read"), back, hvl::buffer_text)), Text(text));
    const hvl::Value wholeSize = Builtin(HVL_FUNC("buffer_get_size"), whole);
    hvl::Value asDouble = Run(hvl_Script___vault_3rdparty_cipher_encrypt_buffer, plain, 48271.0);
    EXPECT_FALSE(hvl::Eq(Builtin(HVL_FUNC("buffer_md5"), whole, 0, wholeSize),
                         Builtin(HVL_FUNC("buffer_md5"), asDouble, 0, wholeSize)));
    // A stream that inflates to no bytes is -1, as buffer_decompress answers it.
    uint8_t stream[] = {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}; // zlib's stream of no bytes
    Vault_XorKeystream(stream, sizeof stream, 48271.0);
    hvl::Value empty = Builtin(HVL_FUNC("buffer_create"), int(sizeof stream), hvl::buffer_fixed, 1);
    for (size_t i = 0; i < sizeof stream; ++i) Builtin(HVL_FUNC("buffer_poke"), empty, int(i), hvl::buffer_u8, int(stream[i]));
    EXPECT_TRUE(hvl::Eq(Run(hvl_Script___vault_3rdparty_cipher_decrypt_buffer, empty, 48271.0), -1));
    for (const hvl::Value* buffer : {&a, &b, &plain, &whole, &back, &asDouble, &empty})
        Builtin(HVL_FUNC("buffer_delete"), *buffer);
}

} // namespace

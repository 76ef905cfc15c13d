// The Vault file's header region: written byte for byte, read back, and
// refused when the file is not a Vault file or ends inside the header.
#include <string>

#include "game/vault.h"
#include "game_support.h"

namespace {

using gametest::VaultGame;

class VaultHeader : public VaultGame {
protected:
    // A fixed buffer holding the bytes.
    static hvl::Value BufferOf(const std::string& bytes)
    {
        hvl::Value b = Builtin(HVL_FUNC("buffer_create"), static_cast<int>(bytes.size()), hvl::buffer_fixed, 1);
        for (size_t i = 0; i < bytes.size(); ++i)
            Builtin(HVL_FUNC("buffer_poke"), b, static_cast<int>(i), hvl::buffer_u8, static_cast<int>(uint8_t(bytes[i])));
        return b;
    }
    static std::string BytesOf(const RValue& buffer)
    {
        std::string out;
        const int32_t n = hvl::Int(Builtin(HVL_FUNC("buffer_get_size"), buffer));
        for (int32_t i = 0; i < n; ++i)
            out += char(hvl::Int(Builtin(HVL_FUNC("buffer_peek"), buffer, i, hvl::buffer_u8)));
        return out;
    }
};

TEST_F(VaultHeader, WrittenLayoutIsMagicVersionProtectionAndZeroPadding)
{
    hvl::Value vault = New(HVL_SCRIPT_ID(Vault), HVL_STR("layout"), 2);
    hvl::Value buffer = Builtin(HVL_FUNC("buffer_create"), 64 + 3, hvl::buffer_fixed, 1);
    hvl::Value header = New(HVL_SCRIPT_ID(__vault_class_header));
    // A new header answers the library's version and no protection.
    EXPECT_EQ(Text(Method(header, HVL_VAR("get_version"))), "1.4.0");
    EXPECT_TRUE(hvl::Eq(Method(header, HVL_VAR("get_protection")), 0));
    Method(header, HVL_VAR("write_to_buffer"), buffer, vault);
    EXPECT_TRUE(hvl::Eq(Builtin(HVL_FUNC("buffer_tell"), buffer), 64));
    const std::string expected = std::string("VAULT\0" "1.4.0\0", 12) + '\x02' + std::string(51, '\0') + std::string(3, '\0');
    EXPECT_EQ(BytesOf(buffer), expected);
    // The protection byte is the vault's, not the header object's own.
    EXPECT_TRUE(hvl::Eq(Method(header, HVL_VAR("get_protection")), 0));
    Builtin(HVL_FUNC("buffer_delete"), buffer);
}

TEST_F(VaultHeader, ReadAcceptsAnyVersionAndRefusesWhatIsNotAVaultFile)
{
    // A buffer that ends inside the header: the runtime's read error.
    static constexpr const char* kOutside = "Attempting to read from outside the buffer, returning 0";
    const std::string pad64 = std::string(64, '\0');
    auto file = [&](const std::string& head) { return (head + pad64).substr(0, std::max<size_t>(64, head.size())); };
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;  // "" when accepted
        const char* version;
        int protection;
    };
    const Case cases[] = {
        {"the library's own", file(std::string("VAULT\0" "1.4.0\0\x00", 13)), "", "1.4.0", 0},
        {"another version text", file(std::string("VAULT\0" "2.0\0\x01", 11)), "", "2.0", 1},
        {"a long version text", file(std::string("VAULT\0" "10.20.30-beta\0\x02", 21)), "", "10.20.30-beta", 2},
        {"a wrong magic", file(std::string("SSAVX\0" "1.4.0\0\x00", 13)), "File is not a real Vault file", "", 0},
        {"the magic in lower case", file(std::string("vault\0" "1.4.0\0\x00", 13)), "File is not a real Vault file", "", 0},
        {"the magic with trailing letters", file(std::string("VAULTS\0" "1.4.0\0\x00", 14)), "File is not a real Vault file", "", 0},
        // The header is read whole, and the position is 64 beyond the end (the load's payload size is then below 0).
        {"a file shorter than the header region", std::string("VAULT\0" "1.4.0\0\x01", 13), "", "1.4.0", 1},
        {"an empty file", std::string(), kOutside, "", 0},
        {"a short file of another kind", std::string("SSAVX\0", 6), "File is not a real Vault file", "", 0},
        {"the magic alone", std::string("VAULT\0", 6), kOutside, "", 0},
        {"no room for the protection byte", std::string("VAULT\0" "1.4.0\0", 12), kOutside, "1.4.0", 0},
        {"three letters without a terminator", std::string("VAU"), "File is not a real Vault file", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hvl::Value buffer = BufferOf(c.bytes);
        hvl::Value header = New(HVL_SCRIPT_ID(__vault_class_header));
        EXPECT_EQ(ThrownBy([&] { Method(header, HVL_VAR("read_from_buffer"), buffer); }), c.error);
        if (!*c.error) {
            EXPECT_EQ(Text(Method(header, HVL_VAR("get_version"))), c.version);
            EXPECT_TRUE(hvl::Eq(Method(header, HVL_VAR("get_protection")), c.protection));
            EXPECT_TRUE(hvl::Eq(Builtin(HVL_FUNC("buffer_tell"), buffer), 64));
        } else {
            // Nothing of a refused file is kept (the version of a file cut short after it is).
            EXPECT_EQ(Text(Method(header, HVL_VAR("get_version"))), *c.version ? c.version : "1.4.0");
            EXPECT_TRUE(hvl::Eq(Method(header, HVL_VAR("get_protection")), 0));
        }
        Builtin(HVL_FUNC("buffer_delete"), buffer);
    }
}

} // namespace

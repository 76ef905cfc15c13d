// The save class and the registry: settings saved through vault_get survive a
// fresh program start; a failed write keeps the previous file; a file that
// does not load keeps the values and is set aside whole as "<file>.bad"; a
// member the save does not declare fails the load; names that would leave
// the save area are refused.
#include <filesystem>
#include <string>

#include "builtins/sandbox.h"
#include "game/vault.h"
#include "game_support.h"

// function SettingsTest() : Vault("settings_test") constructor {
//     add_value("volume_music", VAULT_TYPE.REAL, 1);
//     add_value("volume_sfx", VAULT_TYPE.REAL, 1);
//     add_value("vibrations", VAULT_TYPE.BOOLEAN, true);
// }
HVL_CONSTRUCTOR_EXTENDS(SettingsTest, Vault, (HVL_STR("settings_test")))
{
    HVL_CALL_MEMBER(hvl::Self(self), add_value, HVL_STR("volume_music"), hvl::VAULT_TYPE::REAL, 1);
    HVL_CALL_MEMBER(hvl::Self(self), add_value, HVL_STR("volume_sfx"), hvl::VAULT_TYPE::REAL, 1);
    HVL_CALL_MEMBER(hvl::Self(self), add_value, HVL_STR("vibrations"), hvl::VAULT_TYPE::BOOLEAN, true);
    return result;
}

// function BlobSave() : Vault("blob_save") constructor {
//     add_value("blob", VAULT_TYPE.BUFFER, global.test_blob);
//     add_value("tags", VAULT_TYPE.ARRAY, []);
// }
HVL_CONSTRUCTOR_EXTENDS(BlobSave, Vault, (HVL_STR("blob_save")))
{
    HVL_CALL_MEMBER(hvl::Self(self), add_value, HVL_STR("blob"), hvl::VAULT_TYPE::BUFFER,
                    hvl::GetGlobal(HVL_GLOBAL("test_blob")));
    HVL_CALL_MEMBER(hvl::Self(self), add_value, HVL_STR("tags"), hvl::VAULT_TYPE::ARRAY, hvl::NewArray());
    return result;
}

namespace {

using gametest::SavePath;
using gametest::VaultGame;

class VaultSave : public VaultGame {
protected:
    // The runtime's errors that a load reports.
    inline static const std::string kOutside = "Attempting to read from outside the buffer, returning 0";
    // (a payload that did not inflate: -1 read as a buffer)
    inline static const std::string kNoBuffer = "buffer_read argument 1 invalid reference to (buffer) - requested -1";
    // (a member without a record: undefined asked for its type)
    inline static const std::string kUndeclared = "Variable Get -1 (";
    void TearDown() override
    {
        Sandbox_InjectWriteFault(SandboxWriteFault::kNoFault);
        VaultGame::TearDown();
    }
    static hvl::Value Settings(const char* prefix = nullptr)
    {
        const hvl::Value cls(HVL_SCRIPT_ID(SettingsTest));
        return prefix ? Run(hvl_Script_vault_get, cls, hvl::String(prefix)) : Run(hvl_Script_vault_get, cls);
    }
    static double Number(const RValue& vault, const char* name)
    {
        return hvl::Num(Method(vault, HVL_VAR("get"), hvl::String(name)));
    }
    static bool Defaults(const RValue& vault)
    {
        return Number(vault, "volume_music") == 1 && Number(vault, "volume_sfx") == 1 &&
               Method(vault, HVL_VAR("get"), HVL_STR("vibrations")).Kind() == RV_BOOL &&
               hvl::Truthy(Method(vault, HVL_VAR("get"), HVL_STR("vibrations")));
    }
    // A Vault file of the header and payload bytes.
    static std::string VaultFile(int protection, const std::string& payload)
    {
        return std::string("VAULT\0" "1.4.0\0", 12) + char(protection) + std::string(51, '\0') + payload;
    }
    static std::string Read(const std::string& name) { return runner_test::ReadFile(SavePath(name)); }
    static void Write(const std::string& name, const std::string& bytes) { runner_test::WriteFile(SavePath(name), bytes); }
    static bool Exists(const std::string& name) { return std::filesystem::exists(SavePath(name)); }
    static int32_t LiveBuffers()
    {
        int32_t n = 0;
        for (int32_t i = 0; i < 256; ++i) n += hvl::Truthy(Builtin(HVL_FUNC("buffer_exists"), i));
        return n;
    }
};

TEST_F(VaultSave, SettingsSavedThroughVaultGetHoldAfterAFreshProgramStart)
{
    {
        hvl::Value s = Settings();
        EXPECT_TRUE(Defaults(s));
        EXPECT_FALSE(Exists("settings_test.vault")); // nothing is written until a save
        hvl::Value chained = Method(Method(Method(s, HVL_VAR("set"), HVL_STR("volume_music"), 0.25), HVL_VAR("set"),
                                           HVL_STR("volume_sfx"), 0.75),
                                    HVL_VAR("set"), HVL_STR("vibrations"), false);
        EXPECT_TRUE(hvl::Truthy(Method(chained, HVL_VAR("save"))));
    }
    EXPECT_TRUE(m_console.Has("########## Vault: saved file to: settings_test.vault")) << m_console.Text();
    const std::string file = Read("settings_test.vault");
    ASSERT_GT(file.size(), 64u);
    EXPECT_EQ(file.substr(0, 64), VaultFile(0, ""));
    EXPECT_NE(file.find("\"volume_music\""), std::string::npos);

    Restart();
    hvl::Value s = Settings();
    EXPECT_EQ(Number(s, "volume_music"), 0.25);
    EXPECT_EQ(Number(s, "volume_sfx"), 0.75);
    EXPECT_FALSE(hvl::Truthy(Method(s, HVL_VAR("get"), HVL_STR("vibrations"))));
    EXPECT_TRUE(m_console.Has("########## Vault: loaded file : settings_test.vault"));
}

TEST_F(VaultSave, AMemberTheSaveDoesNotDeclareFailsTheWholeLoad)
{
    // The undeclared member comes after a declared one: nothing is set, whatever the order.
    Write("settings_test.vault", VaultFile(0, "{\"volume_music\":0.5,\"stale\":3,\"vibrations\":false}"));
    hvl::Value s = Settings();
    EXPECT_TRUE(Defaults(s));
    EXPECT_TRUE(m_console.Has("########## Vault: error loading file \"settings_test.vault\" | " + kUndeclared))
        << m_console.Text();
    EXPECT_FALSE(m_console.Has("loaded file"));
    EXPECT_FALSE(hvl::Truthy(Method(New(HVL_SCRIPT_ID(SettingsTest)), HVL_VAR("load"))));
}

TEST_F(VaultSave, AFailedWriteKeepsThePreviousFileAndAnswersFalse)
{
    hvl::Value s = Settings();
    Method(s, HVL_VAR("set"), HVL_STR("volume_music"), 0.5);
    ASSERT_TRUE(hvl::Truthy(Method(s, HVL_VAR("save"))));
    const std::string before = Read("settings_test.vault");
    for (SandboxWriteFault fault : {SandboxWriteFault::kFailAfterTemp, SandboxWriteFault::kFailRename}) {
        Sandbox_InjectWriteFault(fault);
        m_console.Clear();
        Method(s, HVL_VAR("set"), HVL_STR("volume_music"), 0.125);
        EXPECT_FALSE(hvl::Truthy(Method(s, HVL_VAR("save"))));
        EXPECT_TRUE(m_console.Has(
            "########## Vault: error saving file \"settings_test.vault\" | The file could not be written"))
            << m_console.Text();
        EXPECT_FALSE(m_console.Has("saved file to"));
        EXPECT_EQ(Read("settings_test.vault"), before);
    }
    // No temporary file is left beside it.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(gametest::SaveArea())) files += entry.is_regular_file();
    EXPECT_EQ(files, 1);
    Sandbox_InjectWriteFault(SandboxWriteFault::kNoFault);
    EXPECT_TRUE(hvl::Truthy(Method(s, HVL_VAR("save"))));
    EXPECT_NE(Read("settings_test.vault"), before);
}

TEST_F(VaultSave, AFileThatDoesNotLoadKeepsTheValuesAndIsSetAsideWhole)
{
    // A good enciphered file to damage.
    {
        hvl::Value s = Settings();
        Method(Method(s, HVL_VAR("set_protection"), hvl::VAULT_PROTECTION::ENCRYPT), HVL_VAR("set"),
               HVL_STR("volume_sfx"), 0.5);
        ASSERT_TRUE(hvl::Truthy(Method(s, HVL_VAR("save"))));
        Run(hvl_Script_vault_remove, hvl::Value(HVL_SCRIPT_ID(SettingsTest)));
    }
    std::string flipped = Read("settings_test.vault");
    flipped[flipped.size() - 3] ^= 0x5A; // inside the zlib stream's checksum or data
    const struct {
        const char* what;
        std::string bytes;
        std::string reason; // the runtime's error, or the library's
    } cases[] = {
        {"an empty file", "", kOutside},
        {"cut short inside the header", VaultFile(0, "{}").substr(0, 9), kOutside},
        {"cut short inside the header region", VaultFile(0, "{}").substr(0, 40), "buffer_create: Illegal size -24"},
        {"not a Vault file", "SSAVX" + VaultFile(0, "{}").substr(5), "File is not a real Vault file"},
        {"a flipped byte in an enciphered payload", flipped, kNoBuffer},
        {"plain text labelled enciphered", VaultFile(2, "{\"volume_sfx\":0.5}"), kNoBuffer},
        {"Base64 that is not Base64", VaultFile(1, "!!not base64!!"), "JSON parse error"},
        {"text that is not JSON", VaultFile(0, "{\"volume_music\":"), "JSON parse error"},
        {"no payload at all", VaultFile(0, ""), kOutside},
        {"a JSON array", VaultFile(0, "[1,2,3]"), "Payload is not a JSON object"},
        {"a JSON number", VaultFile(0, "36"), "Payload is not a JSON object"},
        {"JSON text", VaultFile(0, "\"36\""), "Payload is not a JSON object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write("settings_test.vault", c.bytes);
        m_console.Clear();
        hvl::Value s = Settings();
        EXPECT_TRUE(Defaults(s));
        EXPECT_TRUE(m_console.Has("########## Vault: error loading file \"settings_test.vault\" | " + c.reason))
            << m_console.Text();
        EXPECT_FALSE(m_console.Has("loaded file"));
        // Set aside whole (replacing an earlier one): the next save cannot write over it.
        EXPECT_FALSE(Exists("settings_test.vault"));
        EXPECT_EQ(Read("settings_test.vault.bad"), c.bytes);
        EXPECT_TRUE(hvl::Truthy(Method(s, HVL_VAR("save"))));
        hvl::Value fresh = New(HVL_SCRIPT_ID(SettingsTest));
        EXPECT_TRUE(hvl::Truthy(Method(fresh, HVL_VAR("load"))));
        Run(hvl_Script_vault_remove, hvl::Value(HVL_SCRIPT_ID(SettingsTest)));
    }
}

TEST_F(VaultSave, Base64ThatDecodesToJsonLoadsWithoutItsPadding)
{
    // {"volume_music":0.5} is 20 bytes: its Base64 ends in one "=", left out here.
    const std::string text = "{\"volume_music\":0.5}";
    std::string base64 = Text(Builtin(HVL_FUNC("base64_encode"), hvl::String(text.c_str())));
    ASSERT_EQ(base64.back(), '=');
    base64.pop_back();
    Write("settings_test.vault", VaultFile(1, base64));
    hvl::Value s = Settings();
    EXPECT_EQ(Number(s, "volume_music"), 0.5) << m_console.Text();
    EXPECT_TRUE(m_console.Has("########## Vault: loaded file : settings_test.vault"));
}

TEST_F(VaultSave, AnEncipheredPayloadThatInflatesPastTheCapIsDamage)
{
    // 17 MiB of blanks, compressed and enciphered as a save would be.
    const int32_t size = 17 << 20;
    hvl::Value plain = Builtin(HVL_FUNC("buffer_create"), size, hvl::buffer_fixed, 1);
    Builtin(HVL_FUNC("buffer_fill"), plain, 0, hvl::buffer_u8, 32, size);
    hvl::Value payload = Run(hvl_Script___vault_3rdparty_cipher_encrypt_buffer, plain, 48271.0);
    const int32_t n = hvl::Int(Builtin(HVL_FUNC("buffer_get_size"), payload));
    std::string bytes;
    for (int32_t i = 0; i < n; ++i) bytes += char(hvl::Int(Builtin(HVL_FUNC("buffer_peek"), payload, i, hvl::buffer_u8)));
    Builtin(HVL_FUNC("buffer_delete"), plain);
    Builtin(HVL_FUNC("buffer_delete"), payload);
    Write("settings_test.vault", VaultFile(2, bytes));
    hvl::Value s = Settings();
    EXPECT_TRUE(Defaults(s));
    EXPECT_TRUE(m_console.Has("error loading file \"settings_test.vault\" | " + kNoBuffer)) << m_console.Text();
    EXPECT_TRUE(m_console.Has("output exceeds the decompression limit"));
}

TEST_F(VaultSave, TheRegistryKeepsOneObjectPerClassAndPrefix)
{
    const hvl::Value cls(HVL_SCRIPT_ID(SettingsTest));
    // Nothing registered: an empty array, and saving all does nothing.
    EXPECT_EQ(hvl::Length(Run(hvl_Script_vault_get_all)), 0);
    EXPECT_EQ(hvl::Length(Run(hvl_Script_vault_get_all, cls)), 0);
    Run(hvl_Script_vault_save_all, cls);
    EXPECT_TRUE(hvl::IsUndefined(Run(hvl_Script_vault_get, hvl::Value())));

    hvl::Value a = Settings();
    EXPECT_TRUE(hvl::Eq(Settings(), a));
    EXPECT_TRUE(hvl::Eq(Settings(""), a));
    hvl::Value b = Settings("p_");
    EXPECT_FALSE(hvl::Eq(b, a));
    EXPECT_EQ(Text(Method(b, HVL_VAR("get_full_name"))), "p_settings_test");
    EXPECT_EQ(hvl::Length(Run(hvl_Script_vault_get_all, cls)), 2);
    Method(b, HVL_VAR("set"), HVL_STR("volume_sfx"), 0.5);
    Run(hvl_Script_vault_save_all);
    EXPECT_TRUE(Exists("settings_test.vault"));
    EXPECT_TRUE(Exists("p_settings_test.vault"));

    // Registering another object of a registered prefix drops the older one and
    // appends the newer; registering it again changes nothing.
    const hvl::Value manager = hvl::GetGlobal(HVL_GLOBAL("__vault_manager"));
    hvl::Value d = New(HVL_SCRIPT_ID(SettingsTest));
    for (int twice = 0; twice < 2; ++twice) {
        Method(manager, HVL_VAR("__register"), d, cls);
        const hvl::Value all = Run(hvl_Script_vault_get_all, cls);
        ASSERT_EQ(hvl::Length(all), 2);
        EXPECT_TRUE(hvl::Eq(hvl::Index(all, 0), b));
        EXPECT_TRUE(hvl::Eq(hvl::Index(all, 1), d));
    }
    EXPECT_TRUE(hvl::Eq(Settings(), d));

    // Removed: the next get makes and loads a fresh object from the file.
    Run(hvl_Script_vault_remove, cls, HVL_STR("p_"));
    EXPECT_EQ(hvl::Length(Run(hvl_Script_vault_get_all, cls)), 1);
    hvl::Value c = Settings("p_");
    EXPECT_FALSE(hvl::Eq(c, b));
    EXPECT_EQ(Number(c, "volume_sfx"), 0.5);
}

TEST_F(VaultSave, NamesThatWouldLeaveTheSaveAreaAreRefused)
{
    for (const char* prefix : {"../", "/tmp/", "..\\"}) {
        SCOPED_TRACE(prefix);
        m_console.Clear();
        hvl::Value s = New(HVL_SCRIPT_ID(SettingsTest));
        EXPECT_FALSE(hvl::Truthy(Method(s, HVL_VAR("load"), hvl::String(prefix))));
        EXPECT_TRUE(m_console.Has("not allowing file operation")) << m_console.Text();
        m_console.Clear();
        EXPECT_FALSE(hvl::Truthy(Method(s, HVL_VAR("save"))));
        EXPECT_TRUE(m_console.Has(std::string("error saving file \"") + prefix + "settings_test.vault\""))
            << m_console.Text();
    }
    EXPECT_FALSE(std::filesystem::exists(gametest::SaveArea() + "../settings_test.vault"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/settings_test.vault"));
    // A folder inside the save area is fine.
    hvl::Value s = New(HVL_SCRIPT_ID(SettingsTest));
    Method(s, HVL_VAR("set_file_prefix"), HVL_STR("sub/"));
    EXPECT_TRUE(hvl::Truthy(Method(s, HVL_VAR("save"))));
    EXPECT_TRUE(Exists("sub/settings_test.vault"));
}

TEST_F(VaultSave, TheClassMethodsAnswerAndRefuseAsDeclared)
{
    hvl::Value s = New(HVL_SCRIPT_ID(SettingsTest));
    // An undeclared name: the plain string, to the caller.
    const std::string missing = "Vault value name \"volume\" doesn't exist--did you get the name wrong?";
    EXPECT_EQ(ThrownBy([&] { Method(s, HVL_VAR("get"), HVL_STR("volume")); }), missing);
    EXPECT_EQ(ThrownBy([&] { Method(s, HVL_VAR("set"), HVL_STR("volume"), 1); }), missing);
    // A wrong type is refused by the record, and set still answers the save.
    EXPECT_TRUE(hvl::Eq(Method(s, HVL_VAR("set"), HVL_STR("volume_sfx"), HVL_STR("loud")), s));
    EXPECT_EQ(Number(s, "volume_sfx"), 1);
    // add_value under a declared name replaces the record: the earlier value is lost.
    Method(s, HVL_VAR("set"), HVL_STR("volume_music"), 0.25);
    Method(s, HVL_VAR("add_value"), HVL_STR("volume_music"), hvl::VAULT_TYPE::REAL, 0.5);
    EXPECT_EQ(Number(s, "volume_music"), 0.5);
    EXPECT_TRUE(hvl::Eq(Method(s, HVL_VAR("set_protection"), 1), s));
    EXPECT_TRUE(hvl::IsUndefined(Method(s, HVL_VAR("set_file_prefix"), 7)));
    EXPECT_EQ(Text(Method(s, HVL_VAR("get_file_prefix"))), "7");
    // A missing file: false, silently, values kept.
    m_console.Clear();
    EXPECT_FALSE(hvl::Truthy(Method(s, HVL_VAR("load"), HVL_STR("q_"))));
    EXPECT_EQ(m_console.Text(), "");
    EXPECT_EQ(Number(s, "volume_music"), 0.5);
    // The prefix given to load stays for later saves and loads; load without one keeps it.
    EXPECT_TRUE(hvl::Truthy(Method(s, HVL_VAR("save"))));
    EXPECT_TRUE(Exists("q_settings_test.vault"));
    EXPECT_TRUE(hvl::Truthy(Method(s, HVL_VAR("load"))));
    EXPECT_TRUE(m_console.Has("########## Vault: loaded file : q_settings_test.vault")) << m_console.Text();
}

TEST_F(VaultSave, BufferValuesTravelAsBase64AndTheDecodedBuffersAreFreed)
{
    hvl::Value blob = Builtin(HVL_FUNC("buffer_create"), 4, hvl::buffer_fixed, 1);
    hvl::SetGlobal(HVL_GLOBAL("test_blob"), blob);
    hvl::Value data = Builtin(HVL_FUNC("buffer_create"), 3, hvl::buffer_fixed, 1);
    for (int i = 0; i < 3; ++i) Builtin(HVL_FUNC("buffer_poke"), data, i, hvl::buffer_u8, 7 + i);
    hvl::Value saved = New(HVL_SCRIPT_ID(BlobSave));
    Method(saved, HVL_VAR("set"), HVL_STR("blob"), data);
    Method(saved, HVL_VAR("set"), HVL_STR("tags"), hvl::NewArray(HVL_STR("a"), 2));
    ASSERT_TRUE(hvl::Truthy(Method(saved, HVL_VAR("save"))));
    EXPECT_NE(Read("blob_save.vault").find("\"blob\":\"BwgJ\""), std::string::npos) << Read("blob_save.vault");

    hvl::Value loaded = New(HVL_SCRIPT_ID(BlobSave));
    const int32_t before = LiveBuffers();
    ASSERT_TRUE(hvl::Truthy(Method(loaded, HVL_VAR("load"))));
    EXPECT_EQ(LiveBuffers(), before + 1); // the record's copy only: the decoded buffer is gone
    EXPECT_TRUE(m_console.Has("########## Vault: buffer size is 3"));
    const hvl::Value copy = Method(loaded, HVL_VAR("get"), HVL_STR("blob"));
    EXPECT_TRUE(hvl::Eq(Builtin(HVL_FUNC("buffer_peek"), copy, 2, hvl::buffer_u8), 9));
    EXPECT_EQ(hvl::Length(Method(loaded, HVL_VAR("get"), HVL_STR("tags"))), 2);
    // Decoding answers nothing: the buffer takes the text's place in the struct.
    hvl::Value parsed = Builtin(HVL_FUNC("json_parse"), HVL_STR("{\"blob\":\"BwgJ\"}"));
    EXPECT_TRUE(hvl::IsUndefined(Method(loaded, HVL_VAR("__decode_output_struct"), parsed)));
    const hvl::Value decoded = Builtin(HVL_FUNC("variable_struct_get"), parsed, HVL_STR("blob"));
    EXPECT_TRUE(hvl::Eq(Builtin(HVL_FUNC("buffer_get_size"), decoded), 3));
    Builtin(HVL_FUNC("buffer_delete"), decoded);
    // A stored buffer value that is not text fails the load: nothing is set,
    // no buffer is left behind, and the file is set aside.
    Write("blob_save.vault", VaultFile(0, "{\"tags\":[1],\"blob\":5}"));
    const int32_t kept = LiveBuffers();
    EXPECT_FALSE(hvl::Truthy(Method(loaded, HVL_VAR("load"))));
    EXPECT_EQ(LiveBuffers(), kept);
    EXPECT_EQ(hvl::Length(Method(loaded, HVL_VAR("get"), HVL_STR("tags"))), 2);
    EXPECT_TRUE(m_console.Has("########## Vault: error loading file \"blob_save.vault\" | ")) << m_console.Text();
    EXPECT_TRUE(std::filesystem::exists(SavePath("blob_save.vault.bad")));
    Builtin(HVL_FUNC("buffer_delete"), blob);
    Builtin(HVL_FUNC("buffer_delete"), data);
}

} // namespace

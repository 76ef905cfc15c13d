// Extension packages from a test-built EXTN chunk: the test library found as
// libhvtestext.so for "hvtestext.dll" in the game folder, its initialise entry,
// init and final functions, calls of every argument and result kind, options,
// and the diagnoses of missing, tiny and foreign files and a missing entry
// point; libraries in the save area are refused; damaged chunks fail cleanly.
#include <filesystem>
#include <fstream>
#include <random>

#include "builtins/extension_builtins.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/script_table.h"
#include "core/value.h"
#include "datafile/code.h"
#include "datafile/extensions.h"
#include "requests/extension.h"
#include "requests/extension_call.h"
#include "requests_fixture.h"
#include "support/build_files.h"
#include "core/graphics_service.h"
#include "world/drawing_service.h"
#include "core/extension_service.h"

namespace {

using namespace DataFile;

ExtFunctionDesc Fn(const char* name, uint32_t id, std::vector<uint32_t> args, uint32_t ret = 2,
                   const char* external = nullptr)
{
    ExtFunctionDesc f;
    f.name = name;
    f.id = id;
    f.external = external ? external : name;
    f.argumentTypes = std::move(args);
    f.returnType = ret;
    return f;
}

ExtPackageDesc TestPackage(const char* fileName)
{
    ExtFileDesc file;
    file.fileName = fileName;
    file.init = "ext_init";
    file.final = "ext_final";
    file.functions = {Fn("ext_init", 0, {}),
                      Fn("ext_final", 1, {}),
                      Fn("ext_counts", 2, {}),
                      Fn("ext_add", 3, {2, 2}),
                      Fn("ext_repeat", 4, {1, 2}, 1),
                      Fn("ext_len", 5, {1}),
                      Fn("ext_mix4", 6, {2, 1, 2, 1}),
                      Fn("ext_hello", 7, {}, 1),
                      Fn("ext_sum7", 8, {2, 2, 2, 2, 2, 2, 2}),
                      Fn("ext_sum5_text", 9, {2, 2, 2, 2, 2}, 1),
                      Fn("ext_builtin_form", 10, {2, 2}),
                      Fn("ext_missing", 11, {2, 1}, 2, "no_such_symbol"),
                      Fn("ext_nothing", 12, {}, 1)};
    ExtPackageDesc p;
    p.label = "temp17";
    p.name = "TestExt";
    p.version = "1.2.3";
    p.files = {file};
    p.options = {ExtOptionDesc{"Flag", "VHJ1ZQ==", 0}, ExtOptionDesc{"Count", "MTIuNQ==", 1},
                 ExtOptionDesc{"Name", "Ym9i", 2}, ExtOptionDesc{"Off", "dHJ1ZQ==", 0}, std::nullopt};
    return p;
}

struct BuiltChunk {
    std::vector<uint8_t> bytes;
    uint32_t body = 0;
    uint32_t length = 0;
};

BuiltChunk Build(const std::vector<std::optional<ExtPackageDesc>>& packages)
{
    Writer w(TextPlacement::Inline);
    AddExtn(w, packages);
    Image image = w.Build();
    const ChunkPlace* place = image.FindChunk("EXTN");
    return {image.bytes, place->header + 8, place->length};
}

class ExtensionTest : public RequestsTest {
protected:
    void InstallLibrary(const std::string& folder, const char* name)
    {
        std::filesystem::copy_file(test_support::BuildFile(HV_TEST_EXTENSION), folder + name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    bool Load(const std::vector<std::optional<ExtPackageDesc>>& packages)
    {
        chunk = Build(packages);
        return Extension_LoadChunk(chunk.bytes.data(), static_cast<uint32_t>(chunk.bytes.size()), chunk.body,
                                   chunk.length);
    }
    // Calls function id through the core's routines; the result as text or number.
    RValue Call(int32_t id, std::vector<RValue> args)
    {
        int native = -1;
        RValue result;
        RValue_InitUndefined(&result);
        if (ExtensionService_Get().functionKind(id, &native) == 0)
            ExtensionService_Get().callFunction(nullptr, nullptr, native, static_cast<int>(args.size()), args.data(),
                                             result);
        for (RValue& v : args) RValue_Free(&v);
        return result;
    }
    double CallReal(int32_t id, std::vector<RValue> args)
    {
        RValue r = Call(id, std::move(args));
        const double d = RValue_AsReal(&r);
        RValue_Free(&r);
        return d;
    }
    std::string CallText(int32_t id, std::vector<RValue> args)
    {
        RValue r = Call(id, std::move(args));
        std::string s = RValue_Kind(&r) == RV_STRING ? RValue_GetText(&r) : "<not text>";
        RValue_Free(&r);
        return s;
    }

    BuiltChunk chunk;
};

TEST_F(ExtensionTest, LoadsRunsInitAndFinalAndCallsEveryKind)
{
    InstallLibrary(gameFolder, "libhvtestext.so");
    ExtPackageDesc skipped;
    skipped.label = "VuvoGames";
    skipped.name = "Skipped";
    ExtFileDesc f;
    f.fileName = "hvtestext.dll";
    f.functions = {Fn("never", 500, {})};
    skipped.files = {f};
    ASSERT_TRUE(Load({TestPackage("hvtestext.dll"), std::nullopt, skipped}));
    EXPECT_TRUE(ConsoleHas("test extension received 100 entries"));
    EXPECT_EQ(Extension_Find("TestExt"), 0);
    EXPECT_EQ(Extension_FindFunctionId("ext_add"), 3);
    int native = 0;
    EXPECT_EQ(ExtensionService_Get().functionKind(500, &native), -1) << "the skipped package's ids do not count";

    ASSERT_TRUE(ExtensionService_Get().initialize());
    EXPECT_EQ(CallReal(2, {}), 101) << "init ran once, the table was 800 bytes";
    EXPECT_EQ(CallReal(3, {Number(2), Number(40)}), 42);
    EXPECT_EQ(CallText(4, {Text("ab"), Number(3)}), "ababab");
    EXPECT_EQ(CallReal(5, {Text("four")}), 4);
    EXPECT_EQ(CallReal(5, {Number(7)}), -1) << "a number where a text is declared passes no text";
    EXPECT_EQ(CallReal(6, {Number(1), Text("xy"), Number(3), Text("z")}), 1231);
    EXPECT_EQ(CallText(7, {}), "hello from native");
    EXPECT_EQ(CallReal(8, {Number(1), Number(1), Number(1), Number(1), Number(1), Number(1), Number(1)}), 28);
    EXPECT_EQ(CallText(9, {Number(1), Number(2), Number(3), Number(4), Number(5)}), "15");
    EXPECT_EQ(CallText(10, {Number(6), Text("last")}), "last") << "the builtin form fills the result itself";
    EXPECT_EQ(CallText(12, {}), "") << "no text returned: the empty text";
    EXPECT_EQ(CallReal(3, {Number(2)}), 0) << "a count mismatch calls nothing";
    EXPECT_TRUE(ConsoleHas("Could not find function \"no_such_symbol\""));
    EXPECT_TRUE(ConsoleHas("with argument types [2, 1]."));
    EXPECT_EQ(CallReal(11, {Number(1), Text("x")}), 0) << "an unbound function leaves 0";

    ASSERT_TRUE(ExtensionService_Get().finalise());
    EXPECT_EQ(CallReal(2, {}), 111);
}

// Compiled scripts named after the init and final functions run in their place.
int g_scriptInits = 0;
bool g_selfIsOther = false;
RValue& ScriptInit(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    ++g_scriptInits;
    g_selfIsOther = self != nullptr && self == other;
    return result;
}
RValue& ScriptFinal(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    Runtime_ReportError("final script failed");
    return result;
}
const ScriptTableEntry kInitScript{"hvl_Script_ext_init", ScriptInit, nullptr};
const ScriptTableEntry kFinalScript{"hvl_Script_ext_final", ScriptFinal, nullptr};

TEST_F(ExtensionTest, CompiledScriptsOfTheInitAndFinalNamesRunFirst)
{
    InstallLibrary(gameFolder, "libhvtestext.so");
    ASSERT_TRUE(Load({TestPackage("hvtestext.dll")}));
    Writer w;
    AddScpt(w, {ScriptDesc{"hvl_Script_ext_init", 0, false}, ScriptDesc{"hvl_Script_ext_final", 1, false}});
    Image image = w.Build();
    const ChunkPlace* scpt = image.FindChunk("SCPT");
    ASSERT_TRUE(Script_Load(image.bytes.data(), image.bytes.size(), image.bytes.data() + scpt->header + 8, scpt->length));
    Script_GetByIndex(0)->compiled = &kInitScript;
    Script_GetByIndex(1)->compiled = &kFinalScript;
    g_scriptInits = 0;
    const double counts = CallReal(2, {});
    ASSERT_TRUE(ExtensionService_Get().initialize());
    EXPECT_EQ(g_scriptInits, 1);
    EXPECT_TRUE(g_selfIsOther) << "an instance serves as self and other";
    EXPECT_EQ(CallReal(2, {}), counts) << "the library's own init function did not run";
    // A failing script reports its error and ends the pass.
    std::string error;
    try {
        ExtensionService_Get().finalise();
    } catch (const VVHVLException& e) {
        error = e.Message();
    }
    EXPECT_NE(error.find("final script failed"), std::string::npos) << error;
    EXPECT_EQ(CallReal(2, {}), counts) << "the library's final function did not run";
    Script_Free();
}

TEST_F(ExtensionTest, OptionsAndVersionThroughTheBuiltinsHooks)
{
    InstallLibrary(gameFolder, "libhvtestext.so");
    ASSERT_TRUE(Load({TestPackage("hvtestext.dll")}));
    RValue v;
    RValue_InitUndefined(&v);
    Extension_GetVersion(0, &v);
    EXPECT_STREQ(RValue_GetText(&v), "1.2.3");
    Extension_GetOptionCount(0, &v);
    EXPECT_EQ(RValue_AsReal(&v), 4);
    Extension_GetOptionValue(0, "Flag", &v);
    EXPECT_TRUE(RValue_AsBool(&v));
    Extension_GetOptionValue(0, "Off", &v);
    EXPECT_FALSE(RValue_AsBool(&v)) << "only \"True\" is true";
    EXPECT_EQ(Extension_GetOptionReal("TestExt", "Count"), 12.5);
    EXPECT_STREQ(Extension_GetOptionText("TestExt", "Name"), "bob");
    RValue_SetUndefined(&v);
    Extension_GetVersion(5, &v);
    EXPECT_EQ(RValue_Kind(&v), RV_UNDEFINED);
    RValue_Free(&v);
}

TEST_F(ExtensionTest, UnloadableLibrariesAreDiagnosed)
{
    {
        std::ofstream tiny(gameFolder + "tiny.dll", std::ios::binary);
        tiny << std::string(40, 'x');
        std::ofstream pe(gameFolder + "pe.dll", std::ios::binary);
        pe << "MZ" << std::string(200, '\0');
    }
    struct Case {
        const char* file;
        std::string diagnosis;
    };
    const Case cases[] = {
        {"missing.dll", "LoadLibraryW(\"" + gameFolder + "missing.dll\") failed with error code"},
        {"missing.dll", ". File doesn't exist."},
        {"tiny.dll", ". The file is too small to be a valid DLL."},
        {"pe.dll", "got 0x00005a4d). Looks like a Windows binary (PE)."},
    };
    for (const Case& c : cases) {
        console.clear();
        Extension_Clear();
        ASSERT_TRUE(Load({TestPackage(c.file)})) << "a missing library does not fail the load";
        EXPECT_TRUE(ConsoleHas(c.diagnosis)) << c.file << "\n" << console;
        int native = 0;
        EXPECT_EQ(ExtensionService_Get().functionKind(3, &native), 0);
        EXPECT_EQ(native, -1) << "its functions stay unbound";
    }
    EXPECT_EQ(Extension_DiagnoseLibrary(gameFolder.c_str()), "Path points to a directory, not a file.");
    EXPECT_EQ(Extension_DiagnoseLibrary(test_support::BuildFile(HV_TEST_EXTENSION).c_str()), "");
}

TEST_F(ExtensionTest, LibrariesAreNeverLoadedFromTheSaveArea)
{
    InstallLibrary(saveArea, "libhvtestext.so");
    const std::string inSave = saveArea + "libhvtestext.so";
    bool text[2] = {};
    EXPECT_EQ(Extension_DefineFunction(inSave.c_str(), "ext_add", 0, 2, text, false), -1)
        << "a script may not name an absolute path";
    std::filesystem::create_symlink(saveArea, gameFolder + "link");
    EXPECT_EQ(Extension_DefineFunction("link/libhvtestext.so", "ext_add", 0, 2, text, false), -1)
        << "a link from the game folder into the save area is refused too";
    ExtPackageDesc declared = TestPackage(inSave.c_str());
    ASSERT_TRUE(Load({declared}));
    int native = 0;
    ExtensionService_Get().functionKind(3, &native);
    EXPECT_EQ(native, -1) << "not even when the data file names it";

    InstallLibrary(gameFolder, "libhvtestext.so");
    const int32_t slot = Extension_DefineFunction("libhvtestext.so", "ext_add", 0, 2, text, false);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(Extension_DefineFunction("libhvtestext.so", "ext_add", 0, 2, text, false), slot) << "bound once";
    RValue args[2], result;
    RValue_InitReal(&args[0], 1);
    RValue_InitReal(&args[1], 2);
    RValue_InitUndefined(&result);
    Extension_CallFunction(nullptr, nullptr, slot, 2, args, result);
    EXPECT_EQ(RValue_AsReal(&result), 3);
}

// Every damaged form of a valid chunk: the reader either builds a table or
// fails with a message naming the bad record, never reads outside the file.
TEST_F(ExtensionTest, DamagedChunksFailWithAMessage)
{
    const BuiltChunk good = Build({TestPackage("hvtestext.dll"), std::nullopt, TestPackage("other.dll")});
    std::string error;
    ASSERT_TRUE(Extension_ReadChunk(good.bytes.data(), static_cast<uint32_t>(good.bytes.size()), good.body,
                                    good.length, &error))
        << error;
    EXPECT_EQ(Extension_Count(), 3);

    std::vector<uint8_t> bad = good.bytes;
    bad[good.body] = 0xFF; // a package count far beyond the chunk
    bad[good.body + 1] = 0xFF;
    error.clear();
    EXPECT_FALSE(Extension_ReadChunk(bad.data(), static_cast<uint32_t>(bad.size()), good.body, good.length, &error));
    EXPECT_EQ(error.rfind("EXTN: bad package table", 0), 0u) << error;
    EXPECT_EQ(Extension_Count(), 0) << "nothing of a failed chunk stays";
    EXPECT_FALSE(Extension_LoadChunk(bad.data(), static_cast<uint32_t>(bad.size()), good.body, good.length));
    EXPECT_TRUE(ConsoleHas("EXTN: bad"));

    std::mt19937 random(1234);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> damaged = good.bytes;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t at = good.body + random() % good.length;
            switch (random() % 3) {
            case 0: damaged[at] = static_cast<uint8_t>(random()); break;
            case 1: damaged[at] = 0xFF; break;
            default: damaged[at & ~size_t{3}] = 0; break;
            }
        }
        const auto size = static_cast<uint32_t>(random() % 8 == 0 ? good.body + random() % good.length
                                                                   : damaged.size());
        std::vector<uint8_t> cut(damaged.begin(), damaged.begin() + size); // exact size: reads past it are caught
        error.clear();
        const uint32_t length = std::min<uint32_t>(good.length, size > good.body ? size - good.body : 0);
        if (!Extension_ReadChunk(cut.data(), size, good.body, length, &error)) {
            ASSERT_EQ(error.rfind("EXTN: bad", 0), 0u) << error;
        }
    }
}

} // namespace

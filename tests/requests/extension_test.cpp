// Extension packages from a test-built EXTN chunk: the test library found as
// libhvtestext.so for "hvtestext.dll" in the game folder, its initialise entry,
// init and final functions, calls of every argument and result kind, options,
// and the diagnoses of missing, tiny and foreign files and a missing entry
// point; libraries in the save area are refused; damaged chunks fail cleanly.
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <deque>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>

#include "builtins/ds_list.h"
#include "builtins/ds_map.h"
#include "builtins/ds_registry.h"
#include "builtins/extension_builtins.h"
#include "builtins/sandbox.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/ibuffer.h"
#include "core/object.h"
#include "core/script_table.h"
#include "core/value.h"
#include "datafile/code.h"
#include "platform/command_line.h"
#include "files/buffer_table.h"
#include "platform/main_thread.h"
#include "platform/mutex.h"
#include "runner/async_events.h"
#include "world/sprites.h"
#include "datafile/extensions.h"
#include "requests/extension.h"
#include "requests/extension_call.h"
#include "requests_fixture.h"
#include "runner/game_options.h"
#include "support/build_files.h"
#include "core/graphics_service.h"
#include "world/drawing_service.h"
#include "core/extension_service.h"

namespace {

using namespace DataFile;

// Type 1 stands for text and 2 for a number, in arguments and result alike. The external name is
// the symbol looked up in the library; it falls back to the function's own name, and giving
// another one lets a test declare a function whose symbol is absent.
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

// Every test that loads this package calls its functions by the ids set here, so the ids must stay
// in step with calls such as CallReal(2, {}), which reads the library's counters.
ExtPackageDesc TestPackage(const char* fileName)
{
    ExtFileDesc file;
    file.fileName = fileName;
    file.init = "ext_init";
    file.final = "ext_final";
    // The type lists have to agree with the native signatures in the test library.
    // ext_builtin_form is the exception: it receives whole values, so it can be declared with two
    // numbers and still be handed a text. It also has C++ linkage, so its exported symbol is a
    // mangled name and not the plain one given here.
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
    // The option values are stored encoded, with the type in the last field: 0 is read as a bool,
    // 1 as a number and 2 as text. The empty entry at the end checks that a hole in the table is
    // not counted, so this package has 4 options and not 5.
    p.options = {ExtOptionDesc{"Flag", "VHJ1ZQ==", 0}, ExtOptionDesc{"Count", "MTIuNQ==", 1},
                 ExtOptionDesc{"Name", "Ym9i", 2}, ExtOptionDesc{"Off", "dHJ1ZQ==", 0}, std::nullopt};
    return p;
}

// The first bytes of an ELF file of the given class (1: 32-bit, 2: 64-bit) and
// machine, padded past the size a library needs.
std::string ElfHeader(uint8_t elfClass, uint16_t machine)
{
    // 128 bytes are enough to get past the size check, which the 40-byte file of the diagnosis
    // test does not pass.
    std::string bytes(128, '\0');
    // The literal is split because a hex escape takes every hex digit that follows, and the E of
    // "ELF" would be read as part of it.
    bytes.replace(0, 4, "\x7f" "ELF");
    bytes[4] = static_cast<char>(elfClass);
    bytes[5] = 1; // little-endian
    // The machine is stored low byte first, as the byte-order mark above says. Machine 4660 is
    // 0x1234, so byte 18 becomes 0x34 and byte 19 becomes 0x12.
    bytes[18] = static_cast<char>(machine & 0xFF);
    bytes[19] = static_cast<char>(machine >> 8);
    return bytes;
}

// The chunk's position is kept as offsets into bytes and not as pointers, so it stays valid when a
// test copies the bytes to damage them.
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
    // The body begins 8 bytes past the chunk's header offset, and length counts from there. The
    // image is local, so its bytes are copied into the result.
    return {image.bytes, place->header + 8, place->length};
}

class ExtensionTest : public RequestsTest {
protected:
    // The folder must end in a separator, because the name is simply appended to it. An existing
    // copy is overwritten, so a test may install the same file twice.
    void InstallLibrary(const std::string& folder, const char* name)
    {
        std::filesystem::copy_file(test_support::BuildFile(HV_TEST_EXTENSION), folder + name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    bool Load(const std::vector<std::optional<ExtPackageDesc>>& packages)
    {
        // The built chunk is kept in the fixture, so its bytes outlive the load and last until the
        // next Load or the end of the test.
        chunk = Build(packages);
        return Extension_LoadChunk(chunk.bytes.data(), static_cast<uint32_t>(chunk.bytes.size()), chunk.body,
                                   chunk.length);
    }
    // Calls function id through the core's routines; the result as text or number.
    RValue Call(int32_t id, std::vector<RValue> args)
    {
        // functionKind answers 0 for a known id and writes the slot of its native function, which
        // is -1 when nothing was bound. For an unknown id no call is made and the result stays
        // undefined.
        int native = -1;
        RValue result;
        RValue_InitUndefined(&result);
        if (ExtensionService_Get().functionKind(id, &native) == 0)
            ExtensionService_Get().callFunction(nullptr, nullptr, native, static_cast<int>(args.size()), args.data(),
                                             result);
        // The arguments are released only after the call, since the native function may be reading
        // their text while it runs. The result is handed to the caller, who must free it; CallReal
        // and CallText do so.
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
        // A result that is not a string gives a marker text, so a wrong kind shows up as a failed
        // comparison. The text is copied before the value that owns it is freed.
        std::string s = RValue_Kind(&r) == RV_STRING ? RValue_GetText(&r) : "<not text>";
        RValue_Free(&r);
        return s;
    }

    BuiltChunk chunk;
};

TEST_F(ExtensionTest, LoadsRunsInitAndFinalAndCallsEveryKind)
{
    // The package asks for "hvtestext.dll", which does not exist in the folder. The load has to
    // reach this file by trying other forms of the name.
    InstallLibrary(gameFolder, "libhvtestext.so");
    ExtPackageDesc skipped;
    // This package names the same library as the first one but carries another label, and the load
    // leaves its function out. Id 500 must therefore be unknown even though the library itself can
    // be found.
    skipped.label = "VuvoGames";
    skipped.name = "Skipped";
    ExtFileDesc f;
    f.fileName = "hvtestext.dll";
    f.functions = {Fn("never", 500, {})};
    skipped.files = {f};
    ASSERT_TRUE(Load({TestPackage("hvtestext.dll"), std::nullopt, skipped}));
    // The line is printed by the library's initialise entry during the load: it was given 800
    // bytes, and at 8 bytes a pointer that is 100 entries.
    EXPECT_TRUE(ConsoleHas("test extension received 100 entries"));
    EXPECT_EQ(Extension_Find("TestExt"), 0);
    EXPECT_EQ(Extension_FindFunctionId("ext_add"), 3);
    int native = 0;
    EXPECT_EQ(ExtensionService_Get().functionKind(500, &native), -1) << "the skipped package's ids do not count";

    ASSERT_TRUE(ExtensionService_Get().initialize());
    // ext_counts returns 100 for each init call, 10 for each final call and 1 for a table of 800
    // bytes. One init call and no final call give 100 + 0 + 1 = 101.
    EXPECT_EQ(CallReal(2, {}), 101) << "init ran once, the table was 800 bytes";
    EXPECT_EQ(CallReal(3, {Number(2), Number(40)}), 42);
    EXPECT_EQ(CallText(4, {Text("ab"), Number(3)}), "ababab");
    EXPECT_EQ(CallReal(5, {Text("four")}), 4);
    EXPECT_EQ(CallReal(5, {Number(7)}), -1) << "a number where a text is declared passes no text";
    // Each argument has its own decimal place, so a mixed-up order would show: 1 * 1000 + length 2
    // * 100 + 3 * 10 + length 1 = 1231.
    EXPECT_EQ(CallReal(6, {Number(1), Text("xy"), Number(3), Text("z")}), 1231);
    EXPECT_EQ(CallText(7, {}), "hello from native");
    // More than four arguments are allowed when all are numbers. The weights 1 to 7 add up to 28,
    // so one argument lost on the way would change the sum.
    EXPECT_EQ(CallReal(8, {Number(1), Number(1), Number(1), Number(1), Number(1), Number(1), Number(1)}), 28);
    EXPECT_EQ(CallText(9, {Number(1), Number(2), Number(3), Number(4), Number(5)}), "15");
    EXPECT_EQ(CallText(10, {Number(6), Text("last")}), "last") << "the builtin form fills the result itself";
    EXPECT_EQ(CallText(12, {}), "") << "no text returned: the empty text";
    EXPECT_EQ(CallReal(3, {Number(2)}), 0) << "a count mismatch calls nothing";
    // The console still holds what was printed while the functions were bound. The failed lookup
    // names the external symbol and not "ext_missing", and lists the declared types.
    EXPECT_TRUE(ConsoleHas("Could not find function \"no_such_symbol\""));
    EXPECT_TRUE(ConsoleHas("with argument types [2, 1]."));
    EXPECT_EQ(CallReal(11, {Number(1), Text("x")}), 0) << "an unbound function leaves 0";

    ASSERT_TRUE(ExtensionService_Get().finalise());
    // One final call has added 10 to the earlier 101.
    EXPECT_EQ(CallReal(2, {}), 111);
}

// The argument limits are checked before the symbol: a function over them is
// refused with its own line, whether the library has the symbol or not.
TEST_F(ExtensionTest, ArgumentLimitsAreCheckedBeforeTheSymbolIsMissed)
{
    InstallLibrary(gameFolder, "libhvtestext.so");
    ExtPackageDesc p = TestPackage("hvtestext.dll");
    // One more than the limit of 16. All are numbers, so only the count can be the reason for the
    // refusal.
    const std::vector<uint32_t> seventeen(17, 2);
    // Each symbol bound once here: a second binding of the same one would
    // only take the first one's slot.
    p.files[0]->functions = {Fn("ext_init", 0, {}),
                             Fn("ext_final", 1, {}),
                             Fn("ext_17", 2, seventeen, 2, "ext_sum7"),
                             Fn("ext_5_text", 3, {2, 2, 2, 2, 1}, 2, "ext_sum5_text"),
                             Fn("ext_17_missing", 4, seventeen, 2, "no_such_17"),
                             Fn("ext_5_text_missing", 5, {1, 2, 2, 2, 2}, 2, "no_such_5")};
    ASSERT_TRUE(Load({p}));
    ASSERT_TRUE(ExtensionService_Get().initialize());
    struct Case {
        const char* line;
        bool shown;
    };
    // The first and third rows break the count limit; the second and fourth have five arguments
    // with one text among them. The last two rows make sure that the missing symbols are not
    // reported as well, which would mean the lookup came before the limits.
    for (const Case& c : {
             Case{"ERROR :: Extension function ext_sum7 has too many parameters (limit 16) - has 17\n", true},
             Case{"ERROR :: Extension function ext_sum5_text has more than 4 parameters and they are not all numbers\n",
                  true},
             Case{"ERROR :: Extension function no_such_17 has too many parameters (limit 16) - has 17\n", true},
             Case{"ERROR :: Extension function no_such_5 has more than 4 parameters and they are not all numbers\n",
                  true},
             Case{"Could not find function \"no_such_17\"", false},
             Case{"Could not find function \"no_such_5\"", false},
         })
        EXPECT_EQ(ConsoleHas(c.line), c.shown) << c.line << "\n" << console;
    std::vector<RValue> five;
    // Four numbers and a last text match the declared types of ext_5_text exactly. The 0 below
    // thus comes from the refusal and not from a wrong argument count.
    for (int i = 0; i < 5; ++i) five.push_back(i == 4 ? Text("x") : Number(1));
    EXPECT_EQ(CallReal(3, std::move(five)), 0) << "a refused function leaves 0";
    ASSERT_TRUE(ExtensionService_Get().finalise());
}

// With -ext every native call of a plain or decorated function leaves 0; a
// function of the builtin form still fills its result.
TEST_F(ExtensionTest, TheExtSwitchLeavesEveryNativeCallAtZero)
{
    InstallLibrary(gameFolder, "libhvtestext.so");
    ASSERT_TRUE(Load({TestPackage("hvtestext.dll")}));
    ASSERT_TRUE(ExtensionService_Get().initialize());
    // The switch is set after loading and initialising, so the functions are already bound. It
    // acts on each call: once it is cleared below, the same slot adds again without a reload.
    g_CommandLine.extensionTrace = true;
    EXPECT_EQ(CallReal(3, {Number(2), Number(40)}), 0);
    EXPECT_EQ(CallReal(8, {Number(1), Number(1), Number(1), Number(1), Number(1), Number(1), Number(1)}), 0);
    // The result is read as a number because the skipped call leaves a number 0 even for a
    // function declared to return text.
    EXPECT_EQ(CallReal(4, {Text("ab"), Number(3)}), 0) << "a text result is not made either";
    EXPECT_EQ(CallText(10, {Number(6), Text("last")}), "last");
    // The flag is global and would otherwise silence the native calls of later tests too.
    g_CommandLine.extensionTrace = false;
    EXPECT_EQ(CallReal(3, {Number(2), Number(40)}), 42);
    ASSERT_TRUE(ExtensionService_Get().finalise());
}

// Compiled scripts named after the init and final functions run in their place.
int g_scriptInits = 0;
bool g_selfIsOther = false;
// It stands in for compiled script code and follows that calling form, returning the result it was
// given. It records whether one and the same instance was passed as self and other.
RValue& ScriptInit(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    ++g_scriptInits;
    g_selfIsOther = self != nullptr && self == other;
    return result;
}
// Runtime_ReportError raises the exception that the test catches, so the return is there to
// satisfy the signature.
RValue& ScriptFinal(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    Runtime_ReportError("final script failed");
    return result;
}
// The name ties the script to the library function: the prefix "hvl_Script_" followed by the init
// name declared in the package.
const ScriptTableEntry kInitScript{"hvl_Script_ext_init", ScriptInit, nullptr};
const ScriptTableEntry kFinalScript{"hvl_Script_ext_final", ScriptFinal, nullptr};

TEST_F(ExtensionTest, CompiledScriptsOfTheInitAndFinalNamesRunFirst)
{
    InstallLibrary(gameFolder, "libhvtestext.so");
    ASSERT_TRUE(Load({TestPackage("hvtestext.dll")}));
    Writer w;
    // The numbers 0 and 1 are also the indexes used below to attach the compiled functions, so the
    // order matters.
    AddScpt(w, {ScriptDesc{"hvl_Script_ext_init", 0, false}, ScriptDesc{"hvl_Script_ext_final", 1, false}});
    Image image = w.Build();
    const ChunkPlace* scpt = image.FindChunk("SCPT");
    // Script_Load gets the whole image and a pointer to the chunk's content, which starts past the
    // 8-byte header.
    ASSERT_TRUE(Script_Load(image.bytes.data(), image.bytes.size(), image.bytes.data() + scpt->header + 8, scpt->length));
    Script_GetByIndex(0)->compiled = &kInitScript;
    Script_GetByIndex(1)->compiled = &kFinalScript;
    g_scriptInits = 0;
    // The counters are read before the pass and compared afterwards. A native init call would add
    // 100 and a final call 10, so equal values prove that neither ran.
    const double counts = CallReal(2, {});
    ASSERT_TRUE(ExtensionService_Get().initialize());
    EXPECT_EQ(g_scriptInits, 1);
    EXPECT_TRUE(g_selfIsOther) << "an instance serves as self and other";
    EXPECT_EQ(CallReal(2, {}), counts) << "the library's own init function did not run";
    // A failing script reports its error and ends the pass.
    std::string error;
    // The exception is caught by hand because its message has to be checked. If nothing is raised,
    // error stays empty and the search below fails.
    try {
        ExtensionService_Get().finalise();
    } catch (const VVHVLException& e) {
        error = e.Message();
    }
    EXPECT_NE(error.find("final script failed"), std::string::npos) << error;
    EXPECT_EQ(CallReal(2, {}), counts) << "the library's final function did not run";
    // The script table refers to objects of this test, so it is emptied before the test ends.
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
    // Five entries were written and one of them is empty, which leaves 4.
    EXPECT_EQ(RValue_AsReal(&v), 4);
    Extension_GetOptionValue(0, "Flag", &v);
    EXPECT_TRUE(RValue_AsBool(&v));
    Extension_GetOptionValue(0, "Off", &v);
    EXPECT_FALSE(RValue_AsBool(&v)) << "only \"True\" is true";
    EXPECT_EQ(Extension_GetOptionReal("TestExt", "Count"), 12.5);
    EXPECT_STREQ(Extension_GetOptionText("TestExt", "Name"), "bob");
    // Package 5 does not exist, and asking for its version must leave the value undefined.
    RValue_SetUndefined(&v);
    Extension_GetVersion(5, &v);
    EXPECT_EQ(RValue_Kind(&v), RV_UNDEFINED);
    // An option of a type other than 0, 1 and 2 has no value.
    ExtPackageDesc odd;
    odd.name = "Odd";
    odd.options = {ExtOptionDesc{"Three", "MQ==", 3}};
    // Loading again replaces the package table, which puts the second package at index 1.
    ASSERT_TRUE(Load({TestPackage("hvtestext.dll"), odd}));
    // The value starts as a number, so undefined afterwards proves that the call wrote it and did
    // not merely leave the value alone.
    RValue_AssignReal(&v, 5);
    Extension_GetOptionValue(1, "Three", &v);
    EXPECT_EQ(RValue_Kind(&v), RV_UNDEFINED);
    RValue_Free(&v);
}

TEST_F(ExtensionTest, UnloadableLibrariesAreDiagnosed)
{
    {
        // The streams live in a block of their own, so the files are closed and fully written
        // before any of them is loaded.
        std::ofstream tiny(gameFolder + "tiny.dll", std::ios::binary);
        tiny << std::string(40, 'x');
        std::ofstream pe(gameFolder + "pe.dll", std::ios::binary);
        pe << "MZ" << std::string(200, '\0');
        std::ofstream(gameFolder + "empty.dll", std::ios::binary).flush();
        std::ofstream x86(gameFolder + "x86.dll", std::ios::binary);
        x86 << ElfHeader(1, 3);
    }
    struct Case {
        const char* file;
        std::string diagnosis;
    };
    // The missing file has two rows because an error number whose value is not fixed stands
    // between the two parts of its line. In the row for the Windows file, 0x00005a4d is the four
    // bytes 'M', 'Z', 0, 0 read low byte first.
    const Case cases[] = {
        {"missing.dll", "LoadLibraryW(\"" + gameFolder + "missing.dll\") failed with error code"},
        {"missing.dll", ". File doesn't exist."},
        {"tiny.dll", ". The file is too small to be a valid DLL."},
        {"pe.dll", "got 0x00005a4d). Looks like a Windows binary (PE)."},
        {"empty.dll", ". The file is empty.\n"},
        {"x86.dll", ". Machine type mismatch - DLL is type 3 (x86/I386), game is type 62 (x64/AMD64).\n"},
    };
    for (const Case& c : cases) {
        // The console and the package table are emptied for each row, so a diagnosis can only come
        // from the file just loaded.
        console.clear();
        Extension_Clear();
        ASSERT_TRUE(Load({TestPackage(c.file)})) << "a missing library does not fail the load";
        EXPECT_TRUE(ConsoleHas(c.diagnosis)) << c.file << "\n" << console;
        int native = 0;
        // The functions are still known by id, which is why the kind is 0. Only the native slot is
        // -1, and native started at 0, so that value must have been written by the call.
        EXPECT_EQ(ExtensionService_Get().functionKind(3, &native), 0);
        EXPECT_EQ(native, -1) << "its functions stay unbound";
    }
    EXPECT_EQ(Extension_DiagnoseLibrary(gameFolder.c_str()), "Path points to a directory, not a file.");
    EXPECT_EQ(Extension_DiagnoseLibrary(test_support::BuildFile(HV_TEST_EXTENSION).c_str()), "");
}

// Only the machines libraries are built for are named as sure mismatches.
TEST_F(ExtensionTest, ForeignMachinesAreNamedInTheDiagnosis)
{
    struct Case {
        uint8_t elfClass;
        uint16_t machine;
        const char* diagnosis;
    };
    // Machines 3, 50 and 183 are reported as certain mismatches, while 40, 243 and an unknown
    // number are reported as possible ones. The last row has the game's own machine and gives no
    // diagnosis, even though the file is nothing but a header. The expected texts assume that the
    // tests run on x64.
    const Case cases[] = {
        {1, 3, "Machine type mismatch - DLL is type 3 (x86/I386), game is type 62 (x64/AMD64)."},
        {2, 50, "Machine type mismatch - DLL is type 50 (IA64), game is type 62 (x64/AMD64)."},
        {2, 183, "Machine type mismatch - DLL is type 183 (ARM64), game is type 62 (x64/AMD64)."},
        {1, 40, "Possible machine type mismatch - DLL is type 40 (ARM), game is type 62 (x64/AMD64)."},
        {2, 243, "Possible machine type mismatch - DLL is type 243 (RISCV), game is type 62 (x64/AMD64)."},
        {2, 4660, "Possible machine type mismatch - DLL is type 4660 (Unknown), game is type 62 (x64/AMD64)."},
        {2, 62, ""},
    };
    const std::string path = gameFolder + "machine.so";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine);
        // The stream is a temporary, so the file is closed at the end of this statement and before
        // it is examined. Opening it truncates what the previous row wrote.
        std::ofstream(path, std::ios::binary) << ElfHeader(c.elfClass, c.machine);
        EXPECT_EQ(Extension_DiagnoseLibrary(path.c_str()), c.diagnosis);
    }
}

// A name with an extension that is missing is tried as each of the library
// name patterns in turn: the one file there is found.
TEST_F(ExtensionTest, AMissingLibraryIsLookedForUnderEachNamePattern)
{
    for (const char* file : {"hvtestext.so", "libhvtestext.so", "libhvtestext.dll", "hvtestext_x64.dll",
                             "libhvtestext_x64.dll", "hvtestext_arm.dll", "libhvtestext_arm.dll",
                             "hvtestext_arm64.dll", "libhvtestext_arm64.dll"}) {
        SCOPED_TRACE(file);
        // Both the packages and the bound functions are dropped. With the bindings left in place,
        // a slot bound in an earlier pass could answer the call and hide a name pattern that is
        // not tried.
        Extension_Clear();
        Extension_ClearBindings();
        InstallLibrary(gameFolder, file);
        ASSERT_TRUE(Load({TestPackage("hvtestext.dll")}));
        EXPECT_EQ(CallReal(3, {Number(2), Number(40)}), 42);
        // The names that fail before the right one is reached must not be reported; a line is due
        // only when all of them fail.
        EXPECT_FALSE(ConsoleHas("LoadLibraryW(")) << console;
        // The next pass must find its own file alone, or an earlier pattern would match first.
        std::filesystem::remove(gameFolder + file);
    }
}

// Files whose extension begins with "hvl" (compared case-sensitively) are
// script files, not libraries: never loaded, their functions left out.
TEST_F(ExtensionTest, FilesOfHvlExtensionsAndNoExtensionAreNotLoaded)
{
    struct Case {
        const char* file;
        bool loaded;
    };
    // None of these files exists, so a failure line on the console is the sign that a load was
    // tried. The rows "code.HVL" and "code.hv" are such tries: one differs in case and the other
    // is shorter than "hvl".
    for (const Case& c : {Case{"code.hvl", false}, Case{"code.hvlx", false}, Case{"noextension", false},
                          Case{"code.HVL", true}, Case{"code.hv", true}}) {
        SCOPED_TRACE(c.file);
        console.clear();
        Extension_Clear();
        ASSERT_TRUE(Load({TestPackage(c.file)}));
        EXPECT_EQ(ConsoleHas("LoadLibraryW("), c.loaded) << console;
        int native = 0;
        // A file that is left out takes its functions with it, so the id is unknown (-1). A
        // library that failed to load keeps its ids (0) without native slots.
        EXPECT_EQ(ExtensionService_Get().functionKind(3, &native), c.loaded ? 0 : -1);
    }
}

// A missing initialisation or finalisation function is reported and ends the
// pass: the files after it are not initialised.
TEST_F(ExtensionTest, AMissingInitOrFinalFunctionStopsThePass)
{
    InstallLibrary(gameFolder, "libhvtestext.so");
    ExtPackageDesc p = TestPackage("hvtestext.dll");
    ExtFileDesc first;
    first.fileName = "first.hvl";
    first.init = "absent_init";
    first.final = "absent_final";
    // The failing file is put ahead of the library, so an error that did not stop the pass would
    // let the library's own functions run and change the counters.
    p.files.insert(p.files.begin(), first);
    ASSERT_TRUE(Load({p}));
    const double counts = CallReal(2, {});
    for (const bool init : {true, false}) {
        std::string error;
        try {
            // Both passes go through the same checks. The second one runs although the first
            // failed, so finalising does not depend on a completed initialisation.
            init ? ExtensionService_Get().initialize() : ExtensionService_Get().finalise();
        } catch (const VVHVLException& e) {
            error = e.Message();
        }
        EXPECT_NE(error.find(init ? "Could not locate initialization function absent_init"
                                  : "Could not locate finalization function absent_final"),
                  std::string::npos)
            << error;
    }
    EXPECT_EQ(CallReal(2, {}), counts) << "the library's init and final functions did not run";
}

// The runner-interface status block holds the package count once the chunk
// is read, whether or not any library takes the table.
TEST_F(ExtensionTest, TheStatusBlockCountsThePackagesOfTheChunk)
{
    // Neither library exists, and the middle entry is empty. All three still count, because the
    // number is that of the chunk's entries and not of the loaded libraries.
    const BuiltChunk read = Build({TestPackage("absent.dll"), std::nullopt, TestPackage("other.dll")});
    std::string error;
    ASSERT_TRUE(Extension_ReadChunk(read.bytes.data(), static_cast<uint32_t>(read.bytes.size()), read.body,
                                    read.length, &error))
        << error;
    void* table[kRunnerInterfaceEntries];
    Extension_FillRunnerInterface(table);
    // Entry 54 is not a function but a pointer to a block of 32-bit integers, and the package
    // count is the third of them.
    EXPECT_EQ(static_cast<const int32_t*>(table[54])[2], 3);
}

// The initialise entry is bound as a function without arguments: it holds a
// slot of its own after the file's functions.
TEST_F(ExtensionTest, TheInitialiseEntryIsBoundAfterTheFunctions)
{
    InstallLibrary(gameFolder, "libhvtestext.so");
    ExtPackageDesc p = TestPackage("hvtestext.dll");
    // The function list is cut to two, which makes the slot numbers easy to follow: 0 for
    // ext_init, 1 for ext_final and 2 for the initialise entry.
    p.files[0]->functions = {Fn("ext_init", 0, {}), Fn("ext_final", 1, {})};
    ASSERT_TRUE(Load({p}));
    EXPECT_TRUE(ConsoleHas("test extension received 100 entries"));
    const int32_t numbers[2] = {2, 2};
    // ext_add is not bound yet, so it takes the next slot and shows how many are in use.
    EXPECT_EQ(Extension_DefineFunction("libhvtestext.so", "ext_add", 0, 2, numbers, false), 3)
        << "ext_init, ext_final and the initialise entry hold slots 0 to 2";
    // Asking again for a symbol that is already bound returns its slot instead of a new one. The
    // name is the mangled form of the initialise entry, which is a C++ function. The package
    // reached the library as "hvtestext.dll" and this call uses the real file name, yet both lead
    // to the same binding.
    EXPECT_EQ(Extension_DefineFunction("libhvtestext.so", "_Z21VVExtensionInitialisePK17VVRunnerInterfacem", 0, 0,
                                       nullptr, false),
              2);
}

// The library named in "options.ini" loads as a package's does: refused in a
// live wallpaper, a failure diagnosed, and its function given the text.
TEST_F(ExtensionTest, ThePreGraphicsLibraryLoadsAsAPackagesLibrary)
{
    InstallLibrary(gameFolder, "libhvtestext.so");
    const std::string library = gameFolder + "libhvtestext.so";
    // The flag is set before the load, so the package is refused even though its library is there
    // and valid.
    g_CommandLine.wallpaper = true;
    ASSERT_TRUE(Load({TestPackage("hvtestext.dll")}));
    EXPECT_TRUE(ConsoleHas("Unable to load DLL hvtestext.dll in Live Wallpaper\n")) << console;
    int native = 0;
    EXPECT_EQ(ExtensionService_Get().functionKind(3, &native), 0);
    EXPECT_EQ(native, -1) << "no library, so the functions stay unbound";
    EXPECT_FALSE(Extension_PreGraphicsCall(library.c_str(), "PreGraphicsInitialisation", "refused"));
    EXPECT_TRUE(ConsoleHas("Unable to load DLL " + library + " in Live Wallpaper\n")) << console;
    // The flag is global; it is cleared here so that the second half, and later tests, can load
    // libraries again.
    g_CommandLine.wallpaper = false;

    // The test opens the library itself to look at its text buffer. A second dlopen of a loaded
    // file yields the same instance, so what PreGraphicsInitialisation writes can be read through
    // ext_text. Holding the handle also keeps the library, and with it the buffer, in memory
    // between the calls.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr);
    const auto text = reinterpret_cast<const char* (*)()>(dlsym(handle, "ext_text"));
    ASSERT_NE(text, nullptr);
    EXPECT_STRNE(text(), "pre:refused") << "nothing was called in the wallpaper";
    EXPECT_TRUE(Extension_PreGraphicsCall(library.c_str(), "PreGraphicsInitialisation", "argument"));
    EXPECT_STREQ(text(), "pre:argument");
    dlclose(handle);

    // A file that is no library, and a library without the function.
    std::ofstream(gameFolder + "pe.dll", std::ios::binary) << "MZ" << std::string(200, '\0');
    console.clear();
    EXPECT_FALSE(Extension_PreGraphicsCall((gameFolder + "pe.dll").c_str(), "PreGraphicsInitialisation", ""));
    // Searching backwards from position 0 can match only at the very start, so this is a "begins
    // with" check. It shows that nothing was printed before the diagnosis.
    EXPECT_EQ(console.rfind("LoadLibraryW(\"" + gameFolder + "pe.dll\") failed with error code ", 0), 0u) << console;
    EXPECT_TRUE(ConsoleHas(". The file is not a valid DLL (expected a 0x464c457f signature, got 0x00005a4d).")) << console;
    console.clear();
    // The maths library is a valid one without the function asked for, so the load succeeds and
    // only the lookup fails. The reported type [1] is the single text argument that such a
    // function takes.
    EXPECT_FALSE(Extension_PreGraphicsCall("libm.so.6", "PreGraphicsInitialisation", ""));
    // The whole console is compared, so a load error printed next to this line would fail the
    // test.
    EXPECT_EQ(console, "Could not find function \"PreGraphicsInitialisation\" in \"libm.so.6\" with argument types [1].\n");
}

TEST_F(ExtensionTest, LibrariesAreNeverLoadedFromTheSaveArea)
{
    InstallLibrary(saveArea, "libhvtestext.so");
    const std::string inSave = saveArea + "libhvtestext.so";
    // Type 2 is passed for both numbers here, while the test of freed libraries passes 0 for the
    // same function. Both lead to a working addition.
    const int32_t text[2] = {2, 2};
    EXPECT_EQ(Extension_DefineFunction(inSave.c_str(), "ext_add", 0, 2, text, false), -1)
        << "a script may not name an absolute path";
    // The name is relative and starts in the game folder, but the link leads out of it. The
    // refusal must rest on where the path ends up and not on how it is written.
    std::filesystem::create_symlink(saveArea, gameFolder + "link");
    EXPECT_EQ(Extension_DefineFunction("link/libhvtestext.so", "ext_add", 0, 2, text, false), -1)
        << "a link from the game folder into the save area is refused too";
    ExtPackageDesc declared = TestPackage(inSave.c_str());
    // The load as a whole succeeds; the refusal shows in the unbound slot checked next.
    ASSERT_TRUE(Load({declared}));
    int native = 0;
    ExtensionService_Get().functionKind(3, &native);
    EXPECT_EQ(native, -1) << "not even when the data file names it";

    // The same file is accepted from the game folder, so the refusals above were about the place
    // and not about the library.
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

    // A missing function is reported with the argument types as they were given.
    const int32_t given[2] = {0, 1};
    // The message must repeat 0 and 1 as the caller gave them, and not as other type numbers that
    // the call may use inside.
    EXPECT_EQ(Extension_DefineFunction("libhvtestext.so", "ext_absent", 0, 2, given, false), -1);
    EXPECT_TRUE(ConsoleHas("Could not find function \"ext_absent\" in \"")) << console;
    EXPECT_TRUE(ConsoleHas("with argument types [0, 1].\n")) << console;
}

// Freeing a library by a name that maps to it (under any of the names loading
// tries) lets it go once and leaves every function bound from it at 0; a name
// that maps to no library bound functions hold loads nothing and prints nothing.
TEST_F(ExtensionTest, FreeingALibraryClearsItsFunctionsAndLoadsNothingElse)
{
    InstallLibrary(gameFolder, "libhvtestext.so");
    const std::string path = gameFolder + "libhvtestext.so";
    // Nothing is bound yet, so none of these calls may load a library just to release it. The
    // names cover the exact file, one that maps to it by a pattern, and two that map to nothing.
    for (const char* name : {"libhvtestext.so", "hvtestext.dll", "missing.so", "missing"})
        Extension_FreeLibrary(name);
    EXPECT_FALSE(ConsoleHas("LoadLibraryW(")) << console;
    // With RTLD_NOLOAD, dlopen returns a handle only if the library is already in memory, so null
    // shows that it is not.
    EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "nothing was held, nothing stays loaded";

    const int32_t numbers[2] = {0, 0};
    const int32_t add = Extension_DefineFunction("libhvtestext.so", "ext_add", 0, 2, numbers, false);
    const int32_t text[1] = {1};
    const int32_t len = Extension_DefineFunction("libhvtestext.so", "ext_len", 0, 1, text, false);
    ASSERT_GE(add, 0);
    ASSERT_GE(len, 0);
    // Both arguments are set up on each call and argc says how many are passed. ext_len thus
    // receives the number 1 where a text is declared, gets a null pointer and returns -1.
    const auto call = [](int32_t slot, int argc) {
        RValue args[2], result;
        RValue_InitReal(&args[0], 1);
        RValue_InitReal(&args[1], 2);
        RValue_InitUndefined(&result);
        Extension_CallFunction(nullptr, nullptr, slot, argc, args, result);
        return RValue_AsReal(&result);
    };
    EXPECT_EQ(call(add, 2), 3);
    EXPECT_EQ(call(len, 1), -1) << "a number for the text argument: no text";
    Extension_FreeLibrary("hvtestext.dll"); // its stem under the pattern "lib%s.so"
    // The slots remain usable after the library is gone: a call leaves 0 instead of jumping into
    // unloaded code.
    EXPECT_EQ(call(add, 2), 0);
    EXPECT_EQ(call(len, 1), 0);
    // Two functions were bound from the library, yet one free removes it from memory. Had each
    // binding kept its own hold on it, it would still be loaded here.
    EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "let go once, as it was held once";
    Extension_FreeLibrary("libhvtestext.so");
    EXPECT_FALSE(ConsoleHas("LoadLibraryW(")) << console;
}

// Every damaged form of a valid chunk: the reader either builds a table or
// fails with a message naming the bad record, never reads outside the file.
TEST_F(ExtensionTest, DamagedChunksFailWithAMessage)
{
    // This chunk has two packages with an empty entry between them. It serves as the sound
    // original for all the damaged copies.
    const BuiltChunk good = Build({TestPackage("hvtestext.dll"), std::nullopt, TestPackage("other.dll")});
    std::string error;
    ASSERT_TRUE(Extension_ReadChunk(good.bytes.data(), static_cast<uint32_t>(good.bytes.size()), good.body,
                                    good.length, &error))
        << error;
    EXPECT_EQ(Extension_Count(), 3);

    std::vector<uint8_t> bad = good.bytes;
    // The count is the first word of the body, low byte first. Setting its two low bytes turns 3
    // into 0xFFFF, that is 65,535 packages.
    bad[good.body] = 0xFF; // a package count far beyond the chunk
    bad[good.body + 1] = 0xFF;
    error.clear();
    EXPECT_FALSE(Extension_ReadChunk(bad.data(), static_cast<uint32_t>(bad.size()), good.body, good.length, &error));
    EXPECT_EQ(error.rfind("EXTN: bad package table", 0), 0u) << error;
    // The good chunk read before had left 3 packages, so a count of 0 shows that a failed read
    // empties the table and does not keep the old one.
    EXPECT_EQ(Extension_Count(), 0) << "nothing of a failed chunk stays";
    EXPECT_FALSE(Extension_LoadChunk(bad.data(), static_cast<uint32_t>(bad.size()), good.body, good.length));
    EXPECT_TRUE(ConsoleHas("EXTN: bad"));

    // The seed is fixed and the generator's sequence is set by the C++ standard, so a failing
    // round can be repeated.
    std::mt19937 random(1234);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> damaged = good.bytes;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            // The edits fall inside the chunk's body. What surrounds it in the file stays intact.
            const size_t at = good.body + random() % good.length;
            // The three kinds of damage are a random byte, the largest byte, and a zero at the
            // start of the 4-byte word. For at = 0x17 the last one clears byte 0x14, the low byte
            // of that word.
            switch (random() % 3) {
            case 0: damaged[at] = static_cast<uint8_t>(random()); break;
            case 1: damaged[at] = 0xFF; break;
            default: damaged[at & ~size_t{3}] = 0; break;
            }
        }
        // About one round in eight also cuts the file off at a random point inside the chunk.
        const auto size = static_cast<uint32_t>(random() % 8 == 0 ? good.body + random() % good.length
                                                                   : damaged.size());
        std::vector<uint8_t> cut(damaged.begin(), damaged.begin() + size); // exact size: reads past it are caught
        error.clear();
        // The length is limited to what the cut file still holds. With a body at 100, a length of
        // 500 and a size of 350, it becomes 250; when nothing is left it is 0, which also keeps
        // the unsigned subtraction from wrapping.
        const uint32_t length = std::min<uint32_t>(good.length, size > good.body ? size - good.body : 0);
        // Success is accepted as well, since some edits leave a readable chunk. Only a failure has
        // to explain itself.
        if (!Extension_ReadChunk(cut.data(), size, good.body, length, &error)) {
            ASSERT_EQ(error.rfind("EXTN: bad", 0), 0u) << error;
        }
    }
}

// Chunks whose records are named over and over: one file listing one
// function with a 64 kB name 65,536 times, and one package listing one file
// 4,096 times, the file listing one function 65,536 times. Read per
// reference they would copy 4 GiB of names or make 2^28 function records;
// the reads are budgeted over the whole chunk and the chunk fails at once.
TEST_F(ExtensionTest, RecordsNamedOverAndOverAreBudgetedOverTheChunk)
{
    // A small writer for chunks that refer to records placed further on. Put appends a word, low
    // byte first, and returns its offset; Set later overwrites the word at such an offset once the
    // target is known.
    struct Bytes {
        std::vector<uint8_t> b;
        uint32_t Put(uint32_t v)
        {
            const uint32_t at = static_cast<uint32_t>(b.size());
            for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
            return at;
        }
        void Set(uint32_t at, uint32_t v)
        {
            for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
        }
    };
    // The package table at offset 0: one package; it names `files` entries of
    // one file record, which names `functions` entries of one function record.
    auto chunkOf = [](uint32_t files, uint32_t functions, uint32_t nameLength) {
        Bytes c;
        c.Put(1);
        // The offset is filled in at the end, as the package's position is not known yet. The same
        // holds for the other zeros that stand for lists, files, functions and names; a zero that
        // is left in place means that the item is absent.
        const uint32_t packageAt = c.Put(0);
        const uint32_t package = c.Put(0); // label, name, version, text: none
        c.Put(0), c.Put(0), c.Put(0);
        const uint32_t filesField = c.Put(0);
        c.Put(0); // no options
        const uint32_t fileList = c.Put(files);
        for (uint32_t i = 0; i < files; ++i) c.Put(0);
        // The file record has four words before its function count at offset 16, so the list of
        // functions starts at offset 20, where it is filled in below.
        const uint32_t file = c.Put(0);
        c.Put(0), c.Put(0), c.Put(0);
        c.Put(functions);
        for (uint32_t i = 0; i < functions; ++i) c.Put(0);
        const uint32_t function = c.Put(0); // name, id 0, kind, result type, external name, no arguments
        c.Put(0), c.Put(0), c.Put(2), c.Put(0), c.Put(0);
        const uint32_t name = static_cast<uint32_t>(c.b.size());
        c.b.insert(c.b.end(), nameLength, 'n');
        c.b.push_back(0);
        c.Set(packageAt, package);
        c.Set(filesField, fileList);
        // Every entry of the list gets the same offset. That is what makes a small chunk describe
        // a huge number of records.
        for (uint32_t i = 0; i < files; ++i) c.Set(fileList + 4 + 4 * i, file);
        for (uint32_t i = 0; i < functions; ++i) c.Set(file + 20 + 4 * i, function);
        c.Set(function, name);
        // The external name is the fifth word of the function record, at offset 16. It points to
        // the same text as the name, so that text is read twice for each reference.
        c.Set(function + 16, name);
        return c.b;
    };
    const struct {
        const char* what;
        std::vector<uint8_t> chunk;
        const char* error;
    } rows[] = {
        {"one long name named 65,536 times", chunkOf(1, 65536, 65535), "EXTN: bad text, more text than the file can hold"},
        {"one file named 4,096 times", chunkOf(4096, 65536, 8), "EXTN: bad list, more records than the file can hold"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The limit is 400 kB. The first chunk needs 262,144 bytes for its list and 65,536 for the
        // name, the second 16,384 and 262,144 for its two lists, so the input itself is small and
        // the size lies in the repeated reads.
        ASSERT_LT(row.chunk.size(), 400u << 10);
        std::string error;
        EXPECT_FALSE(Extension_ReadChunk(row.chunk.data(), static_cast<uint32_t>(row.chunk.size()), 0,
                                         static_cast<uint32_t>(row.chunk.size()), &error));
        EXPECT_EQ(error.rfind(row.error, 0), 0u) << error;
        EXPECT_EQ(Extension_Count(), 0);
    }
    // A record named a few times over stays within the budget.
    const std::vector<uint8_t> shared = chunkOf(2, 4, 8);
    std::string error;
    EXPECT_TRUE(Extension_ReadChunk(shared.data(), static_cast<uint32_t>(shared.size()), 0,
                                    static_cast<uint32_t>(shared.size()), &error))
        << error;
    EXPECT_EQ(Extension_Count(), 1);
}

// The runner interface: every one of the 100 entries is set, and a call with
// small arguments gives what its row promises.
TEST_F(ExtensionTest, EveryRunnerInterfaceEntryAnswersItsCall)
{
    Thread_MarkMainThread(); // values are made here as on the main thread
    InstallLibrary(gameFolder, "libhvtestext.so");
    ASSERT_TRUE(Load({TestPackage("hvtestext.dll")}));
    void* table[kRunnerInterfaceEntries];
    Extension_FillRunnerInterface(table);
    for (int32_t i = 0; i < kRunnerInterfaceEntries; ++i) EXPECT_NE(table[i], nullptr) << "entry " << i;

    // Entry i as a function of the given type.
    const auto at = [&table](int32_t i) { return table[i]; };
// The table holds untyped pointers, so each check has to state the full signature. The compiler
// cannot verify it: a wrong type here would call the entry with the wrong arguments.
#define ENTRY(i, type) reinterpret_cast<type>(at(i))
    // A deque is used because adding to its end leaves references to earlier elements valid, and
    // the checks hold several of these pointers at once. A vector could move its elements.
    std::deque<RValue> kept; // values the checks made (they stay put), released at the end
    const auto value = [&kept](RValue v) -> RValue* {
        kept.push_back(v);
        return &kept.back();
    };
    // It returns the message of the exception that was raised, or an empty text when there was
    // none, so a missing error fails the search for its text.
    const auto raised = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const VVHVLException& e) {
            return std::string(e.Message());
        }
        return std::string();
    };
    // Requests without a completion of their own end without an event.
    const auto ended = [this] { return DeliverUntil([] { return Async_PendingCount() == 0; }); };
    // The pointer leads into seen, so it is good only until another event is added. A code that
    // does not arrive gives null.
    const auto eventOf = [this](int32_t code) -> const SeenEvent* {
        DeliverUntil([&] { return std::any_of(seen.begin(), seen.end(), [&](const SeenEvent& e) { return e.code == code; }); });
        for (const SeenEvent& e : seen)
            if (e.code == code) return &e;
        return nullptr;
    };

    // Each check calls its entries together (a block made, grown and freed).
    struct Row {
        // These are the entries that the check accounts for, not all that it calls: the array
        // check also uses entry 29, which has a row of its own. Each number must be listed in
        // exactly one row, or the count at the end is wrong.
        std::vector<int32_t> entries;
        std::function<void()> check;
    };
    const Row rows[] = {
        {{0}, [&] {
             ENTRY(0, void (*)(const char*, ...))("debug %s-%d\n", "line", 5);
             EXPECT_TRUE(ConsoleHas("debug line-5\n"));
         }},
        {{1}, [&] {
             ENTRY(1, void (*)(const char*, ...))("output %d\n", 7);
             EXPECT_TRUE(ConsoleHas("output 7\n"));
         }},
        {{2}, [&] {
             ENTRY(2, void (*)(const char*))("a box from native");
             EXPECT_TRUE(ConsoleHas("a box from native"));
         }},
        {{3}, [&] { EXPECT_NE(raised([&] { ENTRY(3, void (*)(const char*, ...))("bad %d", 3); }).find("bad 3"),
                            std::string::npos); }},
        {{4, 5, 6}, [&] {
             void* block = ENTRY(4, void* (*)(size_t))(16);
             ASSERT_NE(block, nullptr);
             block = ENTRY(5, void* (*)(void*, size_t))(block, 64);
             ASSERT_NE(block, nullptr);
             // Writing the last of the 64 bytes shows, under a memory checker, that the block
             // really grew from 16.
             static_cast<char*>(block)[63] = 1;
             ENTRY(6, void (*)(void*))(block);
         }},
        {{7}, [&] {
             char* copy = ENTRY(7, char* (*)(const char*))("dup");
             EXPECT_STREQ(copy, "dup");
             // The copy belongs to the caller and is released with the table's own free, entry 6,
             // as the block above is.
             ENTRY(6, void (*)(void*))(copy);
         }},
        {{8}, [&] { EXPECT_TRUE(ENTRY(8, bool (*)(const RValue*, int))(value(Number(7.5)), 0)); }},
        {{9}, [&] { EXPECT_EQ(ENTRY(9, float (*)(const RValue*, int))(value(Number(7.5)), 0), 7.5f); }},
        {{10}, [&] { EXPECT_EQ(ENTRY(10, double (*)(const RValue*, int))(value(Number(7.5)), 0), 7.5); }},
        {{11}, [&] { EXPECT_EQ(ENTRY(11, int32_t (*)(const RValue*, int))(value(Number(-7)), 0), -7); }},
        {{12}, [&] { EXPECT_EQ(ENTRY(12, uint32_t (*)(const RValue*, int))(value(Number(7)), 0), 7u); }},
        {{13}, [&] { EXPECT_EQ(ENTRY(13, int64_t (*)(const RValue*, int))(value(Number(1e12)), 0), 1000000000000); }},
        {{14}, [&] {
             int target = 0;
             // The pointer value is put together by hand because the fixture's helpers used here
             // make numbers and texts. It stays outside kept, as it owns nothing.
             RValue ptr{};
             ptr.ptr = &target;
             ptr.kind = RV_PTR;
             EXPECT_EQ(ENTRY(14, void* (*)(const RValue*, int))(&ptr, 0), &target);
             // Argument positions count from 0 in the call and from 1 in the message, so index 0
             // is reported as argument 1.
             EXPECT_NE(raised([&] { ENTRY(14, void* (*)(const RValue*, int))(value(Number(1)), 0); })
                           .find("argument 1 incorrect type (number) expecting a Pointer"),
                       std::string::npos);
         }},
        {{15}, [&] { EXPECT_EQ(ENTRY(15, int64_t (*)(const RValue*, int))(value(Number(12)), 0), 12); }},
        {{16}, [&] { EXPECT_STREQ(ENTRY(16, const char* (*)(const RValue*, int))(value(Text("arg")), 0), "arg"); }},
        {{17}, [&] { EXPECT_FALSE(ENTRY(17, bool (*)(const RValue*))(value(Number(0.2)))); }},
        {{18}, [&] { EXPECT_EQ(ENTRY(18, double (*)(const RValue*))(value(Number(2.5))), 2.5); }},
        {{19}, [&] { EXPECT_EQ(ENTRY(19, intptr_t (*)(const RValue*))(value(Number(40))), 40); }},
        {{20}, [&] { EXPECT_EQ(ENTRY(20, int64_t (*)(const RValue*))(value(Number(-3))), -3); }},
        {{21}, [&] { EXPECT_EQ(ENTRY(21, int32_t (*)(const RValue*))(value(Number(9))), 9); }},
        {{22}, [&] {
             const auto hash = ENTRY(22, uint32_t (*)(const RValue*));
             EXPECT_EQ(hash(value(Text("key"))), hash(value(Text("key"))));
             // The value hash of the core: a number by its integer part.
             EXPECT_EQ(hash(value(Number(7.9))), 7u);
         }},
        {{23, 24}, [&] {
             // The value is still empty here; entry 29 turns it into an array of two numbers, and
             // entry 23 then replaces the second one with a text.
             RValue* array = value(RValue{});
             ENTRY(29, void (*)(RValue*, int32_t, const double*))(array, 2, std::array<double, 2>{1, 2}.data());
             ENTRY(23, void (*)(RValue*, int32_t, const RValue*))(array, 1, value(Text("set")));
             RValue* got = value(Number(0));
             EXPECT_TRUE(ENTRY(24, bool (*)(RValue*, int32_t, RValue*))(array, 1, got));
             EXPECT_STREQ(RValue_GetText(got), "set");
             // An index past the end answers false and also clears the output, which still held
             // "set" from the read before.
             EXPECT_FALSE(ENTRY(24, bool (*)(RValue*, int32_t, RValue*))(array, 5, got));
             EXPECT_EQ(RValue_Kind(got), RV_UNDEFINED);
         }},
        {{25}, [&] {
             RValue* copy = value(Number(0));
             ENTRY(25, void (*)(RValue*, const RValue*))(copy, value(Text("copied")));
             EXPECT_STREQ(RValue_GetText(copy), "copied");
         }},
        {{26}, [&] { EXPECT_EQ(ENTRY(26, uint32_t (*)(const RValue*))(value(Text("t"))), uint32_t(RV_STRING)); }},
        {{27}, [&] {
             RValue* v = value(Text("gone"));
             ENTRY(27, void (*)(RValue*))(v);
             EXPECT_EQ(RValue_Kind(v), RV_UNDEFINED);
         }},
        {{28}, [&] {
             RValue* v = value(Number(1));
             ENTRY(28, void (*)(RValue*, const char*))(v, "made");
             EXPECT_STREQ(RValue_GetText(v), "made");
         }},
        {{29}, [&] {
             // The value starts with a text, so the call has to replace a value of another kind,
             // not just fill an empty one.
             RValue* v = value(Text("old"));
             const double numbers[3] = {4, 5, 6};
             ENTRY(29, void (*)(RValue*, int32_t, const double*))(v, 3, numbers);
             EXPECT_EQ(ENTRY(98, int32_t (*)(const RValue*))(v), 3);
             EXPECT_EQ(v->arr->items[2].val, 6);
         }},
        {{30}, [&] { EXPECT_EQ(ENTRY(30, int32_t (*)(const char*))("no_such_script"), -1); }},
        {{31}, [&] {
             RValue* r = value(Number(0));
             EXPECT_FALSE(
                 ENTRY(31, bool (*)(int32_t, CInstance*, CInstance*, int32_t, RValue*, RValue*))(-1, nullptr, nullptr, 0,
                                                                                                 nullptr, r));
         }},
        {{32}, [&] {
             int id = -1;
             // The id is first looked up through the runtime itself, so the check does not depend
             // on a fixed number.
             ASSERT_TRUE(Code_FunctionIdByName("http_get", &id));
             EXPECT_EQ(ENTRY(32, int32_t (*)(const char*))("http_get"), id);
             EXPECT_EQ(ENTRY(32, int32_t (*)(const char*))("no_such_function"), -1);
         }},
        {{33, 36, 37, 38}, [&] {
             // Without the sprites (the draw area installs them) no sprite is
             // made for a download; a download with the sprite completion
             // and no user data still ends. The sprites' side is tested with
             // the draw area.
             int32_t sprite = 0;
             EXPECT_EQ(ENTRY(38, void* (*)(int32_t*, int32_t, int32_t, int32_t, int32_t))(&sprite, 2, 3, 1, 0), nullptr);
             EXPECT_EQ(sprite, -1);
             // Entries 36 and 37 are handed over as the completion functions, which is how a
             // library would use them. The check asks only that the request ends, so it needs no
             // server to answer.
             const int32_t id = ENTRY(33, int32_t (*)(const char*, void*, void*, void*))(
                 "http://127.0.0.1:1/sprite.png", at(36), at(37), nullptr);
             ASSERT_GE(id, 0);
             EXPECT_TRUE(ended());
         }},
        {{34}, [&] {
             const int32_t id = ENTRY(34, int32_t (*)(const char*, const char*, void*, void*, void*))(
                 "http://127.0.0.1:1/post", "body", nullptr, nullptr, nullptr);
             ASSERT_GE(id, 0);
             EXPECT_TRUE(ended());
         }},
        {{35}, [&] {
             using Request = int32_t (*)(const char*, const char*, const char*, const void*, void*, void*, void*,
                                         int32_t);
             EXPECT_EQ(ENTRY(35, Request)("http://127.0.0.1:1/", "GET", "X-A: 1\rX-B: 2", nullptr, nullptr, nullptr,
                                          nullptr, 0),
                       -1);
             // The last argument is the size of the body, one byte for "b".
             const int32_t id =
                 ENTRY(35, Request)("http://127.0.0.1:1/", "PUT", "X-A: 1", "b", nullptr, nullptr, nullptr, 1);
             ASSERT_GE(id, 0);
             EXPECT_TRUE(ended());
         }},
        {{39, 40}, [&] {
             const auto now = ENTRY(39, int64_t (*)());
             const int64_t a = now();
             ENTRY(40, void (*)(int64_t, bool))(200, false);
             // Both entries have to use the same unit of time: after a sleep of 200 the clock must
             // have moved on by at least 200.
             EXPECT_GE(now(), a + 200);
         }},
        {{41, 42, 43, 44}, [&] {
             auto* m = ENTRY(41, Mutex* (*)(const char*))("native");
             ASSERT_NE(m, nullptr);
             ENTRY(43, void (*)(Mutex*))(m);
             // A mutex that is not recursive would block for good at this second lock by the same
             // thread. Each lock is paired with an unlock before the mutex is freed.
             ENTRY(43, void (*)(Mutex*))(m); // recursive
             ENTRY(44, void (*)(Mutex*))(m);
             ENTRY(44, void (*)(Mutex*))(m);
             ENTRY(42, void (*)(Mutex*))(m);
         }},
        {{45, 47, 48, 49, 50, 56, 57, 66, 72, 73}, [&] {
             // After the count come groups of three: key, number and text. A null text makes the
             // entry a number, so "n" is 1.5 and "t" is "text". The numbers must be written as
             // doubles, because variable arguments are not converted and an integer 0 would be
             // misread.
             const int32_t map = ENTRY(47, int32_t (*)(int32_t, ...))(2, "n", 1.5, nullptr, "t", 0.0, "text");
             EXPECT_TRUE(ENTRY(48, bool (*)(int32_t, const char*, double))(map, "more", 2));
             EXPECT_TRUE(ENTRY(49, bool (*)(int32_t, const char*, const char*))(map, "word", "w"));
             EXPECT_TRUE(ENTRY(50, bool (*)(int32_t, const char*, int64_t))(map, "big", 5));
             EXPECT_TRUE(ENTRY(72, bool (*)(int32_t, const char*, bool))(map, "yes", true));
             ENTRY(73, void (*)(int32_t, const char*, const RValue*))(map, "copy", value(Text("c")));
             const int32_t list = ENTRY(56, int32_t (*)())();
             ENTRY(66, void (*)(int32_t, int64_t))(list, 9);
             ENTRY(57, void (*)(int32_t, const char*, int32_t))(map, "list", list);
             // The map is filled completely before it is posted, and the event is then checked for
             // every way of adding a value used above.
             EXPECT_GE(ENTRY(45, int32_t (*)(int32_t, int32_t))(map, 75), 0);
             const SeenEvent* posted = eventOf(75);
             ASSERT_NE(posted, nullptr);
             const SeenEvent& e = *posted;
             EXPECT_EQ(e.Num("n"), 1.5);
             EXPECT_EQ(e.text.at("t"), "text");
             EXPECT_EQ(e.Num("more"), 2);
             EXPECT_EQ(e.text.at("word"), "w");
             EXPECT_EQ(e.Num("big"), 5);
             EXPECT_EQ(e.Num("yes"), 1);
             EXPECT_EQ(e.text.at("copy"), "c");
         }},
        {{46}, [&] {
             const int32_t map = ENTRY(47, int32_t (*)(int32_t, ...))(0);
             const int32_t buffer = ENTRY(53, int32_t (*)(int32_t, int32_t, int32_t))(8, 1, 1);
             ENTRY(46, void (*)(int32_t, int32_t, int32_t))(map, buffer, 72);
             EXPECT_NE(eventOf(72), nullptr);
         }},
        {{51, 52, 53, 85, 86, 87}, [&] {
             const int32_t buffer = ENTRY(53, int32_t (*)(int32_t, int32_t, int32_t))(4, 1, 1);
             ASSERT_GE(buffer, 0);
             const char bytes[] = "abcdef";
             // Six bytes written at offset 1 end at 7, which is the result. The buffer was made
             // with 4 bytes, so it also had to grow.
             EXPECT_EQ(ENTRY(52, int32_t (*)(int32_t, int32_t, const void*, int32_t, bool, bool))(buffer, 1, bytes, 6,
                                                                                                  true, false),
                       7);
             void* data = nullptr;
             int32_t size = 0;
             EXPECT_TRUE(ENTRY(51, bool (*)(int32_t, void**, int32_t*))(buffer, &data, &size));
             ASSERT_EQ(size, 7);
             // The block handed out holds the byte before the write as well, so the text starts at
             // its second byte. The caller owns the block and releases it with entry 6.
             EXPECT_EQ(std::string(static_cast<char*>(data) + 1, 6), "abcdef");
             ENTRY(6, void (*)(void*))(data);
             EXPECT_FALSE(ENTRY(51, bool (*)(int32_t, void**, int32_t*))(buffer + 1000, &data, &size));
             EXPECT_EQ(ENTRY(52, int32_t (*)(int32_t, int32_t, const void*, int32_t, bool, bool))(buffer + 1000, 0,
                                                                                                  bytes, 1, true,
                                                                                                  false),
                       -1);
             // Entries 85 to 87: the buffer object, its position and its bytes.
             IBuffer* object = ENTRY(85, IBuffer* (*)(int32_t))(buffer);
             ASSERT_EQ(object, GetIBuffer(buffer));
             EXPECT_EQ(ENTRY(86, int32_t (*)(const IBuffer*))(object), object->position);
             EXPECT_EQ(ENTRY(87, void* (*)(const IBuffer*))(object), object->data);
             EXPECT_EQ(ENTRY(85, IBuffer* (*)(int32_t))(-1), nullptr);
             FreeBuffer(buffer);
         }},
        {{54}, [&] { EXPECT_EQ(static_cast<const int32_t*>(at(54))[2], Extension_Count()); }},
        {{55}, [&] { EXPECT_EQ(*static_cast<const int32_t*>(at(55)), Async_NextRequestId()); }},
        {{58, 59, 60, 74}, [&] {
             const int32_t list = ENTRY(56, int32_t (*)())();
             const int32_t map = ENTRY(47, int32_t (*)(int32_t, ...))(1, "k", 1.0, nullptr);
             ENTRY(58, void (*)(int32_t, int32_t))(list, map);
             {
                 // The lock is held only for these reads and is given up before the next entry is
                 // called, since the entries work on the same lists and maps.
                 DsLock lock;
                 ASSERT_NE(DS_GetList(list), nullptr);
                 EXPECT_EQ(DS_GetList(list)->Size(), 1);
             }
             ENTRY(59, void (*)(int32_t))(map);
             {
                 DsLock lock;
                 EXPECT_EQ(DS_GetMap(map)->Size(), 0);
             }
             ENTRY(60, void (*)(int32_t))(list);
             {
                 DsLock lock;
                 EXPECT_EQ(DS_GetList(list)->Size(), 0);
                 // The map was added to the list by entry 58 as something the list owns. Clearing
                 // the list therefore destroys the map, while entry 59 before it had only emptied
                 // it.
                 EXPECT_EQ(DS_GetMap(map), nullptr) << "the marked map went with the list";
             }
             const int32_t other = ENTRY(47, int32_t (*)(int32_t, ...))(0);
             ENTRY(74, void (*)(int32_t))(other);
             DsLock lock;
             EXPECT_EQ(DS_GetMap(other), nullptr);
         }},
        {{61, 62}, [&] {
             std::ofstream(gameFolder + "inside.txt") << "x";
             EXPECT_TRUE(ENTRY(61, bool (*)(const char*))("inside.txt"));
             EXPECT_FALSE(ENTRY(61, bool (*)(const char*))("outside.txt"));
             char path[512];
             EXPECT_TRUE(ENTRY(62, bool (*)(char*, size_t, const char*))(path, sizeof path, "inside.txt"));
             EXPECT_EQ(std::string(path), gameFolder + "inside.txt");
         }},
        {{63, 64}, [&] {
             std::ofstream(saveArea + "saved.txt") << "x";
             EXPECT_TRUE(ENTRY(63, bool (*)(const char*))("saved.txt"));
             char path[512];
             EXPECT_TRUE(ENTRY(64, bool (*)(char*, size_t, const char*))(path, sizeof path, "new.txt"));
             EXPECT_EQ(std::string(path), saveArea + "new.txt");
             EXPECT_FALSE(ENTRY(64, bool (*)(char*, size_t, const char*))(path, 4, "new.txt")) << "too small";
         }},
        {{65}, [&] {
             char out[16] = {};
             EXPECT_TRUE(ENTRY(65, bool (*)(const void*, int32_t, char*, int32_t))("abc", 3, out, sizeof out));
             EXPECT_STREQ(out, "YWJj");
             // Three bytes become four characters, and the closing zero makes five, so an output
             // of 4 is one too small.
             EXPECT_FALSE(ENTRY(65, bool (*)(const void*, int32_t, char*, int32_t))("abc", 3, out, 4));
         }},
        {{67, 68, 69, 70, 81, 82, 83, 84}, [&] {
             const auto yes = [&](int32_t i, const char* path) { return ENTRY(i, bool (*)(const char*))(path); };
             EXPECT_TRUE(yes(67, "/granted/read"));
             EXPECT_TRUE(yes(81, "/granted/read/below.txt"));
             EXPECT_TRUE(yes(68, "/one/file.txt"));
             // The grant of a single file is checked through the table of granted paths, because
             // entry 81 asks about folders and refuses it.
             EXPECT_TRUE(GrantedPaths_Contains(GRANT_READ, "/one/file.txt"));
             EXPECT_FALSE(yes(81, "/one/file.txt")) << "a file is no folder";
             EXPECT_TRUE(yes(69, "/granted/write"));
             EXPECT_TRUE(yes(82, "/granted/write/x.txt"));
             EXPECT_TRUE(yes(70, "/written.txt"));
             EXPECT_TRUE(yes(82, "/written.txt"));
             EXPECT_FALSE(yes(82, "/elsewhere.txt"));
             ENTRY(83, void (*)(const char*, bool))("/added", true);
             EXPECT_TRUE(yes(81, "/added/x"));
             // Entry 84 accepts folders only. The file named in the next check was written by the
             // check of entries 61 and 62, so it is refused although it exists.
             EXPECT_TRUE(yes(84, gameFolder.c_str()));
             EXPECT_FALSE(yes(84, (gameFolder + "inside.txt").c_str()));
             // The grants are global and would otherwise still be in force for later checks and
             // tests.
             GrantedPaths_Clear();
         }},
        {{71}, [&] { EXPECT_STREQ(ENTRY(71, const char* (*)(const RValue*))(value(Number(1))), "number"); }},
        {{75, 76, 77, 78, 79, 80, 89, 90, 91, 92, 93}, [&] {
             // The value begins as a number, so entry 75 has to turn it into a struct before any
             // member can be added.
             RValue* s = value(Number(1));
             ENTRY(75, void (*)(RValue*))(s);
             ASSERT_EQ(RValue_Kind(s), RV_OBJECT);
             EXPECT_TRUE(ENTRY(76, bool (*)(RValue*, const char*, bool))(s, "b", true));
             EXPECT_TRUE(ENTRY(77, bool (*)(RValue*, const char*, double))(s, "r", 0.5));
             EXPECT_TRUE(ENTRY(78, bool (*)(RValue*, const char*, int32_t))(s, "i", 3));
             EXPECT_TRUE(ENTRY(79, bool (*)(RValue*, const char*, const RValue*))(s, "v", value(Text("vv"))));
             EXPECT_TRUE(ENTRY(80, bool (*)(RValue*, const char*, const char*))(s, "s", "ss"));
             EXPECT_TRUE(ENTRY(89, bool (*)(RValue*, const char*, int32_t))(s, "j", 4));
             EXPECT_TRUE(ENTRY(90, bool (*)(RValue*, const char*, int64_t))(s, "k", int64_t(1) << 40));
             const auto find = ENTRY(91, RValue* (*)(RValue*, const char*));
             EXPECT_EQ(RValue_Kind(find(s, "b")), uint32_t(RV_BOOL));
             EXPECT_EQ(find(s, "r")->val, 0.5);
             EXPECT_EQ(RValue_Kind(find(s, "i")), uint32_t(RV_NUMBER)) << "integers are stored as numbers";
             EXPECT_STREQ(RValue_GetText(find(s, "v")), "vv");
             EXPECT_STREQ(RValue_GetText(find(s, "s")), "ss");
             EXPECT_EQ(find(s, "j")->val, 4);
             // The number 2^40 does not fit in 32 bits. It is read as a 64-bit integer here,
             // unlike the 32-bit members above, which are stored as doubles.
             EXPECT_EQ(find(s, "k")->v64, int64_t(1) << 40);
             EXPECT_EQ(find(s, "missing"), nullptr);
             const char* names[3] = {};
             int32_t count = 3;
             // The struct has seven members: b, r, i, v, s, j and k. The result is that total,
             // while count goes in as the room in names and comes back as the number written, here
             // 3.
             EXPECT_EQ(ENTRY(92, int32_t (*)(RValue*, const char**, int32_t*))(s, names, &count), 7);
             EXPECT_EQ(count, 3);
             EXPECT_NE(names[2], nullptr);
             EXPECT_EQ(ENTRY(93, VVObjectBase* (*)(const RValue*, int))(s, 0), s->obj);
             EXPECT_NE(raised([&] { ENTRY(93, VVObjectBase* (*)(const RValue*, int))(value(Number(1)), 0); })
                           .find("argument 1 incorrect type (number) expecting a struct (object)"),
                       std::string::npos);
             // Adding a member to something that is not a struct answers false, whereas entry 93
             // raises an error for the same value.
             EXPECT_FALSE(ENTRY(76, bool (*)(RValue*, const char*, bool))(value(Number(1)), "b", true));
         }},
        {{88}, [&] { EXPECT_EQ(std::string(ENTRY(88, const char* (*)())()), saveArea); }},
        {{94, 95, 96, 99}, [&] {
             RValue* v = value(Number(0));
             ENTRY(94, void (*)(RValue*, const char*, const char*))(v, "TestExt", "Count");
             EXPECT_EQ(RValue_AsReal(v), 12.5);
             EXPECT_STREQ(ENTRY(95, const char* (*)(const char*, const char*))("TestExt", "Name"), "bob");
             EXPECT_EQ(ENTRY(96, double (*)(const char*, const char*))("TestExt", "Count"), 12.5);
             EXPECT_STREQ(ENTRY(99, const char* (*)(const char*))("TestExt"), "1.2.3");
         }},
        {{97}, [&] {
             const int32_t flag = ENTRY(97, int32_t (*)())();
             EXPECT_TRUE(flag == 0 || flag == 1);
         }},
        {{98}, [&] {
             EXPECT_EQ(ENTRY(98, int32_t (*)(const RValue*))(value(Number(3))), -1);
             RValue* empty = value(Number(0));
             // An array without elements has length 0, which must stay distinct from the -1 given
             // for a value that is no array.
             RValue_NewArray(empty, 0);
             EXPECT_EQ(ENTRY(98, int32_t (*)(const RValue*))(empty), 0);
         }},
    };
#undef ENTRY
    std::vector<int32_t> covered;
    for (const Row& row : rows) {
        SCOPED_TRACE("entry " + std::to_string(row.entries[0]));
        // A fatal assertion inside a check leaves only that check, so the remaining rows still run
        // and their entries still count as covered.
        row.check();
        covered.insert(covered.end(), row.entries.begin(), row.entries.end());
    }
    // Once sorted, position i must hold the number i. If 5 were listed twice, position 6 would
    // hold 5 and entry 6 would be reported; the size check below catches a surplus at the end.
    std::sort(covered.begin(), covered.end());
    // The position is compared with the size first, because with an entry missing the list is
    // shorter than the table.
    for (int32_t i = 0; i < kRunnerInterfaceEntries; ++i)
        EXPECT_TRUE(i < static_cast<int32_t>(covered.size()) && covered[size_t(i)] == i) << "entry " << i << " untested";
    EXPECT_EQ(covered.size(), size_t(kRunnerInterfaceEntries));
    // The values are released only now, since the checks passed them around by pointer and left
    // freeing to this loop.
    for (RValue& v : kept) RValue_Free(&v);
}

} // namespace

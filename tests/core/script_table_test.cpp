// The script table: SCPT and GLOB bodies, lookups, runs by id, preparation,
// and the code-unit table and runner.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "compiled_fixture.h"
#include "core/code_unit.h"
#include "core/compiled.h"
#include "core/debugger_service.h"
#include "core/error.h"
#include "core/extension_service.h"
#include "core/gc.h"
#include "core/script_frame.h"
#include "core/script_table.h"
#include "datafile/code.h"
#include "datafile/writer.h"
#include "support.h"

namespace {

// Tests the script table and the code-unit table on top of the compiled program that the base
// fixture loads around each test. LoadScripts turns a list of descriptions into a data image and
// loads its SCPT chunk, which replaces the table's content; other tests feed raw bytes or use the
// program's own scripts. Some tests swap a service, a run switch or the current arguments. That
// state is shared by the process, so each of them puts it back itself. The listing of unresolved
// slots needs no loaded program and is tested from a hand-made descriptor.
class ScriptTableTest : public coretest::CompiledProgramTest {
protected:

    // Builds an SCPT chunk and loads it; the image stays alive in the test.
    bool LoadScripts(const std::vector<std::optional<DataFile::ScriptDesc>>& scripts)
    {
        DataFile::Writer w;
        DataFile::AddScpt(w, scripts);
        m_image = w.Build();
        const DataFile::ChunkPlace* c = m_image.FindChunk("SCPT");
        // The body begins 8 bytes after the chunk's header position. The whole image is passed as
        // well, because the offsets in a body may lead to data outside it.
        return Script_Load(m_image.bytes.data(), m_image.bytes.size(), m_image.bytes.data() + c->header + 8,
                           c->length);
    }
    static DataFile::ScriptDesc Named(const char* name, uint32_t code = 0)
    {
        DataFile::ScriptDesc d;
        d.name = name;
        d.codeIndex = code;
        return d;
    }

    // A second LoadScripts call in the same test replaces this image, and with it the bytes the
    // earlier table was loaded from.
    DataFile::Image m_image;
};

TEST_F(ScriptTableTest, LookupsByNameAndId)
{
    ASSERT_TRUE(LoadScripts({Named("hvl_Script___input_axis_is_directional"), std::nullopt, Named("plain"),
                             Named("__input_axis_is_directional")}));
    EXPECT_EQ(Script_Count(), 4);
    // Index 1 is the empty slot: it counts towards the four, yet it yields no script, just like an
    // index outside the table.
    EXPECT_EQ(Script_GetByIndex(1), nullptr);
    EXPECT_EQ(Script_GetByIndex(4), nullptr);
    EXPECT_EQ(Script_GetByIndex(-1), nullptr);
    // A plain index and the same number plus 100000 must get the same answer, also for the empty
    // slot 1 and for 4, which is past the end.
    for (int32_t n = 0; n < 5; ++n) EXPECT_EQ(Script_Exists(n), Script_Exists(100000 + n)) << n;
    EXPECT_FALSE(Script_Exists(100001));
    // The prefix "hvl_Script_" is left out of the reported name, so slots 0 and 3 give the same
    // text although their stored names differ.
    EXPECT_STREQ(Script_GetName(100000), "__input_axis_is_directional");
    EXPECT_STREQ(Script_GetName(3), "__input_axis_is_directional");
    EXPECT_STREQ(Script_GetName(100001), "<undefined>");
    EXPECT_STREQ(Script_GetName(2), "plain");
    // Both name forms match; the higher index wins; the answer is an id.
    EXPECT_EQ(Script_FindByName("__input_axis_is_directional"), 100003);
    EXPECT_EQ(Script_FindByName("plain"), 100002);
    EXPECT_EQ(Script_FindByName("missing"), -1);
    // This lookup answers with a table index, not with an id as Script_FindByName does.
    EXPECT_EQ(Script_FindIndex("hvl_Script___input_axis_is_directional"), 0);
    EXPECT_EQ(Script_FindIndex("nothing"), -1);

    int32_t* ids = nullptr;
    int32_t count = 0;
    // The empty slot gets an id too, which makes the last of the four 100003. The array belongs to
    // the caller, who frees it.
    Script_GetAllIds(&ids, &count);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(ids[3], 100003);
    MEM_FREE(ids);
}

TEST_F(ScriptTableTest, DamagedBodiesFailCleanly)
{
    // The count says five entries, but only one offset follows it.
    const uint8_t countPastEnd[] = {5, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_FALSE(Script_Load(countPastEnd, sizeof countPastEnd, countPastEnd, sizeof countPastEnd));
    // A refused load must leave an empty table, not a partly filled one.
    EXPECT_EQ(Script_Count(), 0);
    // One entry, whose offset 0xF0 (240) lies far behind the 8 bytes there are.
    const uint8_t offsetOutside[] = {1, 0, 0, 0, 0xF0, 0, 0, 0};
    EXPECT_FALSE(Script_Load(offsetOutside, sizeof offsetOutside, offsetOutside, sizeof offsetOutside));
    EXPECT_EQ(Script_Count(), 0);
    // A name offset whose text runs to the end of the image without a terminator.
    const uint8_t unterminated[] = {1, 0, 0, 0, 8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 'a', 'b'};
    // The body is only the first 8 bytes: the count 1 and the offset 8. The entry at 8 gives 16 as
    // its name offset, and there the image of 18 bytes ends after two letters.
    EXPECT_FALSE(Script_Load(unterminated, sizeof unterminated, unterminated, 8));
    EXPECT_EQ(Script_Count(), 0);
    EXPECT_FALSE(Script_Load(nullptr, 0, nullptr, 0));

    const uint8_t globPastEnd[] = {3, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_FALSE(Script_LoadGlob(globPastEnd, sizeof globPastEnd));
    // Two bytes are too short even for the count.
    const uint8_t globShort[] = {1, 0};
    EXPECT_FALSE(Script_LoadGlob(globShort, sizeof globShort));
}

TEST_F(ScriptTableTest, PrepareFailsForCodeOutsideTheCompiledTable)
{
    // The load accepts this code index without checking it against the compiled table, so the
    // error appears only during preparation.
    ASSERT_TRUE(LoadScripts({Named("hvl_Script_broken", 0x7FFFFF)}));
    try {
        Script_PrepareAll();
        FAIL() << "no report";
    } catch (const VVHVLException& e) {
        // 47 is the length of the expected text with its line end, so whatever the message says
        // after that is left open.
        EXPECT_EQ(std::strncmp(e.Message(), "COMPILATION ERROR in Script: hvl_Script_broken\n", 47), 0);
    }
}

void NoOpBuiltin(RValue&, CInstance*, CInstance*, int, RValue*) {}

// A name is looked for among the scripts first, then the extension functions,
// then the builtins: a script hides both, an extension function a builtin.
TEST_F(ScriptTableTest, ScriptsThenExtensionFunctionsThenBuiltinsAnswerAName)
{
    // The builtins stay registered after the test; the flag keeps a repeated run in the same
    // process from adding them twice.
    static bool added = false;
    if (!added) {
        for (const char* name : {"shadow_all", "shadow_builtin", "only_builtin"}) Code_Function_Add(name, NoOpBuiltin, 0);
        added = true;
    }
    ASSERT_TRUE(LoadScripts({Named("plain"), Named("shadow_all")}));
    ExtensionService extensions = ExtensionService_Defaults();
    extensions.functionIdByName = [](const char* name) {
        if (std::strcmp(name, "shadow_all") == 0) return 2;
        if (std::strcmp(name, "shadow_builtin") == 0) return 3;
        return -1;
    };
    ExtensionService_ReplaceForTest(extensions);
    int id = -1;
    EXPECT_TRUE(Code_FunctionIdByName("shadow_all", &id));
    // "shadow_all" is known in all three places. The script at index 1 wins, although the
    // extension service would have answered 2.
    EXPECT_EQ(id, FUNCTION_ID_SCRIPT_BASE + 1);
    EXPECT_TRUE(Code_FunctionIdByName("shadow_builtin", &id));
    // The service answers with its own number, 3, which is returned on top of the extension base.
    // Its -1 for "only_builtin" lets the search go on to the builtins.
    EXPECT_EQ(id, FUNCTION_ID_EXTENSION_BASE + 3);
    EXPECT_TRUE(Code_FunctionIdByName("only_builtin", &id));
    EXPECT_EQ(id, Code_Function_FindBuiltin("only_builtin"));
    EXPECT_GE(id, 0);
    ExtensionService_Reset();
}

// What the debugger's wait saw of the preparation around it.
struct WaitSeen {
    int calls = 0;
    bool scriptsBound = false;
    bool globalCodeRan = false;
};
WaitSeen s_waitSeen;

TEST_F(ScriptTableTest, PreparationWaitsForTheDebuggerAfterBindingAndBeforeTheGlobalCode)
{
    DebuggerService service = DebuggerService_Defaults();
    service.waitForDebugger = [] {
        ++s_waitSeen.calls;
        // A record for fib serves as the sign that the scripts have been bound.
        s_waitSeen.scriptsBound = VM_GetFunctionRecord(hvl_Script_fib) != nullptr;
        s_waitSeen.globalCodeRan = hvl::Eq(hvl::GetGlobal(HVL_GLOBAL("counter")), 10);
    };
    DebuggerService_ReplaceForTest(service);
    s_waitSeen = {};
    // The global code sets counter to 10. Starting from -1 keeps a 10 left by an earlier run from
    // being taken for a new one.
    hvl::SetGlobal(HVL_GLOBAL("counter"), hvl::Value(-1));
    // The result is kept until the service is reset, because a failed ASSERT_TRUE leaves the test
    // at once and would skip the reset.
    const bool prepared = Script_PrepareAll();
    DebuggerService_Reset();
    ASSERT_TRUE(prepared);
    EXPECT_EQ(s_waitSeen.calls, 1);
    EXPECT_TRUE(s_waitSeen.scriptsBound);
    EXPECT_FALSE(s_waitSeen.globalCodeRan);
    EXPECT_TRUE(hvl::Eq(hvl::GetGlobal(HVL_GLOBAL("counter")), 10)) << "the global code ran after the wait";
}

int s_builtinCalls = 0;
const char* s_frameName = nullptr;
// Returns twice its first argument, or -1 without one, and notes the name of the top script frame,
// so the test can see that the run by id pushed a frame for a builtin.
void CountingBuiltin(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ++s_builtinCalls;
    s_frameName = ScriptStackHead ? ScriptStackHead->name : nullptr;
    RValue_AssignReal(&result, argc > 0 ? RValue_AsReal(&args[0]) * 2 : -1);
}

TEST_F(ScriptTableTest, RunByIdRestoresTheCurrentArguments)
{
    static bool added = false;
    if (!added) Code_Function_Add("test_counting", CountingBuiltin, 1);
    added = true;
    int builtin = -1;
    ASSERT_TRUE(Code_FunctionIdByName("test_counting", &builtin));
    // Stands for the arguments of a caller that is already running. Only its address and the count
    // 1 matter: successful and refused runs alike must leave both as they were.
    RValue outer{};
    VMArguments = &outer;
    VMArgumentCount = 1;

    hvl::Value result;
    hvl::Value arg(21);
    EXPECT_TRUE(Script_RunById(builtin, nullptr, nullptr, 1, result, &arg));
    EXPECT_TRUE(hvl::Eq(result, 42));
    EXPECT_STREQ(s_frameName, "test_counting");
    EXPECT_EQ(ScriptStackHead, nullptr);

    hvl::Value ten(10);
    EXPECT_TRUE(Script_RunById(HVL_SCRIPT_ID(fib), nullptr, nullptr, 1, result, &ten));
    EXPECT_TRUE(hvl::Eq(result, 55));
    // Neither id exists: 99999 lies just below the script ids, 100999 far behind the last script.
    // Both runs answer false and raise no error.
    EXPECT_FALSE(Script_RunById(99999, nullptr, nullptr, 0, result, nullptr));
    EXPECT_FALSE(Script_RunById(100000 + 999, nullptr, nullptr, 0, result, nullptr));
    EXPECT_EQ(VMArguments, &outer);
    EXPECT_EQ(VMArgumentCount, 1);
    // The global pointer must not outlive the local variable it points to.
    VMArguments = nullptr;
    VMArgumentCount = 0;
}

RValue& NotAScript(CInstance*, CInstance*, RValue& result, int, RValue**) { return result; }

TEST_F(ScriptTableTest, FunctionRecordsAreFoundAndMissesCached)
{
    CScript* fib = VM_GetFunctionRecord(hvl_Script_fib);
    ASSERT_NE(fib, nullptr);
    EXPECT_STREQ(fib->name, "hvl_Script_fib");
    EXPECT_EQ(VM_GetFunctionRecord(NotAScript), nullptr);
    // The second call repeats the miss on purpose: a remembered miss must still answer null.
    EXPECT_EQ(VM_GetFunctionRecord(NotAScript), nullptr);
    EXPECT_EQ(Script_GetFunctionRecord(12345), nullptr);
}

TEST_F(ScriptTableTest, CodeUnitsAndTheRunner)
{
    const int32_t first = Code_AddUnit(hvl::CodeIndexOf("hvl_Script_member_rw"), CODE_KIND_EVENT);
    const int32_t none = Code_AddUnit(-1, 0);
    // A unit without code still takes up an index, so the units after it keep their order, but
    // looking it up gives null.
    EXPECT_EQ(none, first + 1);
    EXPECT_EQ(Code_GetByIndex(none), nullptr);
    EXPECT_EQ(Code_GetByIndex(Code_UnitCount()), nullptr);
    EXPECT_EQ(Code_GetByIndex(Code_UnitCount() + 50), nullptr);
    EXPECT_EQ(Code_GetByIndex(-1), nullptr);
    CCode* unit = Code_GetByIndex(first);
    ASSERT_NE(unit, nullptr);

    hvl::Value s = hvl::NewStruct();
    auto* self = reinterpret_cast<CInstance*>(s.obj);
    // One run of the unit adds 1 to x, so 2 means it ran exactly once.
    hvl::Set(self, HVL_VAR("x"), hvl::Value(1));
    hvl::Value result;
    EXPECT_TRUE(Code_Execute(self, self, unit, result, false));
    EXPECT_TRUE(hvl::Eq(hvl::Get(self, HVL_VAR("x")), 2));
    // With the run switch off nothing runs and the answer is still true.
    g_CodeRunEnabled = false;
    EXPECT_TRUE(Code_ExecuteChecked(self, self, unit, result, false));
    g_CodeRunEnabled = true;
    EXPECT_TRUE(hvl::Eq(hvl::Get(self, HVL_VAR("x")), 2));

    // A constant unit replaces (and releases) what the result held.
    CCode constant(-1, CODE_KIND_CONSTANT);
    RValue_AssignReal(&constant.constant, 9);
    hvl::Value text = hvl::String("dropped");
    RefString* holder = text.str;
    // The test's own reference keeps the string alive after the result lets go of it; without it,
    // reading the count afterwards would touch freed memory.
    RefString_AddRef(holder);
    const int32_t before = holder->m_refCount;
    EXPECT_TRUE(Code_ExecuteOrError(self, self, &constant, text, false));
    EXPECT_EQ(holder->m_refCount, before - 1);
    RefString_Release(holder);
    EXPECT_TRUE(hvl::Eq(text, 9));
}

} // namespace

namespace {

TEST(CompiledCodeUnresolved, ListsEveryKindOfSlotOnceAndCutsALongList)
{
    // An index of -1 marks a slot that was not resolved. "abs" and "hp" have one and must not be
    // listed.
    FunctionSlot builtin{"abs", 3}, missing{"no_such_thing", -1}, ownScript{"hvl_Script_gone", -1};
    VariableSlot var{"hp", 100001}, lost{"lost", -1};
    // The slot lists end with a null pointer, whereas the length of the script table is given by
    // functionCount.
    FunctionSlot* functions[] = {&builtin, &missing, &ownScript, nullptr};
    VariableSlot* variables[] = {&var, &lost, nullptr};
    FunctionSlot otherOwn{"hvl_Script_other", -1};
    const ScriptTableEntry table[] = {{"hvl_Object_o_Step_0", nullptr, nullptr},
                                      {"hvl_Script_gone", nullptr, &ownScript},
                                      {"hvl_Script_other", nullptr, &otherOwn}};
    CompiledCodeDescriptor d;
    d.functionCount = 3;
    d.functions = table;
    d.functionSlots = functions;
    d.variableSlots = variables;
    char out[128];
    // The own slot listed among the function slots counts once.
    EXPECT_EQ(Code_ListUnresolved(&d, out, sizeof out), 4);
    EXPECT_STREQ(out, "no_such_thing, hvl_Script_gone, hvl_Script_other, lost");
    // "no_such_thing, " takes 15 characters and the next name 15 more, too many for 24 bytes, so
    // dots end the text. The returned count still covers all four.
    char small[24];
    EXPECT_EQ(Code_ListUnresolved(&d, small, sizeof small), 4);
    EXPECT_STREQ(small, "no_such_thing, ...");
    // A null descriptor gives 0 and still writes an empty text, so the buffer can be printed in
    // any case.
    EXPECT_EQ(Code_ListUnresolved(nullptr, out, sizeof out), 0);
    EXPECT_STREQ(out, "");
}

} // namespace

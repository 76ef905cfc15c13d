// The script side of the loader: VARI, FUNC, SCPT and GLOB through both
// passes with a small compiled program of its own, the resolution of the
// compiled code's slots, the collector's start in the chunk pass, game
// preparation, and damaged script chunks.
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/builtin.h"
#include "core/builtin_variable.h"
#include "core/compiled.h"
#include "core/error.h"
#include "core/event_context.h"
#include "core/gc.h"
#include "core/object.h"
#include "core/run_flags.h"
#include "core/script_table.h"
#include "core/variable.h"
#include "datafile/code.h"
#include "datafile/damage.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "loader_fixture.h"
#include "platform/main_thread.h"
#include "runner/compiled_code.h"
#include "runner/program_entry.h"

using namespace DataFile;

namespace {

int g_initRuns = 0;

// Every chunk pass starts "GC Thread"; the program stops it before it exits.
class StopCollectorThread : public ::testing::Environment {
public:
    void TearDown() override { GC_StopThread(); }
};
const auto* const g_stopCollectorThread = ::testing::AddGlobalTestEnvironment(new StopCollectorThread);

} // namespace

// function sc_add(a, b) { return a + b + global.sc_counter; }
HVL_FUNCTION(hvl_Script_sc_add)
{
    HVL_FRAME("hvl_Script_sc_add", 0);
    hvl::Params<2> a(argc, args);
    return hvl::Return(result, hvl::Add(hvl::Add(a[0], a[1]), hvl::GetGlobal(HVL_GLOBAL("sc_counter"))));
}
HVL_REGISTER(hvl_Script_sc_add, "hvl_Script_sc_add");

// function sc_set_hp(s, v) { s.sc_hp = v; }
HVL_FUNCTION(hvl_Script_sc_set_hp)
{
    HVL_FRAME("hvl_Script_sc_set_hp", 0);
    hvl::Params<2> a(argc, args);
    hvl::SetOn(a[0], HVL_VAR("sc_hp"), a[1]);
    return result;
}
HVL_REGISTER(hvl_Script_sc_set_hp, "hvl_Script_sc_set_hp");

// Global initialisation: global.sc_counter = 10;
HVL_FUNCTION(hvl_GlobalScript_sc_init)
{
    HVL_FRAME("hvl_GlobalScript_sc_init", 0);
    ++g_initRuns;
    hvl::SetGlobal(HVL_GLOBAL("sc_counter"), hvl::Value(10));
    return result;
}
HVL_REGISTER(hvl_GlobalScript_sc_init, "hvl_GlobalScript_sc_init");

namespace {

// The test program's descriptor: its own table (sorted by compiled name, so a
// code index is CodeIndex_Of the names) and its own slot lists, globals first.
const std::vector<std::string> kNames = {"hvl_Script_sc_add", "hvl_Script_sc_set_hp", "hvl_GlobalScript_sc_init"};

struct TestProgram {
    std::vector<ScriptTableEntry> table;
    std::vector<VariableSlot*> variables;
    std::vector<FunctionSlot*> functions;
    CompiledCodeDescriptor descriptor;

    TestProgram()
    {
        const ScriptTableEntry entries[] = {
            {"hvl_Script_sc_add", hvl_Script_sc_add, &HVL_FUNC("hvl_Script_sc_add")},
            {"hvl_Script_sc_set_hp", hvl_Script_sc_set_hp, &HVL_FUNC("hvl_Script_sc_set_hp")},
            {"hvl_GlobalScript_sc_init", hvl_GlobalScript_sc_init, nullptr}};
        table.resize(kNames.size());
        for (const ScriptTableEntry& e : entries) table[static_cast<size_t>(CodeIndex_Of(kNames, e.name))] = e;
        variables = {&HVL_GLOBAL("sc_counter"), &HVL_GLOBAL("sc_lives"), &HVL_VAR("sc_hp"), &HVL_VAR("x"), nullptr};
        functions = {&HVL_FUNC("hvl_Script_sc_add"), &HVL_FUNC("abs"), &HVL_FUNC("sc_no_such_function"), nullptr};
        descriptor.functionCount = static_cast<int32_t>(table.size());
        descriptor.globalCount = 2;
        descriptor.instanceVariableCount = 5;
        descriptor.variableSlots = variables.data();
        descriptor.functionSlots = functions.data();
        descriptor.functions = table.data();
        descriptor.stackHead = &ScriptStackHead;
    }
};

int32_t ChunkCode(const char* name) { return CodeIndex_Of(kNames, name); }

uint32_t ReadU32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// Instruction words of the one code entry, as the writer lays them out.
constexpr uint32_t kVariWord = 0xA0000000u;
constexpr uint32_t kFuncWord = 0x15000000u;
constexpr uint32_t kCallMark = 0x0000FFF5u; // the half-word before a call through a variable

struct Game {
    Writer w;
    CodeLabels code;
    Label vari;
    Label func;
    ScptLabels scpt;
    Label glob;
};

// GEN8, STRG, CODE, VARI, SCPT, FUNC, GLOB and OBJT.
void BuildGame(Game& g, uint8_t version)
{
    Gen8Desc h;
    h.version = version;
    AddGen8(g.w, h);
    AddStrg(g.w, {"hello"});
    g.code = AddCode(g.w, {{"c0", {kVariWord, kVariWord, kVariWord, kFuncWord, kCallMark, kFuncWord, kFuncWord}}});
    g.vari = AddVari(g.w,
                     {{"sc_counter", 0, 0, {g.code.Word(0, 0), g.code.Word(0, 2)}},
                      {"sc_hp", 1, 1, {g.code.Word(0, 1)}},
                      {"sc_lives", 0, 2, {}}},
                     {2, 3, 4});
    ScriptDesc add{"hvl_Script_sc_add", static_cast<uint32_t>(ChunkCode("hvl_Script_sc_add"))};
    ScriptDesc setHp{"hvl_Script_sc_set_hp", static_cast<uint32_t>(ChunkCode("hvl_Script_sc_set_hp"))};
    g.scpt = AddScpt(g.w, {add, std::nullopt, setHp});
    g.func = AddFunc(g.w, {{"hvl_Script_sc_add", {g.code.Word(0, 3), g.code.Word(0, 6)}}, {"abs", {g.code.Word(0, 5)}}});
    g.glob = AddGlob(g.w, {ChunkCode("hvl_GlobalScript_sc_init")});
    ObjectDesc o;
    o.name = "obj_sc";
    AddObjt(g.w, {o});
}

class ScriptChunksTest : public LoaderTest {
protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        Thread_MarkMainThread();
        Runner_RecordMainThread(true);
        // As after a shut-down: the chunk pass makes the runtime's global objects.
        GC_Shutdown();
        GC_SetMultithreaded(false);
        m_savedHeadless = g_CommandLineHeadless;
        g_CommandLineHeadless = true;
        Loader_InitVariables();
        Loader_SetCompiledCode(&m_program.descriptor);
        g_initRuns = 0;
    }
    void TearDown() override
    {
        Script_Free();
        Loader_SetCompiledCode(nullptr);
        g_pCompiledCode = nullptr;
        g_bSuppressErrors = g_bErrorPending = g_bErrorOccurred = false;
        LoaderTest::TearDown();
        GC_Shutdown();
        GC_ResetGenerations();
        g_CommandLineHeadless = m_savedHeadless;
        Runner_RecordMainThread(true); // forgets an asked-for end of the process
    }

    TestProgram m_program;
    bool m_savedHeadless = false;
};

// VARI: the id of each name goes into the low 27 bits of every reference,
// the top 5 bits stay.
void ExpectVariPatched(const Image& image, const Game& g, int32_t counterId, int32_t hpId)
{
    const uint8_t* block = GameData_Block();
    for (auto [word, id] : {std::pair{0, counterId}, {2, counterId}, {1, hpId}}) {
        SCOPED_TRACE(word);
        const uint32_t original = ReadU32(image.bytes.data() + image.AddressOf(g.code.Word(0, word)));
        EXPECT_EQ(ReadU32(block + image.AddressOf(g.code.Word(0, word))),
                  (original & 0xF8000000u) | (static_cast<uint32_t>(id) & 0x07FFFFFFu));
    }
}

} // namespace

TEST_F(ScriptChunksTest, BothPassesResolveTheCompiledProgramAndPrepareRunsGlobalInitOnce)
{
    Game g;
    BuildGame(g, 17);
    const Image image = g.w.Build();

    ASSERT_TRUE(Header(image)) << Error();
    EXPECT_TRUE(g_VariableNewFormat);
    EXPECT_EQ(VARI_GlobalCount(), 2);
    EXPECT_EQ(VARI_InstanceCount(), 3);
    // The header pass registered the VARI names (globals list empty: map ids).
    ExpectVariPatched(image, g, 100000, 100001);

    ASSERT_TRUE(Chunks()) << Error();
    EXPECT_EQ(GC_NewObjectGeneration(), 0);
    EXPECT_EQ(g_pCompiledCode, &m_program.descriptor);
    EXPECT_EQ(g_ppScriptStackHead, &ScriptStackHead);

    // FUNC: the script id and the builtin index replace the words; the call
    // after the 0xFFF5 mark carries 0x5000000.
    int absId = -1;
    ASSERT_TRUE(Code_FunctionIdByName("abs", &absId));
    const uint8_t* block = GameData_Block();
    EXPECT_EQ(ReadU32(block + image.AddressOf(g.code.Word(0, 3))), 100000u);
    EXPECT_EQ(ReadU32(block + image.AddressOf(g.code.Word(0, 6))), 100000u);
    EXPECT_EQ(ReadU32(block + image.AddressOf(g.code.Word(0, 5))), static_cast<uint32_t>(absId) | 0x5000000u);

    // Variable slots: globals first, the others agree with the by-name table.
    EXPECT_EQ(HVL_GLOBAL("sc_counter").id, 100000);
    EXPECT_EQ(HVL_GLOBAL("sc_lives").id, 100001);
    EXPECT_EQ(Code_Variable_GlobalCount(), 2);
    EXPECT_GE(HVL_VAR("sc_hp").id, 100000);
    EXPECT_EQ(HVL_VAR("sc_hp").id, Code_Variable_Find("sc_hp"));
    EXPECT_STREQ(Code_Variable_GetName(HVL_VAR("sc_hp").id), "sc_hp");
    EXPECT_EQ(HVL_VAR("x").id, Variable_BuiltIn_Find("x"));
    // Function slots: script, builtin, unknown; own slots of the compiled table.
    EXPECT_EQ(HVL_FUNC("hvl_Script_sc_add").id, 100000);
    EXPECT_EQ(HVL_FUNC("hvl_Script_sc_set_hp").id, 100002);
    EXPECT_EQ(HVL_FUNC("abs").id, absId);
    EXPECT_EQ(HVL_FUNC("sc_no_such_function").id, -1);

    // The global struct: made in the chunk pass, on the base prototype.
    VVObjectBase* global = GC_GlobalObject();
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global->prototype, Struct_BasePrototype());
    EXPECT_EQ(GC_Container() != nullptr, true);

    // Scripts by name and index; the empty slot is no script.
    EXPECT_EQ(Script_Count(), 3);
    EXPECT_EQ(Script_FindByName("sc_add"), 100000);
    EXPECT_EQ(Script_FindIndex("hvl_Script_sc_set_hp"), 2);
    EXPECT_FALSE(Script_Exists(100001));
    ASSERT_NE(Script_GetByIndex(0), nullptr);

    // Global initialisation runs at preparation (after the game state's reset
    // of the room request), once.
    g_NewRoomRequest = -1;
    EXPECT_EQ(g_initRuns, 0);
    ASSERT_TRUE(LoadGame_PrepareScripts());
    EXPECT_EQ(g_initRuns, 1);
    EXPECT_EQ(Script_GetByIndex(0)->compiled->func, &hvl_Script_sc_add);
    hvl::Value counter = hvl::GetGlobal(HVL_GLOBAL("sc_counter"));
    EXPECT_DOUBLE_EQ(RValue_AsReal(counter.Ptr()), 10.0);

    // A script runs by id: 2 + 3 + global.sc_counter.
    RValue args[2];
    RValue_InitReal(&args[0], 2);
    RValue_InitReal(&args[1], 3);
    hvl::Value result;
    ASSERT_TRUE(Script_RunById(Script_FindByName("sc_add"), nullptr, nullptr, 2, result, args));
    EXPECT_DOUBLE_EQ(RValue_AsReal(result.Ptr()), 15.0);

    // A member written by compiled code is the member found by name.
    hvl::Value s = hvl::NewStruct();
    RValue callArgs[2];
    RValue_CopyConstruct(&callArgs[0], s.Ptr());
    RValue_InitReal(&callArgs[1], 42);
    ASSERT_TRUE(Script_RunById(Script_FindByName("sc_set_hp"), nullptr, nullptr, 2, result, callArgs));
    RValue_FreeIfRef(&callArgs[0]);
    RValue* member = s.obj->FindOwnMember(Code_Variable_FindAlloc("sc_hp"));
    ASSERT_NE(member, nullptr);
    EXPECT_DOUBLE_EQ(RValue_AsReal(member), 42.0);
}

TEST_F(ScriptChunksTest, NamesTheCompiledCodeCannotResolveStopPreparation)
{
    Game g;
    BuildGame(g, 17);
    ASSERT_TRUE(Load(g.w.Build())) << Error();
    EXPECT_EQ(HVL_FUNC("sc_no_such_function").id, -1);
    g_NewRoomRequest = -1;
    struct Restore {
        ~Restore() { Loader_RequireResolvedSlots(false); }
    } restore;
    Loader_RequireResolvedSlots(true);
    EXPECT_FALSE(LoadGame_PrepareScripts());
    EXPECT_EQ(g_initRuns, 0) << "nothing ran";
    EXPECT_NE(Error().find("it lacks 1 name the compiled code needs: sc_no_such_function"), std::string::npos)
        << Error();
    // A script of the compiled table the script table lacks is listed as well.
    m_program.functions = {&HVL_FUNC("hvl_Script_sc_add"), &HVL_FUNC("abs"), nullptr};
    m_program.descriptor.functionSlots = m_program.functions.data();
    HVL_FUNC("hvl_Script_sc_set_hp").id = -1;
    char names[64];
    EXPECT_EQ(Code_ListUnresolved(&m_program.descriptor, names, sizeof names), 1);
    EXPECT_STREQ(names, "hvl_Script_sc_set_hp");
    // Every name resolved: preparation goes on.
    HVL_FUNC("hvl_Script_sc_set_hp").id = 100002;
    LoadGame_ClearError();
    EXPECT_TRUE(LoadGame_PrepareScripts()) << Error();
    EXPECT_EQ(g_initRuns, 1);
}

TEST_F(ScriptChunksTest, OldFormsAndASecondPassOverThePatchedBlock)
{
    Game g;
    BuildGame(g, 14);
    const Image image = g.w.Build();
    ASSERT_TRUE(Header(image)) << Error();
    EXPECT_FALSE(g_VariableNewFormat);
    // Old form: legacy registration.
    const int32_t counterId = Code_Variable_RegisterLegacy("sc_counter");
    const int32_t hpId = Code_Variable_RegisterLegacy("sc_hp");
    EXPECT_NE(counterId, hpId);
    ExpectVariPatched(image, g, counterId, hpId);
    ASSERT_TRUE(Chunks()) << Error();
    // Below 15 the word after the occurrence gets the id, with no call mark.
    const uint8_t* block = GameData_Block();
    EXPECT_EQ(ReadU32(block + image.AddressOf(g.code.Word(0, 3))), 100000u);
    int absId = -1;
    ASSERT_TRUE(Code_FunctionIdByName("abs", &absId));
    EXPECT_EQ(ReadU32(block + image.AddressOf(g.code.Word(0, 5))), static_cast<uint32_t>(absId));

    // A restart reads the same block again: names register and resolve, the
    // patched words are not taken for chains a second time.
    std::vector<uint8_t> before(block, block + GameData_Size());
    ASSERT_TRUE(LoadGame_HeaderPass(GameData_Block(), GameData_Size())) << Error();
    ASSERT_TRUE(Chunks()) << Error();
    EXPECT_TRUE(std::memcmp(before.data(), GameData_Block(), before.size()) == 0);
    EXPECT_EQ(Script_FindByName("sc_add"), 100000);
}

// A variable chunk shorter than its 32-byte minimum sizes the tables to
// nothing and is not read (the counts of a file read before it go too); the
// load goes on.
TEST_F(ScriptChunksTest, AShortVariableChunkIsNotReadAndTheLoadGoesOn)
{
    Game g;
    BuildGame(g, 17);
    ASSERT_TRUE(Header(g.w.Build())) << Error();
    ASSERT_EQ(VARI_GlobalCount(), 2);
    Writer w;
    Gen8Desc h;
    h.version = 17;
    AddGen8(w, h);
    Chunk& vari = w.Add("VARI");
    for (uint32_t word : {5u, 6u, 0u}) vari.U32(word); // the head alone: counts that would say 5 globals
    ASSERT_TRUE(Load(w.Build())) << Error();
    EXPECT_EQ(VARI_GlobalCount(), 0);
    EXPECT_EQ(VARI_InstanceCount(), 0);
}

TEST_F(ScriptChunksTest, DamagedScriptChunksFailTheLoadAndPatchNothing)
{
    struct Row {
        const char* name;
        std::function<void(Game&, Image&)> damage;
        const char* message;
        bool endsProcess;
    };
    auto setU32 = [](Image& i, Label at, uint32_t v) { std::memcpy(&i.bytes[i.AddressOf(at)], &v, 4); };
    // Entry fields: VARI {name, scope, id, count, first} after 12 bytes; FUNC {name, count, first} after 4.
    const Row rows[] = {
        {"variable reference past the end", [](Game& g, Image& i) { Damage::OffsetPastEnd(i, g.vari.Plus(12 + 16)); }, "VARI chunk", false},
        {"variable reference outside the code", [&](Game& g, Image& i) { setU32(i, g.vari.Plus(12 + 16), 8); }, "outside the code", false},
        {"variable reference not aligned", [&](Game& g, Image& i) { setU32(i, g.vari.Plus(12 + 16), i.AddressOf(g.code.Word(0, 0)) - 3); }, "outside the code", false},
        {"variable chain longer than its links", [&](Game& g, Image& i) { setU32(i, g.vari.Plus(32 + 12), 0x7FFFFFFF); }, "repeats", false},
        {"variable with a negative count", [&](Game& g, Image& i) { setU32(i, g.vari.Plus(32 + 12), 0xFFFFFFFF); }, "negative", false},
        {"variable name", [](Game& g, Image& i) { Damage::OffsetPastEnd(i, g.vari.Plus(12)); }, "VARI chunk", false},
        {"function occurrence outside the code", [&](Game& g, Image& i) { setU32(i, g.func.Plus(4 + 8), 12); }, "FUNC chunk", false},
        {"function count", [&](Game& g, Image& i) { setU32(i, g.func, 0x10000000); }, "FUNC chunk", false},
        {"function occurrence count", [&](Game& g, Image& i) { setU32(i, g.func.Plus(4 + 4), 0x40000000); }, "repeats", false},
        {"unknown function", [&](Game& g, Image& i) { setU32(i, g.func.Plus(4), i.TextAddress("hello")); }, "Unable to find function hello", true},
        {"script record", [](Game& g, Image& i) { Damage::OffsetPastEnd(i, g.scpt.body.Plus(4)); }, "SCPT chunk", false},
        {"script count", [&](Game& g, Image& i) { setU32(i, g.scpt.body, 0x20000000); }, "SCPT chunk", false},
        {"script name", [](Game& g, Image& i) { Damage::OffsetPastEnd(i, g.scpt.records[0]); }, "SCPT chunk", false},
        {"code list", [&](Game& g, Image& i) { setU32(i, g.glob, 0x7FFFFFFF); }, "GLOB chunk", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Runner_RecordMainThread(true);
        Game g;
        BuildGame(g, 17);
        Image image = g.w.Build();
        r.damage(g, image);
        EXPECT_FALSE(Load(image));
        EXPECT_NE(Error().find(r.message), std::string::npos) << Error();
        EXPECT_EQ(Runner_EndRequested(), r.endsProcess);
        if (std::strstr(r.name, "function")) {
            // FUNC checks its whole chunk first: no word of the code changed.
            const uint8_t* block = GameData_Block();
            for (int w : {3, 5, 6})
                EXPECT_EQ(ReadU32(block + image.AddressOf(g.code.Word(0, w))),
                          ReadU32(image.bytes.data() + image.AddressOf(g.code.Word(0, w))));
        }
        Script_Free();
        RunnerFreeGame();
    }
}

TEST_F(ScriptChunksTest, RandomMutationsOfScriptChunksNeverCrash)
{
    Game g;
    BuildGame(g, 17);
    const Image valid = g.w.Build();
    // Mutate only the script chunks and the code they patch.
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    for (const ChunkPlace& c : valid.chunks)
        if (c.tag == "VARI" || c.tag == "FUNC" || c.tag == "SCPT" || c.tag == "GLOB" || c.tag == "CODE")
            ranges.emplace_back(c.header + 8, c.length);
    std::mt19937 random(4242);
    int loaded = 0;
    for (int round = 0; round < 1500; ++round) {
        Image image = valid;
        for (int e = 1 + static_cast<int>(random() % 4); e > 0; --e) {
            const auto& [begin, length] = ranges[random() % ranges.size()];
            const size_t at = begin + random() % length;
            if (random() % 2 == 0 || at + 4 > image.bytes.size()) {
                image.bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
            } else {
                const uint32_t v = random() % 3 == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(random() % (image.bytes.size() + 64));
                std::memcpy(&image.bytes[at], &v, 4);
            }
        }
        loaded += Load(image) ? 1 : 0; // the next load replaces the block and the script table
    }
    EXPECT_GT(loaded, 0);
}

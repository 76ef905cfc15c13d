// The debugger link against a scripted debugger on loopback: the runtime's
// start-up step serves it when the command line asks (-debugger 0), and the
// debugger reads the game description, pauses, steps, sets breakpoints and
// watches, reads status and state, restarts and quits. Hostile packets are
// dropped with a console line or close the connection.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "builtins/ds_registry.h"
#include "builtins/ds_stack_queue.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/compiled.h"
#include "core/bytecode.h"
#include "core/code_unit.h"
#include "core/debugger_service.h"
#include "core/error.h"
#include "core/exception.h"
#include "core/event_context.h"
#include "core/gc.h"
#include "core/interpreter.h"
#include "core/method.h"
#include "core/memory.h"
#include "core/script_table.h"
#include "core/value.h"
#include "core/variable.h"
#include "datafile/code.h"
#include "datafile/debug_info.h"
#include "datafile/objects.h"
#include "runner/game_header.h"
#include "runner/object_table.h"
#include "runner/room_commands.h"
#include "runner/room_transition.h"
#include "support/chunk_run.h"
#include "datafile/writer.h"
#include "debug/debug_link.h"
#include "debug/debug_server.h"
#include "draw/draw_state.h"
#include "gfx/render_state.h"
#include "files/buffer_builtins.h"
#include "platform/backend.h"
#include "platform/backend_headless.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "io/input_state.h"
#include "platform/main_thread.h"
#include "runner/debug_info.h"
#include "runner/frame_tick.h"
#include "runner/profiler.h"
#include "platform/clock.h"
#include "support/bytecode_asm.h"
#include "world/instance.h"
#include "world/room_list.h"
#include "world/world.h"
#include "test_debugger.h"
#include "world/sprite_fixture.h"

namespace {

std::string s_console; // what the consoles printed during a test

void KeepConsole(const char* text) { s_console += text; }

void F_DbgFail(RValue&, CInstance*, CInstance*, int, RValue*) { Runtime_ReportError("dbg_fail called"); }
void F_DbgAnswer(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_AssignReal(&result, 42); }

const ScriptTableEntry kCompiledEntry{"hvl_Script_dbg_compiled", nullptr, nullptr};

// What a game description said about the scripts, and the variable names it listed.
struct Description {
    std::vector<std::string> tags;
    std::map<std::string, uint64_t> scriptHandles;
    std::map<std::string, uint64_t> scriptStarts;
    std::map<int32_t, std::string> variables;
    // Per object name: its events as "type/subtype code handle name".
    std::map<std::string, std::vector<std::string>> objectEvents;
    std::vector<std::string> codes; // the code list as "id name"
    bool ok = false;
};

Description ReadDescription(ReplyReader r)
{
    Description d;
    auto tag = [&] {
        const uint32_t t = r.U32();
        char text[5] = {char(t >> 24), char(t >> 16), char(t >> 8), char(t), 0};
        d.tags.emplace_back(text);
    };
    tag();
    if (r.U32() != 18 || r.U32() != 0) return d;
    tag(); // CODE
    for (uint32_t n = r.U32(), i = 0; i < n && !r.Short(); ++i) {
        const uint32_t id = r.U32();
        d.codes.push_back(std::to_string(id) + " " + r.String());
    }
    tag(); // OBJ_
    for (uint32_t n = r.U32(), i = 0; i < n && !r.Short(); ++i) {
        r.Skip(6 * 4); // index, flags, sprite, mask, depth, parent
        std::vector<std::string>& events = d.objectEvents[r.String()];
        for (uint32_t type = 0; type < 15; ++type)
            for (uint32_t k = r.U32(), e = 0; e < k && !r.Short(); ++e) {
                const uint32_t subtype = r.U32(), code = r.U32();
                const uint64_t handle = r.U64();
                events.push_back(std::to_string(type) + "/" + std::to_string(subtype) + " " + std::to_string(code) + " " +
                                 std::to_string(handle) + " " + r.String());
            }
    }
    tag(); // SCRT
    for (uint32_t n = r.U32(), i = 0; i < n; ++i) {
        if (r.U32() == 0xFFFFFFFFu) {
            r.String();
            continue;
        }
        const uint64_t handle = r.U64();
        const uint64_t start = r.U64();
        const std::string name = r.String();
        d.scriptHandles[name] = handle;
        d.scriptStarts[name] = start;
    }
    tag(); // FUNC
    for (uint32_t n = r.U32(), i = 0; i < n; ++i) r.String();
    for (uint32_t n = r.U32(), i = 0; i < n; ++i) {
        const auto id = static_cast<int32_t>(r.U32());
        d.variables[id] = r.String();
    }
    tag(); // CCOD
    if (r.U32() != 0) return d;
    tag(); // TMLN
    if (r.U32() != 0) return d;
    d.ok = !r.Short() && r.Left() == 0;
    return d;
}

// Watch code: the expression, the code, then the reference tables.
struct Watch {
    std::string expression = "w";
    std::vector<uint8_t> code;
    std::vector<std::pair<std::string, std::vector<std::pair<uint32_t, uint32_t>>>> variables;
    std::vector<std::pair<std::string, std::vector<uint32_t>>> functions;
    std::vector<std::string> strings;
    std::vector<uint32_t> stringRefs;
    Packet Bytes() const
    {
        Packet p;
        p.String(expression).U32(static_cast<uint32_t>(code.size())).Put(code.data(), code.size());
        p.U32(static_cast<uint32_t>(variables.size()));
        for (const auto& [name, refs] : variables) {
            p.String(name).U32(static_cast<uint32_t>(refs.size()));
            for (const auto& [scope, offset] : refs) p.U32(scope).U32(offset);
        }
        p.U32(static_cast<uint32_t>(functions.size()));
        for (const auto& [name, offsets] : functions) {
            p.String(name).U32(static_cast<uint32_t>(offsets.size()));
            for (uint32_t o : offsets) p.U32(o);
        }
        p.U32(static_cast<uint32_t>(strings.size()));
        for (const std::string& s : strings) p.String(s);
        p.U32(static_cast<uint32_t>(stringRefs.size()));
        for (uint32_t o : stringRefs) p.U32(o);
        return p;
    }
};

Watch Constant(double value)
{
    bcasm::Asm a;
    a.PushD(value).Ret();
    Watch w;
    w.code = a.Bytes();
    return w;
}

// The value record of a watch answer as text ("number 5", "string ...").
std::string ValueText(ReplyReader& r)
{
    const uint32_t kind = r.U32() & 0xFFFFFF;
    if (kind == 0) return "number " + std::to_string(r.F64());
    if (kind == 1) return "string " + r.String();
    if (kind == 13) r.F64();
    if (kind == 2 || kind == 3 || kind == 10 || kind == 15) r.U64();
    if (kind == 7) r.U32();
    if (kind == 6) {
        r.U64();
        r.U32();
    }
    return "kind " + std::to_string(kind);
}

class DebuggerLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        Thread_MarkMainThread();
        GC_Init();
        GC_SetMultithreaded(false);
        s_console.clear();
        g_ConsoleSettings.outputCallback = KeepConsole;
        DebuggerService_Reset();
        Debug_Register();
        BuildGame();
        // The start-up step serves the link as -debugger 0 asks.
        CommandLine_ParseInto(g_CommandLine, "zindle -debugger 0");
        DebuggerService_Get().initRemote();
        port = Debug_Port();
        ASSERT_GT(port, 0);
    }
    void TearDown() override
    {
        Debug_Stop();
        g_CommandLine.debuggerPort = -1;
        DebuggerService_Reset();
        for (int32_t i = 0; i < Script_Count(); ++i)
            if (CScript* s = Script_GetByIndex(i)) {
                s->code = nullptr; // the code table owns the units
                s->compiled = nullptr;
            }
        Script_Free();
        Code_FreeUnits();
        g_ConsoleSettings.outputCallback = nullptr;
        g_bSuppressErrors = g_bErrorPending = g_bErrorOccurred = false;
        GC_CollectAll();
    }

    // Scripts: 0 dbg_caller and 1 dbg_callee (byte code), 2 dbg_compiled.
    void BuildGame()
    {
        DataFile::Writer w;
        std::vector<std::optional<DataFile::ScriptDesc>> scripts(3);
        const char* names[] = {"dbg_caller", "dbg_callee", "dbg_compiled"};
        for (uint32_t i = 0; i < 3; ++i) {
            scripts[i] = DataFile::ScriptDesc{};
            scripts[i]->name = std::string(names[i]);
            scripts[i]->codeIndex = 10 + i;
        }
        DataFile::AddScpt(w, scripts);
        image = w.Build();
        const DataFile::ChunkPlace* scpt = image.FindChunk("SCPT");
        ASSERT_NE(scpt, nullptr);
        Script_Init();
        ASSERT_TRUE(Script_Load(image.bytes.data(), image.bytes.size(), image.bytes.data() + scpt->header + 8, scpt->length));

        // The caller keeps 7 in its local and calls the callee with (5, 6); the
        // callee keeps 1 in its local.
        bcasm::Asm callee;
        callee.Line(20).PushD(1).PopLocal(0);
        calleeLine21 = callee.Here();
        callee.Line(21).PushD(2).Ret();
        bcasm::Asm caller;
        caller.Line(1).PushD(7).PopLocal(0).PushD(6).PushD(5);
        callAt = caller.Here();
        caller.Line(2).Call(FUNCTION_ID_SCRIPT_BASE + 1, 2).Popz().Line(3).PushD(3).Ret();
        callerUnit = AddUnit(10, caller, "dbg_caller");
        calleeUnit = AddUnit(11, callee, "dbg_callee");
        Script_GetByIndex(0)->code = callerUnit;
        Script_GetByIndex(1)->code = calleeUnit;
        Script_GetByIndex(2)->compiled = &kCompiledEntry;
        globalId = Code_Variable_FindAlloc("dbg_global");
        int id;
        if (!Code_FunctionIdByName("dbg_fail", &id)) Code_Function_Add("dbg_fail", F_DbgFail, 0);
    }
    static CCode* AddUnit(int32_t index, bcasm::Asm& a, const char* name)
    {
        CCode* unit = Code_GetByIndex(Code_AddUnit(index, CODE_KIND_SCRIPT));
        unit->name = name;
        Code_SetBytecode(unit, a.Buffer(1));
        return unit;
    }

    // A debugger serviced on this thread.
    std::unique_ptr<TestDebugger> Attach()
    {
        auto d = std::make_unique<TestDebugger>(Debug_NetworkTick);
        EXPECT_TRUE(d->Connect(port));
        return d;
    }
    Description Describe(TestDebugger& d) { return ReadDescription(d.Ask(2)); }

    // Loads the object table with one object, "obj_dbg", with these events.
    static void LoadObjDbg(std::vector<DataFile::EventDesc> events)
    {
        DataFile::Writer w;
        DataFile::ObjectDesc object;
        object.name = "obj_dbg";
        object.events = std::move(events);
        DataFile::AddObjt(w, {object});
        const DataFile::Image objects = w.Build();
        Object_Init();
        const uint8_t version = g_GameHeader.version;
        g_GameHeader.version = 17; // the writer's object layout
        ASSERT_TRUE(testsupport::RunChunkReader(objects.bytes, "OBJT", &OBJT_Load));
        g_GameHeader.version = version;
        ASSERT_TRUE(Object_LinkAll());
    }

    Packet Breakpoint(uint64_t handle, uint32_t offset, bool set, const Packet& condition = Packet())
    {
        Packet p;
        p.U64(handle).U32(offset).U32(set ? 1 : 0).U32(static_cast<uint32_t>(condition.bytes.size())).Append(condition);
        return p;
    }

    void SetGlobal(double value) const
    {
        RValue v;
        v.flags = 0;
        RValue_InitReal(&v, value);
        Variable_SetGlobal(globalId, ARRAY_INDEX_NONE, &v);
    }

    double RunCaller(CInstance* self = nullptr)
    {
        RValue result;
        result.flags = 0;
        result.kind = RV_UNDEFINED;
        VM_ExecCode(callerUnit, self, nullptr, &result, 0, nullptr);
        const double v = result.val;
        RValue_FreeIfRef(&result);
        return v;
    }

    // A stand-in room holding one instance at (10, 20).
    static CInstance* EnterRoomWithInstance()
    {
        static const bool installed = [] {
            World_Install();
            return true;
        }();
        (void)installed;
        Room_StandInEnter(640, 480);
        return Instance_Create(10, 20, 0);
    }

    DataFile::Image image;
    CCode* callerUnit = nullptr;
    CCode* calleeUnit = nullptr;
    int32_t callAt = 0;
    int32_t calleeLine21 = 0;
    int32_t globalId = -1;
    int port = -1;
};

TEST(DebuggerCommandLine, OptionsSwitchTheLinkOn)
{
    CommandLineSettings s;
    CommandLine_ParseInto(s, "zindle -debugger 6502 -debugger-bind ::1 -debugger-wait");
    EXPECT_EQ(s.debuggerPort, 6502);
    EXPECT_EQ(s.debuggerBind, "::1");
    EXPECT_TRUE(s.debuggerWait);
    CommandLineSettings none;
    CommandLine_ParseInto(none, "zindle -debugger 70000");
    EXPECT_EQ(none.debuggerPort, -1);
    CommandLine_ParseInto(none, "zindle");
    EXPECT_EQ(none.debuggerPort, -1);
}

TEST(DebuggerOff, WithoutTheOptionNothingListensAndTheTickDoesNoWork)
{
    Thread_MarkMainThread();
    DebuggerService_Reset();
    Debug_Register();
    g_CommandLine.debuggerPort = -1;
    DebuggerService_Get().initRemote();
    EXPECT_EQ(Debug_Port(), -1);
    const int64_t before = Debug_NetworkTickCount();
    for (int i = 0; i < 10; ++i) DebuggerService_Get().networkTick();
    EXPECT_EQ(Debug_NetworkTickCount(), before);
    EXPECT_FALSE(DebuggerService_Get().isConnected());
    // The port a server would take is refused: nothing listens there.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(probe);
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::close(client);
    // Messages are still kept.
    Debug_TakeMessages();
    DebuggerService_Get().addMessage(2, "Room switch");
    EXPECT_EQ(Debug_TakeMessages().size(), 1u);
    DebuggerService_Reset();
}

// Byte code's service of the link: only while the server runs, at most every
// 0.5 s, and nothing once the server has stopped (as it may within a call).
TEST_F(DebuggerLink, ByteCodeServesTheLinkOnlyWhileItsServerRuns)
{
    const DebuggerService& link = DebuggerService_Get();
    Timing_UseManualClock(true, 1000000);
    EXPECT_TRUE(link.serverRunning());
    const int64_t before = Debug_NetworkTickCount();
    link.serviceFromCode();
    link.serviceFromCode(); // no time has passed since
    EXPECT_EQ(Debug_NetworkTickCount(), before + 1);
    Timing_AdvanceManualClock(500001);
    link.serviceFromCode();
    EXPECT_EQ(Debug_NetworkTickCount(), before + 2);
    Debug_Stop();
    EXPECT_FALSE(link.serverRunning());
    Timing_AdvanceManualClock(1000000);
    link.serviceFromCode();
    EXPECT_EQ(Debug_NetworkTickCount(), before + 2);
    Timing_UseManualClock(false);
}

TEST_F(DebuggerLink, TheGameDescriptionNamesByteCodeByHandleAndCompiledCodeByZero)
{
    auto d = Attach();
    const Description first = Describe(*d);
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(first.tags, (std::vector<std::string>{"VER_", "CODE", "OBJ_", "SCRT", "FUNC", "CCOD", "TMLN"}));
    ASSERT_EQ(first.scriptHandles.count("dbg_caller"), 1u);
    EXPECT_NE(first.scriptHandles.at("dbg_caller"), 0u);
    EXPECT_NE(first.scriptHandles.at("dbg_caller"), first.scriptHandles.at("dbg_callee"));
    EXPECT_EQ(first.scriptHandles.at("dbg_compiled"), 0u);
    EXPECT_EQ(first.scriptStarts.at("dbg_compiled"), 0u);
    // No handle is an address of the process.
    for (const auto& [name, handle] : first.scriptHandles) {
        EXPECT_NE(handle, reinterpret_cast<uintptr_t>(callerUnit)) << name;
        EXPECT_NE(handle, reinterpret_cast<uintptr_t>(callerUnit->code->Bytes())) << name;
    }
    // The variable-name threshold moves on a second send: a global made in
    // between is then listed by name.
    EXPECT_TRUE(first.variables.count(globalId));
    // The process's variable names outlive a run: a new name for each one.
    static int runs = 0;
    const std::string laterName = "dbg_later_" + std::to_string(++runs);
    const int32_t later = Code_Variable_FindAlloc(laterName.c_str());
    EXPECT_FALSE(first.variables.count(later));
    const Description second = Describe(*d);
    EXPECT_EQ(second.variables.at(later), laterName);
    EXPECT_EQ(second.scriptHandles, first.scriptHandles);
}

// An object's event whose code is byte code is named by its unit's handle
// and name, as the scripts are; events without code are left out.
TEST_F(DebuggerLink, ObjectEventsOfByteCodeCarryTheirUnitsHandleAndName)
{
    // Events hold code ids (the unit's index), not code-table positions.
    const int32_t callerId = callerUnit->index;
    LoadObjDbg({{0, 0, callerId}, {3, 0, -1}});
    ASSERT_FALSE(HasFatalFailure());
    auto d = Attach();
    const Description desc = Describe(*d);
    Object_Free();
    ASSERT_TRUE(desc.ok);
    const std::vector<std::string> expected = {"0/0 " + std::to_string(callerId) + " " +
                                               std::to_string(desc.scriptHandles.at("dbg_caller")) + " dbg_caller"};
    EXPECT_EQ(desc.objectEvents.at("obj_dbg"), expected);
}

// The code list holds every unit, newest first, by its own name: byte-code
// units added after the compiled code, then the compiled functions from the
// last down; an object's event of compiled code carries that function's name.
TEST_F(DebuggerLink, TheCodeListAndEventsNameEveryCompiledFunction)
{
    static const ScriptTableEntry functions[] = {{"hvl_Object_obj_dbg_Create_0", nullptr, nullptr},
                                                 {"hvl_Object_obj_dbg_Step_0", nullptr, nullptr}};
    CompiledCodeDescriptor compiled;
    compiled.functionCount = 2;
    compiled.functions = functions;
    const CompiledCodeDescriptor* before = g_pCompiledCode;
    g_pCompiledCode = &compiled;
    LoadObjDbg({{3, 0, 1}});
    ASSERT_FALSE(HasFatalFailure());
    auto d = Attach();
    const Description desc = Describe(*d);
    Object_Free();
    g_pCompiledCode = before;
    ASSERT_TRUE(desc.ok);
    EXPECT_EQ(desc.codes, (std::vector<std::string>{"11 dbg_callee", "10 dbg_caller", "1 hvl_Object_obj_dbg_Step_0",
                                                    "0 hvl_Object_obj_dbg_Create_0"}));
    EXPECT_EQ(desc.objectEvents.at("obj_dbg"), (std::vector<std::string>{"3/0 1 0 hvl_Object_obj_dbg_Step_0"}));
}

// The start-up waits until the debugger has sent its breakpoints; the game
// then runs on, unpaused, without being resumed.
TEST_F(DebuggerLink, WaitingForTheDebuggerHoldsStartUpUntilItsBreakpointsCome)
{
    Debug_Stop();
    CommandLine_ParseInto(g_CommandLine, "zindle -debugger 0 -debugger-wait");
    DebuggerService_Get().initRemote();
    const int waitPort = Debug_Port();
    ASSERT_GT(waitPort, 0);
    TestDebugger d(nullptr);
    std::atomic<bool> sentBreakpoints{false}, waited{false}, hadToResume{false};
    std::thread ide([&] {
        if (!d.Connect(waitPort)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(waited) << "the start-up went on before the breakpoints came";
        sentBreakpoints = true;
        d.Send(9, Packet().U32(0));
        // A start-up still held after a while is let go, as a failure.
        for (int i = 0; i < 2000 && !waited; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!waited) {
            hadToResume = true;
            d.Send(4);
        }
    });
    DebuggerService_Get().waitForDebugger();
    waited = true;
    ide.join();
    EXPECT_TRUE(sentBreakpoints);
    EXPECT_FALSE(hadToResume);
    EXPECT_FALSE(Debug_IsPaused());
    EXPECT_NE(s_console.find("Waiting for debugger to connect...\n"), std::string::npos);
    EXPECT_EQ(s_console.find("...Waiting"), std::string::npos);
    g_CommandLine.debuggerWait = false;
}

TEST_F(DebuggerLink, PauseAndResumeHoldTheFrameTickAndResumingRaisesTheWindow)
{
    auto& window = static_cast<HeadlessBackend&>(Backend_Init(BackendChoice::Headless));
    auto d = Attach();
    d->Send(3);
    EXPECT_EQ(d->Ask(11, Packet().U32(0)).U32(), 1u);
    EXPECT_TRUE(g_FrameTiming.debuggerPause);
    const int raisedWhileHeld = window.RaiseCount();
    d->Send(4);
    EXPECT_EQ(d->Ask(11, Packet().U32(0)).U32(), 0u);
    EXPECT_FALSE(g_FrameTiming.debuggerPause);
    EXPECT_EQ(window.RaiseCount(), raisedWhileHeld + 1);
}

// The debugger's side of a held game, on its own thread: asks for the state
// until the game is held, and notes where.
struct HeldGame {
    TestDebugger& d;
    std::vector<std::pair<uint64_t, uint32_t>> stops;
    bool Wait()
    {
        for (int i = 0; i < 100; ++i) {
            ReplyReader r = d.Ask(11, Packet().U32(0));
            const uint32_t paused = r.U32();
            if (r.Short()) return false;
            if (paused != 1) continue;
            r.U32();
            r.U64();
            const uint64_t unit = r.U64();
            stops.emplace_back(unit, r.U32());
            return true;
        }
        return false;
    }
};

// A runtime error while connected holds the game with the error for the
// debugger, and ends a step under way: the next byte code runs through.
// Runs the caller while a debugger thread resumes every stop it sees; the
// stops, innermost unit's handle and offset each (none when nothing held).
std::vector<std::pair<uint64_t, uint32_t>> RunWatched(TestDebugger& d, const std::function<double()>& run)
{
    std::atomic<bool> ran{false}, watched{false};
    HeldGame held{d, {}};
    std::thread watcher([&] {
        while (!ran) {
            if (held.Wait()) d.Send(4);
        }
        watched = true;
    });
    EXPECT_EQ(run(), 3.0);
    ran = true;
    while (!watched) Debug_NetworkTick(); // the watcher's last asks
    watcher.join();
    return held.stops;
}

TEST_F(DebuggerLink, AnErrorHoldsTheGameWithItsTextAndEndsAStep)
{
    auto d = Attach();
    d->Send(6, Packet().U32(0)); // step into, asked between frames
    d->Ask(15);
    d->SetPump(nullptr);
    std::string error;
    std::thread ide([&] {
        for (int i = 0; i < 100; ++i) {
            ReplyReader r = d->Ask(11, Packet().U32(0));
            if (r.U32() != 1) continue;
            r.U32();
            r.U64();
            r.U64(); // no byte code runs: no held call
            r.U32(); // globals (not asked)
            r.String(); // captured output
            r.Skip(6 * 4);
            r.U32(); // instances (not asked)
            r.U32(); // no render block
            r.U32();
            r.U32(); // no textures or surfaces
            error = r.String();
            break;
        }
        d->Send(4);
    });
    DebuggerService_Get().showError("boom in a script");
    ide.join();
    EXPECT_EQ(error, "boom in a script");

    // Any stop now would be the step's.
    EXPECT_TRUE(RunWatched(*d, [this] { return RunCaller(); }).empty());
}

// A restart the debugger asks for holds no breakpoint until the runner has
// applied it (the game's end); from the first room on they hold again.
TEST_F(DebuggerLink, ARestartTakesNoBreakpointUntilTheRunnerAppliesIt)
{
    auto d = Attach();
    const uint64_t caller = Describe(*d).scriptHandles.at("dbg_caller");
    d->Send(9, Packet().U32(1).Append(Breakpoint(caller, static_cast<uint32_t>(callAt), true)));
    d->Send(14);
    d->Ask(15);
    d->SetPump(nullptr);
    EXPECT_TRUE(RunWatched(*d, [this] { return RunCaller(); }).empty());
    EXPECT_EQ(g_NewRoomRequest, -200);
    Run_EndOfFrame(); // the game ends and (without rooms) starts no room
    g_NewRoomRequest = -1;
    EXPECT_FALSE(g_DebuggerRestartPending);
    const std::vector<std::pair<uint64_t, uint32_t>> stops = RunWatched(*d, [this] { return RunCaller(); });
    EXPECT_EQ(stops, (std::vector<std::pair<uint64_t, uint32_t>>{{caller, uint32_t(callAt)}}));
}

TEST_F(DebuggerLink, BreakpointsStopAndStepIntoOutAndOver)
{
    auto d = Attach();
    const Description desc = Describe(*d);
    const uint64_t caller = desc.scriptHandles.at("dbg_caller");
    const uint64_t callee = desc.scriptHandles.at("dbg_callee");
    d->Send(9, Packet().U32(1).Append(Breakpoint(caller, static_cast<uint32_t>(callAt), true)));
    d->Ask(15); // answered after the breakpoints went in

    // From here only the paused loop services the link.
    d->SetPump(nullptr);
    HeldGame held{*d, {}};
    std::thread ide([&] {
        if (held.Wait()) d->Send(6, Packet().U32(0)); // into the callee
        if (held.Wait()) d->Send(6, Packet().U32(2)); // out to the caller
        if (held.Wait()) d->Send(6, Packet().U32(1)); // over to the next line
        if (held.Wait()) d->Send(4);
    });
    EXPECT_EQ(RunCaller(), 3.0);
    ide.join();
    const auto at = static_cast<uint32_t>(callAt);
    const std::vector<std::pair<uint64_t, uint32_t>> expected = {
        {caller, at}, {callee, 0}, {caller, at + 8}, {caller, at + 12}};
    EXPECT_EQ(held.stops, expected);
}

// What a held call's part of the state reply said (flags bits 4 to 6).
struct HeldCall {
    uint64_t unit = 0;
    uint32_t offset = 0;
    std::string self, other, locals, instance, arguments, callers;
};

// A self or other record: "id N", "none" or "object".
std::string SelfText(ReplyReader& r)
{
    const uint32_t id = r.U32();
    if (id != 0xFFFFFFFFu) return "id " + std::to_string(id);
    const uint32_t kind = r.U32();
    if (kind == 0x00FFFFFFu) return "none";
    r.U64();
    return "object " + std::to_string(r.U32());
}

std::string LocalsText(ReplyReader& r)
{
    std::string text;
    for (uint32_t n = r.U32(), i = 0; i < n && !r.Short(); ++i) {
        text += std::to_string(static_cast<int32_t>(r.U32())) + "=";
        text += ValueText(r) + ";";
    }
    return text;
}

std::string ArgumentsText(ReplyReader& r)
{
    std::string text;
    for (uint32_t n = r.U32(), i = 0; i < n && !r.Short(); ++i) text += ValueText(r) + ";";
    return text;
}

HeldCall ReadHeldCall(ReplyReader& r)
{
    HeldCall c;
    c.unit = r.U64();
    c.offset = r.U32();
    c.self = SelfText(r);
    c.other = SelfText(r);
    c.locals = LocalsText(r);
    if (r.U32() == 1) {
        c.instance = "id " + std::to_string(r.U32());
        r.Skip(79 * 4);
        ValueText(r); // sequence instance
        LocalsText(r); // its variables (id=value pairs too)
    }
    // The call stack: the held call's arguments, then its callers (or 0xFFFFFFFF alone).
    const uint32_t argc = r.U32();
    if (argc == 0xFFFFFFFFu) return c;
    for (uint32_t i = 0; i < argc && !r.Short(); ++i) c.arguments += ValueText(r) + ";";
    for (uint32_t n = r.U32(), i = 0; i < n && !r.Short(); ++i) {
        // Read in the wire's order (the operands of + are not sequenced).
        const uint64_t unit = r.U64();
        const uint32_t offset = r.U32();
        const std::string callSelf = SelfText(r);
        const std::string callOther = SelfText(r);
        const std::string args = ArgumentsText(r);
        const std::string locals = LocalsText(r);
        c.callers += "[" + std::to_string(unit) + "@" + std::to_string(offset) + " " + callSelf + " " + callOther +
                     " args " + args + " locals " + locals + "]";
    }
    return c;
}

TEST_F(DebuggerLink, AHeldCallShowsItsSelfLocalsCallersAndTheRenderBlock)
{
    CInstance* inst = EnterRoomWithInstance();
    ASSERT_NE(inst, nullptr);
    const std::string self = "id " + std::to_string(inst->id);
    {
        // Named before the game description, so the instance's record sends it by id.
        hvl::Value nine(9.0);
        Variable_SetOnObject(inst, Code_Variable_FindAlloc("dbg_mine"), ARRAY_INDEX_NONE, &nine);
    }
    g_RenderStateManager.SetRenderState(RS_FOGCOLOR, 0x00123456u);
    auto d = Attach();
    const Description desc = Describe(*d);
    const uint64_t caller = desc.scriptHandles.at("dbg_caller");
    const uint64_t callee = desc.scriptHandles.at("dbg_callee");
    d->Send(9, Packet().U32(1).Append(Breakpoint(callee, static_cast<uint32_t>(calleeLine21), true)));
    d->Ask(15);
    d->SetPump(nullptr);
    HeldGame held{*d, {}};
    struct Row {
        uint32_t flags;
        HeldCall expected;
        bool render;
    };
    const std::string callerRecord = "[" + std::to_string(caller) + "@" + std::to_string(callAt) + " " + self +
                                     " none args  locals 0=number 7.000000;]";
    const Row rows[] = {
        {0, {callee, uint32_t(calleeLine21), self, "none", "", "", "", ""}, false},
        {16, {callee, uint32_t(calleeLine21), self, "none", "0=number 1.000000;", "", "", ""}, false},
        {32, {callee, uint32_t(calleeLine21), self, "none", "", self, "", ""}, false},
        {64, {callee, uint32_t(calleeLine21), self, "none", "", "", "number 5.000000;number 6.000000;", callerRecord}, false},
        {2, {callee, uint32_t(calleeLine21), self, "none", "", "", "", ""}, true},
    };
    // A watch reads the held call's self: the instance's own variable.
    Watch ofSelf;
    {
        bcasm::Asm a;
        a.PushVar(VARIABLE_TARGET_SELF, 0).Ret();
        ofSelf.code = a.Bytes();
        ofSelf.variables = {{"dbg_mine", {{0, 0}}}};
    }
    std::string selfWatch;
    std::vector<std::string> failures;
    std::thread ide([&] {
        if (!held.Wait()) return;
        {
            ReplyReader w = d->Ask(10, Packet().U32(1).U32(7).Append(ofSelf.Bytes()));
            w.U32();
            w.U32();
            selfWatch = ValueText(w);
        }
        for (const Row& row : rows) {
            ReplyReader r = d->Ask(11, Packet().U32(row.flags));
            r.U32();
            r.U32();
            r.U64();
            const HeldCall c = ReadHeldCall(r);
            const HeldCall& e = row.expected;
            if (c.unit != e.unit || c.offset != e.offset || c.self != e.self || c.other != e.other ||
                c.locals != e.locals || c.instance != e.instance || c.arguments != e.arguments || c.callers != e.callers)
                failures.push_back("flags " + std::to_string(row.flags) + ": " + std::to_string(c.unit) + "@" +
                                   std::to_string(c.offset) + " " + c.self + " | " + c.other + " | " + c.locals +
                                   " | " + c.instance + " | " + c.arguments + " | " + c.callers);
            r.U32(); // globals (not asked)
            r.String(); // captured output
            r.Skip(6 * 4); // data-structure counts
            r.U32(); // instances (not asked)
            const uint32_t render = r.U32();
            if (!row.render) {
                if (render != 0) failures.push_back("a render block not asked for");
                continue;
            }
            std::vector<uint32_t> words(40);
            for (uint32_t& w : words) w = r.U32();
            if (render != 40 || words[RS_FOGCOLOR - 1] != 0x00123456u || words[37] != Draw_GetColour() ||
                words[38] != Draw_GetColour() >> 24 || words[39] != 0)
                failures.push_back("the render block");
        }
        d->Send(4);
    });
    EXPECT_EQ(RunCaller(inst), 3.0);
    ide.join();
    EXPECT_EQ(selfWatch, "number 9.000000");
    EXPECT_EQ(failures, std::vector<std::string>{});
    EXPECT_EQ(held.stops.size(), 1u);
    d = nullptr;
    g_RenderStateManager.Reset();
    Instance_Reset();
    Room_StandInReset();
}

// While a modal dialog blocks the main thread the debugger's thread keeps the
// packets (64 at most, the rest wait in the stream) and answers nothing; the
// main thread handles them in order once the dialog returns.
TEST_F(DebuggerLink, AModalDialogKeepsThePacketsForAfterwards)
{
    auto d = Attach();
    struct Row {
        const char* name;
        int selects;   // command 15 packets sent while held
        size_t kept;   // packets the thread keeps
    };
    const Row rows[] = {{"a few", 3, 4}, {"more than it keeps", 70, kDebugHeldPackets}};
    for (const Row& row : rows) {
        DebuggerService_Get().startThread(); // as show_message does while connected
        for (int i = 0; i < row.selects; ++i) d->Send(15);
        d->Send(3); // pause
        for (int i = 0; i < 2000 && Debug_HeldPackets() < row.kept; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(Debug_HeldPackets(), row.kept) << row.name;
        EXPECT_FALSE(Debug_IsPaused()) << row.name << ": handled while the dialog blocks";
        uint8_t byte = 0;
        EXPECT_LT(::recv(d->Fd(), &byte, 1, MSG_DONTWAIT), 0) << row.name << ": answered while the dialog blocks";
        DebuggerService_Get().stopThread();
        EXPECT_EQ(Debug_HeldPackets(), 0u);
        int answers = 0;
        for (int i = 0; i < row.selects; ++i) {
            const std::vector<uint8_t> reply = d->Reply(); // the rest come with the next services
            answers += reply.size() == 16 && reply[8] == 15;
        }
        EXPECT_EQ(answers, row.selects) << row.name;
        for (int i = 0; i < 50 && !Debug_IsPaused(); ++i) Debug_NetworkTick();
        EXPECT_TRUE(Debug_IsPaused()) << row.name;
        d->Send(4);
        d->Ask(15);
    }
    // Without a dialog thread, stopping it does nothing.
    DebuggerService_Get().stopThread();
    EXPECT_EQ(d->Ask(15).U32(), 0xFFFFFFFFu);
}

// Whether or not the thread saw the debugger go before the dialog returned.
TEST_F(DebuggerLink, ADebuggerThatLeavesDuringADialogIsLetGoAfterIt)
{
    const struct {
        const char* name;
        int waitMs;
    } rows[] = {{"after a wait", 20}, {"at once", 0}};
    for (const auto& row : rows) {
        auto d = Attach();
        s_console.clear();
        Debug_StartThread();
        d->Send(3);
        d->Close();
        for (int i = 0; i < row.waitMs; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(Debug_IsConnected()) << row.name << ": the thread leaves the link to the main thread";
        Debug_StopThread();
        EXPECT_FALSE(Debug_IsConnected()) << row.name;
        EXPECT_FALSE(Debug_IsPaused()) << row.name;
        EXPECT_NE(s_console.find("Debugger disconnected"), std::string::npos) << row.name;
    }
}

TEST_F(DebuggerLink, AConditionalBreakpointStopsAbove0_5)
{
    auto d = Attach();
    const uint64_t caller = Describe(*d).scriptHandles.at("dbg_caller");
    // 0.5 lets the code run on.
    d->Send(9, Packet().U32(1).Append(Breakpoint(caller, 0, true, Constant(0.5).Bytes())));
    d->Ask(15);
    EXPECT_EQ(RunCaller(), 3.0);
    // Adding the same place again keeps the first condition.
    d->Send(9, Packet().U32(1).Append(Breakpoint(caller, 0, true, Constant(0.51).Bytes())));
    d->Ask(15);
    EXPECT_EQ(RunCaller(), 3.0);
    // Removed and set again with 0.51: the code stops there.
    d->Send(9, Packet().U32(2).Append(Breakpoint(caller, 0, false)).Append(Breakpoint(caller, 0, true, Constant(0.51).Bytes())));
    d->Ask(15);
    d->SetPump(nullptr);
    HeldGame held{*d, {}};
    std::thread ide([&] {
        if (held.Wait()) d->Send(4);
    });
    EXPECT_EQ(RunCaller(), 3.0);
    ide.join();
    EXPECT_EQ(held.stops, (std::vector<std::pair<uint64_t, uint32_t>>{{caller, 0}}));

    // A condition whose reference points outside its code is refused: it breaks.
    Watch refused = Constant(0.1);
    refused.variables = {{"dbg_global", {{0, 400}}}};
    d->SetPump(Debug_NetworkTick);
    d->Send(9, Packet().U32(2).Append(Breakpoint(caller, 0, false)).Append(Breakpoint(caller, 0, true, refused.Bytes())));
    d->Ask(15);
    d->SetPump(nullptr);
    HeldGame again{*d, {}};
    std::thread resume([&] {
        if (again.Wait()) d->Send(4);
    });
    EXPECT_EQ(RunCaller(), 3.0);
    resume.join();
    EXPECT_EQ(again.stops.size(), 1u);

    // An answer that is not a number is not above 0.5: a text runs on; an
    // int64 of 1 is above it.
    bcasm::Asm text;
    text.PushS("yes").Ret();
    Watch yes;
    yes.code = text.Bytes();
    yes.strings = {"yes"};
    yes.stringRefs = {4};
    bcasm::Asm one;
    one.PushL(1).Ret();
    Watch whole;
    whole.code = one.Bytes();
    const struct {
        const char* name;
        const Watch& condition;
        size_t stops;
    } answers[] = {{"a text", yes, 0}, {"an int64 1", whole, 1}};
    for (const auto& a : answers) {
        d->SetPump(Debug_NetworkTick);
        d->Send(9, Packet().U32(2).Append(Breakpoint(caller, 0, false)).Append(Breakpoint(caller, 0, true, a.condition.Bytes())));
        d->Ask(15);
        d->SetPump(nullptr);
        EXPECT_EQ(RunWatched(*d, [this] { return RunCaller(); }).size(), a.stops) << a.name;
    }
}

TEST_F(DebuggerLink, WatchesAnswerTheirValueOrUnableToEvaluate)
{
    auto d = Attach();
    SetGlobal(5);

    Watch global; // global.dbg_global
    {
        bcasm::Asm a;
        a.PushGlobal(0).Ret();
        global.code = a.Bytes();
        global.variables = {{"dbg_global", {{0, 0}}}};
    }
    Watch missing = global;
    missing.variables[0].first = "dbg_no_such_name";
    Watch failing; // dbg_fail()
    {
        bcasm::Asm a;
        a.Call(0, 0).Ret();
        failing.code = a.Bytes();
        failing.functions = {{"dbg_fail", {0}}};
    }
    Watch loops; // a loop that never ends, stopped by the budget
    {
        bcasm::Asm a;
        const int top = a.NewLabel();
        a.Bind(top).B(top);
        loops.code = a.Bytes();
    }
    Watch text; // a string of the debugger's table
    {
        bcasm::Asm a;
        a.Raw(0xC0070000).Raw(0).Ret();
        text.code = a.Bytes();
        text.strings = {"from the debugger"};
        text.stringRefs = {4};
    }
    Watch outside = global;
    outside.variables[0].second[0].second = 400;
    Watch wrongKind = global;
    wrongKind.variables[0].second[0].second = 8; // the ret
    Watch wrongCall = failing;
    wrongCall.functions[0].second[0] = 8;
    Watch midOperand = global;
    midOperand.variables[0].second[0].second = 4;
    // With no call held self is a blank instance, made once: not the global struct.
    Watch ofSelf = global; // self.dbg_global
    {
        bcasm::Asm a;
        a.PushVar(VARIABLE_TARGET_SELF, 0).Ret();
        ofSelf.code = a.Bytes();
    }
    Watch storeInSelf; // self.dbg_global = 4, answering 1
    {
        bcasm::Asm a;
        a.PushD(4);
        const uint32_t pop = static_cast<uint32_t>(a.Here());
        a.PopVar(VARIABLE_TARGET_SELF, 0).PushD(1).Ret();
        storeInSelf.code = a.Bytes();
        storeInSelf.variables = {{"dbg_global", {{0, pop}}}};
    }
    struct Row {
        const char* name;
        Watch watch;
        std::string answer;
    };
    const Row rows[] = {
        {"a global", global, "number 5.000000"},
        {"a string", text, "string from the debugger"},
        {"a name not found", missing, "string Unable to evaluate"},
        {"an error", failing, "string Unable to evaluate"},
        {"a loop past the budget", loops, "string Unable to evaluate"},
        {"an offset outside the code", outside, "string Unable to evaluate"},
        {"an offset at the wrong instruction", wrongKind, "string Unable to evaluate"},
        {"a call offset at the wrong instruction", wrongCall, "string Unable to evaluate"},
        {"an offset inside an operand", midOperand, "string Unable to evaluate"},
        {"self's variable, none held", ofSelf, "string Unable to evaluate"},
        {"a store into self, none held", storeInSelf, "number 1.000000"},
        {"self's variable, stored by the watch before", ofSelf, "number 4.000000"},
        {"the global, untouched by the store", global, "number 5.000000"},
    };
    Packet request;
    request.U32(static_cast<uint32_t>(std::size(rows)));
    for (uint32_t i = 0; i < std::size(rows); ++i) request.U32(100 + i).Append(rows[i].watch.Bytes());
    ReplyReader r = d->Ask(10, request);
    ASSERT_EQ(r.U32(), std::size(rows));
    for (uint32_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(r.U32(), 100 + i);
        EXPECT_EQ(ValueText(r), rows[i].answer) << rows[i].name;
    }
    EXPECT_FALSE(r.Short());
    EXPECT_EQ(r.Left(), 0u);
}

// A watch while a call is held works on that call's local slots: it reads
// them, its stores are what the call goes on with, locals past the call's
// count are its own (unset, gone after it) and one never set cannot be read.
// With no call held its locals are all its own.
TEST_F(DebuggerLink, AWatchReadsAndStoresTheHeldCallsLocals)
{
    auto d = Attach();
    // Line 1: local0 = 7; local1 = "seven"; local2[1] = 8 (local3 never set).
    // Line 2: return local0 + local2[1].
    bcasm::Asm a;
    a.Line(1).PushD(7).PopLocal(0).PushS("seven").PopLocal(1).PushD(8).PushImm(1).PopVar(VM_SCOPE_LOCAL, 2, true);
    a.Line(2).PushLocal(0).PushImm(1).PushVar(VM_SCOPE_LOCAL, 2, true).Op(VM_OP_ADD).Ret();
    CCode* unit = Code_GetByIndex(Code_AddUnit(13, CODE_KIND_SCRIPT));
    unit->name = "dbg_locals";
    Code_SetBytecode(unit, a.Buffer(4));

    auto watchOf = [](bcasm::Asm& code) {
        Watch w;
        w.code = code.Bytes();
        return w;
    };
    bcasm::Asm number, text, element, neverSet, extra, extraGone, storeElement, noneHeldStore;
    number.PushLocal(0).Ret();
    text.PushLocal(1).Ret();
    element.PushImm(1).PushVar(VM_SCOPE_LOCAL, 2, true).Ret();
    neverSet.PushLocal(3).Ret();
    // local5 = 4; local0 = local0 + local5; return local0
    extra.PushD(4).PopLocal(5).PushLocal(0).PushLocal(5).Op(VM_OP_ADD).PopLocal(0).PushLocal(0).Ret();
    extraGone.PushLocal(5).Ret();
    // local2[1] = 9; return 1
    storeElement.PushD(9).PushImm(1).PopVar(VM_SCOPE_LOCAL, 2, true).PushD(1).Ret();
    // local0 = 3; return local0
    noneHeldStore.PushD(3).PopLocal(0).PushLocal(0).Ret();
    struct Row {
        const char* name;
        Watch watch;
        std::string answer;
    };
    auto ask = [&](const std::vector<Row>& rows) {
        Packet request;
        request.U32(static_cast<uint32_t>(rows.size()));
        for (uint32_t i = 0; i < rows.size(); ++i) request.U32(i).Append(rows[i].watch.Bytes());
        ReplyReader r = d->Ask(10, request);
        std::vector<std::string> failures;
        if (r.U32() != rows.size()) return std::vector<std::string>{"a reply of another count"};
        for (const Row& row : rows) {
            r.U32();
            const std::string answer = ValueText(r);
            if (answer != row.answer) failures.push_back(std::string(row.name) + ": " + answer);
        }
        return failures;
    };
    const std::vector<std::string> noneHeld = ask({
        {"a local, none held", watchOf(number), "string Unable to evaluate"},
        {"a local stored and read, none held", watchOf(noneHeldStore), "number 3.000000"},
    });
    EXPECT_EQ(noneHeld, std::vector<std::string>{});

    const std::vector<Row> rows = {
        {"a number", watchOf(number), "number 7.000000"},
        {"a string", watchOf(text), "string seven"},
        {"an array's element", watchOf(element), "number 8.000000"},
        {"a local never set", watchOf(neverSet), "string Unable to evaluate"},
        {"past the call's locals, stored into one of them", watchOf(extra), "number 11.000000"},
        {"past the call's locals, gone after the watch", watchOf(extraGone), "string Unable to evaluate"},
        {"the stored local", watchOf(number), "number 11.000000"},
        {"an element stored", watchOf(storeElement), "number 1.000000"},
        {"the stored element", watchOf(element), "number 9.000000"},
    };
    d->Send(6, Packet().U32(0)); // step into: the first line of the run
    d->Ask(15);
    d->SetPump(nullptr);
    HeldGame held{*d, {}};
    std::vector<std::string> failures;
    std::thread ide([&] {
        if (held.Wait()) d->Send(6, Packet().U32(0)); // on to line 2, the locals set
        if (held.Wait()) failures = ask(rows);
        d->Send(4);
    });
    RValue result;
    result.flags = 0;
    RValue_InitUndefined(&result);
    VM_ExecCode(unit, nullptr, nullptr, &result, 0, nullptr);
    ide.join();
    EXPECT_EQ(failures, std::vector<std::string>{});
    EXPECT_EQ(held.stops.size(), 2u);
    EXPECT_EQ(result.val, 20.0) << "the call goes on with what the watches stored";
    RValue_FreeIfRef(&result);
    d = nullptr;
}

// A status reply's paused flag, token, frame times, fps, memory and overhead.
void SkipStatusFigures(ReplyReader& r)
{
    r.U32();
    r.U32();
    for (uint32_t n = r.U32(), i = 0; i < n; ++i) r.F32();
    r.U32();
    r.U32();
    r.U64();
}

TEST_F(DebuggerLink, StatusCarriesMessagesAndCapturedOutput)
{
    auto d = Attach();
    Debug_TakeMessages();
    const std::string longText(600, 'm');
    Debug_AddMessage(1, "%s", longText.c_str());
    DebuggerService_Get().addMessage(1, "%s%n"); // a debugger's text is never a format
    for (int i = 0; i < 4998; ++i) DebuggerService_Get().addMessage(2, "Room switch");
    EXPECT_TRUE(Debug_MessagesOverflowed());
    g_DebugConsole.Output("captured line\n");
    ReplyReader r = d->Ask(1, Packet().U32(77).U32(0));
    EXPECT_EQ(r.U32(), 0u);  // not paused
    EXPECT_EQ(r.U32(), 77u); // the token
    for (uint32_t n = r.U32(), i = 0; i < n; ++i) r.F32();
    r.U32(); // fps
    // The game's memory less the link's own buffers, the peak raised to it.
    const uint32_t memory = r.U32();
    EXPECT_GT(memory, 0u);
    EXPECT_LE(memory, static_cast<uint64_t>(MemoryManager::RaisePeak(0)));
    EXPECT_GT(Debug_BufferBytes(), 0u);
    r.U64(); // overhead
    ASSERT_EQ(r.U16(), 4096);
    EXPECT_EQ(r.U16(), 1);
    EXPECT_EQ(r.String(), longText.substr(0, 511));
    EXPECT_EQ(r.U16(), 1);
    EXPECT_EQ(r.String(), "%s%n");
    for (int i = 2; i < 4096; ++i) {
        r.U16();
        r.String();
    }
    EXPECT_NE(r.String().find("captured line\n"), std::string::npos);
    EXPECT_FALSE(r.Short());
    EXPECT_FALSE(Debug_MessagesOverflowed());
    // Taken once: the next status is empty.
    r = d->Ask(1, Packet().U32(78).U32(0));
    SkipStatusFigures(r);
    EXPECT_EQ(r.U16(), 0);
    EXPECT_EQ(r.String(), "");
}

// Console lines reach the debugger only while one is connected: a line
// printed before it came or after it left is not in the output it is sent.
TEST_F(DebuggerLink, OnlyLinesPrintedWhileADebuggerIsConnectedAreCaptured)
{
    const auto captured = [](TestDebugger& d) {
        ReplyReader r = d.Ask(1, Packet().U32(79).U32(0));
        SkipStatusFigures(r);
        for (uint32_t n = r.U16(), i = 0; i < n; ++i) {
            r.U16();
            r.String();
        }
        return r.String();
    };
    g_DebugConsole.Output("before the debugger\n");
    auto d = Attach();
    g_DebugConsole.Output("with the debugger\n");
    EXPECT_EQ(captured(*d), "with the debugger\n");
    d->Close();
    for (int i = 0; i < 1000 && Debug_IsConnected(); ++i) {
        Debug_NetworkTick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(Debug_IsConnected());
    g_DebugConsole.Output("after the debugger\n");
    d = Attach();
    EXPECT_EQ(captured(*d), "");
}

// The status reply up to the profiler's payload.
void SkipStatusHead(ReplyReader& r)
{
    SkipStatusFigures(r);
    for (uint32_t n = r.U16(), i = 0; i < n; ++i) {
        r.U16();
        r.String();
    }
    r.String();
}

// Bit 0 of a status's flags switches frame profiling and bit 1 frame pacing
// off; the reply carries the frames profiled since the last one, which start
// again from nothing.
TEST_F(DebuggerLink, StatusSwitchesProfilingAndCarriesTheProfiledFrames)
{
    auto d = Attach();
    // Started on the manual clock, the profiler measures its microseconds.
    Timing_UseManualClock(true, 1000000);
    Profiler::Start(nullptr, 0);
    Timing_UseManualClock(false);
    // Bit 1 asks for frames without pacing.
    ReplyReader r = d->Ask(1, Packet().U32(1).U32(3));
    EXPECT_FALSE(g_FrameTiming.framePacing);
    SkipStatusHead(r);
    EXPECT_EQ(r.U32(), 0u) << "no frame counted yet";
    EXPECT_EQ(r.Left(), 0u);
    // Two frames on the manual clock: a step of 400 us holding a 300 us section.
    const auto frames = [](int count) {
        Timing_UseManualClock(true, 1000000);
        for (int i = 0; i < count; ++i) {
            Profiler::FrameStart();
            Profiler::StepBegin();
            Profiler::Begin(PROFILE_SECTION, PROFILE_SECTION_MOTION);
            Timing_AdvanceManualClock(300);
            Profiler::End();
            Timing_AdvanceManualClock(100);
            Profiler::StepEnd();
            Profiler::FrameEnd();
        }
        Timing_UseManualClock(false);
    };
    frames(2);
    r = d->Ask(1, Packet().U32(2).U32(1));
    EXPECT_TRUE(g_FrameTiming.framePacing);
    SkipStatusHead(r);
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.F32(), 0.8f); // frames
    EXPECT_EQ(r.F32(), 0.8f); // steps
    EXPECT_EQ(r.F32(), 0.4f); // from the first frame's start to the second's
    ASSERT_EQ(r.U32(), 3u);   // the root, the step, the section
    const uint32_t nodes[2][5] = {{600021, 2, 800, 2, 0xFFFFFFFFu}, {600005, 2, 600, 0xFFFFFFFFu, 0xFFFFFFFFu}};
    for (const auto& node : nodes)
        for (uint32_t word : node) EXPECT_EQ(r.U32(), word);
    EXPECT_EQ(r.U32(), 0u) << "no frame stream";
    EXPECT_EQ(r.Left(), 0u);
    EXPECT_FALSE(r.Short());
    // Fetched: nothing to send until a frame is profiled again; paused, none is.
    Debug_SetPaused(true);
    frames(1);
    Debug_SetPaused(false);
    r = d->Ask(1, Packet().U32(3).U32(0));
    SkipStatusHead(r);
    EXPECT_EQ(r.U32(), 0u);
    // Switched off by the last status: no frame is profiled.
    frames(1);
    r = d->Ask(1, Packet().U32(4).U32(0));
    SkipStatusHead(r);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.Left(), 0u);
    Profiler::Free();
}

TEST_F(DebuggerLink, TheDebugInformationFileIsSentWholeOrAsAZeroWord)
{
    auto d = Attach();
    d->Send(21);
    std::vector<uint8_t> reply = d->Reply();
    ASSERT_EQ(reply.size(), 12u); // {magic, length} and u32 0: no command word
    ReplyReader none(reply);
    EXPECT_EQ(none.U32(), 0xBE11C0DEu);
    EXPECT_EQ(none.U32(), 12u);
    EXPECT_EQ(none.U32(), 0u);

    DataFile::Writer w(DataFile::TextPlacement::Inline);
    DataFile::AddDebugScpt(w, {std::string("a\nb")});
    const DataFile::Image file = w.Build();
    auto* copy = static_cast<uint8_t*>(MEM_ALLOC(file.bytes.size()));
    std::memcpy(copy, file.bytes.data(), file.bytes.size());
    ASSERT_TRUE(DebugChunk_Load(copy, static_cast<uint32_t>(file.bytes.size())));
    d->Send(21);
    reply = d->Reply();
    DebugChunk_Free();
    ASSERT_EQ(reply.size(), 8 + file.bytes.size());
    EXPECT_TRUE(std::equal(file.bytes.begin(), file.bytes.end(), reply.begin() + 8));
}

TEST_F(DebuggerLink, StateListsGlobalsWhenAskedAndTheSelectedInstance)
{
    auto d = Attach();
    Describe(*d); // the globals named so far go by index from here on
    SetGlobal(7);
    // A global holding a function is no variable to list.
    const int32_t function = Code_Variable_FindAlloc("dbg_function");
    {
        RValue method;
        method.flags = 0;
        VM_MakeNativeMethod(&method, F_DbgFail, "dbg_fail");
        Variable_SetGlobal(function, ARRAY_INDEX_NONE, &method);
        RValue_FreeIfRef(&method);
    }
    ReplyReader none = d->Ask(11, Packet().U32(0));
    EXPECT_EQ(none.U32(), 0u);
    EXPECT_EQ(none.U32(), 0u); // no globals asked for
    ReplyReader r = d->Ask(11, Packet().U32(8));
    EXPECT_EQ(r.U32(), 0u);
    bool found = false;
    for (uint32_t n = r.U32(), i = 0; i < n && !r.Short(); ++i) {
        const auto index = static_cast<int32_t>(r.U32());
        const std::string value = ValueText(r);
        if (index == globalId - VARIABLE_ID_BASE) found = value == "number 7.000000";
        EXPECT_NE(index, function - VARIABLE_ID_BASE) << "a function listed";
    }
    EXPECT_TRUE(found);
    ReplyReader selected = d->Ask(15);
    EXPECT_EQ(static_cast<int32_t>(selected.U32()), -1);
    // A struct in a global arrives by handle, and its members by that handle.
    // Its property members are sent as a script reads them: the getter's
    // answer, or unset when the getter fails.
    const int32_t member = Code_Variable_FindAlloc("dbg_member");
    {
        hvl::Value point = hvl::NewStruct();
        hvl::SetOn(point, VariableSlot{"dbg_member", member}, 12.0);
        VM_AddNativeProperty(point.obj, "dbg_property", reinterpret_cast<void*>(&F_DbgAnswer), nullptr);
        VM_AddNativeProperty(point.obj, "dbg_failing_property", reinterpret_cast<void*>(&F_DbgFail), nullptr);
        Variable_SetGlobal(globalId, ARRAY_INDEX_NONE, &point);
    }
    uint64_t handle = 0;
    ReplyReader g = d->Ask(11, Packet().U32(8));
    g.U32();
    for (uint32_t n = g.U32(), i = 0; i < n && !g.Short(); ++i) {
        const auto index = static_cast<int32_t>(g.U32());
        const uint32_t kind = g.U32() & 0xFFFFFF;
        if (kind == 6) {
            const uint64_t h = g.U64();
            g.U32();
            if (index == globalId - VARIABLE_ID_BASE) handle = h;
        } else if (kind == 0) {
            g.F64();
        }
    }
    ASSERT_NE(handle, 0u);
    ReplyReader st = d->Ask(8, Packet().U32(1).U64(handle));
    EXPECT_EQ(st.U32(), 1u);
    EXPECT_EQ(st.U64(), handle);
    EXPECT_EQ(st.U32(), 1u);
    std::map<std::string, std::string> members;
    for (uint32_t n = st.U32(), i = 0; i < n && !st.Short(); ++i) {
        const std::string name = st.String();
        members[name] = ValueText(st);
    }
    const std::map<std::string, std::string> expected = {{"dbg_member", "number 12.000000"},
                                                         {"dbg_property", "number 42.000000"},
                                                         {"dbg_failing_property", "kind 16777215"}};
    EXPECT_EQ(members, expected);
    EXPECT_FALSE(g_bErrorPending);
    // An array the same way: by handle, then its elements.
    {
        hvl::Value list = hvl::NewArray(hvl::Value(1.0), hvl::Value(2.0));
        Variable_SetGlobal(globalId, ARRAY_INDEX_NONE, &list);
    }
    uint64_t arrayHandle = 0;
    ReplyReader ga = d->Ask(11, Packet().U32(8));
    ga.U32();
    for (uint32_t n = ga.U32(), i = 0; i < n && !ga.Short(); ++i) {
        const auto index = static_cast<int32_t>(ga.U32());
        const uint32_t kind = ga.U32() & 0xFFFFFF;
        if (kind == 2 && index == globalId - VARIABLE_ID_BASE) arrayHandle = ga.U64();
        else if (kind == 2 || kind == 0) ga.U64();
        else if (kind == 6) ga.Skip(12);
    }
    ASSERT_NE(arrayHandle, 0u);
    ReplyReader arrays = d->Ask(12, Packet().U32(2).U64(arrayHandle).U32(0).U64(handle).U32(0));
    EXPECT_EQ(arrays.U32(), 2u);
    EXPECT_EQ(arrays.U64(), arrayHandle);
    EXPECT_EQ(arrays.U32(), 2u);
    EXPECT_EQ(arrays.U32(), 0u);
    EXPECT_EQ(arrays.U32(), 2u);
    EXPECT_EQ(ValueText(arrays), "number 1.000000");
    EXPECT_EQ(ValueText(arrays), "number 2.000000");
    EXPECT_EQ(arrays.U64(), handle); // a struct is no array: length 0
    EXPECT_EQ(arrays.U32(), 0u);
    arrays.U32();
    arrays.U32();
    EXPECT_EQ(arrays.Left(), 0u);
    // Once the struct is gone its handle is not there.
    SetGlobal(0);
    GC_CollectAll();
    ReplyReader gone = d->Ask(8, Packet().U32(1).U64(handle));
    gone.U32();
    gone.U64();
    EXPECT_EQ(gone.U32(), 0u);
    // A struct handle never sent is not there.
    ReplyReader structs = d->Ask(8, Packet().U32(1).U64(0x1234));
    EXPECT_EQ(structs.U32(), 1u);
    EXPECT_EQ(structs.U64(), 0x1234u);
    EXPECT_EQ(structs.U32(), 0u);
    EXPECT_EQ(structs.Left(), 0u);
}

// While the game is held, a press of the first mouse button selects the first
// instance whose mask holds the pointer, a press over nothing selects none, and
// a button held on moves nothing; a press while running selects nothing.
TEST_F(DebuggerLink, APressWhileHeldSelectsTheInstanceUnderThePointer)
{
    auto d = Attach();
    CInstance* inst = EnterRoomWithInstance();
    TestSprite_Define(0, 16, 16, 0, 0, 1);
    inst->sprite_index = 0;
    inst->RefreshBoundingBox();
    const auto selected = [&] { return static_cast<int32_t>(d->Ask(15).U32()); };
    const auto button = [](bool down) {
        IO_SetMouseButtonState(1, 0, down, down, !down);
        Debug_NetworkTick();
    };
    Input_SetDevicePosition(0, 14, 24);
    button(true);
    EXPECT_EQ(selected(), -1) << "not held: no pick";
    button(false);
    d->Send(3);
    Debug_NetworkTick();
    const struct {
        int x, y;
        int32_t expected;
    } presses[] = {{14, 24, inst->id}, {200, 200, -1}, {10, 20, inst->id}};
    for (const auto& p : presses) {
        Input_SetDevicePosition(0, p.x, p.y);
        button(true);
        EXPECT_EQ(selected(), p.expected) << p.x << "," << p.y;
        Input_SetDevicePosition(0, 300, 300);
        button(true); // held on, moved away
        EXPECT_EQ(selected(), p.expected);
        button(false);
    }
    d->Send(4);
    Debug_NetworkTick();
    Sprite_FreeAll();
    Instance_Reset();
    Room_StandInReset();
}

TEST_F(DebuggerLink, InstancesAnswerTheirRecordByIdOrNotThere)
{
    CInstance* inst = EnterRoomWithInstance();
    ASSERT_NE(inst, nullptr);
    const int32_t speedVar = Code_Variable_FindAlloc("dbg_speed");
    hvl::Set(inst, VariableSlot{"dbg_speed", speedVar}, 4.0);
    // Path and timeline state are the instance's own.
    inst->SetPathIndex(3);
    inst->SetPathPosition(0.25f);
    inst->SetPathScale(2);
    inst->SetTimelineIndex(1);
    inst->SetTimelinePosition(6);
    // A 16 x 8 sprite with its origin at (4, 2), drawn at twice its width.
    TestSprite_Define(0, 16, 8, 4, 2, 1);
    inst->sprite_index = 0;
    inst->image_xscale = 2;
    auto d = Attach();
    Describe(*d); // dbg_speed goes by id from here on
    ReplyReader r = d->Ask(7, Packet().U32(3).U32(static_cast<uint32_t>(inst->id)).U32(99999999).U32(0xFFFFFFFFu));
    ASSERT_EQ(r.U32(), 3u);
    EXPECT_EQ(r.U32(), static_cast<uint32_t>(inst->id));
    ASSERT_EQ(r.U32(), 1u);
    std::vector<uint32_t> fields(80); // fields 1 to 80, by number - 1
    for (uint32_t& f : fields) f = r.U32();
    const auto real = [&](int field) {
        float v;
        std::memcpy(&v, &fields[size_t(field - 1)], 4);
        return v;
    };
    EXPECT_EQ(fields[0], static_cast<uint32_t>(inst->id));
    EXPECT_EQ(fields[1], 0u); // object index
    EXPECT_EQ(real(3), 10.0f);
    EXPECT_EQ(real(4), 20.0f);
    EXPECT_EQ(static_cast<int32_t>(fields[34]), 3); // path_index
    EXPECT_EQ(real(36), 0.25f);                     // path_position
    EXPECT_EQ(real(39), 2.0f);                      // path_scale
    EXPECT_EQ(std::vector<float>({real(53), real(54), real(55), real(56)}), std::vector<float>({32, 8, 8, 2}));
    for (int f = 57; f <= 74; ++f) EXPECT_EQ(fields[size_t(f - 1)], 0u) << "no body: field " << f;
    EXPECT_EQ(static_cast<int32_t>(fields[74]), 1); // timeline_index
    EXPECT_EQ(real(78), 6.0f);                      // timeline_position
    EXPECT_EQ(r.U32(), 0x00FFFFFFu); // no sequence instance
    bool found = false;
    for (uint32_t n = r.U32(), i = 0; i < n && !r.Short(); ++i) {
        const auto id = static_cast<int32_t>(r.U32());
        const std::string value = ValueText(r);
        if (id == speedVar) found = value == "number 4.000000";
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(r.U32(), 99999999u);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu); // negative as s32: never an instance
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.Left(), 0u);
    d = nullptr;
    Instance_Reset();
    Room_StandInReset();
    Sprite_FreeAll();
}

// Variables go by name from the variable-name threshold up: all of them
// before the first game description, then those named after it.
TEST_F(DebuggerLink, VariablesGoByNameUntilTheGameDescriptionListsThem)
{
    CInstance* inst = EnterRoomWithInstance();
    ASSERT_NE(inst, nullptr);
    const int32_t speed = Code_Variable_FindAlloc("dbg_speed");
    hvl::Set(inst, VariableSlot{"dbg_speed", speed}, 4.0);
    SetGlobal(7);
    auto d = Attach();
    // A global's or an instance variable's place in its block: "#<id>" or its name.
    const auto global = [&] {
        std::map<std::string, std::string> found;
        ReplyReader r = d->Ask(11, Packet().U32(8));
        r.U32();
        for (uint32_t n = r.U32(), i = 0; i < n && !r.Short(); ++i) {
            const auto index = static_cast<int32_t>(r.U32());
            const std::string key = index == -1 ? r.String() : "#" + std::to_string(index + VARIABLE_ID_BASE);
            found[key] = ValueText(r);
        }
        return found;
    };
    const auto member = [&] {
        std::map<std::string, std::string> found;
        ReplyReader r = d->Ask(7, Packet().U32(1).U32(static_cast<uint32_t>(inst->id)));
        r.Skip(12);
        r.Skip(80 * 4);
        ValueText(r); // sequence_instance
        for (uint32_t n = r.U32(), i = 0; i < n && !r.Short(); ++i) {
            const auto id = static_cast<int32_t>(r.U32());
            const std::string key = id == -1 ? r.String() : "#" + std::to_string(id);
            found[key] = ValueText(r);
        }
        return found;
    };
    const std::string byId = "#" + std::to_string(globalId), speedById = "#" + std::to_string(speed);
    EXPECT_EQ(global().count("dbg_global"), 1u);
    EXPECT_EQ(global().count(byId), 0u);
    EXPECT_EQ(member().count("dbg_speed"), 1u);
    Describe(*d);
    EXPECT_EQ(global().count(byId), 1u);
    EXPECT_EQ(member().count(speedById), 1u);
    // Named after the description: by name again.
    static int runs = 0;
    const std::string laterName = "dbg_after_description_" + std::to_string(++runs);
    const int32_t later = Code_Variable_FindAlloc(laterName.c_str());
    RValue v;
    v.flags = 0;
    RValue_InitReal(&v, 3);
    Variable_SetGlobal(later, ARRAY_INDEX_NONE, &v);
    hvl::Set(inst, VariableSlot{laterName.c_str(), later}, 5.0);
    EXPECT_EQ(global().at(laterName), "number 3.000000");
    EXPECT_EQ(member().at(laterName), "number 5.000000");
    d = nullptr;
    Instance_Reset();
    Room_StandInReset();
}

TEST_F(DebuggerLink, RestartAndQuitKeepTheServerUntilTheDebuggerLeaves)
{
    auto d = Attach();
    Debug_TakeMessages();
    g_NewRoomRequest = -1;
    d->Send(14);
    d->Ask(15);
    EXPECT_EQ(g_NewRoomRequest, -200);
    const std::vector<DebugMessage> messages = Debug_TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Game restarted");
    EXPECT_EQ(messages[0].category, 2u);
    g_NewRoomRequest = -1;
    d->Send(20);
    d->Ask(15);
    EXPECT_NE(s_console.find("Got Debugger quit command"), std::string::npos);
    EXPECT_GT(Debug_Port(), 0);
    d->Close();
    for (int i = 0; i < 100 && Debug_Port() > 0; ++i) Debug_NetworkTick();
    EXPECT_EQ(Debug_Port(), -1);
    EXPECT_NE(s_console.find("Killing debug server"), std::string::npos);
}

// The quit command only lets the server go once the debugger has left: a held
// game stays held, answering, until it is resumed.
TEST_F(DebuggerLink, AQuitCommandKeepsAHeldGameHeldUntilItIsResumed)
{
    auto d = Attach();
    d->SetPump(nullptr);
    uint32_t heldAfterQuit = 0;
    std::thread ide([&] {
        d->Send(20);
        heldAfterQuit = d->Ask(11, Packet().U32(0)).U32();
        d->Send(4);
    });
    EXPECT_FALSE(Debug_PausedLoop());
    ide.join();
    EXPECT_EQ(heldAfterQuit, 1u);
    EXPECT_GT(Debug_Port(), 0);
}

TEST_F(DebuggerLink, ASecondDebuggerIsTurnedAwayAndIPv6LoopbackServes)
{
    auto d = Attach();
    TestDebugger second(Debug_NetworkTick);
    EXPECT_FALSE(second.Connect(port));
    d->Close();
    for (int i = 0; i < 10; ++i) Debug_NetworkTick();
    TestDebugger v6(Debug_NetworkTick);
    if (v6.Connect(port, true)) {
        EXPECT_EQ(v6.Ask(15).U32(), 0xFFFFFFFFu);
    }
}

// A builtin called by name with number arguments; its number result.
double CallBuiltin(const char* name, std::initializer_list<double> numbers)
{
    int id = -1;
    EXPECT_TRUE(Code_FunctionIdByName(name, &id)) << name;
    std::vector<RValue> args(numbers.size());
    std::vector<RValue*> pointers;
    size_t i = 0;
    for (double n : numbers) {
        args[i].flags = 0;
        RValue_InitReal(&args[i], n);
        pointers.push_back(&args[i++]);
    }
    RValue result;
    result.flags = 0;
    result.kind = RV_UNDEFINED;
    try {
        VM_CallBuiltin(nullptr, nullptr, result, static_cast<int>(args.size()), id, pointers.data());
    } catch (const VVHVLException& e) {
        ADD_FAILURE() << name << ": " << e.Message();
    }
    // References (data structures, buffers) by their index.
    const double v = RValue_Kind(&result) == RV_NUMBER ? result.val
                     : RValue_Kind(&result) == RV_REF  ? static_cast<double>(static_cast<int32_t>(result.v64))
                                                       : -1;
    RValue_FreeIfRef(&result);
    return v;
}

TEST_F(DebuggerLink, DataStructuresAnswerFromTheirStartAndElementsCanBeSet)
{
    static const bool registered = [] {
        Function_Data_Structures_Init();
        Buffer_RegisterBuiltins();
        return true;
    }();
    (void)registered;
    auto d = Attach();
    const double list = CallBuiltin("ds_list_create", {});
    for (int i = 0; i < 60; ++i) CallBuiltin("ds_list_add", {list, double(i)});
    const double square = CallBuiltin("ds_grid_create", {20, 20});
    const double wide = CallBuiltin("ds_grid_create", {21, 20});
    CallBuiltin("ds_grid_set", {square, 3, 4, 34});
    struct Row {
        uint32_t type;
        double index;
        int32_t start;
        std::vector<uint32_t> head; // the words after the echo of type, index and start
        uint32_t values;            // value records that follow
    };
    const Row rows[] = {
        {0, list, -1, {60, 0}, 0},
        {0, list, 55, {60, 5}, 5},
        {0, list, 0, {60, 50}, 50},
        {0, list, 70, {60, static_cast<uint32_t>(-10)}, 0},
        {5, square, -1, {20, 20, 20}, 400},
        {5, wide, -1, {21, 20, 0}, 0},
        {5, square, 3, {20, 20, 1}, 20},
        {5, square, 20, {20, 20, 0xFFFFFFFFu}, 0}, // a column beyond the width
        {0, 9999, 0, {0xFFFFFFFFu}, 0},
        {7, 0, 0, {0xFFFFFFFFu}, 0},
    };
    Packet request;
    request.U32(static_cast<uint32_t>(std::size(rows)));
    for (const Row& row : rows) request.U32(row.type).U32(static_cast<uint32_t>(row.index)).U32(static_cast<uint32_t>(row.start));
    ReplyReader r = d->Ask(13, request);
    ASSERT_EQ(r.U32(), std::size(rows));
    for (const Row& row : rows) {
        EXPECT_EQ(r.U32(), row.type);
        EXPECT_EQ(r.U32(), static_cast<uint32_t>(row.index));
        EXPECT_EQ(r.U32(), static_cast<uint32_t>(std::max(row.start, 0)));
        for (uint32_t word : row.head) EXPECT_EQ(r.U32(), word) << row.type << " from " << row.start;
        std::string values;
        for (uint32_t i = 0; i < row.values; ++i) values = ValueText(r);
        if (row.type == 0 && row.values) {
            EXPECT_EQ(values, "number " + std::to_string(double(std::max(row.start, 0) + row.values - 1))) << row.start;
        }
        if (row.type == 5 && row.start == 3) {
            EXPECT_EQ(values, "number 0.000000");
        }
    }
    EXPECT_EQ(r.Left(), 0u);

    // A priority of any kind of number is sent as its value.
    const double queue = CallBuiltin("ds_priority_create", {});
    auto* pq = static_cast<CDS_Priority*>(DS_Table(DS_KIND_PRIORITY)->slots[static_cast<int32_t>(queue)]);
    RValue item{}, priority{};
    RValue_InitReal(&item, 1);
    RValue_InitInt64(&priority, 7);
    pq->Add(&item, &priority);
    RValue_InitBool(&priority, true);
    pq->Add(&item, &priority);
    ReplyReader q = d->Ask(13, Packet().U32(1).U32(4).U32(static_cast<uint32_t>(queue)).U32(0));
    ASSERT_EQ(q.U32(), 1u);
    q.U32();
    q.U32();
    q.U32();
    ASSERT_EQ(q.U32(), 2u);
    ASSERT_EQ(q.U32(), 2u);
    std::vector<double> priorities;
    for (int i = 0; i < 2; ++i) {
        ValueText(q);
        priorities.push_back(q.F64());
    }
    std::sort(priorities.begin(), priorities.end());
    EXPECT_EQ(priorities, (std::vector<double>{1, 7}));

    // Set element: a list entry, a grid cell, and places outside.
    auto set = [&](uint32_t type, double index, uint32_t position, uint32_t row, double value) {
        return d->Ask(17, Packet().U32(type).U32(static_cast<uint32_t>(index)).U32(position).U32(row).U32(0).F64(value)).U32();
    };
    EXPECT_EQ(set(0, list, 2, 0, 42), 1u);
    EXPECT_EQ(CallBuiltin("ds_list_find_value", {list, 2}), 42);
    EXPECT_EQ(set(5, square, 3, 4, 7), 1u);
    EXPECT_EQ(CallBuiltin("ds_grid_get", {square, 3, 4}), 7);
    EXPECT_EQ(set(0, list, 60, 0, 1), 0u);
    EXPECT_EQ(set(5, square, 20, 0, 1), 0u);
    EXPECT_EQ(set(5, square, 0, 0xFFFFFFFFu, 1), 0u);
    EXPECT_EQ(set(6, list, 0, 0, 1), 0u);
    ReplyReader text = d->Ask(17, Packet().U32(0).U32(static_cast<uint32_t>(list)).U32(1).U32(0).U32(1).String("t"));
    EXPECT_EQ(text.U32(), 1u);

    // Buffers: a block past the end reads the last one; a missing buffer is not there.
    const double buffer = CallBuiltin("buffer_create", {1500, 1, 1});
    ReplyReader b = d->Ask(16, Packet().U32(2).U32(static_cast<uint32_t>(buffer)).U32(0x7FFFFFFF).U32(4000).U32(0));
    ASSERT_EQ(b.U32(), 2u);
    EXPECT_EQ(b.U32(), static_cast<uint32_t>(buffer));
    EXPECT_EQ(b.U32(), 1500u);
    b.U32();
    b.U32();
    b.U32();
    EXPECT_EQ(b.U32(), 1024u); // start
    EXPECT_EQ(b.U32(), 476u);  // length
    b.Skip(476);
    EXPECT_EQ(b.U32(), 4000u);
    EXPECT_EQ(b.U32(), 0xFFFFFFFFu);
    EXPECT_EQ(b.Left(), 0u);
    // An empty buffer is there: its figures, from 0, with no bytes.
    const double empty = CallBuiltin("buffer_create", {0, 1, 4});
    ReplyReader e = d->Ask(16, Packet().U32(1).U32(static_cast<uint32_t>(empty)).U32(3));
    ASSERT_EQ(e.U32(), 1u);
    EXPECT_EQ(e.U32(), static_cast<uint32_t>(empty));
    const std::vector<uint32_t> figures = {e.U32(), e.U32(), e.U32(), e.U32(), e.U32(), e.U32()};
    EXPECT_EQ(figures, (std::vector<uint32_t>{0, 1, 4, 0, 0, 0})); // size, type, alignment, position, start, length
    EXPECT_EQ(e.Left(), 0u);
    CallBuiltin("buffer_delete", {empty});
    CallBuiltin("buffer_delete", {buffer});
    DS_FreeAll();
}

// Commands the link does not know print their line (the number as a signed
// one) and send nothing: the next reply is the selected instance's. Inside a
// batch, a command that is no read command is answered by its number alone.
TEST_F(DebuggerLink, UnknownCommandsPrintTheirLineAndSendNothing)
{
    auto d = Attach();
    s_console.clear();
    for (uint32_t command : {5u, 0u, 22u, 0xFFFFFFFFu, 15u}) d->Send(command);
    std::vector<uint8_t> reply = d->Reply();
    ASSERT_EQ(reply.size(), 12u + 4u);
    ReplyReader header(reply);
    EXPECT_EQ(header.U32(), 0xBE11C0DEu);
    EXPECT_EQ(header.U32(), 16u);
    EXPECT_EQ(header.U32(), 15u) << "the first reply is the one to 15";
    for (const char* line : {"ProcessDebugPacket called with unknown command 5\n",
                             "ProcessDebugPacket called with unknown command 0\n",
                             "ProcessDebugPacket called with unknown command 22\n",
                             "ProcessDebugPacket called with unknown command -1\n"})
        EXPECT_NE(s_console.find(line), std::string::npos) << line << s_console;
    ReplyReader batch = d->Ask(19, Packet().U32(2).U32(3).U32(0xFFFFFFFEu));
    EXPECT_EQ(batch.U32(), 2u);
    EXPECT_EQ(batch.U32(), 3u);
    EXPECT_EQ(batch.U32(), 0xFFFFFFFEu);
    EXPECT_EQ(batch.Left(), 0u);
    EXPECT_FALSE(Debug_IsPaused()) << "a pause inside a batch is not taken";
    EXPECT_NE(s_console.find("Debug_ReadCommand: unknown command 3\n"), std::string::npos) << s_console;
    EXPECT_NE(s_console.find("Debug_ReadCommand: unknown command -2\n"), std::string::npos) << s_console;
}

// A step whose mode is none of into (0), over (1) and out (2) never breaks:
// the game resumes, and the connection stays as it was.
TEST_F(DebuggerLink, AStepModeOtherThanIntoOverOrOutResumes)
{
    auto d = Attach();
    for (uint32_t mode : {3u, 9u, 0xFFFFFFFFu}) {
        s_console.clear();
        d->Send(3);
        EXPECT_EQ(d->Ask(11, Packet().U32(0)).U32(), 1u) << mode;
        d->Send(6, Packet().U32(mode));
        EXPECT_EQ(d->Ask(11, Packet().U32(0)).U32(), 0u) << mode;
        EXPECT_EQ(s_console.find("malformed"), std::string::npos) << mode << s_console;
        EXPECT_EQ(RunCaller(), 3.0) << "no step break";
    }
}

enum class Outcome { kDropped, kClosed };

TEST_F(DebuggerLink, HostilePacketsAreDroppedOrCloseTheConnection)
{
    std::vector<uint8_t> halfInstruction; // filled once the handles are known
    struct Row {
        const char* name;
        std::function<std::vector<uint8_t>(uint64_t caller)> bytes;
        Outcome outcome;
        const char* line;
    };
    auto header = [](uint32_t length, uint32_t command) {
        return Packet().U32(0xBE11C0DE).U32(44).U32(length).U32(command).bytes;
    };
    const Row rows[] = {
        {"length 0", [&](uint64_t) { return header(0, 15); }, Outcome::kDropped, "bad length word"},
        {"length 15", [&](uint64_t) { return header(15, 15); }, Outcome::kDropped, "bad length word"},
        {"length 2^31", [&](uint64_t) { return header(0x80000000u, 15); }, Outcome::kDropped, "bad length word"},
        {"a count past the end", [](uint64_t) { return Packet().U32(1000).Request(9); }, Outcome::kDropped,
         "count past the end"},
        {"a batch count past the end", [](uint64_t) { return Packet().U32(0x7FFFFFFF).Request(19); },
         Outcome::kDropped, "count past the end"},
        {"a string without its zero",
         [](uint64_t) { return Packet().U32(1).U32(1).U32(3).Put("abc", 3).Put(std::string(32, 'x').data(), 32).Request(10); },
         Outcome::kDropped, "zero byte"},
        {"a string longer than the packet",
         [](uint64_t) { return Packet().U32(1).U32(1).U32(1000).Put("abc", 4).Request(10); }, Outcome::kDropped,
         "past the end"},
        {"a batch in a batch", [](uint64_t) { return Packet().U32(1).U32(19).U32(0).Request(19); }, Outcome::kDropped,
         "batch inside a batch"},
        {"a unit handle never sent", [&](uint64_t) { return Packet().U32(1).Append(Breakpoint(12345, 0, true)).Request(9); },
         Outcome::kDropped, "never sent"},
        {"a breakpoint inside an instruction",
         [&](uint64_t caller) { return Packet().U32(1).Append(Breakpoint(caller, 4, true)).Request(9); },
         Outcome::kDropped, "instruction start"},
        {"not a debugger packet", [](uint64_t) { return Packet().U32(0xDEADC0DE).U32(12).U32(4).U32(0).bytes; },
         Outcome::kDropped, "not a debugger packet"},
    };
    for (const Row& row : rows) {
        s_console.clear();
        auto d = Attach();
        const uint64_t caller = Describe(*d).scriptHandles.at("dbg_caller");
        d->SendRaw(row.bytes(caller));
        for (int i = 0; i < 20; ++i) Debug_NetworkTick();
        EXPECT_NE(s_console.find("malformed packet dropped"), std::string::npos) << row.name << "\n" << s_console;
        EXPECT_NE(s_console.find(row.line), std::string::npos) << row.name << "\n" << s_console;
        // Still served after one, closed after a second.
        EXPECT_EQ(d->Ask(15).U32(), 0xFFFFFFFFu) << row.name;
        d->SendRaw(row.bytes(caller));
        EXPECT_TRUE(d->ClosedByServer()) << row.name;
        d = nullptr;
        for (int i = 0; i < 5; ++i) Debug_NetworkTick();
    }
    // A reply over the cap closes the connection with a line naming the command.
    auto d = Attach();
    Debug_SetReplyCap(64);
    d->Send(2);
    EXPECT_TRUE(d->ClosedByServer());
    EXPECT_NE(s_console.find("the reply to command 2 passes"), std::string::npos) << s_console;
}

} // namespace

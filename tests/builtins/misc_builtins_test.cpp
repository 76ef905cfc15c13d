// The misc block's own builtins: collector controls and statistics, game
// speed, alarms, debug output with its placeholders and long lines, the
// overlay switches, the debug_event commands (also with hostile arguments),
// and the extension and external-library builtins.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/debugger_service.h"
#include "blocks_support.h"
#include "builtins/debug_builtins.h"
#include "builtins/extension_builtins.h"
#include "builtins/misc_builtins.h"
#include "builtins/runner_service.h"
#include "core/extension_service.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/sprite_fixture.h"
#include "world/sprites.h"
#include "platform/command_line.h"
#include "platform/frame_pacer.h"

namespace {

using blocks::Got;
using blocks::Invoke;
using callbyname::Arr;
using callbyname::Bool;
using callbyname::Num;
using callbyname::Str;
using callbyname::Value;
using typetest::Obj;

// Gives null both for a result that is not an object and for a member that is not there. Callers
// that go on to read the member should assert on the pointer first. The pointer refers into the
// struct held by g, so g has to outlive its use.
const RValue* Member(const Got& g, const char* name)
{
    return g.Kind() == RV_OBJECT ? g.Obj()->FindMemberByName(name) : nullptr;
}

// Counts through the script builtin. The result must already be an object, since its kind is not
// checked here.
double MemberCount(const Got& g) { return Invoke("variable_struct_names_count", {Obj(g.Obj())}).Num(); }

// Every console line, one entry per output call.
class Lines {
public:
    // Takes over the console output for the lifetime of the object. When several exist in one
    // test, the newest receives the lines and the older ones keep what they had collected.
    Lines()
    {
        // The callback is a plain function pointer, so its lambda cannot capture this object and
        // has to find the list through a static pointer.
        s_lines = &m_lines;
        m_saved = g_ConsoleSettings.outputCallback;
        m_savedOff = g_ConsoleSettings.stdoutOff;
        g_ConsoleSettings.outputCallback = [](const char* text) { s_lines->push_back(text); };
        g_ConsoleSettings.stdoutOff = true;
    }
    // Puts back the settings found by the constructor. With several objects this works because
    // locals are destroyed newest first.
    ~Lines()
    {
        g_ConsoleSettings.outputCallback = m_saved;
        g_ConsoleSettings.stdoutOff = m_savedOff;
    }
    const std::vector<std::string>& get() const { return m_lines; }
    // Compares whole entries, so the expected text must include the trailing newline where one was
    // printed.
    bool Has(const std::string& line) const
    {
        for (const std::string& l : m_lines)
            if (l == line) return true;
        return false;
    }

private:
    static inline std::vector<std::string>* s_lines = nullptr;
    std::vector<std::string> m_lines;
    void (*m_saved)(const char*) = nullptr;
    bool m_savedOff = false;
};

// Filled by the debugger hook and emptied in SetUp. It lives outside the fixture because the hook
// is a function pointer without room for a fixture pointer.
std::vector<std::string> s_messages;
void RecordMessage(const char* text, int32_t category)
{
    // Joins both values into one string, so that a single comparison such as "1:OutputDebugOff"
    // covers the category and the text.
    s_messages.push_back(std::to_string(category) + ":" + text);
}

// Replaces the debugger's message hook with a recorder and undoes the changes the tests make to
// shared settings: collector, frame rate, overlay and extension hooks. What a test changes beyond
// these it has to restore itself.
class MiscBuiltins : public callbyname::CollectedTest {
protected:
    void SetUp() override
    {
        CollectedTest::SetUp();
        blocks::RegisterBlocks();
        s_messages.clear();
        m_savedDebugger = DebuggerService_Get();
        // Works on a copy in which a single hook is exchanged, so the other hooks stay as they
        // were and the saved service can be put back whole.
        DebuggerService service = m_savedDebugger;
        service.addMessage = [](int32_t category, const char* text) { RecordMessage(text, category); };
        DebuggerService_ReplaceForTest(service);
        m_savedFps = FramePacer::GetTargetFPS();
    }
    // The test's own state is undone first and the base class runs last, the reverse of SetUp.
    void TearDown() override
    {
        DebuggerService_ReplaceForTest(m_savedDebugger);
        Collector_ResetSettings();
        FramePacer::SetTargetFPS(m_savedFps);
        DebugBuiltins_OverlayState() = DebugOverlayState{};
        ExtensionService_Reset();
        CollectedTest::TearDown();
    }
    double m_savedFps = 0;
    DebuggerService m_savedDebugger{};
};

TEST_F(MiscBuiltins, CollectorControls)
{
    EXPECT_EQ(Invoke("gc_is_enabled", {}).Num(), 1);
    Invoke("gc_enable", {Bool(false)});
    EXPECT_EQ(Invoke("gc_is_enabled", {}).Num(), 0);
    // A negative budget is stored as 0 and not refused. The getter answers with a 64-bit integer,
    // so the tests read v64 and not the double.
    Invoke("gc_target_frame_time", {Num(-5)});
    Got budget = Invoke("gc_get_target_frame_time", {});
    ASSERT_EQ(budget.Kind(), RV_INT64);
    EXPECT_EQ(budget.value.get()->v64, 0);
    Invoke("gc_target_frame_time", {Num(2500)});
    EXPECT_EQ(Invoke("gc_get_target_frame_time", {}).value.get()->v64, 2500);
    // Hostile arguments are argument errors, never a crash or a changed setting.
    EXPECT_FALSE(Invoke("gc_target_frame_time", {Str("lots")}).error.empty());
    EXPECT_FALSE(Invoke("gc_enable", {Arr({})}).error.empty());
    // The failed call with "lots" must not have touched the 2500 set before.
    EXPECT_EQ(Invoke("gc_get_target_frame_time", {}).value.get()->v64, 2500);
    Invoke("gc_collect", {});
    // gc_collect leaves a request that can still be seen after the call has returned; the
    // collection below is then run directly.
    EXPECT_TRUE(GC_CollectRequested());
    GC_CollectAll();
}

TEST_F(MiscBuiltins, CollectorStatistics)
{
    GC_Collect(0);
    Got stats = Invoke("gc_get_stats", {});
    ASSERT_EQ(stats.Kind(), RV_OBJECT);
    for (const char* name : {"objects_touched", "objects_collected", "traversal_time", "collection_time", "gc_frame",
                             "generation_collected", "num_generations"}) {
        const RValue* m = Member(stats, name);
        ASSERT_NE(m, nullptr) << name;
        EXPECT_EQ(RValue_Kind(m), RV_NUMBER) << name;
    }
    EXPECT_EQ(Member(stats, "num_generations")->val, 5);
    const RValue* counts = Member(stats, "num_objects_in_generation");
    ASSERT_NE(counts, nullptr);
    // Kind and length are asserted before the loop, which would otherwise read through a wrong
    // pointer or past the end of the array.
    ASSERT_EQ(RValue_Kind(counts), RV_ARRAY);
    ASSERT_EQ(counts->arr->length, 5);
    double live = 0;
    for (int i = 0; i < 5; ++i) live += counts->arr->items[i].val;
    // The statistics are counted before the array that carries them exists, so the table holds one
    // object more than the sum. If the generations add up to 7, the table must report 8.
    EXPECT_EQ(live + 1, ObjectTable_LiveCount()) << "all but the counts array itself";
}

// The second argument picks the unit: 0 is frames per second and 1 is microseconds per frame. One
// is a million divided by the other, so 60 frames give about 16666.67 microseconds, and 16666
// microseconds give about 60.0024 frames.
TEST_F(MiscBuiltins, GameSpeed)
{
    Invoke("game_set_speed", {Num(60), Num(0)});
    EXPECT_DOUBLE_EQ(Invoke("game_get_speed", {Num(0)}).Num(), 60);
    EXPECT_NEAR(Invoke("game_get_speed", {Num(1)}).Num(), 16666.666666, 1e-3);
    Invoke("game_set_speed", {Num(16666), Num(1)});
    EXPECT_NEAR(Invoke("game_get_speed", {Num(0)}).Num(), 60.0024, 1e-4);
    EXPECT_EQ(Invoke("game_set_speed", {Num(-1), Num(0)}).error, "game_set_speed() - game time can't run backwards");
    // The rejected negative speed must leave the previous rate in place.
    EXPECT_NEAR(Invoke("game_get_speed", {Num(0)}).Num(), 60.0024, 1e-4);
    Invoke("game_set_speed", {Num(NAN), Num(0)});
    // Neither the NaN above nor the unknown unit 7 may change the rate, which the next line
    // confirms.
    Invoke("game_set_speed", {Num(30), Num(7)});
    EXPECT_NEAR(Invoke("game_get_speed", {Num(0)}).Num(), 60.0024, 1e-4);
    // Zero has no reciprocal, so it is a case of its own: a frame time of 0 is stored as a speed
    // of 0, and both units then read 0 and not infinity.
    Invoke("game_set_speed", {Num(0), Num(1)});
    EXPECT_EQ(Invoke("game_get_speed", {Num(0)}).Num(), 0);
    EXPECT_EQ(Invoke("game_get_speed", {Num(1)}).Num(), 0);
}

TEST_F(MiscBuiltins, AlarmsOfTheCallingInstance)
{
    ObjectInfo_Define(31, -1, "obj_alarm");
    CInstance* inst = Instance_Create(0, 0, 31);
    Invoke("alarm_set", {Num(3), Num(25)}, inst);
    EXPECT_EQ(Invoke("alarm_get", {Num(3)}, inst).Num(), 25);
    // 12 is outside the alarm range, so the write is dropped and reading the same index gives -1,
    // as it does for index -1.
    Invoke("alarm_set", {Num(12), Num(5)}, inst);
    EXPECT_EQ(Invoke("alarm_get", {Num(12)}, inst).Num(), -1);
    EXPECT_EQ(Invoke("alarm_get", {Num(-1)}, inst).Num(), -1);
    // Without an instance (no self, or a struct as self) nothing is read or written.
    EXPECT_EQ(Invoke("alarm_get", {Num(3)}).Num(), -1);
    Value s = Obj(typetest::NewStruct());
    // A struct can be the caller's self too, and it arrives through the same pointer type. The
    // builtin has to recognise that it is no instance before it uses any alarm. The cast imitates
    // that situation and s keeps the struct in scope meanwhile.
    CInstance* structSelf = reinterpret_cast<CInstance*>(s.get()->obj);
    Invoke("alarm_set", {Num(0), Num(9)}, structSelf);
    EXPECT_EQ(Invoke("alarm_get", {Num(0)}, structSelf).Num(), -1);
    Instance_MarkForDeletion(inst);
}

TEST_F(MiscBuiltins, DebugMessagesFillPlaceholdersAndSplitLongText)
{
    Lines lines;
    // The placeholder {0} occurs twice and is filled both times from the same argument.
    Invoke("show_debug_message", {Str("{0} and {1} of {0}"), Num(5), Str("x")});
    Invoke("show_debug_message", {Num(2.5)});
    // Without further arguments the text is printed as it stands, with both the percent signs and
    // the {0} left in.
    Invoke("show_debug_message", {Str("%s %n {0}")});
    // Here the values come from an array, and the number in a placeholder is an index into it: {1}
    // is "b" and {0} is 1.
    Invoke("show_debug_message_ext", {Str("{1}-{0}"), Arr({Num(1), Str("b")})});
    EXPECT_TRUE(lines.Has("5 and x of 5\n"));
    EXPECT_TRUE(lines.Has("2.50\n")) << "numbers print in their text form";
    EXPECT_TRUE(lines.Has("%s %n {0}\n")) << "a text is never used as a format";
    EXPECT_TRUE(lines.Has("b-1\n"));
    EXPECT_EQ(s_messages.size(), 4u);
    // The debugger receives the text without the newline that the console line ends with.
    EXPECT_EQ(s_messages[0], "1:5 and x of 5");

    EXPECT_EQ(Invoke("show_debug_message_ext", {Num(1), Arr({})}).error,
              "show_debug_message_ext :: argument 0 is not a string");
    EXPECT_EQ(Invoke("show_debug_message_ext", {Str("{0}"), Num(1)}).error,
              "show_debug_message_ext :: argument 1 is not an array");

    // From here on the output goes to this new list, so the lines above do not disturb the count.
    Lines longText;
    // 3000 characters in three runs of different letters, with lengths chosen to match the
    // expected pieces, so a cut made one character off shows up in the comparison.
    const std::string text = std::string(1023, 'a') + std::string(1023, 'b') + std::string(954, 'c');
    Invoke("show_debug_message", {Str(text.c_str())});
    ASSERT_EQ(longText.get().size(), 3u);
    EXPECT_EQ(longText.get()[0], std::string(1023, 'a'));
    EXPECT_EQ(longText.get()[1], std::string(1023, 'b'));
    // The newline follows the last piece alone, so the pieces still read as one line on the
    // console.
    EXPECT_EQ(longText.get()[2], std::string(954, 'c') + "\n");
    Lines exact;
    // 1024 characters are printed in one call although the pieces above hold 1023, so the decision
    // to split and the size of a piece are two different limits.
    Invoke("show_debug_message", {Str(std::string(1024, 'd').c_str())});
    ASSERT_EQ(exact.get().size(), 1u);
}

// The game header's debugger-disabled flag keeps every message from the
// debugger's queue; the console lines are printed all the same.
TEST_F(MiscBuiltins, MessagesStayOffTheDebuggerQueueWhenTheGameDisablesIt)
{
    const RunnerService saved = RunnerService_Get();
    // Remembered because the clean-up differs: an installed service is put back, otherwise the
    // test service is removed again with a reset.
    const bool wasInstalled = RunnerService_IsInstalled();
    // An entry has two lists: the first holds the builtin's name and the second its arguments.
    const std::vector<std::vector<Value>> calls[] = {
        {{Str("show_debug_message")}, {Str("{0}!"), Num(1)}},
        {{Str("show_debug_message_ext")}, {Str("{0}?"), Arr({Num(2)})}},
        {{Str("debug_event")}, {Str("nothing at all"), Bool(true)}},
    };
    for (const bool disabled : {false, true}) {
        RunnerService runner = saved;
        // The unary plus turns the lambdas into function pointers. Two lambdas have different
        // types, and the conditional needs a common one.
        runner.debuggerDisabled = disabled ? +[] { return true; } : +[] { return false; };
        RunnerService_ReplaceForTest(runner);
        s_messages.clear();
        Lines lines;
        for (const auto& call : calls) {
            const std::string name = RValue_GetText(call[0][0].get());
            EXPECT_EQ(Invoke(name.c_str(), call[1]).error, "") << name;
        }
        EXPECT_TRUE(lines.Has("1!\n"));
        EXPECT_TRUE(lines.Has("2?\n"));
        // With the queue enabled there is one message per call. The debug_event call counts too,
        // although its text matches no command.
        EXPECT_EQ(s_messages.size(), disabled ? 0u : 3u) << (disabled ? "disabled" : "enabled");
    }
    if (wasInstalled) RunnerService_ReplaceForTest(saved);
    else RunnerService_Reset();
}

TEST_F(MiscBuiltins, OverlaySwitches)
{
    EXPECT_EQ(Invoke("is_debug_overlay_open", {}).Kind(), RV_BOOL);
    // Scale and opacity are limited and not refused: a scale of 10 becomes 4 and an alpha of -3
    // becomes 0.
    Invoke("show_debug_overlay", {Bool(true), Value::Undef(), Num(10), Num(-3)});
    EXPECT_EQ(Invoke("is_debug_overlay_open", {}).Num(), 1);
    EXPECT_EQ(DebugBuiltins_OverlayState().flags, 0x40000002u);
    EXPECT_EQ(DebugBuiltins_OverlayState().scale, 4.0);
    EXPECT_EQ(DebugBuiltins_OverlayState().alpha, 0.0);
    Invoke("show_debug_overlay", {Bool(true), Bool(false), Num(NAN), Num(0.25)});
    EXPECT_EQ(DebugBuiltins_OverlayState().windowState, 0x40000000u);
    EXPECT_EQ(DebugBuiltins_OverlayState().scale, 4.0) << "a NaN scale is ignored";
    EXPECT_EQ(DebugBuiltins_OverlayState().alpha, 0.25);
    Invoke("show_debug_log", {Bool(true)});
    // The log switch adds the bit 0x4 to the flags and leaves the overlay's own bits as they were.
    EXPECT_EQ(DebugBuiltins_OverlayState().flags, 0x40000006u);
    Invoke("show_debug_overlay", {Bool(false)});
    Invoke("show_debug_log", {Bool(false)});
    // Switching both off clears 0x40000000 and 0x4, while 0x2 remains. The overlay counts as
    // closed even so, which means that a non-zero flags value does not imply an open overlay.
    EXPECT_EQ(DebugBuiltins_OverlayState().flags, 0x2u);
    EXPECT_EQ(Invoke("is_debug_overlay_open", {}).Num(), 0);
}

TEST_F(MiscBuiltins, DebugEventCommands)
{
    // Commands are recognised by their beginning, so extra letters after the name do no harm.
    Got memory = Invoke("debug_event", {Str("DumpMemoryPlease"), Bool(true)});
    ASSERT_EQ(memory.Kind(), RV_OBJECT);
    const RValue* used = Member(memory, "totalUsed");
    ASSERT_NE(used, nullptr);
    EXPECT_EQ(RValue_Kind(used), RV_INT64);
    EXPECT_GT(used->v64, 0);

    Got none = Invoke("debug_event", {Str("DumpMe"), Bool(true)});
    EXPECT_GT(MemberCount(none), 0) << "six letters are enough";
    // Five letters are too few. The answer is then an empty struct and not undefined, so a script
    // can inspect it in the same way.
    EXPECT_EQ(MemberCount(Invoke("debug_event", {Str("DumpM")})), 0);
    EXPECT_EQ(MemberCount(Invoke("debug_event", {Str("nothing at all")})), 0);

    Got mem = Invoke("debug_event", {Str("GetUsedMem")});
    ASSERT_NE(Member(mem, "usedMem"), nullptr);
    EXPECT_GT(Member(mem, "usedMem")->v64, 0);

    // The flag the interpreter reads ("script = ..." lines).
    Invoke("debug_event", {Str("VMTraceOn")});
    // The commands switch process-wide flags. The matching Off commands below are part of the test
    // and also return the flags to false for later tests.
    EXPECT_TRUE(g_CommandLine.trace);
    Invoke("debug_event", {Str("VMTraceOff")});
    EXPECT_FALSE(g_CommandLine.trace);
    Invoke("debug_event", {Str("VMBadRefsIgnore")});
    EXPECT_TRUE(DebugBuiltins_BadRefsIgnored());
    Invoke("debug_event", {Str("VMBadRefsCrash")});
    EXPECT_FALSE(DebugBuiltins_BadRefsIgnored());
    Invoke("debug_event", {Str("OutputDebugOn")});
    EXPECT_TRUE(g_ConsoleSettings.outputDebugString);
    Invoke("debug_event", {Str("OutputDebugOff")});
    EXPECT_FALSE(g_ConsoleSettings.outputDebugString);
    // The debugger is sent the command text itself, with category 1.
    EXPECT_EQ(s_messages.back(), "1:OutputDebugOff");

    // Hostile or missing arguments: still a new struct, never a crash.
    for (std::vector<Value> args : std::vector<std::vector<Value>>{
             {}, {Value::Undef()}, {Num(1e308)}, {Arr({Str("DumpMemory")})}, {Str("")}, {Str("CrashNo")}})
        EXPECT_EQ(Invoke("debug_event", args).Kind(), RV_OBJECT);
}

TEST_F(MiscBuiltins, ResourceCounts)
{
    Lines lines;
    Got counts = Invoke("debug_event", {Str("ResourceCounts")});
    ASSERT_EQ(counts.Kind(), RV_OBJECT);
    for (const char* name : {"listCount", "listMaxIndex", "listArrayAllocatedSize", "stackArrayAllocatedSize",
                             "bufferCount", "surfaceCount", "partEmitterCount", "partTypeArrayAllocatedSize",
                             "timeSourceCount", "spriteCount", "roomCount", "timelineCount"})
        EXPECT_NE(Member(counts, name), nullptr) << name;
    EXPECT_TRUE(lines.Has("Resource Counts\n"));
    int32_t maxIndex = 0, allocated = 0;
    // The number of lists depends on what ran before in this process, so the expected line is
    // built from the current figures and not from constants.
    const int32_t lists = DS_CountUsedLists(&maxIndex, &allocated);
    EXPECT_TRUE(lines.Has("DS Lists: " + std::to_string(lists) + " (Max Index " + std::to_string(maxIndex) +
                          " Allocated Size " + std::to_string(allocated) + ")\n"));
    EXPECT_EQ(Member(counts, "listCount")->val, lists);
    EXPECT_TRUE(lines.Has("Particle Types : 0 (Max Index 0 Allocated Size 0)\n"));
    // The exact count makes an added or dropped report line fail, even if no check above mentions
    // it.
    EXPECT_EQ(lines.get().size(), 21u);
    EXPECT_TRUE(lines.Has("Instances: 0\n"));
    Lines quiet;
    // A true second argument suppresses the printed report.
    Invoke("debug_event", {Str("ResourceCounts"), Bool(true)});
    EXPECT_FALSE(quiet.Has("Resource Counts\n"));
}

// The sprite count is of the sprites that exist: a deleted sprite's slot stays
// in the table but is not counted.
TEST_F(MiscBuiltins, ResourceCountsCountOnlyExistingSprites)
{
    // Starts from an empty table, since sprites left by earlier tests would be counted as well.
    Sprite_FreeAll();
    for (int32_t i = 0; i < 3; ++i) TestSprite_Define(i, 4, 4, 0, 0, 1);
    Sprite_SetSlot(4, std::make_unique<CSprite>(), "spr_four"); // slot 3 stays empty
    // Slots 0, 1, 2 and 4 are filled and slot 1 is now deleted, which leaves 0, 2 and 4. So 3
    // sprites are reported while the table still has 5 slots.
    ASSERT_TRUE(Sprite_Delete(1));
    Lines lines;
    Got counts = Invoke("debug_event", {Str("ResourceCounts")});
    ASSERT_EQ(counts.Kind(), RV_OBJECT);
    EXPECT_EQ(Member(counts, "spriteCount")->val, 3);
    EXPECT_TRUE(lines.Has("Sprites: 3\n"));
    EXPECT_EQ(Sprite_SlotCount(), 5);
    Sprite_FreeAll();
}

TEST_F(MiscBuiltins, InstanceDumpOfTheCurrentRoom)
{
    Instance_Reset();
    Lines none;
    Invoke("debug_event", {Str("DumpInstances")});
    EXPECT_FALSE(none.Has("Instance 0 of unknown type \n")) << "no room, no dump";
    Room_StandInEnter(100, 100);
    ObjectInfo_Define(32, -1, "obj_dump");
    Instance_Create(0, 0, 32);
    // No object 77 has been defined, so the dump has no name to print and must use the text for an
    // unknown type.
    Instance_Create(0, 0, 77); // an object the game does not have
    Lines lines;
    Invoke("debug_event", {Str("DumpInstancesNow")});
    EXPECT_TRUE(lines.Has("Instance 0 of type obj_dump\n"));
    EXPECT_TRUE(lines.Has("Instance 1 of unknown type \n"));
    Got counts = Invoke("debug_event", {Str("ResourceCounts"), Bool(true)});
    ASSERT_NE(Member(counts, "instanceCount"), nullptr);
    // The instance with the unknown object is counted like the other one, and the struct is filled
    // although printing was suppressed.
    EXPECT_EQ(Member(counts, "instanceCount")->val, 2);
    Room_StandInReset();
    Instance_Reset();
}

int32_t FindPackage(const char* name) { return std::string(name) == "pkg" ? 0 : -1; }
void Version(int32_t, RValue* out) { RValue_SetString(out, "1.2.3"); }
// For an unknown option the output is left untouched. The test with "other" relies on this and
// expects the builtin to answer undefined.
void Option(int32_t, const char* option, RValue* out)
{
    if (std::string(option) == "speed") RValue_AssignReal(out, 3.5);
    if (std::string(option) == "count") RValue_SetString(out, "12");
    if (std::string(option) == "title") RValue_SetString(out, "fast");
}
// Succeeds for exactly two arguments, so the tests can reach both the returned id 7 and the
// failure path by changing the argument count.
int32_t Define(const char*, const char*, int32_t, int32_t argc, const int32_t*, bool) { return argc == 2 ? 7 : -1; }
void Free(const char*) {}

TEST_F(MiscBuiltins, ExtensionsAndExternalLibraries)
{
    // Before the hooks are replaced no package is found. Existence then reads 0 and the version is
    // undefined, without an error.
    EXPECT_EQ(Invoke("extension_exists", {Str("pkg")}).Num(), 0);
    EXPECT_EQ(Invoke("extension_get_version", {Str("pkg")}).Kind(), RV_UNDEFINED);
    EXPECT_EQ(Invoke("extension_exists", {}).error, "extension_exists() - requires one argument to be passed in");
    EXPECT_EQ(Invoke("extension_get_options", {Str("a"), Str("b")}).error,
              "extension_get_options() - requires one argument to be passed in");
    EXPECT_EQ(Invoke("extension_get_option_value", {Str("pkg")}).error,
              "extension_get_option_value() - requires two arguments to be passed in");

    // Begins with the default hooks, so the ones not replaced here keep their default behaviour.
    ExtensionService hooks = ExtensionService_Defaults();
    hooks.findPackage = FindPackage;
    hooks.packageVersion = Version;
    hooks.optionValue = Option;
    hooks.defineExternal = Define;
    hooks.freeLibrary = Free;
    ExtensionService_ReplaceForTest(hooks);
    EXPECT_EQ(Invoke("extension_exists", {Str("pkg")}).Num(), 1);
    EXPECT_EQ(Invoke("extension_get_version", {Str("pkg")}).Text(), "1.2.3");
    EXPECT_EQ(Invoke("extension_get_option_value", {Str("pkg"), Str("speed")}).Num(), 3.5);
    EXPECT_EQ(Invoke("extension_get_option_value", {Str("pkg"), Str("other")}).Kind(), RV_UNDEFINED);
    EXPECT_STREQ(Extension_GetVersionByName("pkg"), "1.2.3");
    EXPECT_EQ(Extension_GetVersionByName("none"), nullptr);
    EXPECT_EQ(Extension_GetOptionReal("pkg", "speed"), 3.5);
    // Native code asks for these: no script error may pass through it.
    EXPECT_EQ(Extension_GetOptionReal("pkg", "count"), 12);
    // "fast" cannot be read as a number. The native call answers 0, whereas the text "12" above is
    // converted to 12.
    EXPECT_EQ(Extension_GetOptionReal("pkg", "title"), 0);
    EXPECT_EQ(Extension_GetOptionReal("pkg", "other"), 0);
    EXPECT_STREQ(Extension_GetOptionText("pkg", "speed"), "3.50");
    // An absent option gives a null pointer and not an empty text, so callers have to test for it.
    EXPECT_EQ(Extension_GetOptionText("pkg", "other"), nullptr);

    // Five fixed values come first, the fifth being the number of arguments, and then one type per
    // argument. Here 2 is followed by two types.
    EXPECT_EQ(Invoke("external_define", {Str("a.so"), Str("f"), Num(0), Num(0), Num(2), Num(0), Num(1)}).Num(), 7);
    EXPECT_EQ(Invoke("external_define", {Str("a.so"), Str("f"), Num(0), Num(0), Num(0)}).error,
              "Error defining an external function.");
    EXPECT_EQ(Invoke("external_define", {Str("a.so"), Str("f"), Num(0), Num(0)}).error,
              "Wrong number of arguments to external_define()");
    // Three arguments are announced but a single type follows, so the list is too short for its
    // own count.
    EXPECT_EQ(Invoke("external_define", {Str("a.so"), Str("f"), Num(0), Num(0), Num(3), Num(0)}).error,
              "Wrong number of arguments to external_define()");
    std::vector<Value> seventeen = {Str("a.so"), Str("f"), Num(0), Num(0), Num(17)};
    // All 17 types are supplied, so the count check passes and the limit of 16 is what stops the
    // call.
    for (int i = 0; i < 17; ++i) seventeen.push_back(Num(0));
    EXPECT_EQ(Invoke("external_define", seventeen).error, "DLL functions can have at most 16 arguments");
    std::vector<Value> fiveStrings = {Str("a.so"), Str("f"), Num(0), Num(0), Num(5)};
    // Type 1 is a string. One of them in the fourth place is enough to refuse a function with five
    // arguments.
    for (int i = 0; i < 5; ++i) fiveStrings.push_back(Num(i == 3 ? 1 : 0));
    EXPECT_EQ(Invoke("external_define", fiveStrings).error,
              "DLL functions with more than 4 arguments cannot have string arguments");
    // Past four arguments every type must be 0 (a number), not only "not a text".
    std::vector<Value> fiveOther = {Str("a.so"), Str("f"), Num(0), Num(0), Num(5)};
    for (int i = 0; i < 5; ++i) fiveOther.push_back(Num(i == 3 ? 2 : 0));
    EXPECT_EQ(Invoke("external_define", fiveOther).error,
              "DLL functions with more than 4 arguments cannot have string arguments");
    std::vector<Value> fiveNumbers = {Str("a.so"), Str("f"), Num(0), Num(0), Num(5)};
    for (int i = 0; i < 5; ++i) fiveNumbers.push_back(Num(0));
    // Five number types pass the checks and reach Define, which returns -1 for this count. The
    // general error therefore shows that the string rule was not what stopped the call.
    EXPECT_EQ(Invoke("external_define", fiveNumbers).error, "Error defining an external function.");
    // Calling through the invalid id -1 answers -1.
    EXPECT_EQ(Invoke("external_call", {Num(-1), Num(5)}).Num(), -1);
    EXPECT_TRUE(Invoke("external_free", {Str("a.so")}).error.empty());
}

} // namespace

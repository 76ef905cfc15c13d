// The overlay console without drawing: the log's cut at line breaks, the
// command line's words (table and a fuzz-style run over random lines),
// running commands and what they print, the history's limit, and the order
// of completion candidates.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/builtin.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/script_call.h"
#include "core/value.h"
#include "debug/debug_ref.h"
#include "debug/dbg_builtins.h"
#include "debug/overlay_console.h"
#include "platform/console.h"
#include "platform/main_thread.h"
#include "runner/game_header.h"
#include "runner/object_table.h"
#include "support/chunk_run.h"
#include "datafile/objects.h"
#include "support/builtin_routine.h"

namespace {

// Runs the console's text side with no window or frame: each test feeds lines or log text in and
// compares what comes out. Output reaches s_printed through KeepPrinted, which the fixture sets as
// the console's output callback, so a test submits a command and then searches or compares that
// string. The functions below are added to the script function table as commands to call.
// s_printed is emptied before each test, while s_executed runs on across tests and is only
// compared with an earlier reading.
std::string s_printed;
void KeepPrinted(const char* text) { s_printed += text; }

// Answers its arguments' kinds and texts, "kind:text" joined by "|".
void F_TestEcho(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Every argument ends in a bar, the last one too, so the words 1 and 2 give "0:1|0:2|". A
    // struct prints as a fixed word, which keeps the expected text independent of what the global
    // struct holds.
    std::string out;
    for (int i = 0; i < argc; ++i) {
        out += std::to_string(RValue_Kind(&args[i])) + ":" +
               (RValue_Kind(&args[i]) == RV_OBJECT ? "struct" : DebugValue_Text(&args[i])) + "|";
    }
    RValue_SetString(&result, out.c_str());
}

void F_TestFail(RValue&, CInstance*, CInstance*, int, RValue*) { Runtime_ReportError("console test failure"); }

// Stands for the runner's script_execute: counts its calls, then calls the id
// with the rest of the arguments.
int s_executed = 0;
void F_TestExecute(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    ++s_executed;
    // The list holds pointers into args, not copies, so it is good only during this call. args[0]
    // is the id to call, hence argc - 1 arguments.
    std::vector<RValue*> rest;
    for (int i = 1; i < argc; ++i) rest.push_back(&args[i]);
    VM_CallMethodValue(self, other, result, argc - 1, &args[0], rest.data());
}

class OverlayConsole : public ::testing::Test {
protected:
    void SetUp() override
    {
        Thread_MarkMainThread();
        GC_Init();
        GC_SetMultithreaded(false);
        int id = -1;
        // The function table outlasts a single test, so the two commands are added only when the
        // first is not found. They are added as a pair, and one lookup answers for both.
        if (!Code_FunctionIdByName("hv_console_echo", &id)) {
            Code_Function_Add("hv_console_echo", F_TestEcho, -1);
            Code_Function_Add("hv_console_fail", F_TestFail, 0);
        }
        // A script_execute that is already there is kept. If it were not F_TestExecute, s_executed
        // would stand still and the count in CommandsPrintResultsOrErrors would fail.
        if (Code_Function_FindBuiltin("script_execute") < 0) Code_Function_Add("script_execute", F_TestExecute, -1);
        testsupport::RegisterOnce("dbg_view", &DbgBuiltins_AddAll);
        s_printed.clear();
        g_ConsoleSettings.outputCallback = KeepPrinted;
        g_ConsoleSettings.stdoutOff = true;
        // The log test compares whole contents and sizes, so it has to start from an empty log.
        // The command history is not cleared here.
        DebugConsole_ClearLog();
    }
    void TearDown() override
    {
        // The settings are global: left in place, the callback would go on collecting the output
        // of tests outside this fixture.
        g_ConsoleSettings.outputCallback = nullptr;
        g_ConsoleSettings.stdoutOff = false;
    }
};

TEST_F(OverlayConsole, LogIsCutAtALineBreak)
{
    const std::string unbroken(kOverlayLogLimit + 100, 'x');
    DebugConsole_AppendLog(unbroken.c_str());
    EXPECT_EQ(DebugConsole_LogText().size(), unbroken.size()) << "no break: nothing is cut";
    DebugConsole_AppendLog("\r\n");
    EXPECT_EQ(DebugConsole_LogText(), "") << "the cut falls after the only break";
    // These two lines are 13 characters, and the next append brings the log to 10 over the limit.
    // The first break ends at 6, short of the excess; the second ends at 13, so both lines go and
    // only the y's stay.
    DebugConsole_AppendLog("first\nsecond\n");
    DebugConsole_AppendLog(std::string(kOverlayLogLimit - 3, 'y').c_str());
    EXPECT_EQ(DebugConsole_LogText(), std::string(kOverlayLogLimit - 3, 'y'))
        << "cut after the first break that ends past the excess";
}

TEST_F(OverlayConsole, CommandLinesSplitIntoWords)
{
    // Quotes stay in the word, and a quote inside a word does not end it: a"b c"d is one word, its
    // space kept.
    const struct {
        const char* line;
        std::vector<std::string> words;
    } rows[] = {
        {"", {}},
        {" \t ", {}},
        {"draw_text 1 2", {"draw_text", "1", "2"}},
        {"  f \"x y\" 3 ", {"f", "\"x y\"", "3"}},
        {"a\"b c\"d e", {"a\"b c\"d", "e"}},
        {"\"open quote runs to the end", {"\"open quote runs to the end"}},
    };
    for (const auto& row : rows) EXPECT_EQ(DebugConsole_Tokenize(row.line), row.words) << row.line;
}

TEST_F(OverlayConsole, RandomLinesSplitAndConvertWithinTheirBytes)
{
    // The fixed seed gives the same lines on each run, so a failure can be repeated.
    std::mt19937 random(79);
    const char alphabet[] = " \t\n\"ab1.e-x\\\xff\x80";
    for (int n = 0; n < 3000; ++n) {
        std::string line(random() % 200, ' ');
        // The terminating zero of the alphabet is left out; a zero inside a line would end it
        // early for c_str().
        for (char& c : line) c = alphabet[random() % (sizeof alphabet - 1)];
        size_t total = 0;
        for (const std::string& w : DebugConsole_Tokenize(line.c_str())) {
            ASSERT_FALSE(w.empty());
            total += w.size();
            RValue v;
            v.flags = 0;
            DebugConsole_Argument(w, &v);
            RValue_FreeIfRef(&v);
        }
        // Words are separate pieces of the line, so together they can't be longer than it.
        ASSERT_LE(total, line.size());
    }
}

TEST_F(OverlayConsole, CommandsPrintResultsOrErrors)
{
    DebugConsole_Submit("hv_console_echo \"x y\" 3 true global word");
    EXPECT_NE(s_printed.find(">hv_console_echo \"x y\" 3 true global word\n"), std::string::npos) << s_printed;
    // The quoted word arrives without its quotes, 3 as a number, true as kind 13, global as a
    // struct, and a bare word that names nothing as text.
    EXPECT_NE(s_printed.find("1:x y|0:3|13:1|6:struct|1:word|\n"), std::string::npos) << s_printed;
    // The command went through script_execute with the function and its words.
    const int executedBefore = s_executed;
    DebugConsole_Submit("hv_console_echo 1 2");
    EXPECT_EQ(s_executed, executedBefore + 1);
    EXPECT_NE(s_printed.find("0:1|0:2|\n"), std::string::npos) << s_printed;
    // Emptied so that the next check can compare the whole output, not just find a part.
    s_printed.clear();
    DebugConsole_Submit("no_such_command 1");
    EXPECT_EQ(s_printed, ">no_such_command 1\nERROR : unknown command \"no_such_command\"\n");
    s_printed.clear();
    DebugConsole_Submit("hv_console_fail");
    EXPECT_NE(s_printed.find("ERROR : console test failure"), std::string::npos) << s_printed;
    s_printed.clear();
    DebugConsole_Submit("   ");
    // Not even the ">" line that repeats a command is printed.
    EXPECT_EQ(s_printed, "") << "a blank line runs nothing";
}

TEST_F(OverlayConsole, HistoryKeepsTheNewestLines)
{
    // The numbers run from 0 to the limit plus 4, so the last line kept ends in that number. Going
    // past the limit makes the size independent of lines left by earlier tests, and unknown
    // commands are remembered too.
    for (size_t i = 0; i < kConsoleHistoryLimit + 5; ++i)
        DebugConsole_Submit(("no_such_command " + std::to_string(i)).c_str());
    ASSERT_EQ(DebugConsole_History().size(), kConsoleHistoryLimit);
    EXPECT_EQ(DebugConsole_History().back(), "no_such_command " + std::to_string(kConsoleHistoryLimit + 4));
}

TEST_F(OverlayConsole, CandidatesThatBeginWithTheTextComeFirst)
{
    const std::vector<const char*> found = DebugConsole_FindCandidates("dbg_s");
    ASSERT_GE(found.size(), 3u);
    // The order is checked exactly and is not alphabetical, since dbg_section comes third. More
    // candidates may follow.
    EXPECT_STREQ(found[0], "dbg_slider");
    EXPECT_STREQ(found[1], "dbg_sprite");
    EXPECT_STREQ(found[2], "dbg_section");
    // Text from the middle of a name matches as well. Another registered name containing "_echo"
    // would break the count of one.
    const std::vector<const char*> inside = DebugConsole_FindCandidates("_echo");
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_STREQ(inside[0], "hv_console_echo");
}

// The game's objects and string constants are candidates too (a constant
// that could be no name, or is listed already, is not), and an argument
// naming an asset is its reference.
TEST_F(OverlayConsole, ObjectsAndStringConstantsAreCandidatesAndAssetsArguments)
{
    DataFile::Writer w;
    DataFile::ObjectDesc hero;
    hero.name = "obj_console_hero";
    DataFile::AddObjt(w, {hero});
    const DataFile::Image image = w.Build();
    Object_Init();
    ASSERT_TRUE(testsupport::RunChunkReader(image.bytes, "OBJT", &OBJT_Load));
    const char* constants[] = {"console_hero_walk", "console hero text", "obj_console_hero", "console@hero",
                               "console_hero_walk"};
    for (const char* c : constants) g_GameHeader.strings.push_back(c);

    std::vector<std::string> found;
    for (const char* c : DebugConsole_FindCandidates("console_hero")) found.emplace_back(c);
    EXPECT_EQ(found, (std::vector<std::string>{"console_hero_walk", "obj_console_hero"}));

    DebugConsole_Submit("hv_console_echo obj_console_hero obj_console_villain");
    EXPECT_NE(s_printed.find("15:ref object 0|1:obj_console_villain|"), std::string::npos) << s_printed;

    g_GameHeader.strings.clear();
    Object_Free();
}

} // namespace

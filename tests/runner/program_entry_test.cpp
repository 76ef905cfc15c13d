// The program entry: the "@" move, the restart loop with an -exit hand-off,
// runs without a game, command-line paths anchored to the starting folder,
// and the timer resolution.
#include <gtest/gtest.h>

#include "core/code_unit.h"

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/code_unit.h"
#include "core/event_context.h"
#include "core/gc.h"
#include "platform/backend.h"
#include "platform/backend_headless.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/support.h"
#include "runner/program_entry.h"
#include "runner_test_support.h"

namespace fs = std::filesystem;
using runner_test::ReadFile;
using runner_test::WriteFile;

namespace {

TEST(RelocateAtFilesTest, MovesOnlyNamesThatStayInsideTheFolder)
{
    runner_test::TempFolder dir;
    struct Row {
        const char* name;
        const char* movedTo; // null: left where it is
    };
    const Row rows[] = {
        {"a@b.txt", "a/b.txt"},
        {"x@y@z.dat", "x/y/z.dat"},
        {"pics@.png", "pics/.png"}, // a name ending in "@" before its extension
        {"@root.txt", nullptr},     // empty first part: the filesystem root
        {"p@@q", nullptr},
        {"end@", nullptr},
        {"..@up.txt", nullptr},
        {"m@..@n.txt", nullptr},
        {".@dot.txt", nullptr},
        {"C:@drive.txt", nullptr},
        {"back\\slash@f.txt", nullptr},
        {".hidden@f.txt", nullptr},
        {"nothing.txt", nullptr},
    };
    for (const Row& row : rows) WriteFile(dir / row.name, row.name);
    WriteFile(dir / "ro@f.txt", "read-only");
    chmod((dir / "ro@f.txt").c_str(), 0444);
    // An existing target is not replaced.
    fs::create_directory(dir / "keep");
    WriteFile(dir / "keep/f.txt", "old");
    WriteFile(dir / "keep@f.txt", "new");
    // A link on the way could lead outside the folder.
    runner_test::TempFolder outside;
    fs::create_directory_symlink(outside.Path(), dir / "out");
    WriteFile(dir / "out@f.txt", "linked");

    EXPECT_EQ(Runner_RelocateAtFiles(dir.Path().c_str()), 3);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.movedTo) {
            EXPECT_FALSE(fs::exists(dir / row.name));
            EXPECT_EQ(ReadFile(dir / row.movedTo), row.name);
        } else {
            EXPECT_EQ(ReadFile(dir / row.name), row.name);
        }
    }
    EXPECT_TRUE(fs::exists(dir / "ro@f.txt"));
    EXPECT_EQ(ReadFile(dir / "keep/f.txt"), "old");
    EXPECT_EQ(ReadFile(dir / "keep@f.txt"), "new");
    EXPECT_TRUE(fs::exists(dir / "out@f.txt"));
    EXPECT_TRUE(fs::is_empty(outside.Path()));
}

// Runs WinMain in a temporary folder with the given arguments.
class ProgramEntryTest : public ::testing::Test {
protected:
    void SetUp() override { m_savedCwd = fs::current_path(); }
    void TearDown() override
    {
        fs::current_path(m_savedCwd);
        g_CommandLine = CommandLineSettings{};
        g_ConsoleSettings.outputFileSet = false;
        g_ConsoleSettings.debugOutputFileSet = false;
        Console_EnableStartupOutput(false);
        Backend_Shutdown();
        g_GameExitCode = 0;
    }

    int Run(std::vector<std::string> args)
    {
        fs::current_path(m_dir.Path());
        args.insert(args.begin(), "zindle");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        return WinMain(int(argv.size()), argv.data());
    }

    runner_test::TempFolder m_dir;
    runner_test::ConsoleCapture m_console;
    fs::path m_savedCwd;
};

TEST_F(ProgramEntryTest, CommandLineSwitchesOfTheCodeRunnerAndCollector)
{
    // -oldexec turns the code runner off; -headless the per-frame collection.
    struct Row {
        const char* line;
        bool codeRuns, collectorAutomatic;
    } rows[] = {{"-oldexec", false, true}, {"-headless", true, false}, {"", true, true}};
    const bool headless = g_CommandLine.headless;
    for (const Row& r : rows) {
        g_CommandLine.headless = false; // a pass keeps it: a relaunch's text does not repeat it
        Runner_SetCommandLineText(r.line);
        Runner_PreparePass();
        EXPECT_EQ(g_CodeRunEnabled, r.codeRuns) << r.line;
        EXPECT_EQ(GC_IsAutomatic(), r.collectorAutomatic) << r.line;
    }
    g_CommandLine.headless = headless;
    Runner_SetCommandLineText("");
    Runner_PreparePass();
}

TEST_F(ProgramEntryTest, AnExitHandOffRelaunchesWithThatGame)
{
    WriteFile(m_dir / "first.win", runner_test::MinimalGameBytes());
    WriteFile(m_dir / "second.win", runner_test::MinimalGameBytes());
    WriteFile(m_dir / "a@b.txt", "x");

    // Relative paths: each is read against the folder the program started in.
    EXPECT_EQ(Run({"-headless", "-debugoutput", "dbg.txt", "-game", "first.win", "-exit", "second.win"}), 0);

    const std::string& text = m_console.Text();
    const size_t first = text.find("RunnerLoadGame: " + (m_dir / "first.win") + "\n");
    const size_t second = text.find("RunnerLoadGame: " + (m_dir / "second.win") + "\n");
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(second, std::string::npos) << text;
    EXPECT_LT(first, second);
    // Both passes started their game; the second parsed only the hand-off text.
    EXPECT_NE(text.find("Entering main loop."), text.rfind("Entering main loop."));
    EXPECT_EQ(g_CommandLine.parameters, (std::vector<std::string>{"-game", m_dir / "second.win"}));
    EXPECT_EQ(g_CommandLine.debugOutputFile, m_dir / "dbg.txt");
    EXPECT_NE(ReadFile(m_dir / "dbg.txt").find("Setting scheduler resolution to 1"), std::string::npos);
    EXPECT_EQ(static_cast<HeadlessBackend&>(Platform_Backend()).FocusTakenCount(), 2) << "each pass's window";
    // The working folder was tidied before the first pass.
    EXPECT_EQ(ReadFile(m_dir / "a/b.txt"), "x");
}

TEST_F(ProgramEntryTest, WithoutAGameTheRunEndsWithExitCodeOne)
{
    // No game named at all: a headless run does not ask for one.
    EXPECT_EQ(Run({"-headless", "-debugoutput", "dbg.txt"}), 1);
    EXPECT_TRUE(m_console.Has("Vuvo Games Runner v2024.11(0)[r226]"));
    EXPECT_TRUE(m_console.Has("RunnerLoadGame: \n"));
    // No picker can be shown: the console says where the game was looked for.
    EXPECT_TRUE(m_console.Has("Unable to find game!!: " + Path_GetDirectory(Platform_GetProgramPath(), true) +
                              "data.win\n"))
        << m_console.Text();
    EXPECT_FALSE(m_console.Has("Get Resolution"));

    // A named game that is missing is reported.
    m_console.Clear();
    EXPECT_EQ(Run({"-headless", "-game", "missing.win"}), 1);
    EXPECT_TRUE(m_console.Has("Unable to find game!!: " + (m_dir / "missing.win"))) << m_console.Text();
    EXPECT_FALSE(m_console.Has("Entering main loop."));
}

// The parser cuts an unquoted token at a non-ASCII byte: the program's own
// arguments reach it quoted, so a game in a folder with such a name is found.
TEST_F(ProgramEntryTest, AGamePathWithNonAsciiCharactersIsOneArgument)
{
    fs::create_directory(m_dir / "sp\xc3\xa9l");
    WriteFile(m_dir / "sp\xc3\xa9l/g\xc3\xa4me.win", runner_test::MinimalGameBytes());
    EXPECT_EQ(Run({"-headless", "-game", "sp\xc3\xa9l/g\xc3\xa4me.win"}), 0);
    EXPECT_TRUE(m_console.Has("Entering main loop.")) << m_console.Text();
    EXPECT_EQ(g_CommandLine.dataFilePath, m_dir / "sp\xc3\xa9l/g\xc3\xa4me.win");
}

// An unknown option is named once and otherwise ignored; the help ends the
// run at once; an -exit name longer than the next command line can hold is
// not relaunched.
TEST_F(ProgramEntryTest, UnknownOptionsTheHelpAndAnExitNameTooLongToRelaunch)
{
    WriteFile(m_dir / "first.win", runner_test::MinimalGameBytes());
    EXPECT_EQ(Run({"-headless", "-game", "first.win", "-bogus"}), 0);
    EXPECT_TRUE(m_console.Has("Unknown option -bogus (ignored; --help lists the options)\n")) << m_console.Text();
    EXPECT_TRUE(m_console.Has("Entering main loop."));

    m_console.Clear();
    testing::internal::CaptureStdout();
    EXPECT_EQ(Run({"--help", "-game", "first.win"}), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Usage: zindle [options]"), std::string::npos);
    EXPECT_FALSE(m_console.Has("RunnerLoadGame"));

    m_console.Clear();
    const std::string tooLong(4100, 'n');
    EXPECT_EQ(Run({"-headless", "-game", "first.win", "-exit", tooLong}), 0);
    EXPECT_TRUE(m_console.Has("Cannot relaunch with the game file " + m_dir / "nnnn")) << m_console.Text().substr(0, 2000);
    EXPECT_EQ(m_console.Text().find("RunnerLoadGame"), m_console.Text().rfind("RunnerLoadGame")) << "one pass";
}

TEST_F(ProgramEntryTest, AnArgumentHoldingQuotesStaysOneArgumentAcrossTheRelaunch)
{
    WriteFile(m_dir / "first.win", runner_test::MinimalGameBytes());
    EXPECT_EQ(Run({"-headless", "-debugoutput", "dbg.txt", "-game", "first.win", "-exit",
                   "x\" -output \"elsewhere.txt"}),
              1);
    // The second pass looks for one oddly named game; no option slipped in.
    EXPECT_TRUE(m_console.Has("RunnerLoadGame: " + (m_dir / "x -output elsewhere.txt") + "\n")) << m_console.Text();
    EXPECT_FALSE(g_CommandLine.outputFileSet);
}

TEST(SchedulerResolutionTest, ClampsAndLowersTheSleepMarginOnlyWhileActive)
{
    runner_test::ConsoleCapture console;
    Timing_SetSleepMargin(10);
    Platform_SetSchedulerResolution(4);
    EXPECT_EQ(Platform_GetSchedulerResolution(), 4);
    EXPECT_EQ(Timing_GetSleepMargin(), 4);
    // A request above the largest period is clamped; the margin never rises.
    Platform_SetSchedulerResolution(5000000);
    EXPECT_EQ(Platform_GetSchedulerResolution(), 1000000);
    EXPECT_EQ(Timing_GetSleepMargin(), 10);
    Platform_SetSchedulerResolution(0);
    EXPECT_EQ(Platform_GetSchedulerResolution(), -1);
    EXPECT_EQ(Timing_GetSleepMargin(), 10);
    EXPECT_TRUE(console.Has("Setting scheduler resolution to 4\n"));
    EXPECT_TRUE(console.Has("Unsetting previous scheduler resolution of 1000000\n"));
}

// The data folder is the data file's path up to its last "/" (else its last
// "\"), kept per path; a bare name lies in the working folder.
TEST(DataDirectoryTest, CutsAfterTheLastSeparatorAndTakesTheWorkingFolderForABareName)
{
    const struct {
        const char* path;
        const char* folder;
    } rows[] = {
        {"/games/zindle/data.win", "/games/zindle/"},
        {"games\\zindle\\data.win", "games\\zindle\\"},
        {"a\\b/c\\data.win", "a\\b/"},
        {"data.win", "./"},
    };
    for (const auto& r : rows) {
        Runner_SetDataFilePath(r.path);
        EXPECT_STREQ(Platform_GetDataDirectory(), r.folder) << r.path;
    }
    Runner_SetDataFilePath(nullptr);
}

} // namespace

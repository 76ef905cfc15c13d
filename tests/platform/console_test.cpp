/*
 * Checks where a console line ends up and in what form. Text is formatted first; standard output
 * then gets it with line breaks folded, while log files and the callbacks get it unfolded. The
 * consoles read their targets from g_ConsoleSettings when they print, so the tests change that
 * global and the fixture restores it afterwards.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "platform/console.h"
#include "platform/platform_callbacks.h"

namespace {

// Binary mode keeps carriage returns comparable byte for byte. A file that can't be opened reads
// as an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// outSize may not exceed the 64 bytes of the local buffer, and the return relies on the fold
// writing a terminator.
std::string Fold(const char* in, size_t outSize = 64)
{
    char out[64];
    Console_FoldLineBreaks(in, out, outSize);
    return out;
}

class Consoles : public ::testing::Test {
protected:
    std::string dir;
    ConsoleSettings saved;
    void SetUp() override
    {
        saved = g_ConsoleSettings;
        char tmpl[] = "/tmp/hv_console_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        g_ConsoleSettings = saved;
        Console_EnableStartupOutput(false);
        // rmdir removes only an empty directory, so the logs go first. A test that writes a file
        // of another name has to delete it too.
        std::remove((dir + "/out.log").c_str());
        std::remove((dir + "/debug.log").c_str());
        rmdir(dir.c_str());
    }
};

// Pairs are taken from the left: in x\n\r\n the \n\r goes first as one break and the last \n
// stands alone, which gives two. Two equal characters are no pair.
TEST(ConsoleFold, PairsBecomeOneLineFeedLoneBreaksStay)
{
    const struct {
        const char* in;
        const char* out;
    } rows[] = {
        {"a\r\nb\n\rc\rd", "a\nb\nc\rd"},
        {"\r\n\r\n", "\n\n"},
        {"\n\n", "\n\n"},
        {"\r\r", "\r\r"},
        {"x\n\r\n", "x\n\n"},
        {"", ""},
    };
    for (const auto& r : rows) EXPECT_EQ(Fold(r.in), r.out) << r.in;
    EXPECT_EQ(Fold("abcdef", 4), "abc"); // cut to the buffer, terminated
}

TEST_F(Consoles, EachConsoleAppendsToItsOwnLogFile)
{
    const std::string out = dir + "/out.log", debug = dir + "/debug.log";
    {
        // The inner scope closes this stream, so its line is in the file before the console
        // appends.
        std::ofstream earlier(out);
        earlier << "earlier run\n";
    }
    g_ConsoleSettings.stdoutOff = true;
    g_ConsoleSettings.outputFile = out;
    g_ConsoleSettings.outputFileSet = true;
    g_ConsoleSettings.debugOutputFile = debug;
    g_ConsoleSettings.debugOutputFileSet = true;
    g_ReleaseConsole.Output("Entering main loop.\n");
    g_DebugConsole.Output("warning %d\r\n", 3);
    g_ReleaseConsole.Output(nullptr); // prints nothing
    EXPECT_EQ(ReadFile(out), "earlier run\nEntering main loop.\n");
    EXPECT_EQ(ReadFile(debug), "warning 3\r\n"); // files get the text unfolded
}

TEST_F(Consoles, StandardOutputGetsFoldedTextAndHooksSeeEveryLine)
{
    // Lambdas without captures can still reach static variables. These outlive the test, so they
    // are cleared first in case it runs again.
    static std::string hooked, sent;
    hooked.clear();
    sent.clear();
    PlatformCallbacks hooking = PlatformCallbacks_Get();
    hooking.appendToOverlayLog = [](const char* t) { hooked += t; };
    hooking.sendToDebugger = [](const char* t) { sent += t; };
    const PlatformCallbacks saved = PlatformCallbacks_ReplaceForTest(hooking);
    testing::internal::CaptureStdout();
    // The second half of the breaks arrives through %s, so this fails if folding is done on the
    // format instead of the finished text.
    g_DebugConsole.Output("a\r\nb%s", "\n\rc\rd");
    g_ReleaseConsole.Output("e\n");
    const std::string printed = testing::internal::GetCapturedStdout();
    PlatformCallbacks_ReplaceForTest(saved);
    EXPECT_EQ(printed, "a\nb\nc\rde\n");
    EXPECT_EQ(hooked, "a\r\nb\n\rc\rde\n");
    EXPECT_EQ(sent, hooked);
}

// There is no system debug output here: -outputdebugstring sends every
// console line to standard error as well.
TEST_F(Consoles, OutputDebugStringGoesToStandardError)
{
    g_ConsoleSettings.outputDebugString = true;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    g_DebugConsole.Output("seen %d\n", 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "seen 2\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "seen 2\n");
    g_ConsoleSettings.outputDebugString = false;
}

TEST_F(Consoles, UnopenableLogFileStillPrints)
{
    g_ConsoleSettings.outputFile = dir + "/missing/sub/out.log";
    g_ConsoleSettings.outputFileSet = true;
    testing::internal::CaptureStdout();
    g_ReleaseConsole.Output("line\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "line\n");
}

// While off, the startup console skips the log file as well: the first line is missing from both
// places.
TEST_F(Consoles, StartupConsoleIsSilentUntilDebugOutputTurnsItOn)
{
    const std::string out = dir + "/out.log";
    g_ConsoleSettings.outputFile = out;
    g_ConsoleSettings.outputFileSet = true;
    testing::internal::CaptureStdout();
    g_pStartupConsole->Output("Create Error Form\n");
    Console_EnableStartupOutput(true);
    g_pStartupConsole->Output("Get Resolution\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Get Resolution\n");
    EXPECT_EQ(ReadFile(out), "Get Resolution\n");
    EXPECT_TRUE(g_pStartupConsole->IsReady());
}

} // namespace

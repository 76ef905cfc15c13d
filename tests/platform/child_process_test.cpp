// Child processes: command lines into argument vectors, a child echoing its
// input back, ended children reaped, output held under its cap while nobody
// reads, and children left running at shut-down.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process.h"

namespace {

using Argv = std::vector<std::string>;

// Polls until the child has ended (at most a few seconds: a hung child fails the test, it does not hang it).
bool WaitForEnd(int64_t pid)
{
    for (int i = 0; i < 5000; ++i) {
        if (ChildProcess_HasEnded(pid)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(ChildProcessCommandLine, SplitsTheQuotedProgramAndItsArguments)
{
    const struct {
        const char* line;
        Argv argv;
    } cases[] = {
        {R"("/bin/echo" a b)", {"/bin/echo", "a", "b"}},
        {R"("/bin/echo")", {"/bin/echo"}},
        {R"("/bin/echo" )", {"/bin/echo"}},
        {R"("C:\\Program Files\\x.exe" "two words" x)", {R"(C:\Program Files\x.exe)", "two words", "x"}},
        {R"("say \"hi\"" arg)", {R"(say "hi")", "arg"}},
        {R"("prog"  a  "")", {"prog", "a", ""}},
        {R"("prog" a"b c"d)", {"prog", "ab cd"}},
        {R"("cmd.exe" /c dir /w)", {"/bin/sh", "-c", "dir /w"}},
        {R"("C:\\Windows\\CMD.EXE" /c echo "x y")", {"/bin/sh", "-c", R"(echo "x y")"}},
        {R"("Cmd" /C ls)", {"/bin/sh", "-c", "ls"}},
        {R"("cmd.exe" /c)", {"/bin/sh", "-c", ""}},
        {R"("cmd.exe" /k x)", {"cmd.exe", "/k", "x"}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ChildProcess_SplitCommandLine(c.line), c.argv) << c.line;
}

TEST(ChildProcess, AChildEchoesItsInputAndIsReapedOnceEnded)
{
    const int64_t pid = ChildProcess_Start({"cat"});
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(ChildProcess_HasEnded(pid));
    EXPECT_EQ(ChildProcess_Write(pid, "hello\nworld\n"), 12);
    EXPECT_TRUE(ChildProcess_CloseInput(pid));
    EXPECT_EQ(ChildProcess_Write(pid, "late"), -1);
    ASSERT_TRUE(WaitForEnd(pid));
    EXPECT_EQ(ChildProcess_Read(pid), "hello\nworld\n");
    EXPECT_TRUE(ChildProcess_CloseOutput(pid));
    // Reaped: no zombie is left, and the id is forgotten (it counts as ended).
    EXPECT_EQ(waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG), -1);
    EXPECT_TRUE(ChildProcess_HasEnded(pid));
    EXPECT_FALSE(ChildProcess_CloseOutput(pid));
}

TEST(ChildProcess, AFailedStartAndAnUnknownIdCountAsEnded)
{
    EXPECT_EQ(ChildProcess_Start({"/no/such/program"}), -1);
    EXPECT_EQ(ChildProcess_Start({}), -1);
    EXPECT_TRUE(ChildProcess_HasEnded(-1));
    EXPECT_EQ(ChildProcess_Read(-1), "");
    EXPECT_EQ(ChildProcess_Write(-1, "x"), -1);
}

TEST(ChildProcess, OutputNobodyReadsStaysUnderTheCapAndTheChildWaits)
{
    const int64_t pid = ChildProcess_Start({"/bin/sh", "-c", "head -c 10485760 /dev/zero"});
    ASSERT_GT(pid, 0);
    ChildProcess_CloseInput(pid);
    for (int i = 0; i < 200 && ChildProcess_HeldOutput(pid) < kChildOutputCap; ++i) {
        ChildProcess_HasEnded(pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(ChildProcess_HeldOutput(pid), kChildOutputCap);
    EXPECT_FALSE(ChildProcess_HasEnded(pid)); // blocked on its full pipe
    // Taking the output lets it go on; releasing the output ends it (a broken pipe).
    EXPECT_EQ(ChildProcess_Read(pid).size(), kChildOutputCap);
    ChildProcess_CloseOutput(pid);
    EXPECT_TRUE(WaitForEnd(pid));
}

TEST(ChildProcess, ShutDownClosesThePipesAndLeavesChildrenRunning)
{
    const int64_t pid = ChildProcess_Start({"sleep", "5"});
    ASSERT_GT(pid, 0);
    ChildProcess_CloseAll();
    EXPECT_TRUE(ChildProcess_HasEnded(pid)); // forgotten
    EXPECT_EQ(kill(static_cast<pid_t>(pid), 0), 0);
    // The test's own clean-up of the child it started.
    kill(static_cast<pid_t>(pid), SIGKILL);
    waitpid(static_cast<pid_t>(pid), nullptr, 0);
}

} // namespace

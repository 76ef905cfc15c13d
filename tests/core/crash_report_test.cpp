// Crash reports: a child process faults inside script calls; its output, its
// report file and its exit code are checked from the parent.

#include <gtest/gtest.h>

#include <csignal>
#include <dlfcn.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/script_frame.h"
#include "platform/crash_report.h"
#include "platform/platform_callbacks.h"

namespace {

// Volatile stops the compiler from working out the division or the read beforehand, so the fault
// happens at run time, inside the function the report must name.
volatile int g_zero = 0;
int* volatile g_null = nullptr;

// The undefined-behaviour sanitizer would report these before they fault.
__attribute__((noinline, no_sanitize("undefined"))) void CrashByNullRead() { std::printf("%d", *g_null); }
// Kept out of line so that the fault has a native frame of its own, whose name the symbolised
// stack can show.
__attribute__((noinline, no_sanitize("undefined"))) void CrashByZeroDivide() { std::printf("%d", 7 / g_zero); }
__attribute__((noinline)) void CrashByAbort() { std::abort(); }

// A frame walker that faults itself, to bring about a second fault while the handler deals with
// the first.
__attribute__((no_sanitize("undefined"))) int32_t CrashingWalker(CrashScriptFrame*, int32_t) { return *g_null; }

// exitCode stays -1 when the child was ended by a signal, so a test can tell a handled crash,
// which exits with 1, from one that killed the process.
struct ChildResult {
    int exitCode = -1;
    bool exited = false;
    std::string output;
};

// Runs body in a child whose standard output comes back through a pipe.
template <typename Body>
ChildResult RunChild(Body body)
{
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // Text still buffered here would be copied into the child by fork and could come out a second
    // time through the pipe.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        body();
        _exit(99); // body was meant to crash
    }
    // The parent's copy of the write end has to go before the loop below: while it is open, read
    // never reports the end of the output and the parent would hang.
    close(fds[1]);
    ChildResult result;
    char buffer[4096];
    // The pipe is drained before waitpid, because a child with more output than the pipe holds
    // would block on its write while the parent waited for its exit. A zero from read means the
    // write end is closed.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof(buffer))) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        result.output.append(buffer, size_t(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.exited = WIFEXITED(status);
    result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
    return result;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The path printed after "Minidump filepath is ", without the closing ".".
std::string ReportPathIn(const std::string& output)
{
    const std::string marker = "Minidump filepath is ";
    const size_t at = output.find(marker);
    if (at == std::string::npos) return "";
    // The path ends in 36 characters of UUID and 4 of extension, so the search for the closing
    // point can skip 40. With a folder of 20 characters the path is 20 + 1 + 36 + 4 = 61 long and
    // the point is found at offset 61.
    const size_t end = output.find(".\n", at + marker.size() + 40);
    return output.substr(at + marker.size(), end - at - marker.size());
}

class CrashReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/hv_crash_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + m_folder + "'").c_str()); }

    // A child that installs the handler and crashes two script calls deep.
    template <typename Crash>
    ChildResult CrashInScripts(const std::string& folder, bool fullDump, Crash crash)
    {
        // All of this happens after the fork, so the handler, the dump folder and the script
        // frames exist in the child alone and the test program keeps its own signal handling.
        return RunChild([&] {
            ScriptFrame_RegisterCrashWalker();
            Crash_Install(fullDump);
            Crash_SetDumpFolder(folder.c_str());
            // Frames are stacked in order of construction, so inner is the top one. Their lines
            // are printed one higher than given here: 11 comes out as 12 and 4 as 5.
            ScriptStackFrame outer("scr_level_start", 4);
            ScriptStackFrame inner("scr_spawn_wave", 11);
            crash();
        });
    }

    std::string m_folder;
};

TEST_F(CrashReportTest, FaultsInsideScriptsPrintTheStackWriteASymbolisedReportAndExitWithOne)
{
    struct Case {
        const char* name;
        void (*crash)();
        const char* signalLine;
        const char* function;
    };
    const Case cases[] = {
        {"null read", CrashByNullRead, "signal: 11 (SIGSEGV)", "CrashByNullRead"},
        {"divide by zero", CrashByZeroDivide, "signal: 8 (SIGFPE)", "CrashByZeroDivide"},
        {"abort", CrashByAbort, "signal: 6 (SIGABRT)", "CrashByAbort"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult r = CrashInScripts(m_folder, false, c.crash);
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.output.find("\nException detected during headless!\nHVL stack frame is!\n"
                                "scr_spawn_wave:12\nscr_level_start:5\n"
                                "Failing function is\nscr_spawn_wave\n"),
                  std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find("CreateMiniDump called...\nminidump - "), std::string::npos);
        EXPECT_NE(r.output.find("Minidump created.\n"), std::string::npos);
        EXPECT_NE(r.output.find("Exception happened code="), std::string::npos);

        const std::string path = ReportPathIn(r.output);
        // rfind with position 0 can match only at the start, so this is a test for the prefix; an
        // empty path, from output that names no file, fails here too.
        ASSERT_EQ(path.rfind(m_folder + "/", 0), 0u) << r.output;
        EXPECT_EQ(path.size(), m_folder.size() + 1 + 36 + 4);
        const std::string report = ReadFile(path);
        EXPECT_NE(report.find(c.signalLine), std::string::npos) << report;
        EXPECT_NE(report.find("script stack:\n  scr_spawn_wave:12\n  scr_level_start:5\n"), std::string::npos);
        EXPECT_NE(report.find("loaded libraries:\n"), std::string::npos);
        EXPECT_EQ(report.find("memory map:\n"), std::string::npos);
        // The function's name is searched from this heading on, so a mention earlier in the report
        // cannot satisfy the check.
        const size_t symbolised = report.find("native stack, symbolised:\n");
        ASSERT_NE(symbolised, std::string::npos) << report;
        EXPECT_NE(report.find(c.function, symbolised), std::string::npos) << report;
    }
}

TEST_F(CrashReportTest, AFullDumpAddsTheMemoryMapAndThreads)
{
    const ChildResult r = CrashInScripts(m_folder, true, CrashByNullRead);
    EXPECT_EQ(r.exitCode, 1);
    const std::string report = ReadFile(ReportPathIn(r.output));
    EXPECT_NE(report.find("memory map:\n"), std::string::npos);
    EXPECT_NE(report.find("threads:\n"), std::string::npos);
}

TEST_F(CrashReportTest, AFolderThatCannotBeWrittenLeavesTheReportOnStandardOutput)
{
    const std::string missing = m_folder + "/no/such/folder";
    const ChildResult r = CrashInScripts(missing, false, CrashByNullRead);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("CreateFile " + missing + "/"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(" failed. Error: "), std::string::npos);
    // The two leading spaces belong to the report's own layout, not to the stack printed before
    // it, so this shows that the report text itself reached standard output.
    EXPECT_NE(r.output.find("script stack:\n  scr_spawn_wave:12\n"), std::string::npos);
    EXPECT_EQ(r.output.find("Minidump created."), std::string::npos);
}

// A report file that is made but cannot be written says so, with the error,
// and still names the file.
TEST_F(CrashReportTest, AReportThatCannotBeWrittenIsReportedAsFailed)
{
    const ChildResult r = RunChild([&] {
        // Every write to a file fails (EFBIG); the pipe of standard output is no file.
        std::signal(SIGXFSZ, SIG_IGN);
        // A limit of zero still lets an empty file be created, so the path can be named while the
        // writing fails. SIGXFSZ must be ignored because its default action would kill the child
        // before write could return EFBIG.
        const rlimit none{0, 0};
        setrlimit(RLIMIT_FSIZE, &none);
        ScriptFrame_RegisterCrashWalker();
        Crash_Install(false);
        Crash_SetDumpFolder(m_folder.c_str());
        CrashByNullRead();
    });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("MiniDumpWriteDump failed. Error: " + std::to_string(EFBIG) + " \n"), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("Minidump created."), std::string::npos);
    EXPECT_EQ(ReportPathIn(r.output).rfind(m_folder + "/", 0), 0u) << r.output;
    EXPECT_NE(r.output.find("Exception happened code="), std::string::npos);
}

// The stack printed is the one debug_get_callstack lists: up to 100 frames.
TEST_F(CrashReportTest, ADeepScriptStackIsPrintedToItsHundredthFrame)
{
    const ChildResult r = RunChild([&] {
        ScriptFrame_RegisterCrashWalker();
        Crash_Install(false);
        Crash_SetDumpFolder(m_folder.c_str());
        static char names[101][16];
        std::vector<std::unique_ptr<ScriptStackFrame>> frames;
        for (int i = 0; i < 101; ++i) {
            std::snprintf(names[i], sizeof names[i], "scr_depth_%d", i);
            // Each frame lives on the heap so that its address stays the same while the vector
            // grows; ScriptStackHead points at the frames themselves.
            frames.push_back(std::make_unique<ScriptStackFrame>(names[i], 0));
        }
        CrashByNullRead();
    });
    EXPECT_EQ(r.exitCode, 1);
    // Frame 100 was pushed last and is the top. A hundred frames from there reach down to
    // scr_depth_1, which leaves scr_depth_0 out.
    EXPECT_NE(r.output.find("HVL stack frame is!\nscr_depth_100:1\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\nscr_depth_1:1\n"), std::string::npos) << "the hundredth frame from the top";
    EXPECT_EQ(r.output.find("\nscr_depth_0:1\n"), std::string::npos) << "the hundred and first is not listed";
}

TEST_F(CrashReportTest, AFaultInsideTheHandlerEndsTheProcessAtOnceWithOne)
{
    const ChildResult r = RunChild([] {
        PlatformCallbacks crashing = PlatformCallbacks_Get();
        crashing.walkScriptFrames = &CrashingWalker;
        PlatformCallbacks_ReplaceForTest(crashing);
        Crash_Install(false);
        CrashByNullRead();
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output.find("Exception happened"), std::string::npos);
}

TEST(CrashReportNames, OneSeparatorBetweenFolderAndUuidAndFreshUuids)
{
    const struct {
        const char* folder;
        const char* expected;
    } cases[] = {
        {"/tmp/dumps", "/tmp/dumps/u.txt"},
        {"/tmp/dumps/", "/tmp/dumps/u.txt"},
        {"C:\\dumps\\", "C:\\dumps\\u.txt"},
    };
    for (const auto& c : cases) {
        char out[64];
        ASSERT_TRUE(Crash_ReportPath(c.folder, "u", out, sizeof(out)));
        EXPECT_STREQ(out, c.expected);
    }
    // The result needs 16 characters and a terminator, 17 bytes, so 8 must be refused with false.
    char tooSmall[8];
    EXPECT_FALSE(Crash_ReportPath("/tmp/dumps", "u", tooSmall, sizeof(tooSmall)));

    char a[37], b[37];
    Crash_NewUuid(a);
    Crash_NewUuid(b);
    EXPECT_EQ(std::strlen(a), 36u);
    // In the 8-4-4-4-12 layout index 14 is the version digit, 4 for a random UUID, and index 19
    // carries the variant, whose two fixed bits leave just 8, 9, a or b.
    EXPECT_EQ(a[14], '4');
    EXPECT_TRUE(std::strchr("89ab", a[19]) != nullptr);
    EXPECT_STRNE(a, b);
}

// The crash handler's stack walk must not bring in an unwinder of its own
// that takes over the program's exceptions (libunwind exports the same entry
// points and, linked before the compiler's, unwound every script error at
// about twice the cost): a throw does not go through libunwind's.
TEST(CrashReportNames, ExceptionsUnwindThroughTheCompilersUnwinder)
{
    for (const char* entry : {"_Unwind_RaiseException", "_Unwind_Resume"}) {
        SCOPED_TRACE(entry);
        // RTLD_DEFAULT follows the program's normal search order, so this is the definition that a
        // lookup by name reaches first.
        void* address = dlsym(RTLD_DEFAULT, entry);
        ASSERT_NE(address, nullptr);
        Dl_info info{};
        ASSERT_NE(dladdr(address, &info), 0);
        ASSERT_NE(info.dli_fname, nullptr);
        // (Under AddressSanitizer the entry may be its interceptor, which calls on.)
        EXPECT_EQ(std::strstr(info.dli_fname, "libunwind"), nullptr) << info.dli_fname;
    }
}

} // namespace

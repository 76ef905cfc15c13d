// A start-up that fails ends the program with a non-zero status and a line on
// standard error, whatever failed (the data file missing, cut, or damaged so
// that it does not prepare), headless and in a window. The program itself
// runs, on the game's data file as zindle_data writes it; in a window (on a
// private Xvfb server) the test answers the dialog the window's user sees.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/build_files.h"
#include "support/virtual_display.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

#if defined(HV_ZINDLE_PROGRAM) && defined(HV_ZINDLE_DATA)

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a program in folder with its output in files there (and its save
// area below it); its pid.
pid_t Spawn(const std::vector<std::string>& args, const fs::path& folder)
{
    setenv("XDG_DATA_HOME", (folder / "saves").c_str(), 1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (folder / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (folder / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // A group of its own: what it starts (a dialog's process) goes with it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    unsetenv("XDG_DATA_HOME");
    return pid;
}

// Whether a line of the text starts with start.
bool HasLine(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0 || text.find("\n" + start) != std::string::npos;
}

// Waits for the program (at most about 60 s, then it is killed); while it
// runs, `meanwhile` is called every 100 ms. Its exit status, or -1. Whatever
// is left of its group goes.
int Wait(pid_t pid, const std::function<void()>& meanwhile)
{
    bool ended = false;
    for (int i = 0; i < 600 && !ended; ++i) {
        siginfo_t info{};
        // Ended, but not reaped yet: its group's id stays its own until then.
        ended = waitid(P_PID, pid_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
        if (!ended) {
            if (meanwhile) meanwhile();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    kill(-pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class StartupFailure : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/hv_startup_XXXXXX";
        s_folder = mkdtemp(pattern);
        const pid_t writer = Spawn({test_support::BuildFile(HV_ZINDLE_DATA), "good.win"}, s_folder);
        ASSERT_EQ(Wait(writer, nullptr), 0) << ReadAll(s_folder / "err.txt");
        const std::string good = ReadAll(s_folder / "good.win");
        ASSERT_GT(good.size(), 1000u);
        std::ofstream(s_folder / "cut.win", std::ios::binary) << good.substr(0, good.size() / 2);
        // The right size, but the names of scripts the compiled code calls changed: it does not prepare.
        std::string damaged = good;
        for (size_t at = damaged.find("input_check"); at != std::string::npos; at = damaged.find("input_check", at + 1))
            damaged[at] = 'X';
        std::ofstream(s_folder / "damaged.win", std::ios::binary) << damaged;
    }
    static void TearDownTestSuite() { fs::remove_all(s_folder); }

    struct Row {
        const char* file;
        const char* line; // the start of the line on standard error
    };
    static constexpr Row kRows[] = {
        {"missing.win", "Unable to find game!!: "},
        {"cut.win", "FAILED to load File "},
        {"damaged.win", "Failed to prepare the game: the compiled code refers to "},
    };

    // Runs the program on each file; meanwhile is called while it runs.
    void RunEach(const std::vector<std::string>& options, const std::function<void()>& meanwhile)
    {
        for (const Row& row : kRows) {
            SCOPED_TRACE(row.file);
            std::vector<std::string> args = {test_support::BuildFile(HV_ZINDLE_PROGRAM)};
            args.insert(args.end(), options.begin(), options.end());
            args.insert(args.end(), {"-game", (s_folder / row.file).string()});
            const pid_t pid = Spawn(args, s_folder);
            ASSERT_GT(pid, 0);
            EXPECT_EQ(Wait(pid, meanwhile), 1);
            const std::string err = ReadAll(s_folder / "err.txt");
            EXPECT_TRUE(HasLine(err, row.line)) << err;
        }
    }

    static inline fs::path s_folder;
};

TEST_F(StartupFailure, HeadlessEndsWithStatusOneAndALineOnStandardError)
{
    RunEach({"-headless", "-noerrors"}, nullptr);
}

TEST_F(StartupFailure, InAWindowTheDialogIsShownThenTheSameHappens)
{
    test_support::VirtualDisplay display;
    if (!getenv("DISPLAY") && !display.Start(640, 480)) GTEST_SKIP() << "no X server (Xvfb) to open a window on";
    if (access("/usr/bin/xdotool", X_OK) != 0 || access("/usr/bin/xwininfo", X_OK) != 0)
        GTEST_SKIP() << "xdotool or xwininfo is not installed";
    // The dialog waits for its button: every top-level window of the display is given Return.
    const fs::path answers = s_folder / "answers";
    fs::create_directories(answers);
    const auto answer = [&] {
        const pid_t pid =
            Spawn({"/bin/sh", "-c",
                   "for w in $(xwininfo -root -children | sed -n 's/^ *\\(0x[0-9a-f]*\\) .*/\\1/p'); do "
                   "xdotool key --window $w Return; done"},
                  answers);
        int status = 0;
        if (pid > 0) waitpid(pid, &status, 0);
    };
    RunEach({"-noerrors"}, answer);
}

#else

TEST(StartupFailure, NeedsTheProgram)
{
    GTEST_SKIP() << "the program is not built here (sanitizer build)";
}

#endif

} // namespace

// A start-up that fails ends the program with a non-zero status and a line on
// standard error, whatever failed (the data file missing, cut, or damaged so
// that it does not load or prepare), headless and in a window. A data file
// that is there but unusable is named on that line and in the dialog, with
// what was wrong with it. The program itself runs, on the game's data file as
// zindle_data writes it, damaged here byte by byte; in a window (on a private
// Xvfb server) the test answers the dialog the window's user sees, and
// headless the dialog's text is in the log the headless backend keeps on
// standard output.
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
#include <optional>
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

// The offset of the first chunk with the tag in a container ("FORM", its
// length, then tag, length and body after each other); npos when none.
size_t ChunkAt(const std::string& file, const char* tag)
{
    for (size_t at = 8; at + 8 <= file.size();) {
        if (file.compare(at, 4, tag) == 0) return at;
        uint32_t length = 0;
        for (int i = 3; i >= 0; --i) length = length << 8 | uint8_t(file[at + 4 + size_t(i)]);
        at += 8 + size_t(length);
    }
    return std::string::npos;
}

// The text with "{}" replaced by the path.
std::string Fill(const std::string& text, const std::string& path)
{
    const size_t at = text.find("{}");
    return at == std::string::npos ? text : text.substr(0, at) + path + text.substr(at + 2);
}

// The rest of the line after the first line of the text that starts with
// start (which may hold line breaks); nothing when there is none.
std::optional<std::string> AfterLineStart(const std::string& text, const std::string& start)
{
    size_t at = 0;
    if (text.compare(0, start.size(), start) != 0) {
        at = text.find("\n" + start);
        if (at == std::string::npos) return std::nullopt;
        ++at;
    }
    at += start.size();
    return text.substr(at, text.find('\n', at) - at);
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
        const size_t objects = ChunkAt(good, "OBJT"), name = good.find("input_class_gamepad");
        ASSERT_NE(objects, std::string::npos);
        ASSERT_NE(name, std::string::npos);
        const auto flipped = [&](size_t at, char bits) {
            std::string bytes = good;
            bytes[at] = char(bytes[at] ^ bits);
            return bytes;
        };
        const struct {
            const char* file;
            std::string bytes;
        } damaged[] = {
            {"cut.win", good.substr(0, good.size() / 2)},
            {"tag.win", flipped(objects, 0x01)},          // a chunk header's tag
            {"length.win", flipped(objects + 7, 0x40)},   // a chunk header's length
            {"body.win", flipped(objects + 8 + 3, 0x40)}, // the object count that starts its body
            {"name.win", flipped(name + 3, 0x01)},        // a script's name the compiled code calls
        };
        for (const auto& d : damaged) std::ofstream(s_folder / d.file, std::ios::binary) << d.bytes;
        // The right size, but the names of scripts the compiled code calls changed: it does not prepare.
        std::string names = good;
        for (size_t at = names.find("input_check"); at != std::string::npos; at = names.find("input_check", at + 1))
            names[at] = 'X';
        std::ofstream(s_folder / "damaged.win", std::ios::binary) << names;
    }
    static void TearDownTestSuite() { fs::remove_all(s_folder); }

    // "{}" in a row's texts stands for the file's path.
    struct Row {
        const char* file;
        const char* line;   // the start of the line on standard error
        const char* wrong;  // what was wrong, later on that line
        const char* dialog; // headless, the start of the dialog's text in the backend's log ("": none)
    };
    static constexpr Row kRows[] = {
        {"missing.win", "Unable to find game!!: {}", "", ""},
        {"cut.win", "FAILED to load File {}: it was refused (its size does not match its container length: ",
         "; the file is cut short", "FAILED to load File {}\n\nIt was refused: its size does not match its container "
                                    "length: "},
        {"tag.win", "Failed to load the game: the data file \"{}\" is damaged or made for another build: chunk ",
         " is of no kind this runtime reads",
         "Failed to load the game\n\nThe data file \"{}\" is damaged or made for another build: chunk "},
        {"length.win", "Failed to load the game: the data file \"{}\" is damaged or made for another build: chunk ",
         ", past the end of the file",
         "Failed to load the game\n\nThe data file \"{}\" is damaged or made for another build: chunk "},
        {"body.win", "Failed to load the game: the data file \"{}\" is damaged or made for another build: OBJT chunk: ",
         "the chunk is too short",
         "Failed to load the game\n\nThe data file \"{}\" is damaged or made for another build: OBJT chunk: "},
        {"name.win",
         "Failed to prepare the game: the data file \"{}\" is damaged or made for another build: it lacks 1 name the "
         "compiled code needs: ",
         "hvl_Script_",
         "Failed to compile the scripts.\n\nThe data file \"{}\" is damaged or made for another build: it lacks 1 "
         "name the compiled code needs: "},
        {"damaged.win", "Failed to prepare the game: the data file \"{}\" is damaged or made for another build: it lacks ",
         " names the compiled code needs: ",
         "Failed to compile the scripts.\n\nThe data file \"{}\" is damaged or made for another build: it lacks "},
    };

    // Runs the program on each file; meanwhile is called while it runs. Each
    // ends with status 1 and its line on standard error; headless, the
    // dialog's text is looked for in the backend's log on standard output.
    void RunEach(const std::vector<std::string>& options, const std::function<void()>& meanwhile, bool headless)
    {
        for (const Row& row : kRows) {
            SCOPED_TRACE(row.file);
            const std::string path = (s_folder / row.file).string();
            std::vector<std::string> args = {test_support::BuildFile(HV_ZINDLE_PROGRAM)};
            args.insert(args.end(), options.begin(), options.end());
            args.insert(args.end(), {"-game", path});
            const pid_t pid = Spawn(args, s_folder);
            ASSERT_GT(pid, 0);
            EXPECT_EQ(Wait(pid, meanwhile), 1);
            const std::string err = ReadAll(s_folder / "err.txt");
            const std::optional<std::string> rest = AfterLineStart(err, Fill(row.line, path));
            ASSERT_TRUE(rest) << err;
            EXPECT_NE(rest->find(row.wrong), std::string::npos) << *rest;
            if (!headless || !*row.dialog) continue;
            const std::string out = ReadAll(s_folder / "out.txt");
            const std::optional<std::string> told = AfterLineStart(out, Fill(row.dialog, path));
            ASSERT_TRUE(told) << out;
            EXPECT_NE(told->find(row.wrong), std::string::npos) << *told;
        }
    }

    static inline fs::path s_folder;
};

TEST_F(StartupFailure, HeadlessEndsWithStatusOneAndALineOnStandardError)
{
    RunEach({"-headless", "-noerrors"}, nullptr, true);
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
    RunEach({"-noerrors"}, answer, false);
}

#else

TEST(StartupFailure, NeedsTheProgram)
{
    GTEST_SKIP() << "the program is not built here (sanitizer build)";
}

#endif

} // namespace

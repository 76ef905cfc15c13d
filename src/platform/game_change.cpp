/*
 * Starts another game as a child process and waits until it takes over. Platform_StartGame settles
 * the program and folder, builds the argument vector and spawns with the hand-over block's
 * descriptor kept open. Platform_WaitForHandOver then polls the block's counter against a value
 * the caller must have read before the start, or a quick hand-over could be missed.
 */
#include "platform/game_change.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/folders.h"
#include "platform/shared_block.h"

extern char** environ;

namespace {

// The monotonic clock does not jump when the system time is set, so the time-out keeps its length.
int64_t MonotonicMicroseconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void Report(int error) { g_DebugConsole.Output("CreateProcess() failed with error code: 0x%x\n", error); }

// posix_spawn's attributes and file actions, released however the start ends.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    SpawnSetup() { posix_spawn_file_actions_init(&actions); }
    ~SpawnSetup() { posix_spawn_file_actions_destroy(&actions); }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

} // namespace

pid_t Platform_StartGame(const char* program, const char* parameters, const char* workingDirectory)
{
    if (!program) return -1;
    std::string path = program;
    std::string folder = workingDirectory ? workingDirectory : "";
    if (path.empty()) {
        path = Platform_ExecutablePath();
        if (path.empty()) return -1;
        // The text is appended as it is: the game names the folder relative
        // to the current one, separator included.
        folder = Platform_GetCurrentDirectory() + folder;
        g_DebugConsole.Output("Setting workingdir to %s\n", folder.c_str());
    }
    // PATH_MAX counts the terminating null, so a folder of exactly that length is already too
    // long.
    if (folder.size() >= PATH_MAX) {
        Report(ENAMETOOLONG);
        return -1;
    }

    // The program, then the parameters as the command line splits them.
    std::vector<std::string> arguments{path};
    const std::string text = parameters ? parameters : "";
    for (size_t at = 0;;) {
        std::string token;
        const size_t next = CommandLine_NextToken(at, text, token);
        // A position that did not move marks the end of the text. Empty tokens are passed over
        // without ending the loop.
        if (next == at) break;
        if (!token.empty()) arguments.push_back(token);
        at = next;
    }
    std::vector<char*> argv;
    // argv points into the strings of arguments, so that vector must not change until the spawn is
    // done.
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);

    SpawnSetup setup;
    // The child changes folder before it executes the program, so a relative program path is
    // looked up from the new folder.
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, folder.c_str());
    // Duplicating the descriptor onto itself keeps it open across the exec.
    const int block = SharedRunnerBlock_Descriptor();
    if (block >= 0) posix_spawn_file_actions_adddup2(&setup.actions, block, block);

    // The child receives the environment as it is at the spawn, so the handle is published just
    // before and cleared right after, whether or not the start worked.
    SharedRunnerBlock_PublishHandle();
    pid_t child = -1;
    // posix_spawn returns its error number instead of setting errno.
    const int error = posix_spawn(&child, path.c_str(), &setup.actions, nullptr, argv.data(), environ);
    SharedRunnerBlock_ClearHandle();
    if (error != 0) {
        Report(error);
        return -1;
    }
    return child;
}

HandOverResult Platform_WaitForHandOver(pid_t child, int32_t countBefore, int64_t timeoutMicroseconds)
{
    const int64_t start = MonotonicMicroseconds();
    for (;;) {
        if (SharedRunnerBlock_HandOverCount() != countBefore) return HandOverResult::HandedOver;
        int status = 0;
        // WNOHANG keeps this from blocking. Success also reaps the child, so its id must not be
        // waited for again after ChildEnded. With no valid child id, only the counter and the
        // time-out can end the loop.
        if (child > 0 && waitpid(child, &status, WNOHANG) == child) {
            // It may have taken over just before it ended.
            if (SharedRunnerBlock_HandOverCount() != countBefore) return HandOverResult::HandedOver;
            return HandOverResult::ChildEnded;
        }
        // Tested last, so even a time-out of 0 looks at the counter and the child once. The child
        // is left running.
        if (MonotonicMicroseconds() - start > timeoutMicroseconds) return HandOverResult::TimedOut;
        usleep(1000);
    }
}

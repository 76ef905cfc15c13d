// Starting the next game of a game change as a new process, and waiting for
// it to take the window over. The program and its launch parameters become an
// argument vector (never a shell command line), the child inherits the
// hand-over block's descriptor named in the environment, and the wait ends
// when the child moves the block's hand-over counter, when the child ends, or
// after a time-out, so the old process never waits forever.
//
// Invariants:
// - Only the hand-over block's descriptor is passed on; every other
//   descriptor of the runtime is closed on exec.
// - The environment names the block only while a start is under way.
#pragma once

#include <cstdint>
#include <sys/types.h>

// How long the old process waits for the new one to show its second frame.
constexpr int64_t kGameChangeWaitMicroseconds = 60 * 1000000LL;

// Starts program (null or empty: this executable, whose working directory is
// then the current directory with workingDirectory appended as given) with
// the parameters split into arguments as the command line splits them, in
// workingDirectory. Answers the child's process id, or -1 after printing why
// (the game goes on). A null program text starts nothing.
pid_t Platform_StartGame(const char* program, const char* parameters, const char* workingDirectory);

enum class HandOverResult { HandedOver, ChildEnded, TimedOut };
// Waits until the block's hand-over counter differs from countBefore, the
// child ends, or timeoutMicroseconds pass.
HandOverResult Platform_WaitForHandOver(pid_t child, int32_t countBefore, int64_t timeoutMicroseconds);

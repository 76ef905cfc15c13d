// Child processes: programs started directly from an argument vector (never
// through a shell), with pipes to their standard input and output, named by
// their process id.
//
// Invariants:
// - Pipes are made with O_CLOEXEC, so a child inherits only its own two ends.
// - Reads never block: output is collected from the pipe as it is there, and
//   at most kChildOutputCap bytes are held unread per child; beyond that the
//   pipe is left unread, so the child waits rather than the runtime's memory
//   growing.
// - An ended child is reaped (waitpid with WNOHANG) the next time any child
//   function runs; a child that has ended and whose streams the caller has
//   both released is forgotten. An id that names no child counts as ended.
// - Writes to a child's standard input never raise SIGPIPE.
// - Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kChildOutputCap = size_t(1) << 20;

// Starts argv[0] (searched on PATH when it has no "/") with argv; the process
// id, or -1 when it could not start.
int64_t ChildProcess_Start(const std::vector<std::string>& argv);
// Whether the child has ended (true for an id that names no child).
bool ChildProcess_HasEnded(int64_t id);
// Writes what fits into the child's standard input now; the bytes written, or
// -1 when the child or its input is gone.
int64_t ChildProcess_Write(int64_t id, const std::string& text);
// The output collected so far, taken out of the child's holding.
std::string ChildProcess_Read(int64_t id);
// The bytes of output held for the child (tests).
size_t ChildProcess_HeldOutput(int64_t id);
// Releases the child's standard input or output; false when there was none.
bool ChildProcess_CloseInput(int64_t id);
bool ChildProcess_CloseOutput(int64_t id);
// Shut-down: every pipe closed and every child forgotten; the children run on.
void ChildProcess_CloseAll();

// The argument vector of a command line as the child-process functions build
// it: the program in double quotes (with "\\" and "\"" escapes), then the
// arguments split at blanks, double quotes grouping. "cmd.exe /c <text>"
// (the program's file name "cmd" or "cmd.exe" in any case) becomes
// "/bin/sh -c <text>".
std::vector<std::string> ChildProcess_SplitCommandLine(const std::string& line);

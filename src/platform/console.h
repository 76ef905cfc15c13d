// Console objects: every runtime diagnostic is a printf-style line written to
// one of four consoles (debug, release, start-up, and the error console: the
// release console's lines that tell a user why the program cannot go on,
// written to standard error).
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

class tagIConsole {
public:
    virtual ~tagIConsole() = default;
    virtual bool IsReady() { return true; }
    virtual void Output(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

// Writes to the debugger link and the overlay log (the platform callbacks),
// the registered output callback, its log file and standard output (line
// breaks folded).
class TConsole : public tagIConsole {
public:
    // debugLog: true for the debug console (the -debugoutput file), false for
    // the release console (the -output file).
    // toStderr: standard error instead of standard output.
    explicit TConsole(bool debugLog, bool toStderr = false) : m_debugLog(debugLog), m_toStderr(toStderr) {}
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    void OutputV(const char* format, va_list args);

private:
    bool m_debugLog;
    bool m_toStderr;
};

class DummyConsole : public tagIConsole {
public:
    void Output(const char*, ...) override {}
};

// Process-wide output switches of the consoles.
struct ConsoleSettings {
    bool outputDebugString = false; // -outputdebugstring: also to the system debug output (stderr here)
    bool stdoutOff = false;         // standard output switched off
    std::string outputFile;         // -output
    bool outputFileSet = false;
    std::string debugOutputFile;    // -debugoutput
    bool debugOutputFileSet = false;
    // A registered output callback: receives the finished text.
    void (*outputCallback)(const char* text) = nullptr;
};

extern ConsoleSettings g_ConsoleSettings;
extern TConsole g_DebugConsole;
extern TConsole g_ReleaseConsole;
extern TConsole g_ErrorConsole;
// The start-up console: discards its lines until -debugoutput turns it into a
// console that writes like the release console.
extern tagIConsole* g_pStartupConsole;
void Console_EnableStartupOutput(bool on);

void Console_FilePrintf(FILE* file, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Folds each "\r\n" or "\n\r" pair into one "\n"; lone breaks stay. Writes at
// most outSize - 1 bytes and a terminator.
void Console_FoldLineBreaks(const char* in, char* out, size_t outSize);

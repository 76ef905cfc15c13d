// The rollback library's diagnostic log and its assertion.
//
// The log is off unless the environment variable "rollback_log" is set (a
// nonzero number or "true"); "rollback_log_file" sends it to "log-<pid>.log"
// in the current directory instead of standard output. Each line starts with
// the time since the first logged line, "%d.%03d : ".
//
// Invariant: the switches and the start time are read once per logger.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>

// A switch's value is on when it starts with a nonzero decimal number (after
// optional white space and sign) or equals "true" ignoring case.
bool Rollback_EnvFlagValue(const char* value);

class RollbackLogger
{
  public:
    using EnvReader = const char* (*)(const char* name);
    using MillisecondClock = uint32_t (*)();
    // out: where lines go without a log file (standard output in the program).
    RollbackLogger(EnvReader env, MillisecondClock clock, std::FILE* out);
    void Logv(const char* format, va_list args);
    bool Enabled();

  private:
    void ReadSwitches();

    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    EnvReader m_env;
    MillisecondClock m_clock;
    std::FILE* m_out;
    std::unique_ptr<std::FILE, FileCloser> m_file;
    bool m_switchesRead = false;
    bool m_enabled = false;
    bool m_toFile = false;
    bool m_started = false;
    uint32_t m_start = 0;
};

// The process's log (environment, system clock, standard output).
void RollbackLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Misuse of the rollback library: logs "Assertion: %s @ %s:%d (pid:%d)",
// writes it to standard error and ends the process with exit code 3.
[[noreturn]] void RollbackAssert(const char* expression, const char* file, int line);

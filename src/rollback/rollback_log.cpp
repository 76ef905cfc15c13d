/*
 * Turns diagnostic calls of the rollback code into time-stamped entries of one process-wide log.
 * RollbackLog takes the lock and passes its arguments to Logv, which consults the environment
 * switches, fixes the start time, opens the log file if one is asked for, and flushes each entry.
 * RollbackAssert sends its message down the same path, then to standard error, and ends the
 * process.
 */
#include "rollback/rollback_log.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>

#include "platform/backend.h"

bool Rollback_EnvFlagValue(const char* value)
{
    if (!value || !*value) return false;
    if (std::strtol(value, nullptr, 10) != 0) return true;
    static const char kTrue[] = "true";
    // The loop covers the terminator too: "TRUE" ends in a match at the fifth step, "trues" fails
    // there, and "tru" fails at the fourth.
    for (size_t i = 0; i < sizeof kTrue; ++i) {
        const char c = value[i];
        if (std::tolower(static_cast<unsigned char>(c)) != kTrue[i]) return false;
        if (!c) return true;
    }
    return false;
}

RollbackLogger::RollbackLogger(EnvReader env, MillisecondClock clock, std::FILE* out)
    : m_env(env), m_clock(clock), m_out(out)
{
}

void RollbackLogger::ReadSwitches()
{
    if (m_switchesRead) return;
    m_switchesRead = true;
    m_enabled = Rollback_EnvFlagValue(m_env("rollback_log"));
    if (m_enabled) m_toFile = Rollback_EnvFlagValue(m_env("rollback_log_file"));
}

bool RollbackLogger::Enabled()
{
    ReadSwitches();
    return m_enabled;
}

void RollbackLogger::Logv(const char* format, va_list args)
{
    if (!Enabled()) return;
    if (!m_started) {
        m_started = true;
        m_start = m_clock();
    }
    if (m_toFile && !m_file) {
        char name[32];
        std::snprintf(name, sizeof name, "log-%d.log", static_cast<int>(getpid()));
        // If the file cannot be opened, m_file stays null: this entry goes to m_out and the next
        // one tries again.
        m_file.reset(std::fopen(name, "w"));
    }
    std::FILE* out = m_file ? m_file.get() : m_out;
    if (!out) return;
    // Unsigned subtraction stays right when the 32-bit clock wraps; 12045 ms elapsed prints as
    // "12.045".
    const uint32_t elapsed = m_clock() - m_start;
    std::fprintf(out, "%d.%03d : ", static_cast<int>(elapsed / 1000), static_cast<int>(elapsed % 1000));
    std::vfprintf(out, format, args);
    std::fflush(out);
}

namespace
{

uint32_t SystemMilliseconds()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

const char* ReadEnvironment(const char* name)
{
    return std::getenv(name);
}

} // namespace

void RollbackLog(const char* format, ...)
{
    // One logger for the process; the lock makes its first use safe from any thread.
    static std::mutex s_lock;
    static RollbackLogger s_logger(&ReadEnvironment, &SystemMilliseconds, stdout);
    std::lock_guard<std::mutex> hold(s_lock);
    va_list args;
    va_start(args, format);
    s_logger.Logv(format, args);
    va_end(args);
}

void RollbackAssert(const char* expression, const char* file, int line)
{
    // A longer message is cut to 1022 characters and still terminated.
    char message[1023];
    std::snprintf(message, sizeof message, "Assertion: %s @ %s:%d (pid:%d)", expression, file, line,
                  static_cast<int>(getpid()));
    RollbackLog("%s\n\n\n\n", message);
    std::fprintf(stderr, "%s\n", message);
    std::fflush(stderr);
    std::fflush(stdout);
    // The box waits for OK (a headless backend only logs it); a process
    // without a backend yet does not start one to show it.
    if (Backend_Started()) Platform_Backend().MessageBox(message, "Rollback Assertion Failed");
    // A failed assertion is a failure: never exit with success.
    std::_Exit(3);
}

/*
 * Formats diagnostic lines and sends each to several outputs in turn. A TConsole formats a line
 * once into a fixed buffer and passes that text to the platform callbacks, the registered
 * callback, the log file and the standard stream, as the shared settings ask. The settings are
 * read afresh for each line, so a changed switch counts from the next one.
 */
#include "platform/console.h"

#include <cstring>

#include "platform/platform_callbacks.h"

ConsoleSettings g_ConsoleSettings;
TConsole g_DebugConsole(true);
TConsole g_ReleaseConsole(false);
TConsole g_ErrorConsole(false, true);

namespace {
DummyConsole s_dummyConsole;
TConsole s_startupConsole(false);
} // namespace

tagIConsole* g_pStartupConsole = &s_dummyConsole;

void Console_EnableStartupOutput(bool on)
{
    g_pStartupConsole = on ? static_cast<tagIConsole*>(&s_startupConsole) : &s_dummyConsole;
}

void Console_FilePrintf(FILE* file, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(file, format, args);
    va_end(args);
}

void Console_FoldLineBreaks(const char* in, char* out, size_t outSize)
{
    if (outSize == 0) return;
    size_t o = 0;
    for (size_t i = 0; in[i] != '\0' && o + 1 < outSize; ++i) {
        char c = in[i];
        // Looking one byte ahead stays within the text: in[i] is not the terminator, so in[i + 1]
        // is at worst the terminator itself.
        if ((c == '\r' && in[i + 1] == '\n') || (c == '\n' && in[i + 1] == '\r')) {
            out[o++] = '\n';
            ++i;
        } else {
            out[o++] = c;
        }
    }
    out[o] = '\0';
}

void TConsole::Output(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    OutputV(format, args);
    va_end(args);
}

void TConsole::OutputV(const char* format, va_list args)
{
    if (format == nullptr) return;
    char text[4096];
    // Lines over 4095 bytes are cut here, for every output alike.
    std::vsnprintf(text, sizeof text, format, args);

    const ConsoleSettings& s = g_ConsoleSettings;
    const PlatformCallbacks& callbacks = PlatformCallbacks_Get();
    callbacks.sendToDebugger(text);
    callbacks.appendToOverlayLog(text);
    if (s.outputCallback) s.outputCallback(text);
    // The error console writes to stderr further down anyway; without the second test its lines
    // would appear there twice.
    if (s.outputDebugString && !m_toStderr) std::fputs(text, stderr);

    const bool fileSet = m_debugLog ? s.debugOutputFileSet : s.outputFileSet;
    if (fileSet) {
        const std::string& name = m_debugLog ? s.debugOutputFile : s.outputFile;
        // Every line opens and closes the file so that a crash loses nothing.
        if (FILE* f = std::fopen(name.c_str(), "a+")) {
            Console_FilePrintf(f, "%s", text);
            std::fclose(f);
        }
    }

    if (m_toStderr || !s.stdoutOff) {
        char folded[4096];
        Console_FoldLineBreaks(text, folded, sizeof folded);
        std::fputs(folded, m_toStderr ? stderr : stdout);
        std::fflush(m_toStderr ? stderr : stdout);
    }
}

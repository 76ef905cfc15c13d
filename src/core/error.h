// Script errors and exceptions. Every failure script code can meet is reported
// through Runtime_ReportError; the report (place, call stack) becomes a
// VVHVLException thrown to the nearest script try/catch or to an outer catch
// point, which hands it to VM_ReportUnhandledException.
//
// Invariants:
// - While g_bSuppressErrors is set a report only sets g_bErrorPending.
// - Messages are cut to 1023 characters; a finished text is never used as a format.
// - Once g_bAbortingOnError is set, further displays do nothing.
#pragma once

#include <cstdint>

#include "core/value.h"

struct RefString;

// ---- error state (main thread) -------------------------------------------------------

extern bool g_bSuppressErrors;
extern bool g_bErrorPending;
extern bool g_bErrorOccurred;
extern bool g_bAbortingOnError;
// The text of the last error shown (the error_last variable); null before any.
extern RefString* g_pLastError;
// The game's handler set by exception_unhandled_handler, undefined by default.
// It is held by the global struct, so the collector keeps it alive.
const RValue* Error_UnhandledHandler();
// Sets the handler (undefined clears it); the previous one is let go.
void Error_SetUnhandledHandler(const RValue* handler);
// The builtin exception_unhandled_handler: answers the previous handler and
// installs args[0] (a function index becomes a method without bound self;
// undefined removes the handler; anything else not callable is an error).
void Error_ExceptionUnhandledHandler(RValue& result, int argc, RValue* args);

// ---- the exception ----------------------------------------------------------------------

struct ExceptionReport;

// The runtime's one exception type. A runtime error carries its report
// ("message", "longMessage", "script", "line", "stacktrace"); a script's throw
// statement carries whatever value it throws.
class VVHVLException {
public:
    // A script throw: holds a copy of the value (taking a reference).
    explicit VVHVLException(const RValue& thrown);
    VVHVLException(const VVHVLException& other);
    VVHVLException& operator=(const VVHVLException& other);
    ~VVHVLException();

    // True for a runtime error report (an exception struct).
    bool IsReport() const { return m_report != nullptr; }
    // The thrown value; for a report, its "VVHVLException" struct.
    const RValue& Value() const { return m_value; }

    // Report members; "" / 0 / no frames for a plain thrown value.
    const char* Message() const;
    const char* LongMessage() const;
    const char* Script() const;
    int32_t Line() const;
    // "stacktrace": element 0 is the innermost frame.
    int32_t StackTraceCount() const;
    const char* StackTraceAt(int32_t i) const;

private:
    friend VVHVLException VM_MakeException(const char*, const char*, const char*, int32_t, const char* const*,
                                           int32_t);
    VVHVLException() = default;
    RValue m_value{};
    ExceptionReport* m_report = nullptr; // shared between copies, counted
};

// Builds the exception of a runtime error (null texts read as "").
VVHVLException VM_MakeException(const char* message, const char* longMessage, const char* script, int32_t line,
                                const char* const* frames, int32_t frameCount);

// ---- reporting ---------------------------------------------------------------------------

// Reports an error: throws VVHVLException once the runtime can (see Error_Raise);
// returns only while errors are suppressed or before the runtime can throw.
void Runtime_ReportError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Reports a finished text (never read as a format).
void Runtime_ReportErrorText(const char* text);
// The compiled call stack as text, one frame a line, innermost first ("" when
// none). Caller frees with MEM_FREE.
char* Error_CallStackText();
// Builds the report and throws it, or (noThrow, or too early to throw) shows it.
void Error_Raise(const char* message, bool abort, bool noThrow);
// Shows a finished report: dialog (never when headless), console line, last-error text.
void Error_Show(const char* text, bool abort);
// Formats the text for the "Code Error" dialog and shows it; answers abort.
bool Error_ShowDialog(const char* text, bool allowIgnore);
// The dialog's text form: underscore header, tabs as 7 spaces, one break per
// run of two line-break characters. Caller frees with MEM_FREE.
char* Error_FormatDialogText(const char* text);

// The report of an uncaught exception: the game's handler, or the report shown
// with abort. Answers the exit code; VM_ReportUnhandledException ends the process with it.
int Error_HandleUnhandled(const VVHVLException& e);
[[noreturn]] void VM_ReportUnhandledException(const VVHVLException& e);

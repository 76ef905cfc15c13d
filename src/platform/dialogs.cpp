/*
 * Shows the message box, the game file picker and the script error dialog by handing each to the
 * platform backend or the desktop dialog helper. The error dialog takes two calls that share
 * g_ErrorForm: ErrorForm_SetMessage fills it and ErrorForm_Show reads it, so the message must be
 * set first.
 */
#include "platform/dialogs.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/desktop_dialog.h"

ErrorForm g_ErrorForm;
bool g_ErrorFormBreakOnError = false;

namespace {
// Linux gives the tracing process's id on the TracerPid line, 0 when there is none. A status file
// that cannot be opened counts as no debugger.
bool DebuggerAttached()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return false;
    char line[256];
    bool attached = false;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            attached = std::atoi(line + 10) != 0;
            break;
        }
    }
    std::fclose(f);
    return attached;
}
} // namespace

int ShowMessageBox(const std::string& text)
{
    PlatformBackend& b = Platform_Backend();
    return b.MessageBox(text, b.Caption());
}

std::optional<std::string> Platform_AskGameFile()
{
    if (!DesktopDialog_Available()) return Platform_Backend().OpenFileDialog("All Files (*.*)", "*.*");
    DesktopDialogRequest request;
    request.kind = DesktopDialogKind::Open;
    // The helper takes the description and the pattern in one field, parted by a bar; the backend
    // takes them as two arguments.
    request.fields[0] = "All Files (*.*)|*.*";
    const DesktopDialogAnswer chosen = DesktopDialog_RunModal(request);
    // The path is kept as the system gives it (UTF-8), so any file can be named.
    if (!chosen.ok || chosen.text.empty()) return std::nullopt;
    return chosen.text;
}

void ErrorForm_Init() {}

void ErrorForm_SetMessage(const std::string& text, bool ignoreAllowed)
{
    std::string m = "\r\n" + std::string(43, '_') + "\r\n";
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\t') {
            m.append(7, ' ');
        } else if (c == '\r' || c == '\n') {
            m += "\r\n";
            // Takes the second half of a pair, so "a\r\nb" gets one CR-LF and not two.
            if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n')) ++i;
        } else {
            m += c;
        }
    }
    g_ErrorForm.message = m;
    g_ErrorForm.ignoreAllowed = ignoreAllowed;
}

int ErrorForm_Show()
{
    // Unhandled, SIGTRAP ends the process, so it is raised only with a debugger there to catch it.
    if (g_ErrorFormBreakOnError && DebuggerAttached()) std::raise(SIGTRAP);
    PlatformBackend& b = Platform_Backend();
    if (!b.IsHeadless()) {
        Timing_Sleep(100000, 1);
        Timing_Sleep(100000, 1);
    }
    return b.ErrorDialog(g_ErrorForm.message, g_ErrorForm.ignoreAllowed);
}

// The defaults of the host services: no window, dialog or debugger link is
// here, so the dialog only logs its text and answers as if nothing had been
// pressed; and no window quits.
#include "core/host.h"

#include "platform/console.h"

bool g_CommandLineHeadless = false;
bool g_CommandLineNoErrors = false;
bool g_OptionErrorsFatal = false;

namespace {


bool CodeErrorDialog(const char* text, bool allowIgnore)
{
    g_DebugConsole.Output("Code Error:\n%s\n", text);
    // Abort when that is the only button; otherwise ignoring keeps the game going.
    return !allowIgnore;
}

CoreHost Defaults()
{
    CoreHost h{};
    h.messageBox = [](const char* text) { g_DebugConsole.Output("%s\n", text ? text : ""); };
    h.windowPostQuit = [] {};
    h.dialogCodeError = &CodeErrorDialog;
    return h;
}

} // namespace

CoreHost g_CoreHost = Defaults();

void CoreHost_Reset() { g_CoreHost = Defaults(); }

// No window, input devices or debugger link exist in the core: the dialog
// only logs its text and answers as if nothing had been pressed.
#include "core/host.h"

#include "platform/console.h"

bool g_CommandLineHeadless = false;
bool g_CommandLineNoErrors = false;
bool g_OptionErrorsFatal = false;

void IO_Clear() {}
void Window_PostQuit() {}

bool Dialog_CodeError(const char* text, bool allowIgnore)
{
    g_DebugConsole.Output("Code Error:\n%s\n", text);
    // Abort when that is the only button; otherwise ignoring keeps the game going.
    return !allowIgnore;
}

bool Debug_IsConnected() { return false; }
void Debug_ShowError(const char*) {}

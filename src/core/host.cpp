// No window or debugger link exist in the core: the dialog only logs its text
// and answers as if nothing had been pressed; input clears reach the platform's
// key and button tables.
#include "core/host.h"

#include "core/builtin_variable_stand_ins.h"
#include "platform/console.h"
#include "platform/input_state.h"

bool g_CommandLineHeadless = false;
bool g_CommandLineNoErrors = false;
bool g_OptionErrorsFatal = false;

void IO_Clear()
{
    IO_ClearInputTables();
    InputState& io = IO_State();
    io.keyboardKey = 0;
    io.keyboardLastKey = 0;
    io.keyboardLastChar = 0;
    io.mouseButton = 0;
}
void Window_PostQuit() {}

bool Dialog_CodeError(const char* text, bool allowIgnore)
{
    g_DebugConsole.Output("Code Error:\n%s\n", text);
    // Abort when that is the only button; otherwise ignoring keeps the game going.
    return !allowIgnore;
}

bool Debug_IsConnected() { return false; }
void Debug_ShowError(const char*) {}

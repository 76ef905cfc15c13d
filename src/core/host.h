// What error display needs of the platform shell and the debugger link.
#pragma once

// -headless: no dialog ever opens.
extern bool g_CommandLineHeadless;
// -noerrors: error dialogs are off.
extern bool g_CommandLineNoErrors;
// Game option: every reported error is fatal.
extern bool g_OptionErrorsFatal;

// Clears all keyboard and mouse state.
void IO_Clear();
// Asks the main window to quit.
void Window_PostQuit();
// The "Code Error" dialog: answers true for Abort, false for Ignore.
bool Dialog_CodeError(const char* text, bool allowIgnore);
// Whether a debugger is connected; it then receives error texts instead of a dialog.
bool Debug_IsConnected();
void Debug_ShowError(const char* text);

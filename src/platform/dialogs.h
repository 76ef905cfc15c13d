// The runtime's own dialogs: the message box, the data-file picker and the
// script error dialog. The picker is the dialog helper's on the desktop
// (platform/desktop_dialog.h); the others go through the platform backend.
// Headless, none blocks: the text is logged and the default answered.
#pragma once

#include <optional>
#include <string>

// A top-most box with one OK button, titled with the window caption.
int ShowMessageBox(const std::string& text);
// The data-file picker ("All Files (*.*)"); nothing when cancelled.
std::optional<std::string> Platform_AskGameFile();

// The error dialog's record: the message and whether Ignore is offered.
struct ErrorForm {
    std::string message;
    bool ignoreAllowed = false;
};
extern ErrorForm g_ErrorForm;
// Set by debug_event "BreakOnError": stop in an attached debugger first.
extern bool g_ErrorFormBreakOnError;

void ErrorForm_Init();
// Fills the record as the error reporter shows it: CR-LF, 43 underscores,
// CR-LF, then the text with tabs as 7 spaces and every line break as CR-LF.
void ErrorForm_SetMessage(const std::string& text, bool ignoreAllowed);
// Shows the dialog: 1 Abort, 0 Ignore (headless: 1 at once).
int ErrorForm_Show();

// What the core's error display still needs of the areas above it that has
// no service of its subsystem yet: the message box, the window quit and the
// "Code Error" dialog. Those areas set their routines in g_CoreHost at
// start-up; the defaults answer as if the area were absent. The graphics,
// extension and debugger services (core/*_service.h) serve the rest.
//
// Invariant: the core and every area above it reach these services only
// through g_CoreHost, never by defining a routine of the same name.
#pragma once

struct RValue;
class CInstance;

// -headless: no dialog ever opens.
extern bool g_CommandLineHeadless;
// -noerrors: error dialogs are off.
extern bool g_CommandLineNoErrors;
// Game option: every reported error is fatal.
extern bool g_OptionErrorsFatal;

struct CoreHost {
    // A top-most message box (ShowMessageBox; headless: the console).
    void (*messageBox)(const char* text);
    // Asks the main window to quit (Window_PostQuit).
    void (*windowPostQuit)();
    // The "Code Error" dialog: answers true for Abort, false for Ignore.
    bool (*dialogCodeError)(const char* text, bool allowIgnore);
};
extern CoreHost g_CoreHost;
// Puts every routine back to its default (tests, restarts).
void CoreHost_Reset();

// What the core needs of the areas above it: error display (the window, the
// "Code Error" dialog, the debugger link, input clearing), the shader being
// compiled (for its error form) and native extension functions. Those areas
// install their routines in g_CoreHost at start-up; the defaults answer as if
// the area were absent (no window, no debugger, no extensions).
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
    // Clears all keyboard and mouse state (IO_Clear).
    void (*ioClear)();
    // A top-most message box (ShowMessageBox; headless: the console).
    void (*messageBox)(const char* text);
    // Asks the main window to quit (Window_PostQuit).
    void (*windowPostQuit)();
    // The "Code Error" dialog: answers true for Abort, false for Ignore.
    bool (*dialogCodeError)(const char* text, bool allowIgnore);
    // Whether a debugger is connected; it then receives error texts instead of a dialog.
    bool (*debugIsConnected)();
    void (*debugShowError)(const char* text);
    // The shader being compiled ("<undefined>" when none) and its stage.
    const char* (*shaderCompilingName)();
    bool (*shaderIsFragmentStage)();
    // Native extension functions: the first with the name (-1 none), the kind
    // of function n (0 native library, -1 none) with its native number, and
    // the call (the result is 0 before it is filled).
    int (*extensionFunctionIdByName)(const char* name);
    int (*extensionFunctionKind)(int n, int* nativeNumber);
    void (*extensionCallFunction)(CInstance* self, CInstance* other, int nativeNumber, int argc, RValue* args,
                                  RValue& result);
};
extern CoreHost g_CoreHost;
// Puts every routine back to its default (tests, restarts).
void CoreHost_Reset();

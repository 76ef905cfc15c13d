// The defaults of the host services: no window, dialog or debugger link is
// here, so the dialog only logs its text and answers as if nothing had been
// pressed; input clears reach the platform's key and button tables.
#include "core/host.h"

#include "core/value.h"
#include "platform/console.h"
#include "platform/input_state.h"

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
    h.ioClear = &IO_Clear;
    h.messageBox = [](const char* text) { g_DebugConsole.Output("%s\n", text ? text : ""); };
    h.windowPostQuit = [] {};
    h.dialogCodeError = &CodeErrorDialog;
    h.debugIsConnected = [] { return false; };
    h.debugShowError = [](const char*) {};
    h.shaderCompilingName = [] { return "<undefined>"; };
    h.shaderIsFragmentStage = [] { return false; };
    h.extensionFunctionIdByName = [](const char*) { return -1; };
    h.extensionFunctionKind = [](int, int*) { return -1; };
    h.extensionCallFunction = [](CInstance*, CInstance*, int, int, RValue*, RValue& result) {
        RValue_AssignReal(&result, 0.0);
    };
    return h;
}

} // namespace

CoreHost g_CoreHost = Defaults();

void CoreHost_Reset() { g_CoreHost = Defaults(); }

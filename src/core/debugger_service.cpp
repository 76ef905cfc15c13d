/*
 * Gives the debugger and overlay hooks a harmless behaviour for the time before an implementation
 * is installed: actions do nothing, questions answer false and the reference count is 0. Callers
 * reach the hooks through DebuggerService_Get() and can call them without testing for null. The
 * defaults and the list of entries meet in the definition at the end.
 */
#include "core/debugger_service.h"

namespace {

// The least each entry does until the debugging area installs the service.
constexpr DebuggerService kDebuggerServiceDefaults{
    .isConnected = [] { return false; },
    .showError = [](const char*) {},
    .networkTick = [] {},
    .serverRunning = [] { return false; },
    .serviceFromCode = [] {},
    .addMessage = [](int32_t, const char*) {},
    .pause = [](CCode*, int32_t, int32_t, int32_t) {},
    .overlayBeginFrame = [] {},
    .overlayRender = [] {},
    .overlayInitDisplay = [] {},
    .overlayWantsKeyboard = [] { return false; },
    .overlayWantsMouse = [] { return false; },
    .overlayOnChar = [](uint32_t) {},
    .overlayBeginTiming = [](uint32_t, const char*) {},
    .overlayEndTiming = [] {},
    .overlaySetVisibility = [](uint32_t) {},
    .referenceCount = [] { return int32_t{0}; },
    .initRemote = [] {},
    .waitForDebugger = [] {},
    .startThread = [] {},
    .stopThread = [] {},
};

// Follows the member order of DebuggerService. A new hook needs a line here and a default above; a
// member left out of the designated initialisers would be a null pointer.
constexpr SeamEntry kDebuggerServiceEntries[] = {
    HV_SEAM_ENTRY(DebuggerService, isConnected),
    HV_SEAM_ENTRY(DebuggerService, showError),
    HV_SEAM_ENTRY(DebuggerService, networkTick),
    HV_SEAM_ENTRY(DebuggerService, serverRunning),
    HV_SEAM_ENTRY(DebuggerService, serviceFromCode),
    HV_SEAM_ENTRY(DebuggerService, addMessage),
    HV_SEAM_ENTRY(DebuggerService, pause),
    HV_SEAM_ENTRY(DebuggerService, overlayBeginFrame),
    HV_SEAM_ENTRY(DebuggerService, overlayRender),
    HV_SEAM_ENTRY(DebuggerService, overlayInitDisplay),
    HV_SEAM_ENTRY(DebuggerService, overlayWantsKeyboard),
    HV_SEAM_ENTRY(DebuggerService, overlayWantsMouse),
    HV_SEAM_ENTRY(DebuggerService, overlayOnChar),
    HV_SEAM_ENTRY(DebuggerService, overlayBeginTiming),
    HV_SEAM_ENTRY(DebuggerService, overlayEndTiming),
    HV_SEAM_ENTRY(DebuggerService, overlaySetVisibility),
    HV_SEAM_ENTRY(DebuggerService, referenceCount),
    HV_SEAM_ENTRY(DebuggerService, initRemote),
    HV_SEAM_ENTRY(DebuggerService, waitForDebugger),
    HV_SEAM_ENTRY(DebuggerService, startThread),
    HV_SEAM_ENTRY(DebuggerService, stopThread),
};

} // namespace

// With the defaults in place isConnected answers false, so Error_ShowDialog takes its own dialog
// path.
HV_SERVICE_DEFINE(DebuggerService, "Debugger", kDebuggerServiceDefaults, kDebuggerServiceEntries)

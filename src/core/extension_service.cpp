#include "core/extension_service.h"

#include "core/value.h"

namespace {

// The least each entry does until requests (Requests_Register) installs the service.
constexpr ExtensionService kExtensionServiceDefaults{
    .functionIdByName = [](const char*) { return -1; },
    .functionKind = [](int, int*) { return -1; },
    .callFunction = [](CInstance*, CInstance*, int, int, RValue*, RValue& result) { RValue_AssignReal(&result, 0.0); },
    .loadChunk = [](const uint8_t*, uint32_t, uint32_t, uint32_t) { return true; },
    .initialize = [] { return true; },
    .finalise = [] { return true; },
};

constexpr SeamEntry kExtensionServiceEntries[] = {
    HV_SEAM_ENTRY(ExtensionService, functionIdByName),
    HV_SEAM_ENTRY(ExtensionService, functionKind),
    HV_SEAM_ENTRY(ExtensionService, callFunction),
    HV_SEAM_ENTRY(ExtensionService, loadChunk),
    HV_SEAM_ENTRY(ExtensionService, initialize),
    HV_SEAM_ENTRY(ExtensionService, finalise),
};

} // namespace

HV_SERVICE_DEFINE(ExtensionService, "Extensions", kExtensionServiceDefaults, kExtensionServiceEntries)

/*
 * Provides the extension service's behaviour while no packages are available. Lookups answer -1 or
 * null, and a call yields 0, so callers see an empty set of extensions. The chunk load,
 * initialisation and finalisation report success, which lets a start without extensions go on. The
 * package and option queries leave their out value as it arrived. Likewise functionKind answers -1
 * without writing the native number, so a caller must test the kind before reading it.
 */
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
    // Nothing is loaded, nothing can be defined.
    .findPackage = [](const char*) { return int32_t{-1}; },
    .packageVersion = [](int32_t, RValue*) {},
    .optionCount = [](int32_t, RValue*) {},
    .optionNames = [](int32_t, RValue*) {},
    .options = [](int32_t, RValue*) {},
    .optionValue = [](int32_t, const char*, RValue*) {},
    .defineExternal = [](const char*, const char*, int32_t, int32_t, const int32_t*, bool) { return int32_t{-1}; },
    .freeLibrary = [](const char*) {},
    .loadLibrary = [](const char*) -> void* { return nullptr; },
};

// Names the members in the order the struct declares them. A new member needs a default above as
// well: one left out of that initialiser would be a null function pointer.
constexpr SeamEntry kExtensionServiceEntries[] = {
    HV_SEAM_ENTRY(ExtensionService, functionIdByName),
    HV_SEAM_ENTRY(ExtensionService, functionKind),
    HV_SEAM_ENTRY(ExtensionService, callFunction),
    HV_SEAM_ENTRY(ExtensionService, loadChunk),
    HV_SEAM_ENTRY(ExtensionService, initialize),
    HV_SEAM_ENTRY(ExtensionService, finalise),
    HV_SEAM_ENTRY(ExtensionService, findPackage),
    HV_SEAM_ENTRY(ExtensionService, packageVersion),
    HV_SEAM_ENTRY(ExtensionService, optionCount),
    HV_SEAM_ENTRY(ExtensionService, optionNames),
    HV_SEAM_ENTRY(ExtensionService, options),
    HV_SEAM_ENTRY(ExtensionService, optionValue),
    HV_SEAM_ENTRY(ExtensionService, defineExternal),
    HV_SEAM_ENTRY(ExtensionService, freeLibrary),
    HV_SEAM_ENTRY(ExtensionService, loadLibrary),
};

} // namespace

HV_SERVICE_DEFINE(ExtensionService, "Extensions", kExtensionServiceDefaults, kExtensionServiceEntries)

/*
 * Gives the FileService its starting entries, so a call made before files installs its own finds
 * zero buffers or an index of -1.
 */
#include "builtins/file_service.h"

namespace {

// The least each entry does until files (Files_Register) installs the service.
constexpr FileService kFileServiceDefaults{
    .shutdown = [] {},
    .applyQueuedLoad = [] {},
    .bufferCount = [] { return int32_t{0}; },
    .countBuffers = &Seams_CountNothing,
    .freeBuffer = [](int32_t) {},
    .bufferFromBytes = [](const uint8_t*, size_t) { return int32_t{-1}; },
};

// Names each FileService member once, in declaration order; a new member needs a line here and a
// default above.
constexpr SeamEntry kFileServiceEntries[] = {
    HV_SEAM_ENTRY(FileService, shutdown),
    HV_SEAM_ENTRY(FileService, applyQueuedLoad),
    HV_SEAM_ENTRY(FileService, bufferCount),
    HV_SEAM_ENTRY(FileService, countBuffers),
    HV_SEAM_ENTRY(FileService, freeBuffer),
    HV_SEAM_ENTRY(FileService, bufferFromBytes),
};

} // namespace

HV_SERVICE_DEFINE(FileService, "Files", kFileServiceDefaults, kFileServiceEntries)

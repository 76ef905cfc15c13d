#include "runner/file_service.h"

namespace {

// The least each entry does until files (Files_Register) installs the service.
constexpr FileService kFileServiceDefaults{
    .shutdown = [] {},
    .applyQueuedLoad = [] {},
};

constexpr SeamEntry kFileServiceEntries[] = {
    HV_SEAM_ENTRY(FileService, shutdown),
    HV_SEAM_ENTRY(FileService, applyQueuedLoad),
};

} // namespace

HV_SERVICE_DEFINE(FileService, "Files", kFileServiceDefaults, kFileServiceEntries)

// The file area in the frame loop: the queued game load and the shut-down.
//
// Declared here because runner is the lowest area that calls it; installed
// whole by files (Files_Register).
#pragma once

#include <cstdint>

#include "core/seams.h"

struct FileService {
    // Open files saved, buffers freed.
    void (*shutdown)();
    // LoadSave_ApplyQueuedLoad
    void (*applyQueuedLoad)();
};
HV_SERVICE_DECLARE(FileService);

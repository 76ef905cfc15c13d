// The file area as the areas below it reach it: the queued game load and the
// shut-down (the frame loop), the size of the buffer table (reference checks),
// freeing a buffer that a ready asynchronous record carried.
//
// Declared here because builtins is the lowest area that calls it; installed
// whole by files (Files_Register).
#pragma once

#include <cstdint>

#include "core/seams.h"

struct FileService {
    // Open files saved, buffers freed.
    void (*shutdown)();
    // LoadSave_ApplyQueuedLoad
    void (*applyQueuedLoad)();
    // Slots of the buffer table: a buffer reference below it is valid.
    int32_t (*bufferCount)();
    // Frees the buffer a ready asynchronous record carried (any index).
    void (*freeBuffer)(int32_t index);
};
HV_SERVICE_DECLARE(FileService);

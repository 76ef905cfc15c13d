// The file area as the areas below it reach it: the queued game load and the
// shut-down (the frame loop), the size of the buffer table (reference checks),
// freeing a buffer that a ready asynchronous record carried, a buffer made
// from bytes (gif_save_buffer).
//
// Declared here because builtins is the lowest area that calls it; installed
// whole by files (Files_Register).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/seams.h"

struct FileService {
    // Open files saved, buffers freed.
    void (*shutdown)();
    // LoadSave_ApplyQueuedLoad
    void (*applyQueuedLoad)();
    // Slots of the buffer table: a buffer reference below it is valid.
    int32_t (*bufferCount)();
    // The buffer table's count for debug_event "ResourceCounts".
    SeamResourceCount countBuffers;
    // Frees the buffer a ready asynchronous record carried (any index).
    void (*freeBuffer)(int32_t index);
    // A new buffer holding the bytes; its index, or -1 when it cannot be made.
    int32_t (*bufferFromBytes)(const uint8_t* bytes, size_t size);
};
HV_SERVICE_DECLARE(FileService);

// Sprites and skeletons: start-up errors and broadcast messages.
//
// Declared here because runner is the lowest area that calls it; installed
// whole by the draw area. The chunk pass hands it the SPRT chunk.
#pragma once

#include <cstdint>

#include "core/seams.h"

class ChunkReader;

struct SpriteService {
    int32_t (*spineErrorCount)();
    const char* (*spineLastError)();
    void (*deliverBroadcastMessages)();
    bool (*loadChunk)(ChunkReader& chunk);
};
HV_SERVICE_DECLARE(SpriteService);

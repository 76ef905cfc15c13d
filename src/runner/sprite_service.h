// Sprites and skeletons: start-up errors, the SPRT chunk and the default
// avatar sprite. (The message keys of sprites' own sequences are the
// sequence service's.)
//
// Declared here because runner is the lowest area that calls it; installed
// whole by the draw area. The chunk pass hands it the SPRT chunk.
#pragma once

#include <cstdint>

#include "core/seams.h"

class ChunkReader;
struct HTTP_REQ_CONTEXT;

struct SpriteService {
    int32_t (*spineErrorCount)();
    const char* (*spineLastError)();
    bool (*loadChunk)(ChunkReader& chunk);
    // A new 64 x 64 sprite of a filled circle in the current draw colour (a
    // player's default avatar); -1 without sprites.
    int32_t (*makeDefaultAvatar)();
    // The completion of a sprite download started by an extension: decodes
    // the reply into the sprite its 20-byte context names (sprite, frame
    // count, x origin, y origin, flags) and gives the Image Loaded event's
    // code, its map through asyncLoad.
    int32_t (*addDownloaded)(HTTP_REQ_CONTEXT* record, void* context, int32_t* asyncLoad);
    // A new empty sprite for an extension's download: its index through
    // index, and the download context addDownloaded takes (freed with
    // MEM_FREE); null (index -1) without sprites.
    void* (*addForExtension)(int32_t* index, int32_t xOrigin, int32_t yOrigin, int32_t frames, int32_t flags);
};
HV_SERVICE_DECLARE(SpriteService);

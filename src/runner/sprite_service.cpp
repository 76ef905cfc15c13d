#include "runner/sprite_service.h"

#include "runner/event.h"

namespace {

// The least each entry does until the draw area installs the service: the chunk is skipped.
constexpr SpriteService kSpriteServiceDefaults{
    .spineErrorCount = []() -> int32_t { return 0; },
    .spineLastError = [] { return ""; },
    .loadChunk = [](ChunkReader&) { return true; },
    .makeDefaultAvatar = []() -> int32_t { return -1; },
    .addDownloaded = [](HTTP_REQ_CONTEXT*, void*, int32_t*) -> int32_t { return EVENT_OTHER_ASYNC_IMAGE_LOADED; },
    .addForExtension = [](int32_t* index, int32_t, int32_t, int32_t, int32_t) -> void* {
        // The caller may pass no index; otherwise it gets -1 along with the null context.
        if (index) *index = -1;
        return nullptr;
    },
};

// Lists every field of SpriteService in declaration order; keep it in step with the struct when a
// field is added.
constexpr SeamEntry kSpriteServiceEntries[] = {
    HV_SEAM_ENTRY(SpriteService, spineErrorCount),
    HV_SEAM_ENTRY(SpriteService, spineLastError),
    HV_SEAM_ENTRY(SpriteService, loadChunk),
    HV_SEAM_ENTRY(SpriteService, makeDefaultAvatar),
    HV_SEAM_ENTRY(SpriteService, addDownloaded),
    HV_SEAM_ENTRY(SpriteService, addForExtension),
};

} // namespace

HV_SERVICE_DEFINE(SpriteService, "Sprites", kSpriteServiceDefaults, kSpriteServiceEntries)

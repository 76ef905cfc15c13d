#include "runner/sprite_service.h"

namespace {

// The least each entry does until the sprite subsystem (not built yet) installs the service.
constexpr SpriteService kSpriteServiceDefaults{
    .spineErrorCount = []() -> int32_t { return 0; },
    .spineLastError = [] { return ""; },
    .deliverBroadcastMessages = [] {},
};

constexpr SeamEntry kSpriteServiceEntries[] = {
    HV_SEAM_ENTRY(SpriteService, spineErrorCount),
    HV_SEAM_ENTRY(SpriteService, spineLastError),
    HV_SEAM_ENTRY(SpriteService, deliverBroadcastMessages),
};

} // namespace

HV_SERVICE_DEFINE(SpriteService, "Sprites", kSpriteServiceDefaults, kSpriteServiceEntries)

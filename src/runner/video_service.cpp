#include "runner/video_service.h"

namespace {

// The least each entry does until the video player (not built yet) installs the service.
constexpr VideoService kVideoServiceDefaults{
    .tick = [] {},
};

constexpr SeamEntry kVideoServiceEntries[] = {
    HV_SEAM_ENTRY(VideoService, tick),
};

} // namespace

HV_SERVICE_DEFINE(VideoService, "Video", kVideoServiceDefaults, kVideoServiceEntries)

#include "runner/video_service.h"

namespace {

// The least each entry does while the video player (Draw_Register) has not installed the service.
constexpr VideoService kVideoServiceDefaults{
    .tick = [] {},
};

constexpr SeamEntry kVideoServiceEntries[] = {
    HV_SEAM_ENTRY(VideoService, tick),
};

} // namespace

HV_SERVICE_DEFINE(VideoService, "Video", kVideoServiceDefaults, kVideoServiceEntries)

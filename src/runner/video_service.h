// Video playback in the frame.
//
// Declared here because runner is the lowest area that calls it; installed
// whole by the video player (draw: Draw_Register).
#pragma once

#include <cstdint>

#include "core/seams.h"

struct VideoService {
    void (*tick)();
};
HV_SERVICE_DECLARE(VideoService);

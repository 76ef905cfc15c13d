// Sockets in the frame.
//
// Declared here because runner is the lowest area that calls it; installed
// whole by the networking area (`Net_Register`).
#pragma once

#include <cstdint>

#include "core/seams.h"

struct NetworkService {
    void (*socketTick)();   // once per frame, after Begin Step
    void (*freeAll)();      // shut-down: every socket and server goes
    // The live-wallpaper link: made and connected in the start-up step
    // "Wallpaper Network" (wallpaper mode only); its messages handled at the
    // end of every frame's Update.
    void (*wallpaperStart)();
    void (*wallpaperProcess)();
};
HV_SERVICE_DECLARE(NetworkService);

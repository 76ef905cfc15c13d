#include "runner/audio_service.h"

namespace {

// The least each entry does until the audio front (not built yet) installs the service.
constexpr AudioService kAudioServiceDefaults{
    .isAvailable = [] { return false; },
    .tick = [] {},
    .subTick = [] {},
    .stopAll = [] {},
};

constexpr SeamEntry kAudioServiceEntries[] = {
    HV_SEAM_ENTRY(AudioService, isAvailable),
    HV_SEAM_ENTRY(AudioService, tick),
    HV_SEAM_ENTRY(AudioService, subTick),
    HV_SEAM_ENTRY(AudioService, stopAll),
};

} // namespace

HV_SERVICE_DEFINE(AudioService, "Audio", kAudioServiceDefaults, kAudioServiceEntries)

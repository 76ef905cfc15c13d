#include "builtins/audio_service.h"

namespace {

// The least each entry does until the audio front installs the service: no
// sound (the runner then tells the scripts so itself).
constexpr AudioService kAudioServiceDefaults{
    .init = [] {},
    .quit = [] {},
    .loadChunk = [](uint32_t, const uint8_t*, uint64_t, uint64_t, uint32_t) {},
    .isAvailable = [] { return false; },
    .postStatusEvent = [] {},
    .tick = [] {},
    .subTick = [] {},
    .stopAll = [] {},
    .countEmitters = &Seams_CountNothing,
};

constexpr SeamEntry kAudioServiceEntries[] = {
    HV_SEAM_ENTRY(AudioService, init),        HV_SEAM_ENTRY(AudioService, quit),
    HV_SEAM_ENTRY(AudioService, loadChunk),   HV_SEAM_ENTRY(AudioService, isAvailable),
    HV_SEAM_ENTRY(AudioService, postStatusEvent), HV_SEAM_ENTRY(AudioService, tick),
    HV_SEAM_ENTRY(AudioService, subTick),     HV_SEAM_ENTRY(AudioService, stopAll),
    HV_SEAM_ENTRY(AudioService, countEmitters),
};

} // namespace

HV_SERVICE_DEFINE(AudioService, "Audio", kAudioServiceDefaults, kAudioServiceEntries)

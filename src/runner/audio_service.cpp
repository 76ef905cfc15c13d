#include "runner/audio_service.h"

#include "runner/async_events.h"

namespace {

// The least each entry does until the audio front installs the service: no
// sound, and the scripts are told so.
constexpr AudioService kAudioServiceDefaults{
    .init = [] {},
    .quit = [] {},
    .loadChunk = [](uint32_t, const uint8_t*, uint64_t, uint64_t, uint32_t) {},
    .isAvailable = [] { return false; },
    .postStatusEvent = [] { Runner_QueueAudioStatusEvent(false); },
    .tick = [] {},
    .subTick = [] {},
    .stopAll = [] {},
};

constexpr SeamEntry kAudioServiceEntries[] = {
    HV_SEAM_ENTRY(AudioService, init),        HV_SEAM_ENTRY(AudioService, quit),
    HV_SEAM_ENTRY(AudioService, loadChunk),   HV_SEAM_ENTRY(AudioService, isAvailable),
    HV_SEAM_ENTRY(AudioService, postStatusEvent), HV_SEAM_ENTRY(AudioService, tick),
    HV_SEAM_ENTRY(AudioService, subTick),     HV_SEAM_ENTRY(AudioService, stopAll),
};

} // namespace

HV_SERVICE_DEFINE(AudioService, "Audio", kAudioServiceDefaults, kAudioServiceEntries)

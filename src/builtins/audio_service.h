// The audio front: start and stop, the audio chunks of the data file, whether
// sound is available, the start-up status event, its ticks and stopping every
// sound, and the count of audio emitters.
//
// Declared here because builtins is the lowest area that calls it
// (debug_event "ResourceCounts"); installed
// whole by the audio front (`sound`).
#pragma once

#include <cstdint>

#include "core/seams.h"

struct AudioService {
    // The first step of PrepareGame, and the shut-down's.
    void (*init)();
    void (*quit)();
    // A SOND, AGRP or AUDO chunk of the data file (base, size: the whole file;
    // body, length: the chunk's bytes after its header). Read before init.
    void (*loadChunk)(uint32_t tag, const uint8_t* base, uint64_t size, uint64_t body, uint32_t length);
    bool (*isAvailable)();
    // Posts the System event "audio_system_status" for the first frame.
    void (*postStatusEvent)();
    void (*tick)();
    void (*subTick)();
    void (*stopAll)();
    // The emitter table's count for debug_event "ResourceCounts".
    SeamResourceCount countEmitters;
};
HV_SERVICE_DECLARE(AudioService);

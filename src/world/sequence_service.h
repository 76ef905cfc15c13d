// Sequences: their events and update in the frame, and the sequence
// instances of realised sequence elements.
//
// Declared here because world is the lowest area that calls it; installed
// whole by the sequence subsystem (not built yet).
#pragma once

#include <cstdint>

#include "core/seams.h"

class CRoom;
struct CSequenceElement;

struct SequenceService {
    void (*performEventAll)(int32_t type, int32_t subtype);
    void (*updateAll)();
    bool (*exists)(int32_t sequence);
    // The sequence instance of a realised sequence element (its head, speed
    // and create event); its id, or -1 when none can be made.
    int32_t (*createInstance)(CRoom* room, CSequenceElement* element);
    // Clean-up event, then the sequence instance goes.
    void (*destroyInstance)(int32_t instanceId);
    // The ROOM record's sequence list (record version 3 and above).
    void (*addRoomSequences)(CRoom* room, const int32_t* sequences, int32_t count);
};
HV_SERVICE_DECLARE(SequenceService);

// Sequences: their events and update in the frame, and the sequence
// instances of realised sequence elements.
//
// Declared here because world is the lowest area that calls it; installed
// whole by the sequence subsystem (not built yet).
#pragma once

#include <cstdint>

#include "core/seams.h"

class CRoom;
class VVObjectBase;
struct CSequenceElement;

// Object kinds of animation curves, their channels and their points.
constexpr int32_t OBJKIND_ANIMCURVE = 11;
constexpr int32_t OBJKIND_ANIMCURVE_CHANNEL = 12;
constexpr int32_t OBJKIND_ANIMCURVE_POINT = 13;

// An animation curve, channel and point as a saved game state carries them
// (the objects themselves are the sequence subsystem's).
struct AnimCurveRecord {
    const char* name = ""; // a copy is kept
    int32_t channelCount = 0;
    bool fromDataFile = false; // the curve builtins refuse to destroy such a curve
};
struct AnimCurveChannelRecord {
    const char* name = "";
    int32_t type = 0;
    int32_t iterations = 0;
    int32_t pointCount = 0;
};
struct AnimCurvePointRecord {
    float values[6] = {}; // posx, value, then the handles: in x, in y, out x, out y
};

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
    // Animation curves (object kind 11), channels (12) and points (13) as
    // records; false for an object of another kind.
    bool (*readCurve)(VVObjectBase* curve, AnimCurveRecord* out);
    bool (*readCurveChannel)(VVObjectBase* channel, AnimCurveChannelRecord* out);
    bool (*readCurvePoint)(VVObjectBase* point, AnimCurvePointRecord* out);
    // Part i of a curve (its channel) or of a channel (its point), or null.
    VVObjectBase* (*curvePart)(VVObjectBase* owner, int32_t i);
    // A curve with the record's name and flag and no channel yet: `reuse` (a
    // curve in the curve list) emptied, else a new one, which joins the curve
    // list when listed. Null when none can be made.
    VVObjectBase* (*makeCurve)(VVObjectBase* reuse, const AnimCurveRecord& record, bool listed);
    // A new channel, or point, added to its owner when one is given.
    VVObjectBase* (*makeCurveChannel)(VVObjectBase* curve, const AnimCurveChannelRecord& record);
    VVObjectBase* (*makeCurvePoint)(VVObjectBase* channel, const AnimCurvePointRecord& record);
};
HV_SERVICE_DECLARE(SequenceService);

// Whether the curve rows are installed (the sequence subsystem reads and
// makes animation curves): saved states carry curves only then.
inline bool SequenceService_HasCurves()
{
    return SequenceService_Get().makeCurve != SequenceService_Defaults().makeCurve;
}

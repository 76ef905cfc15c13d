// Sequences: their events and update in the frame, and the sequence
// instances of realised sequence elements.
//
// Also the sprites' own sequences: reading them with the sprite records,
// driving the frames of sprites animated by them and their message keys.
//
// Declared here because world is the lowest area that calls it; installed
// whole by the sequence subsystem (anim).
#pragma once

#include <cstdint>
#include <memory>

#include "core/seams.h"

class ChunkReader;
struct CLayer;
struct CLayerElement;
class CRoom;
class CSequence;
class VVObjectBase;
struct CSequenceElement;
struct RValue;
struct SpriteAttachment;

// What the sprite's own sequence says of its playback.
struct SpriteSequenceInfo {
    float playbackSpeed = 0.0f;
    int32_t playbackSpeedType = 0; // 0 frames per second, 1 per game frame
    float length = 0.0f;
    float xorigin = 0.0f, yorigin = 0.0f;
    bool framesTrack = false;      // its first track shows sprite frames
    int32_t frameKeys = 0;         // the keys of that track
    bool messages = false;         // it holds message keys
};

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
    // The sequence instance of a realised sequence element (its head and
    // speed); its id, or -1 when none can be made. Its create event waits for
    // createEvent, once the room and the element know the instance.
    int32_t (*createInstance)(CRoom* room, CSequenceElement* element);
    // The create event of a sequence instance that createInstance made.
    void (*createEvent)(int32_t instanceId);
    // Clean-up event, then the sequence instance goes.
    void (*destroyInstance)(int32_t instanceId);
    // The ROOM record's sequence list (record version 3 and above).
    void (*addRoomSequences)(CRoom* room, const int32_t* sequences, int32_t count);
    // Draws a sequence element of a layer (the layer walk; rect is the view's).
    void (*drawElement)(const float rect[4], CLayer* layer, CLayerElement* element);

    // A sprite's own sequence (its record's embedded one), read from the data
    // file at the offset with the sprite reader's chunk: the hold that keeps it
    // alive while the sprite has it, the sequence through `sequence`; null
    // when there is none or it is damaged (the chunk failed then).
    std::unique_ptr<SpriteAttachment> (*loadSpriteSequence)(ChunkReader& chunk, uint32_t offset,
                                                            CSequence** sequence);
    SpriteSequenceInfo (*spriteSequenceInfo)(const CSequence* sequence);
    // Sets the playback speed and its type of a sequence that drives a sprite.
    void (*setSpriteSequenceSpeed)(CSequence* sequence, float speed, int32_t speedType);
    // Folds a head into it by its loop mode; `finished` always written,
    // `wrapped` only set, the direction turned in ping-pong.
    void (*wrapSpriteHead)(const CSequence* sequence, float* head, float* direction, bool* finished, bool* wrapped);
    // The frame its frames track shows at a head (-1 none), and the head at
    // which the track shows an image index of a sprite of frameCount frames.
    float (*spriteFrameAt)(const CSequence* sequence, float head);
    float (*spriteHeadOfFrame)(const CSequence* sequence, float imageIndex, int32_t frameCount);
    // The head at a place among the frames track's keys: key floor(place)
    // gives its start and length, the head start + (place - floor(place)) x length.
    float (*spriteHeadInKey)(const CSequence* sequence, float place);
    // Queues the message keys a head passed from one place to another for a
    // layer element (or a sequence instance); they are broadcast as "sprite
    // event"s after the Step events (broadcastSpriteMessages, which also
    // empties the queue).
    void (*queueSpriteMessages)(const CSequence* sequence, int32_t elementId, double fps, float speedFactor,
                                float direction, float from, float to);
    void (*broadcastSpriteMessages)();
    // sprite_get_info's "messages" and "frame_info" arrays (undefined when
    // the sequence has none).
    void (*describeSpriteSequence)(const CSequence* sequence, RValue* messages, RValue* frameInfo);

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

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
class CRoom;
class CSequence;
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

    // A sprite's own sequence (its record's embedded one), read from the data
    // file at the offset with the sprite reader's chunk: the hold that keeps it
    // alive while the sprite has it, the sequence through `sequence`; null
    // when there is none or it is damaged (the chunk failed then).
    std::unique_ptr<SpriteAttachment> (*loadSpriteSequence)(ChunkReader& chunk, uint32_t offset,
                                                            CSequence** sequence);
    SpriteSequenceInfo (*spriteSequenceInfo)(const CSequence* sequence);
    // Folds a head into it by its loop mode; `finished` always written,
    // `wrapped` only set, the direction turned in ping-pong.
    void (*wrapSpriteHead)(const CSequence* sequence, float* head, float* direction, bool* finished, bool* wrapped);
    // The frame its frames track shows at a head (-1 none), and the head at
    // which the track shows an image index of a sprite of frameCount frames.
    float (*spriteFrameAt)(const CSequence* sequence, float head);
    float (*spriteHeadOfFrame)(const CSequence* sequence, float imageIndex, int32_t frameCount);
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
};
HV_SERVICE_DECLARE(SequenceService);

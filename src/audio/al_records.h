// The device layer's records: buffers, sources and the one context that owns
// them. Every field is guarded by the context lock (re-entrant).
//
// Invariants:
// - Every field is read and written under the context lock, the mixing thread's
//   period included.
// - A source record lives as long as its context: sourceRecords[id - 1] is the
//   record of source id, and a deleted source goes to the free list (live
//   false) and keeps its id for the next one made; a record is on exactly one
//   of the source list and the free list.
// - `playing` holds exactly the sources whose playingIndex is not -1, each at
//   that index.
// - A buffer sits in at most one source's queue (queueNext, queuePrev); a
//   buffer that owns its data frees it through the free hook with the buffer.
// - A source attached to a buffer queue holds one reference of it until it is
//   detached.
#pragma once

#include <cfloat>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "audio/al_types.h"
#include "audio/audio_hooks.h"
#include "audio/listener.h"

class AudioBus;
class BufferQueue;
struct ALCdevice_struct;

// {frame within the buffer, stream frame offset in force from there}.
struct PositionMark {
    uint64_t frame;
    int64_t offset;
};

struct ALbuffer {
    ALbuffer* next = nullptr; // context's buffer list
    ALbuffer* prev = nullptr;
    ALbuffer* queueNext = nullptr; // the one source queue that holds it
    ALbuffer* queuePrev = nullptr;
    const uint8_t* data = nullptr; // not owned unless ownsData
    uint32_t size = 0;
    uint32_t format = 0;
    uint32_t frequency = 0;
    uint32_t loopStart = 0, loopEnd = 0, length = 0; // frames
    bool ownsData = false; // freed through the free hook with the buffer
    uint32_t id = 0;
    std::string name;
    const std::vector<PositionMark>* marks = nullptr;
};

struct ALsource {
    ALsource* next = nullptr; // context's source list, creation order
    ALsource* prev = nullptr;
    ALsource* freeNext = nullptr;
    bool live = false; // in the source list (not on the free list)

    ALbuffer* queueHead = nullptr;
    ALbuffer* queueTail = nullptr;
    BufferQueue* bufferQueue = nullptr; // one reference held while attached
    uint32_t queuedCount = 0, processedCount = 0;
    bool notifyFinished = false;
    uint32_t listenerMask = 1;
    uint32_t id = 0;
    uint32_t state = AL_INITIAL;
    uint32_t pendingState = 0;
    bool firstPeriod = false;
    bool directGainOnly = false;
    float lastGains[kMaxOutputChannels] = {};
    float lastDoppler = 1.0f;
    uint64_t playTime = 0;
    int32_t framesMixed = 0; // frames produced in a period entered part-way
    float pitch = 1.0f;
    float gain = 1.0f;       // reached at the end of the last period
    float targetGain = 1.0f; // reached by a ramp over one period
    float coneOuterGain = 0.0f, minGain = 0.0f, maxGain = 1.0f;
    float coneInnerAngle = 360.0f, coneOuterAngle = 360.0f;
    float referenceDistance = 1.0f, maxDistance = FLT_MAX, rolloffFactor = 1.0f;
    float position[3] = {}, velocity[3] = {}, direction[3] = {};
    bool relative = false;
    bool looping = false;
    uint32_t distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
    uint32_t positionFrames = 0;
    uint32_t positionFraction = 0; // 14 bits
    float dopplerFactor = 1.0f;
    ALbuffer* current = nullptr;
    uint32_t type = AL_UNDETERMINED;
    float periodDoppler = 1.0f;
    AudioBus* bus = nullptr;
    ALsource* syncLeader = nullptr;
    std::unordered_set<ALsource*> syncMembers;
    int32_t playingIndex = -1; // place in the context's playing set
    GainCache gainCache;       // the mixer's; see ALsource_PeriodGains
};

struct ALCcontext {
    ALCcontext();
    ~ALCcontext();
    ALCcontext(const ALCcontext&) = delete;
    ALCcontext& operator=(const ALCcontext&) = delete;

    uint32_t error = 0;
    uint32_t distanceModel = 0;
    float listenerPosition[3] = {}, listenerVelocity[3] = {};
    float listenerUp[3] = {0, 1, 0}, listenerForward[3] = {0, 0, -1};
    float listenerGain = 1.0f;
    float dopplerFactor = 1.0f, dopplerVelocity = 1.0f, speedOfSound = 343.3f;
    uint32_t defaultListenerMask = 1;
    GainContextKey gainKey{}; // the mixer's; see ALCcontext_RefreshGainEpoch
    uint32_t gainEpoch = 0;
    VvalMutex lock;

    ALsource* sourceHead = nullptr;
    ALsource* sourceTail = nullptr;
    std::vector<std::unique_ptr<ALsource>> sourceRecords; // every record made; index = id - 1
    ALsource* freeSources = nullptr;
    uint32_t nextSourceId = 1;
    std::vector<ALsource*> playing; // the playing set; a member knows its index
    std::vector<uint32_t> stopped;  // source ids in order of stopping
    std::unordered_map<uint32_t, std::deque<uint32_t>> finishedBuffers;

    ALbuffer* bufferHead = nullptr;
    ALbuffer* bufferTail = nullptr;
    std::unordered_map<uint32_t, std::unique_ptr<ALbuffer>> buffers;
    uint32_t nextBufferId = 1;

    ALCdevice_struct* device = nullptr;
};

// The current context (one per process while the library runs).
std::unique_ptr<ALCcontext> ALCcontext_Create(ALCdevice_struct* device);
// Leaves the context current no longer, then frees it.
void ALCcontext_Destroy(std::unique_ptr<ALCcontext> context);
bool MakeContextCurrent(ALCcontext* context);
ALCcontext* GetCurrentContext();
ALCdevice_struct* ALCcontext_GetDevice(ALCcontext* context);
void ALCcontext_SetDevice(ALCcontext* context, ALCdevice_struct* device);
void ALCcontext_SetDefaultListenerMask(uint32_t mask);

// Stores an error in the context and as the library's last error.
void ALC_SetError(ALCcontext* context, uint32_t code);

// Lookups under the caller's context lock.
ALsource* ALC_FindSource(ALCcontext* context, uint32_t id);
ALbuffer* ALC_FindBuffer(ALCcontext* context, uint32_t id);
void ALC_AddPlaying(ALCcontext* context, ALsource* source);
void ALC_RemovePlaying(ALCcontext* context, ALsource* source);

// The context's stop of a source; the caller holds the context lock.
void ALCcontext_StopSource(ALCcontext* context, ALsource* source);

// Internal source and buffer operations (callers hold the context lock).
void ALsource_UnqueueProcessed(ALCcontext* context, ALsource* source);
void ALsource_DetachQueue(ALsource* source);
void ALsource_StartSynced(ALCcontext* context, ALsource* leader);
double ALsource_GetSecOffset(const ALsource* source);
void BufferNewData(ALCcontext* context, ALsource* source);
uint32_t ALbuffer_SetData(ALbuffer* buffer, const void* data, uint32_t size, uint32_t frequency, uint32_t format);
uint32_t ALbuffer_LoopLength(const ALbuffer* buffer);
void ALbuffer_SetLoopStart(ALbuffer* buffer, double seconds);
void ALbuffer_SetLoopEnd(ALbuffer* buffer, double seconds);
struct DecodedChunk;
uint32_t ALbuffer_FillFromChunk(ALCcontext* context, const DecodedChunk& chunk);

// A scoped hold of the current context's lock (nothing when there is none).
class ContextLock {
public:
    ContextLock() : c_(GetCurrentContext())
    {
        if (c_) c_->lock.Lock();
    }
    ~ContextLock()
    {
        if (c_) c_->lock.Unlock();
    }
    ContextLock(const ContextLock&) = delete;
    ContextLock& operator=(const ContextLock&) = delete;
    ALCcontext* get() const { return c_; }

private:
    ALCcontext* c_;
};

/*
 * Implements the audio API's sources: creating and deleting them, play, pause and stop,
 * parameters, and the buffer queues that feed them. The work is done under the context lock, and
 * the helpers ending in One each carry out one state change, shared by the single and batched
 * calls. Play only makes a fresh source wait. Once it has a current buffer, BufferNewData, or
 * ALsource_StartSynced for a synced group, moves it to its pending state, and it joins the playing
 * set if that state is playing. ALsource_UnqueueProcessed later takes processed buffers off and
 * hands them back to the attached buffer queue.
 */
#include <cmath>

#include "audio/al_records.h"
#include "audio/buffer_queue.h"
#include "audio/vval.h"
#include "audio/vval_al.h"

namespace {

const char* const kAlSourceFile = "VVAL/src/VVOpenAL/ALsource";

// Holds the context lock for the whole of f. With no current context or an unknown id nothing
// happens and no error is set, unlike the getters, which report AL_INVALID_NAME for an unknown id.
template <typename F>
void WithSource(uint32_t id, F f)
{
    ContextLock g;
    if (!g.get()) return;
    if (ALsource* s = ALC_FindSource(g.get(), id)) f(g.get(), s);
}

// Looks at heads only, so it finds a buffer that is first or alone in a queue; one further back
// shows by its queuePrev link instead. The cost grows with the number of records, free ones
// included.
bool HeadsAQueue(const ALCcontext* c, const ALbuffer* b)
{
    for (const auto& record : c->sourceRecords)
        if (record && record->live && record->queueHead == b) return true;
    return false;
}

// The buffer must be in no queue: its links are overwritten, which would break the chain of a
// queue that held it. The source's current buffer is left alone, so callers set it when it is
// null.
void QueueAppend(ALsource* s, ALbuffer* b)
{
    b->queueNext = nullptr;
    b->queuePrev = s->queueTail;
    if (s->queueTail) s->queueTail->queueNext = b;
    else s->queueHead = b;
    s->queueTail = b;
    ++s->queuedCount;
}

// The context's default replaces the listener mask, so a mask given through vvalSourceListenerMask
// lasts only until the next play that comes through here.
void PlayResets(ALCcontext* c, ALsource* s)
{
    s->listenerMask = c->defaultListenerMask;
    s->playTime = VVAL_TickTime();
    s->firstPeriod = true;
    s->framesMixed = 0;
}

void PlayOne(ALCcontext* c, ALsource* s)
{
    switch (s->state) {
    case AL_INITIAL:
    case AL_STOPPED:
        // Not in the playing set yet, as the source may still have no buffer; BufferNewData or
        // ALsource_StartSynced carries out the pending state.
        s->state = AL_WAITING;
        s->pendingState = AL_PLAYING;
        PlayResets(c, s);
        break;
    case AL_PAUSED:
        // Resumes at once, and positionFrames is untouched, so the source goes on from where it
        // was paused.
        s->state = AL_PLAYING;
        PlayResets(c, s);
        ALC_AddPlaying(c, s);
        break;
    // Undoes a pause given during the wait; PlayResets already ran when PlayOne began it.
    case AL_WAITING: s->pendingState = AL_PLAYING; break;
    default: break; // playing or stopping: nothing
    }
}

void PauseOne(ALCcontext* c, ALsource* s)
{
    ALC_RemovePlaying(c, s);
    // A waiting source keeps waiting and only its pending state changes, so it comes up paused,
    // outside the playing set, when its buffer arrives.
    if (s->state == AL_PLAYING) s->state = AL_PAUSED;
    else if (s->state == AL_WAITING) s->pendingState = AL_PAUSED;
}

// Stops without the fade of vvalSourceStop, and also cuts short a fade already running in
// AL_STOPPING. Initial and stopped sources are left as they are.
void StopNowOne(ALCcontext* c, ALsource* s)
{
    ALC_RemovePlaying(c, s);
    if (s->state == AL_PLAYING || s->state == AL_PAUSED || s->state == AL_WAITING || s->state == AL_STOPPING)
        ALCcontext_StopSource(c, s);
}

// NaN fails, while infinity passes when hi is INFINITY, as it is for the open-ended parameters of
// vvalSourcef.
bool InRange(float v, float lo, float hi) { return !std::isnan(v) && v >= lo && v <= hi; }

// The float reading of a parameter; false for a parameter that has none.
bool GetFloat(const ALsource* s, uint32_t p, float& out)
{
    switch (p) {
    case AL_CONE_INNER_ANGLE: out = s->coneInnerAngle; return true;
    case AL_CONE_OUTER_ANGLE: out = s->coneOuterAngle; return true;
    case AL_PITCH: out = s->pitch; return true;
    // The gain reached so far. vvalSourcef writes targetGain instead, so a value just set does not
    // show here until the ramp has run.
    case AL_GAIN: out = s->gain; return true;
    case AL_MIN_GAIN: out = s->minGain; return true;
    case AL_MAX_GAIN: out = s->maxGain; return true;
    case AL_REFERENCE_DISTANCE: out = s->referenceDistance; return true;
    case AL_ROLLOFF_FACTOR: out = s->rolloffFactor; return true;
    case AL_MAX_DISTANCE: out = s->maxDistance; return true;
    case AL_CONE_OUTER_GAIN: out = s->coneOuterGain; return true;
    case AL_SEC_OFFSET: out = float(ALsource_GetSecOffset(s)); return true;
    // Reads 0 while the source waits, where AL_SEC_OFFSET still reports the position.
    case AL_SAMPLE_OFFSET:
        out = (s->state == AL_PLAYING || s->state == AL_PAUSED) ? float(s->positionFrames) : 0.0f;
        return true;
    case AL_BYTE_OFFSET: out = 0.0f; return true;
    case AL_DOPPLER_FACTOR: out = s->dopplerFactor; return true;
    default: return false;
    }
}

// The source a getter reads; null, with the getter's error set, when there is
// no out pointer or no such source.
ALsource* GetterSource(ALCcontext* c, uint32_t id, const void* out)
{
    if (!c) return nullptr;
    if (!out) {
        ALC_SetError(c, AL_INVALID_VALUE);
        return nullptr;
    }
    ALsource* s = ALC_FindSource(c, id);
    if (!s) ALC_SetError(c, AL_INVALID_NAME);
    return s;
}

// Fractions of a frame are dropped and a place past the end becomes the end. At 48000 Hz, 1.5 s
// arrives as 72000: it stays so in a buffer of 96000 frames but becomes 60000 in one of 60000. The
// value must not be negative, since the cast to uint32_t would be undefined; vvalSourcef checks
// this first.
void SetPositionFrames(ALsource* s, double frames)
{
    if (!s->current) return;
    const double f = std::trunc(frames);
    s->positionFrames = f >= double(s->current->length) ? s->current->length : uint32_t(f);
}

} // namespace

// Deleted records are used before new ones are made, the latest freed first: after one call
// deletes 1 and 3, listed in that order, the next two sources made are 3 and then 1.
void vvalGenSources(int count, uint32_t* ids)
{
    ContextLock g;
    ALCcontext* c = g.get();
    if (!c || !ids) return;
    for (int i = 0; i < count; ++i) {
        ALsource* s = c->freeSources;
        if (s) {
            // A reused record keeps its id and its settings.
            c->freeSources = s->freeNext;
            s->freeNext = nullptr;
        } else {
            // The unique_ptr keeps a record at a fixed address while the vector grows, which the
            // list links, the playing set and the sync links depend on.
            c->sourceRecords.push_back(std::make_unique<ALsource>());
            s = c->sourceRecords.back().get();
            s->id = c->nextSourceId++;
        }
        s->live = true;
        s->next = nullptr;
        s->prev = c->sourceTail;
        if (c->sourceTail) c->sourceTail->next = s;
        else c->sourceHead = s;
        c->sourceTail = s;
        ids[i] = s->id;
    }
}

// Walks the live list and looks each source up in ids, so unknown or repeated ids have no effect.
void vvalDeleteSources(int count, const uint32_t* ids)
{
    ContextLock g;
    ALCcontext* c = g.get();
    if (!c || !ids || count <= 0) return;
    int removed = 0;
    for (ALsource* s = c->sourceHead; s && removed < count;) {
        // Read now, because unlinking clears s->next.
        ALsource* next = s->next;
        bool named = false;
        for (int i = 0; i < count && !named; ++i) named = ids[i] == s->id;
        if (named) {
            // A source that still runs is stopped first, so the mixer never
            // sees a freed record and its end is reported.
            StopNowOne(c, s);
            if (s->bufferQueue) ALsource_DetachQueue(s);
            // The sync links are cut in both directions. The record lives on for reuse, and a link
            // left behind would tie the next source made from it to the old group.
            if (s->syncLeader) s->syncLeader->syncMembers.erase(s);
            s->syncLeader = nullptr;
            for (ALsource* m : s->syncMembers) m->syncLeader = nullptr;
            s->syncMembers.clear();
            if (s->prev) s->prev->next = s->next;
            else c->sourceHead = s->next;
            if (s->next) s->next->prev = s->prev;
            else c->sourceTail = s->prev;
            s->next = s->prev = nullptr;
            s->live = false;
            s->freeNext = c->freeSources;
            c->freeSources = s;
            ++removed;
        }
        s = next;
    }
}

void vvalSourcePlay(uint32_t id) { WithSource(id, PlayOne); }
void vvalSourcePlayv(int count, const uint32_t* ids)
{
    // One hold of the lock spans the batch, so the mixing thread cannot run a period with only
    // some of the sources started.
    ContextLock g;
    for (int i = 0; g.get() && ids && i < count; ++i)
        if (ALsource* s = ALC_FindSource(g.get(), ids[i])) PlayOne(g.get(), s);
}
void vvalSourcePause(uint32_t id) { WithSource(id, PauseOne); }
void vvalSourcePausev(int count, const uint32_t* ids)
{
    ContextLock g;
    for (int i = 0; g.get() && ids && i < count; ++i)
        if (ALsource* s = ALC_FindSource(g.get(), ids[i])) PauseOne(g.get(), s);
}

// Writes 0 to out when a fade begins and 1 when the source stopped at once. For an unknown id, or
// a source that is initial, stopped or already stopping, out is not written, so the caller should
// set it beforehand.
void vvalSourceStop(uint32_t id, uint8_t* out)
{
    WithSource(id, [&](ALCcontext* c, ALsource* s) {
        if (s->state == AL_PLAYING && s->gain != 0.0f) {
            // The source is not taken out of the playing set here, since the ramp down to 0 needs
            // another mixing period.
            s->state = AL_STOPPING;
            s->targetGain = 0.0f;
            if (out) *out = 0;
        } else if (s->state == AL_PLAYING || s->state == AL_PAUSED || s->state == AL_WAITING) {
            ALCcontext_StopSource(c, s);
            if (out) *out = 1;
        }
    });
}

void vvalSourceStopv(int count, const uint32_t* ids, uint8_t* out)
{
    // Makes the batch one step for the mixing thread; vvalSourceStop takes the re-entrant lock
    // again inside it. When out is given it needs room for count bytes, out[i] belonging to
    // ids[i].
    ContextLock g;
    for (int i = 0; ids && i < count; ++i) vvalSourceStop(ids[i], out ? out + i : nullptr);
}

void vvalSourceStopNow(uint32_t id) { WithSource(id, StopNowOne); }
void vvalSourceStopNowv(int count, const uint32_t* ids)
{
    ContextLock g;
    for (int i = 0; g.get() && ids && i < count; ++i)
        if (ALsource* s = ALC_FindSource(g.get(), ids[i])) StopNowOne(g.get(), s);
}

// Chooses the field and its upper limit, then checks, then writes, so a rejected value changes
// nothing. The lower limit is 0 throughout, and an unknown parameter gives AL_INVALID_ENUM
// whatever the value.
void vvalSourcef(uint32_t id, uint32_t p, float v)
{
    WithSource(id, [&](ALCcontext* c, ALsource* s) {
        float* field = nullptr;
        float lo = 0.0f, hi = INFINITY;
        switch (p) {
        case AL_CONE_INNER_ANGLE: field = &s->coneInnerAngle, hi = 360.0f; break;
        case AL_CONE_OUTER_ANGLE: field = &s->coneOuterAngle, hi = 360.0f; break;
        case AL_PITCH: field = &s->pitch; break;
        // Sets the end of the ramp rather than the present gain, so the level does not jump.
        case AL_GAIN: field = &s->targetGain; break;
        case AL_MIN_GAIN: field = &s->minGain, hi = 1.0f; break;
        case AL_MAX_GAIN: field = &s->maxGain, hi = 1.0f; break;
        case AL_REFERENCE_DISTANCE: field = &s->referenceDistance; break;
        case AL_ROLLOFF_FACTOR: field = &s->rolloffFactor; break;
        case AL_MAX_DISTANCE: field = &s->maxDistance; break;
        case AL_CONE_OUTER_GAIN: field = &s->coneOuterGain, hi = 1.0f; break;
        case AL_DOPPLER_FACTOR: field = &s->dopplerFactor, hi = 1.0f; break;
        // Offsets have no field: the first two go through SetPositionFrames, and AL_BYTE_OFFSET is
        // range-checked but moves nothing.
        case AL_SEC_OFFSET:
        case AL_SAMPLE_OFFSET:
        case AL_BYTE_OFFSET: break;
        default: ALC_SetError(c, AL_INVALID_ENUM); return;
        }
        if (!InRange(v, lo, hi)) {
            ALC_SetError(c, AL_INVALID_VALUE);
            return;
        }
        // The last branch drops a new gain while the source is stopping, as it would replace the 0
        // the fade is heading for.
        if (p == AL_SEC_OFFSET) {
            if (s->current) SetPositionFrames(s, double(s->current->frequency) * double(v));
        } else if (p == AL_SAMPLE_OFFSET) {
            SetPositionFrames(s, double(v));
        } else if (field && !(p == AL_GAIN && s->state == AL_STOPPING)) {
            *field = v;
        }
    });
}

void vvalSourcei(uint32_t id, uint32_t p, int32_t v)
{
    WithSource(id, [&](ALCcontext* c, ALsource* s) {
        switch (p) {
        case AL_SOURCE_RELATIVE:
        case AL_LOOPING:
        case AL_BUFFER_NOTIFICATIONS: {
            if (v != 0 && v != 1) return ALC_SetError(c, AL_INVALID_VALUE);
            bool& flag = p == AL_SOURCE_RELATIVE ? s->relative : p == AL_LOOPING ? s->looping : s->notifyFinished;
            flag = v == 1;
            return;
        }
        case AL_BUFFER: {
            // The current buffer may only be swapped while the source is at rest, so a waiting,
            // playing, paused or fading source keeps the one it has.
            if (s->state != AL_INITIAL && s->state != AL_STOPPED) return ALC_SetError(c, AL_INVALID_VALUE);
            // An id that finds no buffer empties the source without an error. The queue links are
            // not touched either way.
            ALbuffer* b = ALC_FindBuffer(c, uint32_t(v));
            s->current = b;
            s->positionFrames = 0;
            if (!b) s->processedCount = 0;
            return;
        }
        case AL_SOURCE_TYPE:
            if (uint32_t(v) != AL_STATIC && uint32_t(v) != AL_STREAMING && uint32_t(v) != AL_UNDETERMINED)
                return ALC_SetError(c, AL_INVALID_VALUE);
            s->type = uint32_t(v);
            return;
        // Naming the source itself ends its membership. It leaves the old leader's set before
        // entering the new one, so it is in one set at most; an id that finds no source keeps the
        // old leader.
        case AL_SYNC_LEADER: {
            ALsource* leader = ALC_FindSource(c, uint32_t(v));
            if (!leader) return ALC_SetError(c, AL_INVALID_VALUE);
            if (s->syncLeader) s->syncLeader->syncMembers.erase(s);
            s->syncLeader = nullptr;
            if (leader != s) {
                s->syncLeader = leader;
                leader->syncMembers.insert(s);
            }
            return;
        }
        case AL_DISTANCE_MODEL: s->distanceModel = uint32_t(v); return;
        case AL_DIRECT_GAIN_ONLY: s->directGainOnly = v != 0; return;
        default: ALC_SetError(c, AL_INVALID_ENUM); return;
        }
    });
}

void vvalSource3f(uint32_t id, uint32_t p, float x, float y, float z)
{
    WithSource(id, [&](ALCcontext* c, ALsource* s) {
        // Resolved before writing, so an unknown parameter changes nothing. The components are
        // stored without a range check.
        float* v = p == AL_POSITION ? s->position : p == AL_DIRECTION ? s->direction : p == AL_VELOCITY ? s->velocity : nullptr;
        if (!v) return ALC_SetError(c, AL_INVALID_ENUM);
        v[0] = x, v[1] = y, v[2] = z;
    });
}

void vvalGetSourcef(uint32_t id, uint32_t p, float* out)
{
    ContextLock g;
    ALsource* s = GetterSource(g.get(), id, out);
    if (!s) return;
    ALCcontext* c = g.get();
    // On an error the caller's value in out stays as it was.
    if (!GetFloat(s, p, *out)) ALC_SetError(c, AL_INVALID_ENUM);
}

void vvalGetSourcei(uint32_t id, uint32_t p, int32_t* out)
{
    ContextLock g;
    ALsource* s = GetterSource(g.get(), id, out);
    if (!s) return;
    ALCcontext* c = g.get();
    switch (p) {
    case AL_SOURCE_RELATIVE: *out = s->relative; return;
    case AL_LOOPING: *out = s->looping; return;
    // Tells only whether a buffer is set, 1 or 0, not which one.
    case AL_BUFFER: *out = s->current != nullptr; return;
    case AL_SOURCE_STATE: *out = int32_t(s->state); return;
    case AL_BUFFERS_QUEUED: *out = int32_t(s->queuedCount); return;
    case AL_BUFFERS_PROCESSED: *out = int32_t(s->processedCount); return;
    case AL_PENDING_STATE: *out = int32_t(s->pendingState); return;
    case AL_SOURCE_TYPE: *out = int32_t(s->type); return;
    case AL_SYNC_LEADER: *out = s->syncLeader ? int32_t(s->syncLeader->id) : -1; return;
    case AL_BUFFER_NOTIFICATIONS: *out = s->notifyFinished; return;
    case AL_DISTANCE_MODEL: *out = int32_t(s->distanceModel); return;
    default: break;
    }
    // Only the angles, distances, offsets and the Doppler factor have an
    // integer reading; pitch and the gains do not.
    switch (p) {
    case AL_CONE_INNER_ANGLE:
    case AL_CONE_OUTER_ANGLE:
    case AL_REFERENCE_DISTANCE:
    case AL_ROLLOFF_FACTOR:
    case AL_MAX_DISTANCE:
    case AL_SEC_OFFSET:
    case AL_SAMPLE_OFFSET:
    case AL_BYTE_OFFSET:
    case AL_DOPPLER_FACTOR: break;
    default: return ALC_SetError(c, AL_INVALID_ENUM);
    }
    float f = 0.0f;
    // Cannot fail, as GetFloat knows each parameter let through above. The saturation below
    // matters for defaults too: an untouched maxDistance is FLT_MAX and reads as 2147483647.
    GetFloat(s, p, f);
    // Truncated toward zero; values beyond the integer range saturate.
    *out = f >= 2147483647.0f ? INT32_MAX : f <= -2147483648.0f ? INT32_MIN : int32_t(f);
}

void vvalSourcePointer(uint32_t id, uint32_t p, void* pointer)
{
    ContextLock g;
    ALCcontext* c = g.get();
    if (!c) return;
    ALsource* s = ALC_FindSource(c, id);
    if (!s) return ALC_SetError(c, AL_INVALID_NAME);
    if (p == AL_SOURCE_BUS) {
        s->bus = static_cast<AudioBus*>(pointer);
    } else if (p == AL_SOURCE_BUFFER_QUEUE) {
        auto* q = static_cast<BufferQueue*>(pointer);
        // Setting the same queue again must not go through the detach below, which could drop the
        // last reference before the new one is taken.
        if (s->bufferQueue == q) return;
        // A queue still attached is let go rather than leaked.
        if (s->bufferQueue) ALsource_DetachQueue(s);
        s->bufferQueue = q;
        if (q) BufferQueue_AddRef(q);
    } else {
        ALC_SetError(c, AL_INVALID_ENUM);
    }
}

void vvalSourceListenerMask(uint32_t id, uint32_t mask)
{
    WithSource(id, [&](ALCcontext*, ALsource* s) { s->listenerMask = mask; });
}

// Loop points belong to the buffer, so they also apply to any other source that has the same
// buffer as its current one.
void vvalSourceLoopPoint(uint32_t id, uint32_t p, double seconds)
{
    WithSource(id, [&](ALCcontext* c, ALsource* s) {
        if (p != AL_LOOP_START_SEC && p != AL_LOOP_END_SEC) return ALC_SetError(c, AL_INVALID_ENUM);
        if (!s->current) return;
        if (p == AL_LOOP_START_SEC) ALbuffer_SetLoopStart(s->current, seconds);
        else ALbuffer_SetLoopEnd(s->current, seconds);
    });
}

// Unknown buffers and those already queued are skipped without an error. Given 4, 4, 5 on an empty
// queue, the first 4 becomes the head, HeadsAQueue rejects the second, and 5 is linked behind it.
void vvalSourceQueueBuffers(uint32_t id, int count, const uint32_t* bufferIds)
{
    WithSource(id, [&](ALCcontext* c, ALsource* s) {
        for (int i = 0; bufferIds && i < count; ++i) {
            ALbuffer* b = ALC_FindBuffer(c, bufferIds[i]);
            // A buffer sits in at most one queue; one alone in a queue has no
            // links, so the heads tell whether some queue holds it.
            if (b && !b->queuePrev && !b->queueNext && !HeadsAQueue(c, b)) QueueAppend(s, b);
        }
        if (!s->current) s->current = s->queueHead;
    });
}

void vvalDistanceModel(uint32_t model)
{
    ContextLock g;
    if (!g.get()) return;
    // Changes the context's model only; the distanceModel of each source is set through
    // vvalSourcei. Besides 0, the test relies on the eight models having consecutive values.
    if (model == 0 || (model >= AL_INVERSE_DISTANCE && model <= AL_EXPONENT_DISTANCE_FADE)) g.get()->distanceModel = model;
    else ALC_SetError(g.get(), AL_INVALID_VALUE);
}

// Takes processedCount buffers off the front, oldest first. With three queued and two processed,
// the third becomes the head and queuedCount ends at 1.
void ALsource_UnqueueProcessed(ALCcontext* c, ALsource* s)
{
    while (s->processedCount > 0 && s->queueHead) {
        ALbuffer* b = s->queueHead;
        s->queueHead = b->queueNext;
        if (s->queueHead) s->queueHead->queuePrev = nullptr;
        else s->queueTail = nullptr;
        // Left null so that the next buffer queued makes the queue's head current.
        if (s->current == b) s->current = nullptr;
        // Cleared before the buffer is handed back, because null links are part of what marks it
        // as free to queue again.
        b->queueNext = b->queuePrev = nullptr;
        --s->queuedCount;
        --s->processedCount;
        if (s->bufferQueue) BufferQueue_ReturnBuffer(s->bufferQueue, b->id);
        if (s->notifyFinished) c->finishedBuffers[s->id].push_back(b->id);
    }
    // Drops a count larger than the queue. With 3 processed but 2 queued, the 1 left over would
    // otherwise take away a buffer that has not been played.
    s->processedCount = 0;
}

void ALsource_DetachQueue(ALsource* s)
{
    BufferQueue* q = s->bufferQueue;
    // Cleared before the release, so the source never points at a queue whose last reference is
    // gone.
    s->bufferQueue = nullptr;
    if (q) BufferQueue_Release(q);
}

// Starts the group as a whole or not at all: a single member that is not waiting or has no buffer
// holds back the rest, and a later call tries again.
void ALsource_StartSynced(ALCcontext* c, ALsource* leader)
{
    if (leader->state != AL_WAITING || !leader->current) return;
    for (ALsource* m : leader->syncMembers)
        if (m->state != AL_WAITING || !m->current) return;
    auto take = [c](ALsource* s) {
        // Each source takes its own pending state, so one paused during the wait comes up paused
        // while the others play.
        s->state = s->pendingState;
        s->pendingState = 0;
        if (s->state == AL_PLAYING) ALC_AddPlaying(c, s);
    };
    take(leader);
    for (ALsource* m : leader->syncMembers) take(m);
}

double ALsource_GetSecOffset(const ALsource* s)
{
    const ALbuffer* b = s->current;
    if (!b || s->state == AL_INITIAL || s->state == AL_STOPPED || s->state == AL_STOPPING || b->frequency == 0) return 0.0;
    // Marks turn a place in the buffer into one in the stream. At 48000 Hz with marks {0, 48000}
    // and {12000, 96000}, position 24000 gives (24000 + 96000) / 48000 = 2.5 s. The last match in
    // the list wins, so marks must be in ascending frame order; before the first mark the plain
    // position is used.
    if (s->type != AL_STATIC && b->marks && !b->marks->empty()) {
        const PositionMark* found = nullptr;
        for (const PositionMark& m : *b->marks)
            if (m.frame <= s->positionFrames) found = &m;
        if (found) return (double(s->positionFrames) + double(found->offset)) / double(b->frequency);
    }
    return double(s->positionFrames) / double(b->frequency);
}

// Moves the decoded chunks that are ready into the source's queue, then starts the source if it
// was waiting for data.
void BufferNewData(ALCcontext* c, ALsource* s)
{
    const uint32_t id = s->id;
    while (s->bufferQueue) {
        DecodedChunk* chunk = BufferQueue_PopFilled(s->bufferQueue);
        if (!chunk) break;
        ALbuffer_FillFromChunk(c, *chunk);
        VVAL_CheckALError("Buffering data", kAlSourceFile, "BufferNewData", __LINE__);
        {
            VvalLock g(c->lock);
            // Source and buffer are looked up by id for each chunk, and a chunk whose buffer is
            // not found is not queued.
            ALsource* again = ALC_FindSource(c, id);
            ALbuffer* b = chunk->bufferId ? ALC_FindBuffer(c, chunk->bufferId) : nullptr;
            if (again && b) {
                // No check for a buffer already queued, as vvalSourceQueueBuffers makes, so the
                // buffer must come from the buffer queue unlinked.
                QueueAppend(again, b);
                if (!again->current) again->current = again->queueHead;
            }
        }
        VVAL_CheckALError("Queueing buffer", kAlSourceFile, "BufferNewData", __LINE__);
    }
    // A source outside any sync group starts by itself. A member asks for its whole group to
    // start, while a leader's own call starts nothing.
    if (!s->syncLeader && s->syncMembers.empty()) {
        if (s->state == AL_WAITING && s->current) {
            s->state = s->pendingState;
            s->pendingState = 0;
            if (s->state == AL_PLAYING) ALC_AddPlaying(c, s);
        }
    } else if (s->state == AL_WAITING && s->current && s->syncLeader) {
        ALsource_StartSynced(c, s->syncLeader);
    }
}

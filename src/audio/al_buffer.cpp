/*
 * Keeps the context's sample buffers: makes and deletes them, attaches sample data, and turns loop
 * points given in seconds into frame numbers. The vval entry points reach the current context
 * through ContextLock, while the ALbuffer_ functions work on a record they are given; of those,
 * ALbuffer_FillFromChunk takes the lock itself. Sample data is referenced, not copied, so it must
 * outlive its use unless vvalBufferOwnData hands it over. The id map owns each record and a linked
 * list runs through the same records, so both change together.
 */
#include <algorithm>
#include <cmath>

#include "audio/al_records.h"
#include "audio/buffer_queue.h"
#include "audio/vval_al.h"

namespace {
// trunc(frequency x seconds) taken as unsigned, as a 32-bit value.
uint32_t FramesOf(const ALbuffer* b, double seconds)
{
    // The limits are tested before the casts, as converting an out-of-range double is undefined.
    // At 48000 Hz, 0.5 gives 24000 and -0.5 gives 4294943296, which the loop setters then clamp
    // like any large value.
    const double f = std::trunc(double(b->frequency) * seconds);
    if (std::isnan(f)) return 0;
    if (f >= 4294967295.0) return UINT32_MAX;
    if (f <= -2147483648.0) return uint32_t(INT32_MIN);
    return f < 0 ? uint32_t(int32_t(f)) : uint32_t(f);
}

// A source that still holds a buffer being deleted stops and lets go of it,
// so the mixer never reads freed data.
void ReleaseFromSources(ALCcontext* c, ALbuffer* b)
{
    for (ALsource* s = c->sourceHead; s; s = s->next) {
        bool queued = false;
        for (ALbuffer* q = s->queueHead; q && !queued; q = q->queueNext) queued = q == b;
        if (s->current != b && !queued) continue;
        // A source already initial or stopped is not stopped again, which would put its id on the
        // context's stopped list once more.
        if (s->state != AL_INITIAL && s->state != AL_STOPPED) {
            ALC_RemovePlaying(c, s);
            ALCcontext_StopSource(c, s);
        }
        // Stopping a streaming source does not itself clear this pointer, so it is done here.
        if (s->current == b) s->current = nullptr;
        queued = false; // the stop may have unqueued it
        for (ALbuffer* q = s->queueHead; q && !queued; q = q->queueNext) queued = q == b;
        if (!queued) continue;
        if (b->queuePrev) b->queuePrev->queueNext = b->queueNext;
        else s->queueHead = b->queueNext;
        if (b->queueNext) b->queueNext->queuePrev = b->queuePrev;
        else s->queueTail = b->queuePrev;
        b->queueNext = b->queuePrev = nullptr;
        --s->queuedCount;
        // Keeps processed within queued: 3 of 3 becomes 2 of 2, while 1 of 3 becomes 1 of 2.
        if (s->processedCount > s->queuedCount) s->processedCount = s->queuedCount;
    }
}
} // namespace

uint32_t ALbuffer_SetData(ALbuffer* b, const void* data, uint32_t size, uint32_t frequency, uint32_t format)
{
    const uint32_t frameSize = uint32_t(FormatChannels(format) * FormatBytesPerSample(format));
    // An unknown format has frame size 0 and is refused before the division. Stereo 16-bit has
    // 4-byte frames, so 12 bytes make 3 frames and 10 bytes are an error.
    if (frameSize == 0 || size % frameSize != 0) return AL_INVALID_VALUE;
    if (b->ownsData && b->data != data) {
        // Owned data that is being replaced would otherwise be lost.
        VVAL_Free(const_cast<uint8_t*>(b->data));
        b->ownsData = false;
    }
    b->length = size / frameSize;
    // New data resets the loop to the whole buffer, so loop points have to be set afterwards.
    b->loopStart = 0;
    b->loopEnd = b->length;
    b->data = static_cast<const uint8_t*>(data);
    b->size = size;
    b->format = format;
    b->frequency = frequency;
    return AL_NO_ERROR;
}

uint32_t ALbuffer_LoopLength(const ALbuffer* b) { return b->loopEnd - b->loopStart; }

void ALbuffer_SetLoopStart(ALbuffer* b, double seconds)
{
    const uint32_t frames = FramesOf(b, seconds);
    const uint32_t end = b->loopEnd ? b->loopEnd : b->length;
    const uint32_t last = end > 0 ? end - 1 : 0;
    // The start stays at least one frame before the end. To move a loop from 0-100 to 200-300, set
    // the end first, or the start stops at 99.
    b->loopStart = std::min(frames, last);
}

void ALbuffer_SetLoopEnd(ALbuffer* b, double seconds)
{
    uint32_t frames = FramesOf(b, seconds);
    // An end of zero means the end of the buffer. With length 1000 and start 400, a request for
    // 200 gives 401 and one for 5000 gives 1000.
    if (frames == 0) frames = b->length;
    b->loopEnd = std::min(b->length, std::max(std::min(b->length, b->loopStart + 1), frames));
}

uint32_t ALbuffer_FillFromChunk(ALCcontext* c, const DecodedChunk& chunk)
{
    VvalLock g(c->lock);
    ALbuffer* b = ALC_FindBuffer(c, chunk.bufferId);
    uint32_t code = AL_NO_ERROR;
    if (!b || chunk.used == 0) code = AL_INVALID_VALUE;
    else if (chunk.format < 0 || !ALbuffer_IsMonoOrStereo(uint32_t(chunk.format))) code = AL_INVALID_ENUM;
    else if (chunk.used > UINT32_MAX) code = AL_INVALID_VALUE;
    else code = ALbuffer_SetData(b, chunk.data, uint32_t(chunk.used), chunk.frequency, uint32_t(chunk.format));
    if (code != AL_NO_ERROR) {
        ALC_SetError(c, code);
        return code;
    }
    // Only the address is kept, so the chunk has to stay in place while the buffer refers to it.
    b->marks = &chunk.marks;
    return AL_NO_ERROR;
}

void vvalGenBuffers(int count, uint32_t* ids)
{
    ContextLock g;
    ALCcontext* c = g.get();
    if (!c || !ids) return;
    for (int i = 0; i < count; ++i) {
        auto b = std::make_unique<ALbuffer>();
        b->id = c->nextBufferId++;
        b->prev = c->bufferTail;
        if (c->bufferTail) c->bufferTail->next = b.get();
        else c->bufferHead = b.get();
        c->bufferTail = b.get();
        ids[i] = b->id;
        c->buffers.emplace(b->id, std::move(b));
    }
}

void vvalDeleteBuffers(int count, const uint32_t* ids)
{
    ContextLock g;
    ALCcontext* c = g.get();
    if (!c || !ids) return;
    for (int i = 0; i < count; ++i) {
        auto it = c->buffers.find(ids[i]);
        // Unknown ids are passed over without an error, which also covers an id listed twice.
        if (it == c->buffers.end()) continue;
        ALbuffer* b = it->second.get();
        ReleaseFromSources(c, b);
        if (b->prev) b->prev->next = b->next;
        else c->bufferHead = b->next;
        if (b->next) b->next->prev = b->prev;
        else c->bufferTail = b->prev;
        if (b->ownsData) VVAL_Free(const_cast<uint8_t*>(b->data));
        // Last, since erasing destroys the record that b points to.
        c->buffers.erase(it);
    }
}

void vvalBufferData(uint32_t id, uint32_t format, const void* data, int32_t size, uint32_t frequency)
{
    ContextLock g;
    ALCcontext* c = g.get();
    if (!c) return;
    ALbuffer* b = ALC_FindBuffer(c, id);
    if (!b || size <= 0) return ALC_SetError(c, AL_INVALID_VALUE);
    if (!ALbuffer_IsMonoOrStereo(format)) return ALC_SetError(c, AL_INVALID_ENUM);
    const uint32_t code = ALbuffer_SetData(b, data, uint32_t(size), frequency, format);
    if (code) ALC_SetError(c, code);
}

void vvalBufferName(uint32_t id, const char* name)
{
    ContextLock g;
    if (!g.get()) return;
    if (ALbuffer* b = ALC_FindBuffer(g.get(), id)) b->name = name ? name : "";
}

void vvalBufferOwnData(uint32_t id)
{
    ContextLock g;
    if (!g.get()) return;
    // The data will be given to VVAL_Free, so it must come from the matching allocator.
    if (ALbuffer* b = ALC_FindBuffer(g.get(), id)) b->ownsData = true;
}

int vvalIsBuffer(uint32_t id)
{
    ContextLock g;
    return g.get() && ALC_FindBuffer(g.get(), id) ? 1 : 0;
}

/*
 * Holds the audio context's bookkeeping: which context is current, the last error, records by id,
 * the set of playing sources, and what stopping a source does. It also tells channel counts and
 * sample sizes for the buffer formats. Creating a context does not make it current;
 * MakeContextCurrent does, and destruction clears that pointer again. The lookup, playing-set and
 * stop helpers take no lock themselves, so their callers must hold the context's.
 */
#include <atomic>

#include "audio/al_records.h"
#include "audio/capture_device.h"
#include "audio/buffer_queue.h"
#include "audio/output_device.h"
#include "audio/vval_al.h"

namespace {
// The current context: written only by the library's start and shut-down.
std::atomic<ALCcontext*> s_current{nullptr};
// Kept outside the context, so an error can be recorded and read when there is none.
std::atomic<uint32_t> s_lastError{0};
} // namespace

int FormatChannels(uint32_t f)
{
    // Zero marks a format not listed here; ALbuffer_SetData relies on it to refuse the data.
    switch (f) {
    case AL_FORMAT_MONO8: case AL_FORMAT_MONO16: case AL_FORMAT_MONO_FLOAT32: case AL_FORMAT_MONO_DOUBLE: return 1;
    case AL_FORMAT_STEREO8: case AL_FORMAT_STEREO16: case AL_FORMAT_STEREO_FLOAT32: case AL_FORMAT_STEREO_DOUBLE: return 2;
    case AL_FORMAT_QUAD8: case AL_FORMAT_QUAD16: case AL_FORMAT_QUAD32: case AL_FORMAT_QUAD8_LOKI:
    case AL_FORMAT_QUAD16_LOKI: return 4;
    case AL_FORMAT_51CHN8: case AL_FORMAT_51CHN16: case AL_FORMAT_51CHN32: return 6;
    case AL_FORMAT_61CHN8: case AL_FORMAT_61CHN16: case AL_FORMAT_61CHN32: return 7;
    case AL_FORMAT_71CHN8: case AL_FORMAT_71CHN16: case AL_FORMAT_71CHN32: return 8;
    default: return 0;
    }
}

// The size of one channel's sample: stereo float is 4 bytes here and 8 per frame once multiplied
// by its channels.
int FormatBytesPerSample(uint32_t f)
{
    switch (f) {
    case AL_FORMAT_MONO8: case AL_FORMAT_STEREO8: case AL_FORMAT_QUAD8: case AL_FORMAT_51CHN8: case AL_FORMAT_61CHN8:
    case AL_FORMAT_71CHN8: case AL_FORMAT_QUAD8_LOKI: return 1;
    case AL_FORMAT_MONO16: case AL_FORMAT_STEREO16: case AL_FORMAT_QUAD16: case AL_FORMAT_51CHN16:
    case AL_FORMAT_61CHN16: case AL_FORMAT_71CHN16: case AL_FORMAT_QUAD16_LOKI: return 2;
    case AL_FORMAT_QUAD32: case AL_FORMAT_51CHN32: case AL_FORMAT_61CHN32: case AL_FORMAT_71CHN32:
    case AL_FORMAT_MONO_FLOAT32: case AL_FORMAT_STEREO_FLOAT32: return 4;
    case AL_FORMAT_MONO_DOUBLE: case AL_FORMAT_STEREO_DOUBLE: return 8;
    default: return 0;
    }
}

bool ALbuffer_IsMonoOrStereo(uint32_t f)
{
    // Two range tests suffice because the format constants within each group are consecutive
    // numbers.
    return (f >= AL_FORMAT_MONO8 && f <= AL_FORMAT_STEREO16) || (f >= AL_FORMAT_MONO_FLOAT32 && f <= AL_FORMAT_STEREO_DOUBLE);
}

ALCcontext::ALCcontext()
{
    // Room for every voice's stop in one period, so a period never allocates.
    stopped.reserve(256);
    playing.reserve(256);
}

ALCcontext::~ALCcontext()
{
    // A context that is gone is never current: records freed after it (the
    // engine's queues, at a process end that skipped the shut-down) then find
    // no context instead of its freed lock.
    ALCcontext* self = this;
    // Clears the pointer only if it still names this context, so another current one is untouched.
    // A failed exchange overwrites its first argument, hence the local copy.
    s_current.compare_exchange_strong(self, nullptr);
    for (auto& s : sourceRecords)
        if (s->bufferQueue) ALsource_DetachQueue(s.get());
    for (auto& [id, b] : buffers)
        if (b->ownsData) VVAL_Free(const_cast<uint8_t*>(b->data));
}

std::unique_ptr<ALCcontext> ALCcontext_Create(ALCdevice_struct* device)
{
    auto c = std::make_unique<ALCcontext>();
    c->device = device;
    return c;
}

void ALCcontext_Destroy(std::unique_ptr<ALCcontext> context)
{
    // The context itself is destroyed when the parameter goes out of scope, after the pointer has
    // been cleared.
    if (s_current.load() == context.get()) s_current.store(nullptr);
}

bool MakeContextCurrent(ALCcontext* context)
{
    // The context replaced here is not destroyed; its owner still has to do that.
    s_current.store(context);
    return true;
}

ALCcontext* GetCurrentContext() { return s_current.load(std::memory_order_acquire); }

ALCdevice_struct* ALCcontext_GetDevice(ALCcontext* c) { return c ? c->device : nullptr; }

void ALCcontext_SetDevice(ALCcontext* c, ALCdevice_struct* device)
{
    if (!c) return;
    VvalLock g(c->lock);
    c->device = device;
}

void ALCcontext_SetDefaultListenerMask(uint32_t mask)
{
    ContextLock g;
    if (g.get()) g.get()->defaultListenerMask = mask;
}

void ALC_SetError(ALCcontext* c, uint32_t code)
{
    if (c) c->error = code;
    s_lastError.store(code);
}

// Reads and clears in one atomic step, so an error stored meanwhile is not lost. Only the latest
// code is held, and the context's own copy stays as it was.
uint32_t vvalGetError() { return s_lastError.exchange(0); }

const char* vvalErrorName(uint32_t code)
{
    switch (code) {
    case AL_NO_ERROR: return "No error";
    case AL_INVALID_NAME: return "Invalid name";
    case AL_INVALID_ENUM: return "Invalid enum";
    case AL_INVALID_VALUE: return "Invalid value";
    case AL_INVALID_OPERATION: return "Invalid operation";
    case AL_OUT_OF_MEMORY: return "Out of memory";
    default: return "Unknown error";
    }
}

ALsource* ALC_FindSource(ALCcontext* c, uint32_t id)
{
    // Ids are list positions plus one: id 1 is slot 0, and 0 is no source. A record that is not
    // live stays in its slot but counts as not found.
    if (id == 0 || id > c->sourceRecords.size()) return nullptr;
    ALsource* s = c->sourceRecords[id - 1].get();
    return s->live ? s : nullptr;
}

ALbuffer* ALC_FindBuffer(ALCcontext* c, uint32_t id)
{
    if (id == 0) return nullptr;
    auto it = c->buffers.find(id);
    return it == c->buffers.end() ? nullptr : it->second.get();
}

void ALC_AddPlaying(ALCcontext* c, ALsource* s)
{
    // The index doubles as the membership mark, -1 meaning not playing, so adding twice has no
    // effect.
    if (s->playingIndex >= 0) return;
    s->playingIndex = int32_t(c->playing.size());
    c->playing.push_back(s);
}

void ALC_RemovePlaying(ALCcontext* c, ALsource* s)
{
    if (s->playingIndex < 0) return;
    // Swap with the last member: the set has no order.
    ALsource* last = c->playing.back();
    // Removing A from A, B, C leaves C, B, with C's index now 0.
    c->playing[size_t(s->playingIndex)] = last;
    last->playingIndex = s->playingIndex;
    c->playing.pop_back();
    // Must come after the move: when the source is itself the last member, the line above has just
    // rewritten its index.
    s->playingIndex = -1;
}

void ALCcontext_StopSource(ALCcontext* c, ALsource* s)
{
    if (s->type == AL_STREAMING) {
        // Counting all queued buffers as processed lets the unqueue take out the whole queue, not
        // just the played part. This needs the type as it was, which is reset further down.
        s->processedCount = s->queuedCount;
        ALsource_UnqueueProcessed(c, s);
        ALsource_DetachQueue(s);
    } else {
        s->current = nullptr;
    }
    s->state = AL_STOPPED;
    s->pendingState = 0;
    s->positionFrames = 0;
    s->positionFraction = 0;
    s->type = AL_UNDETERMINED;
    s->bus = nullptr;
    s->syncLeader = nullptr;
    // The members are released before the list is emptied, or they would go on pointing at a
    // stopped leader.
    for (ALsource* m : s->syncMembers) m->syncLeader = nullptr;
    s->syncMembers.clear();
    // Does nothing if the caller has already taken the source out, as the buffer deletion does.
    ALC_RemovePlaying(c, s);
    c->stopped.push_back(s->id);
}

void vvalcGetIntegerv(ALCdevice_struct* device, uint32_t parameter, int32_t size, int32_t* out)
{
    if (parameter == 0x312) {
        // In the other cases nothing is written, so the caller's value stays as it was.
        if (out && size >= 1 && device) *out = device->AvailableSamples();
        return;
    }
    VVAL_Log(1, "VVOpenAl vvalcGetIntegerv currently does not support parameter %d\n", int(parameter));
}

const char* vvalcGetString(ALCdevice_struct* device, uint32_t parameter)
{
    // Without a device this asks for the list of capture devices. Several other combinations
    // return null, so callers have to test the result.
    if (parameter == 0x310) {
        if (!device) return CaptureDevice_List();
        VVAL_Log(1, "VVOpenAl vvalcGetString currently does not support getting the name of a device\n");
        return nullptr;
    }
    if (parameter == 0x1005) return device ? "VVOpenAL Device" : nullptr;
    VVAL_Log(1, "VVOpenAl vvalcGetIntegerv currently does not support parameter %d\n", int(parameter));
    return nullptr;
}

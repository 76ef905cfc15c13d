/*
 * Plays raw sample buffers back to back on one voice per queue, and registers file streams as
 * sound assets. VVAL_QueueBuffer wraps each buffer in a buffer sound, claims a voice if the queue
 * has none of its own, and appends the device buffer to that voice's source. Played buffers come
 * back through the context's finishedBuffers, which Audio_ProcessQueue drains, freeing each buffer
 * sound and recording an event if the queue wants them. Events wait in one list shared by all
 * queues until VVAL_QueueGetEvents takes them, so PlayQueues_Tick has to keep running for buffers
 * to be released.
 */
#include "audio/play_queue.h"

#include <algorithm>
#include <vector>

#include "audio/al_records.h"
#include "audio/al_types.h"
#include "audio/sound_asset.h"
#include "audio/voices.h"
#include "audio/vval.h"
#include "audio/vval_al.h"

namespace {

constexpr const char* kQueueFile = "VVAL/src/Audio_Queue";

std::vector<VVAL_QueueEvent>& Events()
{
    static std::vector<VVAL_QueueEvent> events;
    return events;
}

void QueueCheck(const char* after, const char* function, int line) { VVAL_CheckALError(after, kQueueFile, function, line); }

// The record of an id in a table whose ids start at base, or none.
SoundAsset* InTable(std::vector<std::unique_ptr<SoundAsset>>& table, int32_t base, int32_t id)
{
    // The lower bound is tested first, so the difference is never negative when it becomes an
    // index. Ids from base + kSoundIdStride on belong to another range, and an empty slot inside
    // the table also answers null.
    if (id < base || id - base >= kSoundIdStride) return nullptr;
    const size_t i = size_t(id - base);
    return i < table.size() ? table[i].get() : nullptr;
}

int32_t UnknownQueue() { return VVAL_SetError(VVAL_ERR_INVALID_HANDLE, "Index did not map to an existing audio queue\n"); }

// The buffer sound whose device buffer has this name, or -1.
int32_t BufferSoundOfBuffer(uint32_t buffer)
{
    auto& t = SoundTable_BufferSounds();
    // Freed sounds leave empty slots, hence the null test. A match in slot 2 answers
    // kBufferSoundBase + 2.
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i] && t[i]->bufferId == int32_t(buffer)) return kBufferSoundBase + int32_t(i);
    return -1;
}

} // namespace

void Audio_ProcessQueue(SoundNoise* n, int32_t queueId, bool shutdown)
{
    if (!n) return;
    const SoundAsset* a = Audio_GetSound(n->soundId);
    // The sound the voice holds now decides whether events are recorded; queueId is only copied
    // into them. The queue's asset must therefore still be in its table when this runs.
    const bool wanted = a && a->queueEvents && SoundId_IsQueue(n->soundId);
    // Held for the whole drain, since played refers to a deque inside the context's map.
    ContextLock g;
    ALCcontext* c = g.get();
    if (!c) return;
    auto it = c->finishedBuffers.find(SoundNoise_Source(n));
    if (it == c->finishedBuffers.end()) return;
    std::deque<uint32_t>& played = it->second;
    while (!played.empty()) {
        const int32_t sound = BufferSoundOfBuffer(played.front());
        int32_t scriptBuffer = -1;
        // Leaves scriptBuffer at -1 when no buffer sound matched; the event is still recorded, so
        // the host gets one per played buffer.
        if (sound >= 0) VVAL_BufferSoundFree(sound, &scriptBuffer);
        if (wanted) Events().push_back(VVAL_QueueEvent{queueId, scriptBuffer, uint8_t(shutdown ? 1 : 0)});
        played.pop_front();
    }
}

void PlayQueues_Tick()
{
    auto& t = SoundTable_Queues();
    for (size_t i = 0; i < t.size(); ++i) {
        if (!t[i]) continue;
        // The id is rebuilt from the slot, so slot 3 is queue kQueueBase + 3. A queue without a
        // voice passes null and is skipped by Audio_ProcessQueue.
        const int32_t id = kQueueBase + int32_t(i);
        Audio_ProcessQueue(Audio_FindNoiseBySound(id), id, false);
    }
}

void PlayQueues_ClearEvents() { Events().clear(); }

int32_t VVAL_QueueCreate(int32_t sampleType, int32_t sampleRate, int32_t channelSetting, int32_t events, int32_t* outId)
{
    if (!outId) return VVAL_NullParameter();
    auto& t = SoundTable_Queues();
    const size_t slot = SoundTable_FreeSlot(t);
    auto q = std::make_unique<SoundAsset>();
    // A queue has no device buffer of its own; the settings stored here are applied to each buffer
    // sound as it is made. No voice is taken until the first VVAL_QueueBuffer.
    q->bufferId = -1;
    q->channels = 1;
    q->sampleRate = sampleRate;
    q->queueDataType = sampleType;
    q->queueChannels = channelSetting;
    q->playQueue = true;
    q->queueEvents = events != 0;
    t[slot] = std::move(q);
    *outId = kQueueBase + int32_t(slot);
    VVAL_Log(5, "create queue %d\n", *outId);
    return VVAL_OK;
}

int32_t VVAL_QueueBuffer(int32_t queueId, const void* data, int64_t dataSize, int32_t scriptBuffer, int32_t offset,
                         int32_t length, int32_t* outVoiceId)
{
    if (!outVoiceId) return VVAL_NullParameter();
    SoundAsset* q = InTable(SoundTable_Queues(), kQueueBase, queueId);
    if (!q) return UnknownQueue();
    // The buffer sound is made before a voice is looked for, so each later failure has to free it
    // again. outVoiceId is written only on success.
    int32_t sound = -1;
    if (VVAL_BufferSoundCreate(data, dataSize, scriptBuffer, q->queueDataType, q->sampleRate, offset, length,
                               q->queueChannels, &sound) != VVAL_OK)
        return VVAL_SetError(VVAL_ERR_FAILED, "Failed to create a buffer sound from a given buffer\n");
    SoundNoise* n = q->queueVoice;
    // A voice that fades, or that has since been taken by another sound, is
    // no longer the queue's.
    if (!n || n->stopped || n->soundId != queueId) {
        SoundPlayRequest r;
        SoundPlayRequest_InitPlain(&r, queueId, 10.0, false);
        r.listenerMask = 1;
        n = Audio_GetSoundSourceToPlay(queueId, 10.0f);
        if (!n) {
            int32_t ignored = 0;
            // Without this the sound would stay in its table for good: it never reached a source,
            // so it can't come back as played.
            VVAL_BufferSoundFree(sound, &ignored);
            return VVAL_SetError(VVAL_ERR_FAILED, "Failed to reserve a voice for an audio queue\n");
        }
        SoundNoise_Start(n, r);
        // Remembered so that the next buffer joins the same source and follows this one without a
        // new voice.
        q->queueVoice = n;
    }
    const uint32_t source = SoundNoise_Source(n);
    const uint32_t buffer = uint32_t(Audio_GetSound(sound)->bufferId);
    vvalSourceQueueBuffers(source, 1, &buffer);
    QueueCheck("Queueing source buffer", "VVAL_QueueBuffer", __LINE__);
    // A looping source would start its queue over instead of finishing it, and its buffers would
    // not come back as played.
    vvalSourcei(source, AL_LOOPING, 0);
    QueueCheck("Setting source loop state", "VVAL_QueueBuffer", __LINE__);
    *outVoiceId = n->instanceId;
    return VVAL_OK;
}

int32_t VVAL_QueueFree(int32_t queueId)
{
    auto& t = SoundTable_Queues();
    SoundAsset* q = InTable(t, kQueueBase, queueId);
    if (!q) return UnknownQueue();
    // The voice may have moved on to another sound since; its source must then be left alone.
    if (SoundNoise* n = q->queueVoice; n && n->soundId == queueId) {
        // Played and stopped at once, every buffer still queued counts as played.
        const uint32_t source = SoundNoise_Source(n);
        vvalSourcePlay(source);
        QueueCheck("Playing source", "VVAL_QueueFree", __LINE__);
        vvalSourceStopNow(source);
        QueueCheck("Stopping source", "VVAL_QueueFree", __LINE__);
        // Has to come before the slot is reset, because the asset's queueEvents flag is read
        // there. These last events carry shutdown = 1.
        Audio_ProcessQueue(n, queueId, true);
        Audio_StopSoundNoise(n, true);
    }
    t[size_t(queueId - kQueueBase)].reset();
    return VVAL_OK;
}

int32_t VVAL_QueueGetNumBuffers(int32_t id, uint32_t* out)
{
    if (!out) return VVAL_NullParameter();
    if (!Audio_GetSound(id)) return UnknownQueue();
    const SoundNoise* n = Audio_FindNoiseBySound(id);
    // Stays 0 when no voice plays the queue. A negative reading is clamped below, as -1 would turn
    // into 4294967295.
    int32_t queued = 0;
    if (n) {
        vvalGetSourcei(SoundNoise_Source(n), AL_BUFFERS_QUEUED, &queued);
        QueueCheck("Getting source buffers queued", "VVAL_QueueGetNumBuffers", __LINE__);
    }
    *out = uint32_t(std::max(queued, 0));
    return VVAL_OK;
}

int32_t VVAL_QueueGetEventCount(int32_t* out)
{
    if (!out) return VVAL_NullParameter();
    *out = int32_t(Events().size());
    return VVAL_OK;
}

int32_t VVAL_QueueGetEvents(VVAL_QueueEvent* out)
{
    if (!out) return VVAL_NullParameter();
    // The array must hold as many events as VVAL_QueueGetEventCount answered. A PlayQueues_Tick
    // between the two calls can add more, so take the count right before this.
    std::copy(Events().begin(), Events().end(), out);
    Events().clear();
    return VVAL_OK;
}

int32_t VVAL_StreamCreate(const char* path, int32_t* outId)
{
    if (!path || !outId) return VVAL_NullParameter();
    auto& t = SoundTable_Streams();
    const size_t slot = SoundTable_FreeSlot(t);
    auto s = std::make_unique<SoundAsset>();
    s->bufferId = 0;
    s->channels = 1;
    s->streamedFromFile = true;
    s->compressedInMemory = true;
    s->name = path;
    s->filePath = path;
    // Works from the asset alone, so the path has to be set by now.
    SoundAsset_OpenStream(s.get());
    t[slot] = std::move(s);
    *outId = kStreamBase + int32_t(slot);
    return VVAL_OK;
}

int32_t VVAL_StreamFree(int32_t id)
{
    auto& t = SoundTable_Streams();
    if (!InTable(t, kStreamBase, id))
        return VVAL_SetError(VVAL_ERR_INVALID_HANDLE, "Index did not map to an existing audio stream\n");
    // Voices playing the stream are stopped while its record still exists; the reset below deletes
    // it.
    Voices_StopSound(id, true);
    t[size_t(id - kStreamBase)].reset();
    return VVAL_OK;
}

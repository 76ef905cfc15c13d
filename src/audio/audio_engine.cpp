/*
 * Keeps the one engine record in s_engine and gives callers access to its queue pool, decoder pool
 * and sync groups. Create has to come first: without a record the getters answer null or 0 and the
 * setters do nothing. The pointers handed out belong to the record and are dead after Destroy.
 */
#include "audio/audio_engine.h"

#include "audio/buffer_queue.h"
#include "audio/decoder_pool.h"
#include "audio/sync_group.h"

namespace {

std::unique_ptr<AudioEngineState> s_engine;

} // namespace

AudioEngineState::AudioEngineState() = default;
AudioEngineState::~AudioEngineState() = default;

void AudioEngine_Create(bool decoderThreads)
{
    // A second call keeps the existing record, even when it asks for a different decoderThreads.
    if (s_engine) return;
    auto e = std::make_unique<AudioEngineState>();
    e->queues = std::make_unique<BufferQueuePool>(64);
    s_engine = std::move(e);
    // The workers look the record up, so it is in place before they start.
    s_engine->decoders = std::make_unique<DecoderPool>(decoderThreads);
}

void AudioEngine_Destroy()
{
    if (!s_engine) return;
    // Groups first (each force-stopped), then the decoders, then the queues.
    for (auto& g : s_engine->syncGroups)
        if (g && g->GetState() != 0) g->ForceStop();
    s_engine->syncGroups.clear();
    // The workers are ended while s_engine is still set, since they look the record up.
    if (s_engine->decoders) DecoderPool_DestroyWorkers(s_engine->decoders.get());
    s_engine->decoders.reset();
    s_engine->queues.reset();
    s_engine.reset();
}

AudioEngineState* AudioEngine_Get() { return s_engine.get(); }
bool AudioEngine_IsInactive() { return !s_engine || s_engine->active == 0; }
void AudioEngine_SetActive(bool active)
{
    if (s_engine) s_engine->active = active ? 1 : 0;
}

void AudioEngine_SetNumVoices(uint64_t n)
{
    if (!s_engine) return;
    DecoderPool_DestroyWorkers(s_engine->decoders.get());
    // Small counts get a queue for each voice, large ones half as many: 20 gives 20, 40 gives 32,
    // 64 gives 32, and 128 gives 64, the size Create starts with.
    BufferQueuePool_Resize(s_engine->queues.get(), n >= 64 ? size_t(n / 2) : n <= 32 ? size_t(n) : 32);
    DecoderPool_MakeWorkers(s_engine->decoders.get());
    s_engine->voiceCount = n;
}

uint64_t AudioEngine_GetNumVoices() { return s_engine ? s_engine->voiceCount : 0; }
BufferQueue* AudioEngine_TakeBufferQueue() { return s_engine ? BufferQueuePool_Take(s_engine->queues.get()) : nullptr; }
BufferQueuePool* AudioEngine_Queues() { return s_engine ? s_engine->queues.get() : nullptr; }
DecoderPool* AudioEngine_Decoders() { return s_engine ? s_engine->decoders.get() : nullptr; }
std::vector<std::unique_ptr<SyncGroup>>* AudioEngine_SyncGroups() { return s_engine ? &s_engine->syncGroups : nullptr; }

void AudioEngine_TickSyncGroups()
{
    if (!s_engine) return;
    for (auto& g : s_engine->syncGroups)
        if (g) g->Tick();
}

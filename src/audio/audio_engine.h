// The audio library's process-wide engine record: the voice count, the
// buffer-queue pool, the decoder pool and the sync-group table. Made by the
// library's start, destroyed by its shut-down; game thread only.
//
// Invariants:
// - At most one engine record exists; it is made by the library's start and
//   destroyed by its quit.
// - A sync group's id is its index in syncGroups; a destroyed group leaves its
//   slot empty, and the next create takes the first empty slot.
// - Changing the voice count discards every player before the queue pool is
//   resized.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct BufferQueue;
struct BufferQueuePool;
struct DecoderPool;
class SyncGroup;

struct AudioEngineState {
    AudioEngineState();
    ~AudioEngineState();
    uint64_t voiceCount = 128;
    std::unique_ptr<BufferQueuePool> queues;
    std::unique_ptr<DecoderPool> decoders;
    std::vector<std::unique_ptr<SyncGroup>> syncGroups; // a group's id is its index
    int32_t active = 1;
};

// Makes the record when there is none. Decoder threads run unless a test
// asks for passes on its own thread (DecoderPool_RunPassesInline).
void AudioEngine_Create(bool decoderThreads = true);
void AudioEngine_Destroy();
AudioEngineState* AudioEngine_Get();
bool AudioEngine_IsInactive();
void AudioEngine_SetActive(bool active);
// Discards every player, resizes the queue pool for n voices and remakes the
// workers.
void AudioEngine_SetNumVoices(uint64_t n);
uint64_t AudioEngine_GetNumVoices();
BufferQueue* AudioEngine_TakeBufferQueue();
BufferQueuePool* AudioEngine_Queues();
DecoderPool* AudioEngine_Decoders();
std::vector<std::unique_ptr<SyncGroup>>* AudioEngine_SyncGroups();
void AudioEngine_TickSyncGroups();

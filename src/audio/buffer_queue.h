// The hand-over between a stream's decoder and the source that plays it: a
// 32 KB block cut into two chunks, each tied to one buffer of the device
// layer, travelling between a free list and a filled list. Queues are
// recycled through a pool.
//
// Invariants:
// - Each of a queue's two chunks is on its free list, on its filled list, or
//   held by the one party working on it (the decoder filling it, the source
//   playing it), never two of these.
// - A queue on its pool's free list has no reference and both chunks free; the
//   last Release resets it and hands it back, and nothing but the pool frees a
//   queue.
// - A free chunk is handed out only while both the source and the decoder hold
//   the queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "audio/al_records.h"
#include "audio/audio_hooks.h"

constexpr uint64_t kChunkBytes = 16384;

struct DecodedChunk {
    uint8_t* data = nullptr;
    uint64_t capacity = kChunkBytes;
    uint64_t used = 0;
    std::vector<PositionMark> marks;
    uint32_t bufferId = 0;
    uint32_t frequency = 0;
    int32_t format = -1; // -1 when the last format lookup failed
};

void DecodedChunk_Reset(DecodedChunk& chunk);
inline uint64_t DecodedChunk_FreeSpace(const DecodedChunk& c) { return c.capacity - c.used; }
inline uint8_t* DecodedChunk_WritePointer(DecodedChunk& c) { return c.data + c.used; }
inline void DecodedChunk_Commit(DecodedChunk& c, uint64_t n) { c.used += n; }
inline void DecodedChunk_AddMark(DecodedChunk& c, uint64_t frame, int64_t offset) { c.marks.push_back({frame, offset}); }
// Sets the frequency and the format code of (channels, bytes per sample);
// false, format -1 and a logged error for a pair without one.
bool DecodedChunk_SetFormat(DecodedChunk& chunk, uint32_t frequency, int channels, int bytesPerSample);
// The buffer format of (channels, bytes per sample), or -1.
int32_t ChunkFormatTable_Lookup(int channels, int bytesPerSample);

struct BufferQueuePool;

struct BufferQueue {
    explicit BufferQueue(BufferQueuePool* owner);
    ~BufferQueue();
    BufferQueue(const BufferQueue&) = delete;
    BufferQueue& operator=(const BufferQueue&) = delete;

    BufferQueuePool* owner;
    VvalBlock<uint8_t> block;
    std::deque<DecodedChunk*> freeList, filledList;
    DecodedChunk chunks[2];
    VvalMutex lock;
    // The parties using the queue (the source and the decoder); 0 in the pool.
    std::atomic<int64_t> refCount{0};
};

void BufferQueue_AddRef(BufferQueue* q);
// At 0 the queue is reset and goes back to its pool's free list.
void BufferQueue_Release(BufferQueue* q);
void BufferQueue_Reset(BufferQueue* q);
DecodedChunk* BufferQueue_PopFilled(BufferQueue* q);
// None unless both the source and the decoder hold the queue.
DecodedChunk* BufferQueue_PopFree(BufferQueue* q);
void BufferQueue_PushFilled(BufferQueue* q, DecodedChunk* chunk);
void BufferQueue_PushFree(BufferQueue* q, DecodedChunk* chunk);
void BufferQueue_ReturnBuffer(BufferQueue* q, uint32_t bufferId);
int64_t BufferQueue_RefCount(const BufferQueue* q);
void BufferQueue_NameBuffers(BufferQueue* q, const char* name);

struct BufferQueuePool {
    explicit BufferQueuePool(size_t count = 64);
    ~BufferQueuePool();
    BufferQueuePool(const BufferQueuePool&) = delete;
    BufferQueuePool& operator=(const BufferQueuePool&) = delete;

    std::deque<BufferQueue*> freeList;
    std::vector<std::unique_ptr<BufferQueue>> queues;
    VvalMutex lock;
};

// The front free queue; a new one when none is free. The caller adds its
// references.
BufferQueue* BufferQueuePool_Take(BufferQueuePool* pool);
// Afterwards the pool owns exactly n queues, all free (decoders stopped).
void BufferQueuePool_Resize(BufferQueuePool* pool, size_t n);

/*
 * Passes decoded audio from a decoder to the source that plays it, using two fixed chunks per
 * queue. A chunk is popped free, filled, pushed as filled, popped for playing, then returned by
 * pointer or by its buffer id, which empties it. The reference count steers this: with fewer than
 * two holders no free chunk is given out and filled ones go straight back to the free list. When
 * the last holder releases a queue it is reset and returned to its pool for the next stream.
 */
#include "audio/buffer_queue.h"

#include <map>
#include <utility>

#include "audio/vval_al.h"
#include "audio/vval.h"

namespace {
// Keyed by channels and bytes per sample, so two channels of 2 bytes give 0x1103. Three or five
// channels have no entry, and 8-byte samples exist only for one and two channels.
const std::map<std::pair<int, int>, int32_t>& FormatTable()
{
    static const std::map<std::pair<int, int>, int32_t> table = {
        {{1, 1}, 0x1100},  {{1, 2}, 0x1101},  {{1, 4}, 0x10010}, {{1, 8}, 0x10012}, {{2, 1}, 0x1102},
        {{2, 2}, 0x1103},  {{2, 4}, 0x10011}, {{2, 8}, 0x10013}, {{4, 1}, 0x1204},  {{4, 2}, 0x1205},
        {{4, 4}, 0x1206},  {{6, 1}, 0x120A},  {{6, 2}, 0x120B},  {{6, 4}, 0x120C},  {{7, 1}, 0x120D},
        {{7, 2}, 0x120E},  {{7, 4}, 0x120F},  {{8, 1}, 0x1210},  {{8, 2}, 0x1211},  {{8, 4}, 0x1212},
    };
    return table;
}
const char* const kBufferQueueFile = "VVAL/src/BufferQueue";
} // namespace

// Memory, capacity, buffer id, frequency and format are kept; only the contents are forgotten.
void DecodedChunk_Reset(DecodedChunk& c)
{
    c.used = 0;
    c.marks.clear();
}

int32_t ChunkFormatTable_Lookup(int channels, int bytes)
{
    auto it = FormatTable().find({channels, bytes});
    return it == FormatTable().end() ? -1 : it->second;
}

bool DecodedChunk_SetFormat(DecodedChunk& c, uint32_t frequency, int channels, int bytes)
{
    c.frequency = frequency;
    c.format = ChunkFormatTable_Lookup(channels, bytes);
    if (c.format >= 0) return true;
    VVAL_Log(2, "Error: Failed to set buffer format\n");
    return false;
}

BufferQueue::BufferQueue(BufferQueuePool* o) : owner(o), block(2 * kChunkBytes)
{
    uint32_t ids[2] = {};
    vvalGenBuffers(2, ids);
    VVAL_CheckALError("Generating buffers", kBufferQueueFile, "BufferQueue", 15);
    for (int i = 0; i < 2; ++i) {
        // The second chunk starts 16384 bytes into the 32768-byte block. If the block has no
        // memory, both chunks get capacity 0 and so report no free space.
        chunks[i].data = block.get() ? block.get() + uint64_t(i) * kChunkBytes : nullptr;
        chunks[i].capacity = block.get() ? kChunkBytes : 0;
        chunks[i].bufferId = ids[i];
        freeList.push_back(&chunks[i]);
    }
}

BufferQueue::~BufferQueue()
{
    const uint32_t ids[2] = {chunks[0].bufferId, chunks[1].bufferId};
    vvalDeleteBuffers(2, ids);
    VVAL_CheckALError("Deleting buffers", kBufferQueueFile, "~BufferQueue", 47);
}

void BufferQueue_AddRef(BufferQueue* q) { q->refCount.fetch_add(1); }

void BufferQueue_Release(BufferQueue* q)
{
    // fetch_sub answers the count before the subtraction: going from 2 to 1 it gives 2 and returns
    // here, going from 1 to 0 it gives 1 and carries on.
    if (q->refCount.fetch_sub(1) != 1) return;
    // Nobody else holds it now: reset without its lock, then hand it back.
    BufferQueue_Reset(q);
    VvalLock g(q->owner->lock);
    // Must follow the reset, since another thread may take the queue as soon as it is listed.
    q->owner->freeList.push_back(q);
}

// Rebuilds the free list from the chunk array, so chunks that were popped and never pushed back
// are regained too. It takes no lock, so nobody else may be using the queue.
void BufferQueue_Reset(BufferQueue* q)
{
    q->freeList.clear();
    q->filledList.clear();
    for (auto& c : q->chunks) {
        DecodedChunk_Reset(c);
        q->freeList.push_back(&c);
    }
    q->refCount.store(0);
}

DecodedChunk* BufferQueue_PopFilled(BufferQueue* q)
{
    VvalLock g(q->lock);
    if (q->filledList.empty()) return nullptr;
    DecodedChunk* c = q->filledList.front();
    q->filledList.pop_front();
    return c;
}

DecodedChunk* BufferQueue_PopFree(BufferQueue* q)
{
    VvalLock g(q->lock);
    // Once one side has let go, the decoder gets no further chunk to fill.
    if (q->refCount.load() < 2 || q->freeList.empty()) return nullptr;
    DecodedChunk* c = q->freeList.front();
    q->freeList.pop_front();
    return c;
}

void BufferQueue_PushFilled(BufferQueue* q, DecodedChunk* c)
{
    VvalLock g(q->lock);
    if (q->refCount.load() > 1) {
        q->filledList.push_back(c);
    } else {
        // With one holder left nobody would play the chunk, so its contents are dropped.
        DecodedChunk_Reset(*c);
        q->freeList.push_back(c);
    }
}

void BufferQueue_PushFree(BufferQueue* q, DecodedChunk* c)
{
    VvalLock g(q->lock);
    DecodedChunk_Reset(*c);
    q->freeList.push_back(c);
}

// For a caller that knows only the device buffer. The chunk must be out of both lists, as nothing
// here checks for a second entry; an unknown id changes nothing.
void BufferQueue_ReturnBuffer(BufferQueue* q, uint32_t bufferId)
{
    VvalLock g(q->lock);
    for (auto& c : q->chunks) {
        if (c.bufferId != bufferId) continue;
        DecodedChunk_Reset(c);
        q->freeList.push_back(&c);
        return;
    }
}

int64_t BufferQueue_RefCount(const BufferQueue* q) { return q->refCount.load(); }

void BufferQueue_NameBuffers(BufferQueue* q, const char* name)
{
    for (auto& c : q->chunks) vvalBufferName(c.bufferId, name);
}

BufferQueuePool::BufferQueuePool(size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        queues.push_back(std::make_unique<BufferQueue>(this));
        freeList.push_back(queues.back().get());
    }
}

BufferQueuePool::~BufferQueuePool() = default;

BufferQueue* BufferQueuePool_Take(BufferQueuePool* p)
{
    VvalLock g(p->lock);
    if (p->freeList.empty()) {
        // The pool grows instead of failing. The new queue skips the free list and joins it on its
        // last release.
        p->queues.push_back(std::make_unique<BufferQueue>(p));
        return p->queues.back().get();
    }
    BufferQueue* q = p->freeList.front();
    p->freeList.pop_front();
    return q;
}

void BufferQueuePool_Resize(BufferQueuePool* p, size_t n)
{
    VvalLock g(p->lock);
    // Emptied first, because it may point at queues destroyed below. Afterwards every remaining
    // queue is listed whatever its reference count, so none may be in use. Going from 64 to 16
    // destroys the last 48.
    p->freeList.clear();
    while (p->queues.size() > n) p->queues.pop_back();
    while (p->queues.size() < n) p->queues.push_back(std::make_unique<BufferQueue>(p));
    for (auto& q : p->queues) p->freeList.push_back(q.get());
}

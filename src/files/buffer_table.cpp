/*
 * Keeps the live buffers in one growing array and hands out their indices. A new buffer takes two
 * steps: TakeSlot reserves the lowest free slot with a placeholder, then FillSlot stores the
 * finished object. Slots are changed under s_allocLock, while buffers are built and deleted
 * outside it. The table owns what it holds until FreeBuffer or Buffer_Delete takes it out. Buffers
 * over shared bytes pass their share on when they are destroyed, so that a job can do the freeing.
 */
#include "files/buffer_table.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/error.h"
#include "core/ibuffer.h"
#include "core/memory.h"
#include "core/value.h"
#include "platform/job_manager.h"
#include "platform/mutex.h"

namespace
{

IBuffer** s_table = nullptr;
int32_t s_capacity = 0;
// No slot below this one is free: the search for the lowest free slot starts
// here instead of at 0 (many live buffers no longer make each new one cost a
// walk over them).
int32_t s_firstFree = 0;
Mutex s_allocLock{"Buffer_Alloc"};
// Marks a slot that is being filled; never dereferenced.
IBuffer* const kPlaceholder = reinterpret_cast<IBuffer*>(uintptr_t{1});

// If the scan finds nothing, the table doubles: a full one of 32 becomes 64, slot 32 is returned
// and s_firstFree is 33. When memory runs out, the old table stays in use and -1 comes back.
int32_t TakeSlot()
{
    MutexGuard guard(s_allocLock);
    for (int32_t i = s_firstFree; i < s_capacity; ++i)
        if (!s_table[i]) {
            s_table[i] = kPlaceholder;
            s_firstFree = i + 1;
            return i;
        }
    const int32_t grown = s_capacity ? s_capacity * 2 : 32;
    auto** bigger = static_cast<IBuffer**>(MEM_REALLOC(s_table, sizeof(IBuffer*) * static_cast<size_t>(grown)));
    if (!bigger) return -1;
    // The added part has to be null, since null is what marks a slot as free.
    std::memset(bigger + s_capacity, 0, sizeof(IBuffer*) * static_cast<size_t>(grown - s_capacity));
    s_table = bigger;
    const int32_t slot = s_capacity;
    s_capacity = grown;
    s_table[slot] = kPlaceholder;
    s_firstFree = slot + 1;
    return slot;
}

// Meant for a slot that TakeSlot has just returned; until this call its placeholder keeps others
// from taking it.
void FillSlot(int32_t slot, IBuffer* buffer)
{
    MutexGuard guard(s_allocLock);
    s_table[slot] = buffer;
}

// A buffer over shared bytes; its share goes with it.
class SharedBytesBuffer : public IBuffer
{
  public:
    // The base is built before m_bytes takes over the pointer, so bytes is still valid for data()
    // and size(). Ownership is passed as false because the vector frees the memory.
    explicit SharedBytesBuffer(std::shared_ptr<std::vector<uint8_t>> bytes)
        : IBuffer(bytes->data(), static_cast<int32_t>(bytes->size()), BUFFER_FIXED, 1, false), m_bytes(std::move(bytes))
    {
        usedSize = size;
    }
    ~SharedBytesBuffer() override { Buffer_ReleaseShared(std::move(m_bytes)); }

  private:
    std::shared_ptr<std::vector<uint8_t>> m_bytes;
};

// Shared bytes waiting to be freed by a job of the job manager that was
// current when it was scheduled (a job of another one is not waited for).
struct SharedReleases {
    std::mutex lock;
    std::vector<std::shared_ptr<std::vector<uint8_t>>> waiting;
    const JobManager* scheduledOn = nullptr;
};
SharedReleases s_releases;

// Swaps the waiting list out under the lock and frees it outside, so threads adding to the list do
// not wait for the frees. scheduledOn is reset under the same lock that saw the list empty, so
// whoever adds next schedules a new job.
void ReleaseSharedJob(void*)
{
    for (;;) {
        std::vector<std::shared_ptr<std::vector<uint8_t>>> batch;
        {
            const std::lock_guard<std::mutex> guard(s_releases.lock);
            if (s_releases.waiting.empty()) {
                s_releases.scheduledOn = nullptr;
                return;
            }
            batch.swap(s_releases.waiting);
        }
        batch.clear();
    }
}

} // namespace

void Buffer_ReleaseShared(std::shared_ptr<std::vector<uint8_t>> bytes)
{
    // Held elsewhere too (or no job workers): nothing is freed by letting go here.
    if (!bytes || bytes.use_count() > 1 || !g_pJobManager) return;
    bool schedule = false;
    {
        const std::lock_guard<std::mutex> guard(s_releases.lock);
        s_releases.waiting.push_back(std::move(bytes));
        // A job pending on this manager will find the new entry in its loop, so another one is
        // submitted only when there is none.
        schedule = s_releases.scheduledOn != g_pJobManager;
        if (schedule) s_releases.scheduledOn = g_pJobManager;
    }
    // Done after the lock is released, because ReleaseSharedJob takes it and std::mutex is not
    // recursive. If the submit is refused, the freeing happens on this thread.
    if (schedule && g_pJobManager->Submit(ReleaseSharedJob, nullptr) < 0) ReleaseSharedJob(nullptr);
}

int32_t Buffer_AdoptShared(std::shared_ptr<std::vector<uint8_t>> bytes)
{
    // Buffer sizes are int32_t, so a vector that is too long is refused before its size is
    // narrowed.
    if (!bytes || bytes->size() > static_cast<size_t>(kBufferMaxSize)) return -1;
    return Buffer_Adopt(new SharedBytesBuffer(std::move(bytes)));
}

// Takes ownership whatever the outcome: without a free slot the buffer is deleted and -1 returned,
// so callers must not delete it themselves.
int32_t Buffer_Adopt(IBuffer* buffer)
{
    if (!buffer) return -1;
    const int32_t slot = TakeSlot();
    if (slot < 0) {
        delete buffer;
        return -1;
    }
    FillSlot(slot, buffer);
    return slot;
}

int32_t CreateBuffer(int32_t size, int32_t kind, int32_t alignmentRequest)
{
    if (kind < 0 || kind > 4) {
        Runtime_ReportError("Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, "
                            "buffer_vbuffer");
        return -1;
    }
    // The slot is taken first, so no buffer is built when the table cannot grow.
    const int32_t slot = TakeSlot();
    if (slot < 0) return -1;
    FillSlot(slot, new IBuffer(size, kind, alignmentRequest));
    return slot;
}

int32_t CreateBufferFromMemory(void* memory, int32_t size, bool owns, int32_t kind, int32_t alignmentRequest)
{
    if (kind < 0 || kind > 4) {
        Runtime_ReportError("Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, "
                            "buffer_vbuffer");
        return -1;
    }
    IBuffer* b;
    if (kind == BUFFER_FAST) {
        b = new IBuffer(size, kind, alignmentRequest);
        b->WriteBlock(1, memory, size); // the caller keeps the memory; the position ends at the size
    } else {
        b = new IBuffer(memory, size, kind, alignmentRequest, owns);
    }
    // Either way the bytes came in, all of them count as used.
    b->usedSize = b->size;
    return Buffer_Adopt(b);
}

IBuffer* GetIBuffer(int32_t index)
{
    if (index < 0 || index >= s_capacity) return nullptr;
    IBuffer* b = s_table[index];
    // A slot that is still being filled looks empty to callers.
    return b == kPlaceholder ? nullptr : b;
}

// This is the upper bound for indices; Buffer_CountLive gives the number of live buffers.
int32_t Buffer_Count() { return s_capacity; }

// Does not look at userCount, unlike Buffer_Delete. For an empty slot doomed stays null, and
// deleting null does nothing.
void FreeBuffer(int32_t index)
{
    IBuffer* doomed = nullptr;
    {
        MutexGuard guard(s_allocLock);
        if (index < 0 || index >= s_capacity || s_table[index] == kPlaceholder) return;
        doomed = s_table[index];
        s_table[index] = nullptr;
        // Keeps the rule that no slot below s_firstFree is free: if it was 9 and slot 4 is freed,
        // the next search starts at 4.
        s_firstFree = std::min(s_firstFree, index);
    }
    delete doomed;
}

void FreeAllBuffers()
{
    for (int32_t i = 0; i < s_capacity; ++i)
        FreeBuffer(i);
}

// Having nothing to delete counts as success. False comes back only for a buffer with users, which
// stays in its slot.
bool Buffer_Delete(int32_t index)
{
    int32_t users = 0;
    IBuffer* doomed = nullptr;
    {
        MutexGuard guard(s_allocLock);
        IBuffer* b = index >= 0 && index < s_capacity ? s_table[index] : nullptr;
        if (!b || b == kPlaceholder) return true;
        if (b->userCount > 0) {
            users = b->userCount;
        } else {
            doomed = b;
            s_table[index] = nullptr;
            s_firstFree = std::min(s_firstFree, index);
        }
    }
    // Reported once the lock is released, using the count copied while it was held.
    if (users > 0) {
        Runtime_ReportError("Cannot delete buffer, it's in use by %d others", users);
        return false;
    }
    delete doomed;
    return true;
}

// The last index is -1 when nothing is live, and either output pointer may be null.
int32_t Buffer_CountLive(int32_t* lastIndex, int32_t* capacity)
{
    int32_t live = 0, last = -1;
    for (int32_t i = 0; i < s_capacity; ++i)
        if (GetIBuffer(i)) {
            ++live;
            last = i;
        }
    if (lastIndex) *lastIndex = last;
    if (capacity) *capacity = s_capacity;
    return live;
}

int32_t Buffer_WriteBlockByIndex(int32_t index, const void* bytes, int32_t length)
{
    IBuffer* b = GetIBuffer(index);
    if (!b) {
        Runtime_ReportError("Illegal Buffer Index %d", index);
        return -1;
    }
    return b->WriteBlock(1, bytes, length);
}

int32_t BufferWriteValue(int32_t index, int32_t type, const RValue* value)
{
    IBuffer* b = GetIBuffer(index);
    if (!b) {
        Runtime_ReportError("Illegal Buffer Index %d", index);
        return -1;
    }
    return b->Write(type, value);
}

// The index is stored unchecked, so callers test for a negative slot first. The old value is let
// go before it is overwritten.
void Buffer_MakeRef(RValue* out, int32_t index)
{
    RValue_FreeIfRef(out);
    RValue_InitRefTag(out, REFKIND_BUFFER, index);
}

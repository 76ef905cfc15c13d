// GetMemoryUsage from the C library's own heap statistics (the sanitizer
// allocator's when it replaces the C library's) and the mappings the manager
// makes apart from it.
#include "core/memory_usage.h"

#include <malloc.h>

#include <cstddef>

#include "core/gc.h"
#include "core/memory.h"
#include "core/object.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocator statistics (its interface header is not
// always installed).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif


namespace {

int64_t HeapBytesInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    // uordblks misses the blocks the C library maps on their own.
    return static_cast<int64_t>(info.uordblks + info.hblkhd);
#endif
}

} // namespace

void GetMemoryUsage(int64_t* used, int64_t* freeBytes, int64_t* peak)
{
    const int64_t lying = MemoryManager::GetPoolBytes() + RValueCell_FreeBytes();
    // Pool pages, the object table and the collector thread's queue are
    // mapped apart from the C heap.
    const int64_t tableBytes = ObjectTable_Capacity() * OBJECT_TABLE_ENTRY_BYTES;
    const int64_t inUse =
        HeapBytesInUse() + MemoryManager::GetArenaBytes() + tableBytes + GC_QueueMappedBytes() - lying;
    *used = inUse > 0 ? inUse : 0;
    *freeBytes = lying;
    *peak = MemoryManager::RaisePeak(*used);
}

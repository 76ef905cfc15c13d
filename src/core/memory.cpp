// Provisional heap-only allocator; the pooled manager replaces it.
#include "core/memory.h"

#include <cstdlib>
#include <cstring>

namespace MemoryManager {

void* Alloc(uint64_t size, const char*, int, bool clear)
{
    if (size == 0) return nullptr;
    return clear ? std::calloc(1, size) : std::malloc(size);
}
void Free(void* p, bool) { std::free(p); }
void* ReAlloc(void* p, uint64_t newSize, const char*, int)
{
    if (newSize == 0) {
        std::free(p);
        return nullptr;
    }
    return std::realloc(p, newSize);
}
void* SetLength(void** pp, uint64_t newSize, const char* file, int line)
{
    *pp = ReAlloc(*pp, newSize, file, line);
    return *pp;
}
void* AllocAligned(uint64_t size, uint64_t alignment, const char*, int)
{
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}
bool IsAllocated(void* p) { return p != nullptr; }
int ReportUsage(int (*)(void*, const char*, int64_t), void*, bool) { return 0; }
int64_t GetPoolBytes() { return 0; }
void EnablePools() {}
void CreateMutex() {}

} // namespace MemoryManager

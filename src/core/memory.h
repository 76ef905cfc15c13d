// MemoryManager: the one allocator of the runtime. Small sizes come from
// fixed-size pools once they are switched on; the rest from the C heap with a
// 32-byte guarded header. The file and line of each call are accepted but not kept.
#pragma once

#include <cstddef>
#include <cstdint>

namespace MemoryManager {

void* Alloc(uint64_t size, const char* file, int line, bool clear);
void Free(void* p, bool lockHeld = false);
void* ReAlloc(void* p, uint64_t newSize, const char* file, int line);
void* SetLength(void** pp, uint64_t newSize, const char* file, int line);
void* AllocAligned(uint64_t size, uint64_t alignment, const char* file, int line);
bool IsAllocated(void* p);
// Reports used, free and peak bytes; answers the last callback's result or 0.
int ReportUsage(int (*callback)(void* user, const char* what, int64_t value), void* user, bool quiet);
int64_t GetPoolBytes();
void EnablePools();
void CreateMutex();

} // namespace MemoryManager

#define MEM_ALLOC(size) MemoryManager::Alloc((size), __FILE__, __LINE__, true)
#define MEM_ALLOC_RAW(size) MemoryManager::Alloc((size), __FILE__, __LINE__, false)
#define MEM_REALLOC(p, size) MemoryManager::ReAlloc((p), (size), __FILE__, __LINE__)
#define MEM_FREE(p) MemoryManager::Free((p), false)

// Class-level allocation through the manager, for runtime types:
//   struct Foo { HV_MEMORY_MANAGED; ... };
// Objects start zero-filled, as every `new` of the runtime does.
#define HV_MEMORY_MANAGED                                                                          \
    static void* operator new(size_t size) { return MemoryManager::Alloc(size, __FILE__, __LINE__, true); } \
    static void operator delete(void* p) { MemoryManager::Free(p, false); }

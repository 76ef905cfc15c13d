// MemoryManager: the one allocator of the runtime. Small sizes come from
// fixed-size pools once they are switched on; the rest from the C heap with a
// 32-byte guarded header. The file and line of each call are accepted but not kept.
//
// Invariants:
// - A block keeps its path for life: a pool block goes back to its pool, a
//   heap block to the C library. Pool memory is never returned.
// - Every operation may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

class Mutex;

namespace MemoryManager {

// Answers null for size 0. On failure prints the usage lines and raises the
// script error "Memory allocation failed..."; answers null if that returns.
void* Alloc(uint64_t size, const char* file, int line, bool clear);
// Null is ignored. lockHeld = false holds the block address's stripe lock.
void Free(void* p, bool lockHeld = false);
// Null allocates (cleared); size 0 frees and answers null; on failure the old
// block stays and the answer is null. Bytes past the old size are zero.
void* ReAlloc(void* p, uint64_t newSize, const char* file, int line);
// ReAlloc without the clearing: bytes past the old size are undefined. A heap
// block grows or shrinks where it lies when the C library can (no copy);
// pool and aligned blocks move to a fresh block. Failure reports as Alloc.
void* ReAllocRaw(void* p, uint64_t newSize, const char* file, int line);
// ReAlloc of *pp; the result is stored back into *pp and returned.
void* SetLength(void** pp, uint64_t newSize, const char* file, int line);
// A block whose address is a multiple of alignment (a power of two), not
// cleared; null on failure, nothing reported. Released with Free.
void* AllocAligned(uint64_t size, uint64_t alignment, const char* file, int line);
// True for a live heap block of the manager, an aligned block over one, or the
// start of a block of a general pool.
bool IsAllocated(void* p);
// Reports used, free and peak bytes: the callback (if any) gets each non-zero
// value as "totalUsed", "free", "peakUsage"; unless quiet the same values are
// printed. Answers the last callback's result or 0.
int ReportUsage(int (*callback)(void* user, const char* what, int64_t value), void* user, bool quiet);
// Bytes lying free on the pools' free lists.
int64_t GetPoolBytes();
// Bytes the page arena has handed to the pools (mapped apart from the C heap).
int64_t GetArenaBytes();
// A hint for a large block (128 KiB or more; smaller ones are left alone)
// about to be written in full: its pages are mapped now, in one go, rather
// than faulted in one by one. Contents do not change.
void Prefault(void* p, uint64_t bytes);
// Address space for a large array that grows in place: at least `bytes`
// reserved but not touched,
// reading as zero until written. Null on failure; released with UnmapRegion
// (same byte count). Not counted in the heap totals.
void* MapRegion(uint64_t bytes);
void UnmapRegion(void* p, uint64_t bytes);
// Gives the whole pages inside [p, p + bytes) of a region back to the system;
// they read as zero afterwards.
void ReleasePages(void* p, uint64_t bytes);
// Blocks handed out so far, by the pools and the heap path: what a benchmark
// or test reads around a piece of work to see that it allocates nothing.
int64_t AllocationCount();
// From now on Alloc may use the pools; nothing switches them off again.
void EnablePools();
// Creates MemoryManagerMutex once (it is also made on its first use).
void CreateMutex();
// MemoryManagerMutex: the named lock that guards the release of shared strings.
Mutex& GetMutex();

// Alloc with clearing for class-level new: never null (throws std::bad_alloc).
// A block of kObjectBlockSize bytes (a plain script object) comes from a pool
// of its own size once the pools are on.
constexpr uint32_t kObjectBlockSize = 56;
void* AllocObject(size_t size, const char* file, int line);

// Pool path of Alloc: null until EnablePools has run or when no pool serves
// the size (1..512 by class, or exactly 16384).
void* PoolAlloc(uint64_t size, bool clear);

// Running totals of the heap path.
struct HeapTotals {
    int64_t bytesInUse; // requested sizes of live heap blocks
    int64_t peakBytes;  // highest bytesInUse (or reported use) seen
    int32_t liveBlocks;
};
HeapTotals GetHeapTotals();
// Raises the recorded peak to at least bytes; answers the peak.
int64_t RaisePeak(int64_t bytes);

// Whether a request of this many bytes can be met now. Requests of
// kCheckedRequest bytes or more are weighed against what the system can still
// give, so that one that cannot be met is refused before anything is built;
// smaller ones pass without asking the system.
constexpr uint64_t kCheckedRequest = uint64_t(64) << 20;
bool CanProvide(uint64_t bytes);
// Where CanProvide learns the bytes available (null: the system's figure).
// An installed source is cheap to ask and weighs every request; tests and
// fuzzing install small figures.
using AvailableSource = uint64_t (*)();
void SetAvailableSource(AvailableSource source);

} // namespace MemoryManager

// C-style entry points handed to the JSON library.
void* MemoryManager_Malloc(size_t size);                // not cleared
void* MemoryManager_Calloc(size_t count, size_t size);  // cleared; null when count * size overflows
void* MemoryManager_Realloc(void* p, size_t size);
void MemoryManager_Free(void* p);
char* MemoryManager_Strdup(const char* text);

#define MEM_ALLOC(size) MemoryManager::Alloc((size), __FILE__, __LINE__, true)
#define MEM_ALLOC_RAW(size) MemoryManager::Alloc((size), __FILE__, __LINE__, false)
#define MEM_REALLOC(p, size) MemoryManager::ReAlloc((p), (size), __FILE__, __LINE__)
#define MEM_REALLOC_RAW(p, size) MemoryManager::ReAllocRaw((p), (size), __FILE__, __LINE__)
#define MEM_FREE(p) MemoryManager::Free((p), false)

// Class-level allocation through the manager, for runtime types:
//   struct Foo { HV_MEMORY_MANAGED; ... };
// Objects start zero-filled, as every `new` of the runtime does. When the
// manager answers null (its error report returned), new throws instead of
// handing a null object to the constructor.
#define HV_MEMORY_MANAGED                                                                          \
    static void* operator new(size_t size) { return MemoryManager::AllocObject(size, __FILE__, __LINE__); } \
    static void* operator new[](size_t size) { return MemoryManager::AllocObject(size, __FILE__, __LINE__); } \
    static void operator delete(void* p) { MemoryManager::Free(p, false); }                       \
    static void operator delete[](void* p) { MemoryManager::Free(p, false); }

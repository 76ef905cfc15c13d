// The memory manager: fixed-size pools for small blocks, the C heap with a
// guarded 32-byte header for the rest, and the totals for memory reports.
//
// Lock order: a stripe lock, then the page-table lock or a pool's lock or the
// heap lock; a pool's lock before the heap lock, the page-table lock and the
// page-arena lock (a new page is made and registered while its pool is locked). Every lock is
// held only for the steps of one operation.
#include "core/memory.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <new>

#include "core/error.h"
#include "core/memory_pool.h"
#include "core/memory_usage.h"
#include "platform/console.h"
#include "platform/mutex.h"
#include "platform/system_memory.h"

namespace {

// ---- heap block header -----------------------------------------------------------
// offset 0: 8 zero bytes; 8: requested size (low 32 bits); 12 and 16: guard
// words; 20: 8 zero bytes; 28: the requested size's high 32 bits. The zero word
// at 24 keeps a plain block from ever looking like an aligned block.
constexpr uint64_t kHeaderSize = 32;
constexpr uint32_t kGuard0 = 0xDEADC0DE;
constexpr uint32_t kGuard1 = 0xBAADB00B;
// Aligned block: the word 8 bytes before the address, and the distance to the
// ordinary block (top bit set) 4 bytes before it.
constexpr uint32_t kAlignedMark = 0x1234ABCD;
constexpr uint32_t kDistanceBit = 0x80000000u;

uint32_t LoadU32(const void* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
void StoreU32(void* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

// ---- locks and totals ---------------------------------------------------------------
constinit SlimLock s_heapLock;
constinit SlimLock s_stripeLocks[32];
constinit std::atomic<bool> s_poolsEnabled{false};

// Guarded by s_heapLock, except the peak, which reports also raise.
int64_t s_heapBytes = 0;
int32_t s_heapBlocks = 0;
int64_t s_heapAllocs = 0; // heap blocks made, ever
constinit std::atomic<int64_t> s_peakBytes{0};

void RaisePeakTo(int64_t bytes)
{
    int64_t cur = s_peakBytes.load(std::memory_order_relaxed);
    while (bytes > cur && !s_peakBytes.compare_exchange_weak(cur, bytes, std::memory_order_relaxed)) {
    }
}

SlimLock& StripeLock(const void* p)
{
    // (((p >> 8) ^ p) * 7) & 31 on the low 32 bits of the address.
    const int64_t a = static_cast<int64_t>(reinterpret_cast<uintptr_t>(p));
    const uint32_t lo = static_cast<uint32_t>(a >> 8) ^ static_cast<uint32_t>(a);
    return s_stripeLocks[(lo * 7u) & 31u];
}

// ---- heap path ------------------------------------------------------------------------

// A guarded heap block of size bytes, or null; reports nothing.
void* HeapAlloc(uint64_t size, bool clear)
{
    if (size > UINT64_MAX - kHeaderSize || size + kHeaderSize > SIZE_MAX) return nullptr;
    // calloc knows when fresh memory is already zero and skips the fill.
    const size_t total = static_cast<size_t>(size + kHeaderSize);
    auto* raw = static_cast<unsigned char*>(clear ? std::calloc(1, total) : std::malloc(total));
    if (raw == nullptr) return nullptr;
    std::memset(raw, 0, 28);
    StoreU32(raw + 8, static_cast<uint32_t>(size));
    StoreU32(raw + 12, kGuard0);
    StoreU32(raw + 16, kGuard1);
    StoreU32(raw + 28, static_cast<uint32_t>(size >> 32));
    {
        SlimInlineGuard hold(s_heapLock);
        s_heapBytes += static_cast<int64_t>(size);
        s_heapBlocks += 1;
        s_heapAllocs += 1;
        RaisePeakTo(s_heapBytes);
    }
    return raw + kHeaderSize;
}

bool HasGuards(const unsigned char* data)
{
    return LoadU32(data - 20) == kGuard0 && LoadU32(data - 16) == kGuard1;
}

uint64_t HeaderSize(const unsigned char* data)
{
    return static_cast<uint64_t>(LoadU32(data - 24)) | (static_cast<uint64_t>(LoadU32(data - 4)) << 32);
}

// For an aligned block, the ordinary block beneath it; otherwise p itself.
// Sets *distance to the gap (0 for a plain block).
unsigned char* OrdinaryBlock(unsigned char* p, uint32_t* distance)
{
    *distance = 0;
    const uint32_t mark = LoadU32(p - 8);
    const uint32_t dist = LoadU32(p - 4);
    if (mark == kAlignedMark && (dist & kDistanceBit) != 0) {
        *distance = dist & ~kDistanceBit;
        return p - *distance;
    }
    return p;
}

// Releases a block that no pool holds.
void HeapFree(void* p)
{
    auto* data = static_cast<unsigned char*>(p);
    uint32_t distance;
    unsigned char* block = OrdinaryBlock(data, &distance);
    if (HasGuards(block)) {
        const uint64_t size = HeaderSize(block);
        {
            SlimInlineGuard hold(s_heapLock);
            s_heapBytes -= static_cast<int64_t>(size);
            s_heapBlocks -= 1;
        }
        // A released block no longer reads as the manager's.
        StoreU32(block - 20, 0);
        std::free(block - kHeaderSize);
    } else {
        // Not ours: a block that the C library made directly.
        std::free(p);
    }
}

// A plain heap block resized by the C library (in place when it can), its
// header and the totals kept; null, with the block as it was, on failure.
void* HeapResize(unsigned char* data, uint64_t newSize)
{
    if (newSize > UINT64_MAX - kHeaderSize || newSize + kHeaderSize > SIZE_MAX) return nullptr;
    const uint64_t oldSize = HeaderSize(data);
    // Should the block move, its old place must no longer read as the manager's.
    StoreU32(data - 20, 0);
    auto* raw = static_cast<unsigned char*>(std::realloc(data - kHeaderSize, static_cast<size_t>(newSize + kHeaderSize)));
    if (raw == nullptr) {
        StoreU32(data - 20, kGuard0);
        return nullptr;
    }
    StoreU32(raw + 8, static_cast<uint32_t>(newSize));
    StoreU32(raw + 12, kGuard0);
    StoreU32(raw + 28, static_cast<uint32_t>(newSize >> 32));
    {
        SlimInlineGuard hold(s_heapLock);
        s_heapBytes += static_cast<int64_t>(newSize) - static_cast<int64_t>(oldSize);
        s_heapAllocs += 1;
        RaisePeakTo(s_heapBytes);
    }
    return raw + kHeaderSize;
}

void PrintUsageLines(int64_t used, int64_t freeBytes, int64_t peak)
{
    const struct {
        const char* format;
        int64_t value;
    } lines[] = {
        {"Total memory used = %lld (0x%08llx) bytes %.2fMB\n", used},
        {"Free memory = %lld (0x%08llx) bytes %.2fMB\n", freeBytes},
        {"Peak memory used = %lld (0x%08llx) bytes %.2fMB\n", peak},
    };
    for (const auto& line : lines) {
        if (line.value == 0) continue;
        // The output console: the one that appends to the -output log.
        g_ReleaseConsole.Output(line.format, static_cast<long long>(line.value),
                                static_cast<unsigned long long>(line.value),
                                static_cast<double>(line.value) / 1024.0 / 1024.0);
    }
}

// Set while this thread reports a failure: the reporter allocates too, and a
// failure inside it must answer null rather than report again without end.
thread_local bool t_reportingFailure = false;

void ReportAllocationFailure(uint64_t size)
{
    if (t_reportingFailure) return;
    struct Reporting {
        Reporting() { t_reportingFailure = true; }
        ~Reporting() { t_reportingFailure = false; }
    } reporting;
    int64_t used = 0, freeBytes = 0, peak = 0;
    GetMemoryUsage(&used, &freeBytes, &peak);
    PrintUsageLines(used, freeBytes, peak);
    char message[1024];
    std::snprintf(message, sizeof message, "Memory allocation failed: Attempting to allocate %llu bytes\n",
                  static_cast<unsigned long long>(size));
    Runtime_ReportError("%s", message);
}

// ---- page table --------------------------------------------------------------------------
// Pages of the general pools sorted by start address, in C library memory.
// Additions take the table's lock; lookups take none. An addition makes the
// sequence number odd before it changes anything and even again after, and a
// lookup that saw it odd or changed looks again; every word both sides share
// is read with acquire and written with release, so a lookup that sees any
// change also sees the sequence number made odd before it. A grown table keeps
// the one it replaced (linked from it), so a lookup still reading that one
// never reads freed memory: tables, like pages, are never given back.
struct PageRange {
    uintptr_t first; // the page's first byte
    uintptr_t last;  // its last byte
};
struct PoolPageTable {
    PoolPageTable* replaced; // the smaller table this one took over from
    uint64_t capacity;   // entries
    // The entries follow.
    PageRange* Entries() { return reinterpret_cast<PageRange*>(this + 1); }
};
constinit SlimLock s_pageTableLock;
constinit std::atomic<uint32_t> s_pageSeq{0};
constinit std::atomic<PoolPageTable*> s_pageTable{nullptr};
constinit std::atomic<uint32_t> s_pageCount{0};

uintptr_t LoadWord(const uintptr_t& w) { return std::atomic_ref<const uintptr_t>(w).load(std::memory_order_acquire); }
void StoreWord(uintptr_t& w, uintptr_t v) { std::atomic_ref<uintptr_t>(w).store(v, std::memory_order_release); }

// A table of cap entries holding the first count of `from` (which may be null).
PoolPageTable* NewPoolPageTable(PoolPageTable* from, uint32_t count, uint32_t cap)
{
    auto* t = static_cast<PoolPageTable*>(std::calloc(1, sizeof(PoolPageTable) + cap * sizeof(PageRange)));
    if (t == nullptr) return nullptr;
    t->replaced = from;
    t->capacity = cap;
    for (uint32_t i = 0; i < count; ++i) t->Entries()[i] = from->Entries()[i];
    return t;
}

bool PoolPageTable_Add(uintptr_t first, uintptr_t last)
{
    SlimGuard hold(s_pageTableLock);
    PoolPageTable* table = s_pageTable.load(std::memory_order_relaxed);
    const uint32_t count = s_pageCount.load(std::memory_order_relaxed);
    PoolPageTable* grown = nullptr;
    if (table == nullptr) {
        grown = NewPoolPageTable(nullptr, 0, 16);
    } else if (count + 1 >= table->capacity) {
        grown = NewPoolPageTable(table, count, static_cast<uint32_t>(table->capacity * 3 / 2));
    }
    if (table == nullptr || grown != nullptr) {
        if (grown == nullptr) return false;
        table = grown;
    }
    const uint32_t seq = s_pageSeq.load(std::memory_order_relaxed);
    s_pageSeq.store(seq + 1, std::memory_order_relaxed);
    if (grown != nullptr) s_pageTable.store(grown, std::memory_order_release);
    PageRange* e = table->Entries();
    uint32_t at = count;
    for (; at > 0 && e[at - 1].first > first; --at) {
        StoreWord(e[at].first, e[at - 1].first);
        StoreWord(e[at].last, e[at - 1].last);
    }
    StoreWord(e[at].first, first);
    StoreWord(e[at].last, last);
    s_pageCount.store(count + 1, std::memory_order_release);
    s_pageSeq.store(seq + 2, std::memory_order_release);
    return true;
}

// The pool named in the header of the page that holds p (both bounds
// inclusive), with the page's range; null when no page holds it.
CBucketBase* PoolPageTable_FindRange(const void* p, PageRange* page)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    for (;;) {
        const uint32_t seq = s_pageSeq.load(std::memory_order_acquire);
        PoolPageTable* const table = s_pageTable.load(std::memory_order_acquire);
        if (table == nullptr) return nullptr;
        // Read with another table, the count may run past this one's end.
        const uint32_t n =
            static_cast<uint32_t>(std::min<uint64_t>(s_pageCount.load(std::memory_order_acquire), table->capacity));
        // The first page whose last byte is not below a.
        const PageRange* e = table->Entries();
        uint32_t lo = 0, len = n;
        while (len > 0) {
            const uint32_t half = len / 2;
            if (LoadWord(e[lo + half].last) < a) {
                lo += half + 1;
                len -= half + 1;
            } else {
                len = half;
            }
        }
        const bool found = lo < n && LoadWord(e[lo].first) <= a;
        const PageRange range = found ? PageRange{LoadWord(e[lo].first), LoadWord(e[lo].last)} : PageRange{};
        if ((seq & 1) != 0) {
            // An addition is under way: wait for it on its lock rather than spin.
            SlimGuard wait(s_pageTableLock);
            continue;
        }
        if (s_pageSeq.load(std::memory_order_acquire) != seq) continue;
        if (!found) return nullptr;
        // Only now is range known to be a page: its header was written before it was added.
        *page = range;
        CBucketBase* pool;
        std::memcpy(&pool, reinterpret_cast<const unsigned char*>(range.first) + sizeof(void*), sizeof pool);
        return pool;
    }
}

// ---- pools ------------------------------------------------------------------------------------
constinit CBucket<8, 131072, true> s_pool8{true};
constinit CBucket<16, 262144, true> s_pool16{true};
constinit CBucket<32, 262144, true> s_pool32{true};
constinit CBucket<64, 524288, true> s_pool64{true};
constinit CBucket<128, 524288, true> s_pool128{true};
constinit CBucket<256, 1048576, true> s_pool256{true};
constinit CBucket<512, 2097152, true> s_pool512{true};
constinit CBucket<16384, 262144, true> s_pool16k{true};
// Script objects: a plain struct is one block of its own size.
constinit CBucket<MemoryManager::kObjectBlockSize, 524288, true> s_poolObjects{true};
constinit MemberCellBucket s_memberCellPool{false};
constinit InterpreterStackBucket s_stackPool{false};

constinit std::atomic<int> s_poolCorrupt{0};

CBucketBase* PoolFor(uint64_t size)
{
    if (size <= 8) return &s_pool8;
    if (size <= 16) return &s_pool16;
    if (size <= 32) return &s_pool32;
    if (size <= 64) return &s_pool64;
    if (size <= 128) return &s_pool128;
    if (size <= 256) return &s_pool256;
    if (size <= 512) return &s_pool512;
    if (size == 16384) return &s_pool16k;
    return nullptr;
}

constexpr size_t kPageHeader = 16;

// ---- page arena ----------------------------------------------------------------------------
// Pool pages are carved from large reserved mappings: touching fresh memory
// costs a fault per page (a heap growing by 100,000 structs a frame stalled
// the program for tens of milliseconds). Pages are never returned, so the
// arena only moves forward. Once a program has taken a few megabytes, a
// filler thread faults the arena's memory in ahead of the pools (a quarter of
// what they took, at most 128 MiB), so a growing heap's faults fall on another
// core; it only asks the system to map pages and never writes them. The
// arena asks for no huge pages: on the machines measured, faulting them in
// (with the compaction they may wait for) stalled collector steps for tens
// of milliseconds, more than small pages cost with the filler ahead.
constexpr size_t kArenaUnit = size_t{2} << 20; // the filler's unit of work and the mappings' alignment
#if defined(__SANITIZE_ADDRESS__)
// The leak checker reads every byte of a registered mapping: chunks only.
constexpr size_t kArenaReserve = size_t{32} << 20;
#else
constexpr size_t kArenaReserve = size_t{16} << 30; // address space only
#endif
constexpr size_t kArenaChunk = size_t{32} << 20;   // when the reservation is refused
constexpr size_t kMostAhead = size_t{128} << 20;
constinit SlimLock s_arenaLock;
unsigned char* s_arenaNext = nullptr;
unsigned char* s_arenaEnd = nullptr;
size_t s_arenaTaken = 0;

// What the filler is asked to fault in: from the pools' frontier (`floor`)
// up to `target`. The pools only store these and never wait for the filler:
// a filler preempted while it held a lock the pools wanted stalled a frame
// for tens of milliseconds.
struct ArenaFiller {
    std::mutex lock; // the filler's own wait; the pools only try it
    std::condition_variable wake;
    std::atomic<unsigned char*> floor{nullptr};
    std::atomic<unsigned char*> target{nullptr};
};
ArenaFiller* s_filler = nullptr; // made once, never destroyed (the thread outlives statics)
std::atomic<unsigned char*> s_fillAsked{nullptr};

[[noreturn]] void ArenaFillerMain(ArenaFiller* f)
{
    // It only takes time no other thread wants: faulting pages ahead must not
    // delay the program or the collector thread it would otherwise spare.
#ifdef SCHED_IDLE
    sched_param idle{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
#endif
    unsigned char* at = nullptr;
    for (;;) {
        unsigned char* const target = f->target.load(std::memory_order_acquire);
        unsigned char* const floor = f->floor.load(std::memory_order_acquire);
        // Passed by the pools, it goes on two units ahead of them rather
        // than fault the page they are writing (one of them would only wait
        // for the other); a new mapping starts it afresh.
        if (at > target) at = floor;
        else if (at < floor) at = static_cast<size_t>(target - floor) > 2 * kArenaUnit ? floor + 2 * kArenaUnit : target;
        if (at >= target) {
            std::unique_lock<std::mutex> hold(f->lock);
            // A wake-up the pools could not deliver is made up by the timeout.
            f->wake.wait_for(hold, std::chrono::milliseconds(100),
                             [f, at] { return f->target.load(std::memory_order_acquire) > at; });
            continue;
        }
        const size_t n = std::min(static_cast<size_t>(target - at), kArenaUnit);
#ifdef MADV_POPULATE_WRITE
        // From the start of at's system page (madvise takes whole pages).
        const uintptr_t first = reinterpret_cast<uintptr_t>(at) & ~uintptr_t{4095};
        const bool mapped =
            madvise(reinterpret_cast<void*>(first), reinterpret_cast<uintptr_t>(at) + n - first, MADV_POPULATE_WRITE) == 0;
#else
        const bool mapped = false;
#endif
        // A refusal (a pair of bounds read across a change of mapping, or no
        // such advice) waits for the next request.
        at = mapped ? at + n : target;
    }
}

// Asks the filler to have [next, target) faulted in (arena lock held). The
// part below `next` is the pools' own: they write it at once.
void ArenaAskFiller(unsigned char* next, unsigned char* target)
{
    if (target <= s_fillAsked.load(std::memory_order_relaxed)) return;
    if (s_filler == nullptr) {
        // A child process made by fork has no filler thread: it starts its own.
        static const bool forkHandled = pthread_atfork(nullptr, nullptr, [] {
            s_filler = nullptr;
            s_fillAsked.store(nullptr, std::memory_order_relaxed);
        }) == 0;
        (void)forkHandled;
        s_filler = new (std::nothrow) ArenaFiller;
        if (s_filler == nullptr) return;
        try {
            std::thread(ArenaFillerMain, s_filler).detach();
        } catch (...) {
            return; // no thread: the pools fault their pages themselves
        }
    }
    s_filler->floor.store(next, std::memory_order_release);
    s_filler->target.store(target, std::memory_order_release);
    s_fillAsked.store(target, std::memory_order_relaxed);
    // Holding the lock for a moment means the filler is not between its test
    // and its wait, so the wake-up cannot be lost; when it is busy, it sees
    // the new target itself.
    if (s_filler->lock.try_lock()) {
        s_filler->lock.unlock();
        s_filler->wake.notify_one();
    }
}

// `bytes` of memory for a pool page (64-byte aligned), counted as heap
// memory in the totals; null when the system has none.
unsigned char* ArenaTake(uint64_t bytes)
{
    const size_t size = (static_cast<size_t>(bytes) + 63) & ~size_t{63};
    unsigned char* p;
    {
        SlimGuard hold(s_arenaLock);
        if (s_arenaNext == nullptr || size > static_cast<size_t>(s_arenaEnd - s_arenaNext)) {
            size_t span = size > kArenaReserve / 2 ? (size + kArenaUnit - 1) & ~(kArenaUnit - 1) : kArenaReserve;
            auto* fresh = static_cast<unsigned char*>(MemoryManager::MapRegion(span));
            if (fresh == nullptr && span > kArenaChunk) {
                span = size > kArenaChunk ? (size + kArenaUnit - 1) & ~(kArenaUnit - 1) : kArenaChunk;
                fresh = static_cast<unsigned char*>(MemoryManager::MapRegion(span));
            }
            if (fresh == nullptr) return nullptr;
            s_arenaNext = fresh;
            s_arenaEnd = fresh + span;
            s_fillAsked.store(nullptr, std::memory_order_relaxed);
        }
        p = s_arenaNext;
        s_arenaNext += size;
        s_arenaTaken += size;
        const size_t ahead = std::min(s_arenaTaken / 4, kMostAhead) & ~(kArenaUnit - 1);
        if (ahead > 0) {
            const size_t room = static_cast<size_t>(s_arenaEnd - s_arenaNext);
            ArenaAskFiller(s_arenaNext, s_arenaNext + std::min(ahead, room));
        }
    }
    SlimGuard hold(s_heapLock);
    s_heapBytes += static_cast<int64_t>(bytes);
    s_heapBlocks += 1;
    s_heapAllocs += 1;
    RaisePeakTo(s_heapBytes);
    return p;
}
// Blocks from this size up are mapped in one call before they are filled.
constexpr uint64_t kPrefaultBytes = uint64_t{1} << 17;

// The first block of a page: the first multiple of the block's alignment (the
// largest power of two dividing its size) strictly beyond the page header.
uintptr_t FirstBlock(uintptr_t page, uint32_t blockSize)
{
    const uintptr_t align = blockSize & (~blockSize + 1);
    return ((page + kPageHeader) & ~(align - 1)) + align;
}

} // namespace

// ---- CBucketBase ---------------------------------------------------------------------------

bool CBucketBase::NewPage()
{
    const uint64_t bytes = kPageHeader + uint64_t{m_pageSize} + m_blockSize;
    unsigned char* page = ArenaTake(bytes);
    if (page == nullptr) return false;
    // The fill touches every page of it: pages the arena's filler has not
    // reached yet are mapped in one call first, not faulted in one by one.
    MemoryManager::Prefault(page, bytes);
    std::memset(page + kPageHeader, 0x78, bytes - kPageHeader);
    void* header[2] = {m_pages, this};
    std::memcpy(page, header, sizeof header);
    const uintptr_t start = reinterpret_cast<uintptr_t>(page);
    if (m_registerPages && !PoolPageTable_Add(start, start + bytes - 1)) {
        // A page that releases cannot find would leak every block: drop it
        // (its memory stays with the arena, unused).
        SlimGuard hold(s_heapLock);
        s_heapBytes -= static_cast<int64_t>(bytes);
        s_heapBlocks -= 1;
        return false;
    }
    m_pages = page;
    // Pushed in address order, so a fresh page serves from the top down.
    const uintptr_t first = FirstBlock(start, m_blockSize);
    const uint32_t count = m_pageSize / m_blockSize - 1;
    for (uint32_t i = 0; i < count; ++i) {
        void* block = reinterpret_cast<void*>(first + uintptr_t{i} * m_blockSize);
        std::memcpy(block, &m_freeList, sizeof(void*));
        m_freeList = block;
    }
    m_free += count;
    return true;
}

void* CBucketBase::Alloc(bool clear)
{
    void* block;
    {
        SlimInlineGuard hold(m_lock);
        if (m_freeList == nullptr && !NewPage()) return nullptr;
        block = m_freeList;
        std::memcpy(&m_freeList, block, sizeof(void*));
        // Blocks freed in a scattered order lie apart: the next block is
        // fetched now, while its caller works, so that the next allocation
        // (and the writes into its block) do not wait for memory.
        __builtin_prefetch(m_freeList, 1);
        --m_free;
        ++m_used;
        ++m_allocs;
    }
    if (clear) std::memset(block, 0, m_blockSize);
    return block;
}

void CBucketBase::PushFree(void* block)
{
    std::memcpy(block, &m_freeList, sizeof(void*));
    m_freeList = block;
    ++m_free;
    --m_used;
}

bool CBucketBase::OwnsLocked(const void* p) const
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    for (const void* page = m_pages; page != nullptr;) {
        const uintptr_t start = reinterpret_cast<uintptr_t>(page);
        if (a >= start + kPageHeader && a < start + kPageHeader + m_pageSize) return true;
        std::memcpy(&page, page, sizeof(void*));
    }
    return false;
}

bool CBucketBase::Owns(const void* p)
{
    SlimGuard hold(m_lock);
    return OwnsLocked(p);
}

bool CBucketBase::CheckFreeListImpl()
{
    SlimGuard hold(m_lock);
    for (const void* block = m_freeList; block != nullptr;) {
        if (!OwnsLocked(block)) {
            int expected = 0;
            s_poolCorrupt.compare_exchange_strong(expected, 1);
            return false; // its link cannot be trusted
        }
        std::memcpy(&block, block, sizeof(void*));
    }
    return true;
}

uint32_t CBucketBase::UsedCount()
{
    SlimGuard hold(m_lock);
    return m_used;
}

uint32_t CBucketBase::FreeCount()
{
    SlimGuard hold(m_lock);
    return m_free;
}

uint64_t CBucketBase::AllocCount()
{
    SlimGuard hold(m_lock);
    return m_allocs;
}

CBucketBase* PoolPageTable_Find(const void* p)
{
    PageRange page;
    return PoolPageTable_FindRange(p, &page);
}

int MemoryManager_PoolCorruptionFlag() { return s_poolCorrupt.load(); }
MemberCellBucket& MemoryManager_MemberCellPool() { return s_memberCellPool; }
InterpreterStackBucket& MemoryManager_InterpreterStackPool() { return s_stackPool; }

// ---- MemoryManager -------------------------------------------------------------------------------

namespace MemoryManager {

void* PoolAlloc(uint64_t size, bool clear)
{
    if (!s_poolsEnabled.load(std::memory_order_acquire)) return nullptr;
    CBucketBase* pool = PoolFor(size);
    return pool != nullptr ? pool->Alloc(clear) : nullptr;
}

void* Alloc(uint64_t size, const char*, int, bool clear)
{
    if (size == 0) return nullptr;
    if (void* p = PoolAlloc(size, clear)) return p;
    if (void* p = HeapAlloc(size, clear)) return p;
    ReportAllocationFailure(size);
    return nullptr;
}

void* AllocObject(size_t size, const char* file, int line)
{
    if (size == kObjectBlockSize && s_poolsEnabled.load(std::memory_order_acquire))
        if (void* p = s_poolObjects.Alloc(true)) return p;
    void* p = Alloc(size != 0 ? size : 1, file, line, true);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void Free(void* p, bool lockHeld)
{
    if (p == nullptr) return;
    SlimLock* stripe = lockHeld ? nullptr : &StripeLock(p);
    if (stripe != nullptr) SlimLock_LockInline(stripe);
    CBucketBase* pool = PoolPageTable_Find(p);
    if (pool == nullptr || !pool->Free(p)) HeapFree(p);
    if (stripe != nullptr) SlimLock_UnlockInline(stripe);
}

namespace {

// The bytes a block of the manager holds (a pool block: its block size); stops
// the process for an address the manager never handed out.
uint64_t BlockBytes(void* p)
{
    if (CBucketBase* pool = PoolPageTable_Find(p)) return pool->GetBlockSize();
    auto* data = static_cast<unsigned char*>(p);
    uint32_t distance;
    unsigned char* block = OrdinaryBlock(data, &distance);
    if (!HasGuards(block)) {
        g_DebugConsole.Output("Why are we reallocing a block that we didn't alloc?!\n");
        std::abort();
    }
    // An aligned block resizes through its ordinary block: only the bytes
    // from the aligned address to the block's end are its own.
    const uint64_t blockSize = HeaderSize(block);
    return blockSize > distance ? blockSize - distance : 0;
}

} // namespace

void* ReAlloc(void* p, uint64_t newSize, const char* file, int line)
{
    if (p == nullptr) return Alloc(newSize, file, line, true);
    const uint64_t oldSize = BlockBytes(p);
    if (newSize == oldSize) return p;
    if (newSize == 0) {
        Free(p, true);
        return nullptr;
    }
    void* fresh = Alloc(newSize, file, line, true);
    if (fresh == nullptr) return nullptr;
    const uint64_t kept = std::min(oldSize, newSize);
    if (kept >= kPrefaultBytes) Prefault(fresh, kept);
    std::memcpy(fresh, p, static_cast<size_t>(kept));
    Free(p, true);
    return fresh;
}

void* ReAllocRaw(void* p, uint64_t newSize, const char* file, int line)
{
    if (p == nullptr) return Alloc(newSize, file, line, false);
    const uint64_t oldSize = BlockBytes(p);
    if (newSize == oldSize) return p;
    if (newSize == 0) {
        Free(p);
        return nullptr;
    }
    auto* data = static_cast<unsigned char*>(p);
    uint32_t distance;
    if (PoolPageTable_Find(p) == nullptr && OrdinaryBlock(data, &distance) == data) {
        if (void* resized = HeapResize(data, newSize)) return resized;
        ReportAllocationFailure(newSize);
        return nullptr;
    }
    void* fresh = Alloc(newSize, file, line, false);
    if (fresh == nullptr) return nullptr;
    std::memcpy(fresh, p, static_cast<size_t>(std::min(oldSize, newSize)));
    Free(p);
    return fresh;
}

void* SetLength(void** pp, uint64_t newSize, const char* file, int line)
{
    *pp = ReAlloc(*pp, newSize, file, line);
    return *pp;
}

void* AllocAligned(uint64_t size, uint64_t alignment, const char*, int)
{
    if (size == 0 || alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
    if (alignment > kDistanceBit || size > UINT64_MAX - alignment) return nullptr;
    // Aligned blocks always come from the heap: a pool would have to be handed
    // back the block it gave out, not the aligned address.
    auto* block = static_cast<unsigned char*>(HeapAlloc(size + alignment - 1, false));
    if (block == nullptr) return nullptr;
    const uintptr_t a = reinterpret_cast<uintptr_t>(block);
    const uintptr_t aligned = (a + (alignment - 1)) & ~static_cast<uintptr_t>(alignment - 1);
    unsigned char* p = block + (aligned - a);
    if (p != block) {
        // The heap's blocks are at least 16-byte aligned, so a moved address
        // lies at least 16 bytes in and the mark stays inside the block.
        StoreU32(p - 8, kAlignedMark);
        StoreU32(p - 4, static_cast<uint32_t>(aligned - a) | kDistanceBit);
    }
    return p;
}

bool IsAllocated(void* p)
{
    if (p == nullptr) return false;
    PageRange page;
    if (CBucketBase* pool = PoolPageTable_FindRange(p, &page)) {
        // A pool block counts when p is the start of one of its page's blocks.
        const uintptr_t bs = pool->GetBlockSize();
        const uintptr_t a = reinterpret_cast<uintptr_t>(p);
        const uintptr_t first = FirstBlock(page.first, static_cast<uint32_t>(bs));
        const uintptr_t pageSize = page.last + 1 - page.first - kPageHeader - bs;
        const uintptr_t lastBlock = first + (pageSize / bs - 2) * bs;
        return a >= first && a <= lastBlock && (a - first) % bs == 0;
    }
    SlimGuard hold(s_heapLock);
    uint32_t distance;
    const unsigned char* block = OrdinaryBlock(static_cast<unsigned char*>(p), &distance);
    return HasGuards(block);
}

int ReportUsage(int (*callback)(void* user, const char* what, int64_t value), void* user, bool quiet)
{
    int64_t used = 0, freeBytes = 0, peak = 0;
    GetMemoryUsage(&used, &freeBytes, &peak);
    int result = 0;
    if (callback != nullptr) {
        if (used != 0) result = callback(user, "totalUsed", used);
        if (freeBytes != 0) result = callback(user, "free", freeBytes);
        if (peak != 0) result = callback(user, "peakUsage", peak);
    }
    if (!quiet) PrintUsageLines(used, freeBytes, peak);
    return result;
}

int64_t GetPoolBytes()
{
    CBucketBase* pools[] = {&s_pool8, &s_pool16, &s_pool32, &s_pool64, &s_pool128,
                            &s_pool256, &s_pool512, &s_pool16k, &s_poolObjects, &s_stackPool};
    int64_t total = 0;
    for (CBucketBase* pool : pools) total += int64_t{pool->FreeCount()} * pool->GetBlockSize();
    return total;
}

int64_t GetArenaBytes()
{
    SlimGuard hold(s_arenaLock);
    return static_cast<int64_t>(s_arenaTaken);
}

void Prefault(void* p, uint64_t bytes)
{
    if (bytes < kPrefaultBytes) return;
#ifdef MADV_POPULATE_WRITE
    // The whole pages inside the block, mapped in one call: touching fresh
    // pages one by one costs a fault each, which is far slower.
    const uintptr_t page = 4096;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(page - 1);
    if (p == nullptr || end <= first) return;
    madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)bytes;
#endif
}

void* MapRegion(uint64_t bytes)
{
    if (bytes == 0 || bytes > SIZE_MAX - kArenaUnit) return nullptr;
    const size_t size = (static_cast<size_t>(bytes) + kArenaUnit - 1) & ~(kArenaUnit - 1);
    void* raw = mmap(nullptr, size + kArenaUnit, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                     -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    // Aligned to the filler's unit.
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kArenaUnit - 1) & ~(kArenaUnit - 1);
    if (aligned > start) munmap(raw, aligned - start);
    const uintptr_t tail = start + size + kArenaUnit - (aligned + size);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + size), tail);
#if defined(__SANITIZE_ADDRESS__)
    // Pointers kept in the region (pool blocks, table entries) keep what they
    // point at alive for the leak checker, as heap blocks' contents do.
    __lsan_register_root_region(reinterpret_cast<void*>(aligned), size);
#endif
    return reinterpret_cast<void*>(aligned);
}

void UnmapRegion(void* p, uint64_t bytes)
{
    if (p == nullptr || bytes == 0) return;
    const size_t size = (static_cast<size_t>(bytes) + kArenaUnit - 1) & ~(kArenaUnit - 1);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_unregister_root_region(p, size);
#endif
    munmap(p, size);
}

void ReleasePages(void* p, uint64_t bytes)
{
    const uintptr_t page = 4096;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(page - 1);
    if (p != nullptr && end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

int64_t AllocationCount()
{
    CBucketBase* pools[] = {&s_pool8,  &s_pool16,  &s_pool32,         &s_pool64,  &s_pool128, &s_pool256,
                            &s_pool512, &s_pool16k, &s_poolObjects, &s_memberCellPool, &s_stackPool};
    int64_t total = 0;
    for (CBucketBase* pool : pools) total += static_cast<int64_t>(pool->AllocCount());
    SlimGuard hold(s_heapLock);
    return total + s_heapAllocs;
}

void EnablePools()
{
    // Memory the C heap gives back to the system costs a page fault per page
    // when it is touched again, and the collector's lists, the object table
    // and the pool pages grow and shrink with the heap: the heap keeps what
    // it has (blocks up to the largest mapping threshold stay in it and are
    // reused, the top is never trimmed), as the pools do.
    static const bool tuned = [] {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        return true;
    }();
    (void)tuned;
    s_poolsEnabled.store(true, std::memory_order_release);
}

Mutex& GetMutex()
{
    // Never destroyed: strings may still be released by static destructors.
    static Mutex* const s_mutex = new Mutex("MemoryManagerMutex");
    return *s_mutex;
}

void CreateMutex() { (void)GetMutex(); }

HeapTotals GetHeapTotals()
{
    SlimGuard hold(s_heapLock);
    return HeapTotals{s_heapBytes, s_peakBytes.load(), s_heapBlocks};
}

int64_t RaisePeak(int64_t bytes)
{
    RaisePeakTo(bytes);
    return s_peakBytes.load();
}

namespace {
std::atomic<AvailableSource> s_availableSource{nullptr};
} // namespace

bool CanProvide(uint64_t bytes)
{
    const AvailableSource source = s_availableSource.load();
    if (source) return bytes <= source();
    return bytes < kCheckedRequest || bytes <= SystemMemory_Available();
}

void SetAvailableSource(AvailableSource source) { s_availableSource.store(source); }

} // namespace MemoryManager

// ---- C-style entry points -------------------------------------------------------------------------

void* MemoryManager_Malloc(size_t size) { return MemoryManager::Alloc(size, __FILE__, __LINE__, false); }

void* MemoryManager_Calloc(size_t count, size_t size)
{
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    return MemoryManager::Alloc(uint64_t{count} * size, __FILE__, __LINE__, true);
}

void* MemoryManager_Realloc(void* p, size_t size) { return MemoryManager::ReAlloc(p, size, __FILE__, __LINE__); }

void MemoryManager_Free(void* p) { MemoryManager::Free(p, false); }

char* MemoryManager_Strdup(const char* text)
{
    if (text == nullptr) return nullptr;
    const size_t len = std::strlen(text);
    auto* copy = static_cast<char*>(MemoryManager::Alloc(len + 1, __FILE__, __LINE__, false));
    if (copy != nullptr) std::memcpy(copy, text, len + 1);
    return copy;
}

// The memory manager: pool classes and the heap path, reallocation across
// classes, aligned blocks, block recognition, usage reports, the C-style
// entry points and concurrent use.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "core/error.h"
#include "core/memory.h"
#include "core/memory_pool.h"
#include "core/memory_usage.h"
#include "platform/console.h"

namespace {

// Taken during static initialisation, before any test switches the pools on.
struct EarlyAllocation {
    // Both flags start at the value MemoryEarly rejects, so that test passes only if the
    // constructor ran and overwrote them.
    bool heapBlock = false;
    bool inPool = true;
    EarlyAllocation()
    {
        // Eight bytes would go to the smallest pool once pools are on, so landing on the heap here
        // shows that the pools are still off. Both lookups must come before the release, while the
        // block is live.
        void* p = MemoryManager::Alloc(8, __FILE__, __LINE__, true);
        heapBlock = MemoryManager::IsAllocated(p);
        inPool = PoolPageTable_Find(p) != nullptr;
        MemoryManager::Free(p);
    }
};
// Its constructor calls run-time functions, so it runs during the dynamic initialisation of this
// file's globals, ahead of any fixture's SetUp and its EnablePools call.
const EarlyAllocation s_early;

// EnablePools runs before each test of this fixture, so it has to bear repeated calls. Nothing
// here switches the pools off again.
class MemoryTest : public ::testing::Test {
protected:
    void SetUp() override { MemoryManager::EnablePools(); }
};

// Gives the block size of the pool whose page holds p, or 0 when the page table knows no such
// page. The tests below read 0 as "a heap block".
uint32_t PoolBlockSize(void* p)
{
    CBucketBase* pool = PoolPageTable_Find(p);
    return pool != nullptr ? pool->GetBlockSize() : 0;
}

// With n of 0 this answers true, which the resize test relies on for rows that shrink: with 1000
// to 100 bytes there is nothing past the kept part to check.
bool AllZero(const void* p, size_t n)
{
    const auto* b = static_cast<const unsigned char*>(p);
    return std::all_of(b, b + n, [](unsigned char c) { return c == 0; });
}

// The offset may be negative, to read the bookkeeping words in front of a block. Copying through
// memcpy puts no alignment demand on the address and breaks no aliasing rule.
uint32_t Word(const void* p, ptrdiff_t offset)
{
    uint32_t v;
    std::memcpy(&v, static_cast<const unsigned char*>(p) + offset, sizeof v);
    return v;
}

// Reads only what the early object recorded, and uses no fixture, because by now other tests may
// have enabled the pools.
TEST(MemoryEarly, BeforePoolsAreOnEveryBlockIsAHeapBlock)
{
    EXPECT_TRUE(s_early.heapBlock);
    EXPECT_FALSE(s_early.inPool);
}

TEST_F(MemoryTest, SizeClassesPickTheirPoolOrTheHeap)
{
    struct Row {
        uint64_t size;
        uint32_t blockSize; // 0: the heap
    };
    // Up to 512 bytes a size is rounded up to the next power of two, with 8 as the least: 17 gives
    // 32 and 257 gives 512. Above that only exactly 16384 has a pool; its neighbours 16383 and
    // 16385 go to the heap.
    const Row rows[] = {
        {1, 8},     {8, 8},     {9, 16},       {16, 16},      {17, 32}, {33, 64},   {65, 128},
        {129, 256}, {257, 512}, {512, 512},    {513, 0},      {4096, 0}, {16383, 0}, {16384, 16384},
        {16385, 0}, {100000, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        // The totals are process-wide and other tests leave blocks behind, so only differences
        // from this snapshot mean anything.
        const MemoryManager::HeapTotals before = MemoryManager::GetHeapTotals();
        void* p = MemoryManager::Alloc(row.size, __FILE__, __LINE__, true);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(PoolBlockSize(p), row.blockSize);
        EXPECT_TRUE(MemoryManager::IsAllocated(p));
        // Only heap rows compare totals. A pool row may have to bring in a fresh page, which
        // itself counts as a heap block and would upset an exact comparison.
        if (row.blockSize != 0) {
            // A pool block is aligned to its own size, so a 64-byte block starts at a multiple of
            // 64.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % row.blockSize, 0u);
            EXPECT_TRUE(AllZero(p, row.blockSize)); // the whole block is cleared
        } else {
            EXPECT_TRUE(AllZero(p, row.size));
            const MemoryManager::HeapTotals during = MemoryManager::GetHeapTotals();
            // The total grows by the size asked for; the header in front of the block is not
            // counted.
            EXPECT_EQ(during.bytesInUse - before.bytesInUse, static_cast<int64_t>(row.size));
            EXPECT_EQ(during.liveBlocks - before.liveBlocks, 1);
            EXPECT_GE(during.peakBytes, during.bytesInUse);
            // The header: size, both guard words, the zero word before the mark position.
            EXPECT_EQ(Word(p, -24), static_cast<uint32_t>(row.size));
            // These two words mark the start of a heap block. The test of aligned blocks looks at
            // the same offsets to learn whether an aligned pointer is simply a block's start.
            EXPECT_EQ(Word(p, -20), 0xDEADC0DEu);
            EXPECT_EQ(Word(p, -16), 0xBAADB00Bu);
            // A plain block must hold zero here, because an aligned pointer moved into its block
            // holds the mark 0x1234ABCD at this same offset.
            EXPECT_EQ(Word(p, -8), 0u);
        }
        // Dirties the requested bytes before the release. A later row of the same class can be
        // given this block again, so its zero check then tests real clearing and not merely
        // untouched memory.
        std::memset(p, 0xA5, row.size);
        MemoryManager::Free(p);
        if (row.blockSize == 0) {
            const MemoryManager::HeapTotals after = MemoryManager::GetHeapTotals();
            EXPECT_EQ(after.bytesInUse, before.bytesInUse);
            EXPECT_EQ(after.liveBlocks, before.liveBlocks);
        }
    }
}

// A size of zero gives null without counting as a failure, so a caller that treats null as out of
// memory must rule out zero first.
TEST_F(MemoryTest, ZeroSizeAndNullAreNoOps)
{
    const MemoryManager::HeapTotals before = MemoryManager::GetHeapTotals();
    EXPECT_EQ(MemoryManager::Alloc(0, __FILE__, __LINE__, true), nullptr);
    EXPECT_EQ(MemoryManager::AllocAligned(0, 64, __FILE__, __LINE__), nullptr);
    MemoryManager::Free(nullptr);
    const MemoryManager::HeapTotals after = MemoryManager::GetHeapTotals();
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
    EXPECT_EQ(after.bytesInUse, before.bytesInUse);
}

// The counter is a running total of blocks handed out, not of live ones: allocation raises it and
// release leaves it as it was.
TEST_F(MemoryTest, AllocationCountCountsEveryBlockHandedOut)
{
    struct Case {
        uint64_t size;
        int64_t counted;
    } cases[] = {{0, 0}, {8, 1}, {512, 1}, {1000, 1}, {16384, 1}, {70000, 1}};
    for (const Case& c : cases) {
        const int64_t before = MemoryManager::AllocationCount();
        void* p = MemoryManager::Alloc(c.size, __FILE__, __LINE__, false);
        // The difference is taken at once, before the checks below run, so that nothing else they
        // might allocate can enter it.
        const int64_t counted = MemoryManager::AllocationCount() - before;
        // A fresh pool page is itself a heap block: at most one more.
        EXPECT_GE(counted, c.counted) << c.size;
        EXPECT_LE(counted, c.counted + 1) << c.size;
        // Read again just before the two releases, so the last check covers only them, the null
        // one included.
        const int64_t held = MemoryManager::AllocationCount();
        MemoryManager::Free(p);
        MemoryManager::Free(nullptr);
        EXPECT_EQ(MemoryManager::AllocationCount(), held) << "releasing counts nothing";
    }
}

TEST_F(MemoryTest, ReleasedPoolBlockIsReusedFirstAndAddsToPoolBytes)
{
    void* a = MemoryManager::Alloc(64, __FILE__, __LINE__, false);
    // Read while the block is held. Releasing it must then add its full block size to the figure.
    const int64_t bytes = MemoryManager::GetPoolBytes();
    MemoryManager::Free(a);
    EXPECT_EQ(MemoryManager::GetPoolBytes(), bytes + 64);
    // 40 bytes round up to the 64-byte class, so this request draws on the same free list as the
    // first. All 64 bytes must come back cleared, not just the 40 asked for.
    void* b = MemoryManager::Alloc(40, __FILE__, __LINE__, true);
    EXPECT_EQ(b, a); // last in, first out
    EXPECT_TRUE(AllZero(b, 64));
    MemoryManager::Free(b);
}

// Pool pages come from a mapping of their own, not the C heap: the usage
// report must still count the blocks in use, and free ones as lying free.
TEST_F(MemoryTest, UsageReportCountsPoolBlocksInUseAndFreed)
{
    // 20000 blocks of 64 bytes are 1,280,000 bytes, so the nine-tenths bound used below is
    // 1,152,000.
    constexpr int kBlocks = 20000;
    int64_t used0 = 0, free0 = 0, peak = 0;
    GetMemoryUsage(&used0, &free0, &peak);
    std::vector<void*> blocks;
    for (int i = 0; i < kBlocks; ++i) blocks.push_back(MemoryManager::Alloc(64, __FILE__, __LINE__, false));
    int64_t used1 = 0, free1 = 0;
    GetMemoryUsage(&used1, &free1, &peak);
    // Measures a rise over the first report, since the process already uses memory of its own
    // before the loop.
    EXPECT_GE(used1 - used0, int64_t{kBlocks} * 64 * 9 / 10);
    for (void* b : blocks) MemoryManager::Free(b);
    int64_t used2 = 0, free2 = 0;
    GetMemoryUsage(&used2, &free2, &peak);
    // The vector of pointers is still alive at the third report, so its own storage does not add
    // to the rise in free bytes; the released blocks must account for it.
    EXPECT_GE(free2 - free1, int64_t{kBlocks} * 64);
    EXPECT_LE(used2, used1 - int64_t{kBlocks} * 64 * 9 / 10);
}

// Takes every block left on the pool's free list, so the next one comes
// from a fresh page.
std::vector<char*> Drain(CBucketBase& pool)
{
    // The loop stops when the free list is empty, before an Alloc that would bring in a page. A
    // pool that has no page yet gives an empty vector.
    std::vector<char*> taken;
    while (pool.FreeCount() != 0) taken.push_back(static_cast<char*>(pool.Alloc(false)));
    // The blocks still count as used, so the caller has to release them to the same pool if it
    // wants UsedCount to return to 0.
    return taken;
}

// Fresh pages, in pools of the test's own (outside the page table).
TEST(MemoryPool, FreshPageIsCarvedTopDownInBlockSizedSteps)
{
    // Being static, the pool keeps its pages between repeated runs of the test in one process. Its
    // free list may then start non-empty, which is why it is drained first.
    static CBucket<512, 2097152, true> pool(false);
    std::vector<char*> held = Drain(pool);
    const uint32_t used = pool.UsedCount();
    char* first = static_cast<char*>(pool.Alloc(false));
    ASSERT_NE(first, nullptr);
    // A page of 2097152 bytes has room for 4096 steps of 512, but yields 4095 blocks because the
    // header takes up space. One is now handed out, which leaves 4094.
    EXPECT_EQ(pool.FreeCount(), 4094u);
    EXPECT_EQ(pool.UsedCount(), used + 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 512, 0u);
    EXPECT_EQ(Word(first, 8), 0x78787878u); // the page fill, not cleared
    char* second = static_cast<char*>(pool.Alloc(true));
    // The second block lies directly below the first, which shows the carving direction. It was
    // asked for cleared, so the page fill must be gone from it.
    EXPECT_EQ(first - second, 512);
    EXPECT_TRUE(AllZero(second, 512));
    EXPECT_TRUE(pool.Owns(first));
    EXPECT_TRUE(pool.CheckFreeList());
    EXPECT_TRUE(pool.Free(second));
    EXPECT_TRUE(pool.Free(first));
    // Counts only the fresh page's blocks; the drained ones are still held at this point and go
    // back just below.
    EXPECT_EQ(pool.FreeCount(), 4095u);
    for (char* b : held) pool.Free(b);
    EXPECT_EQ(pool.UsedCount(), 0u);
}

// Takes exactly one page's worth of blocks from each pool, checks that they lie side by side
// behind the header, then asks for one more to force a second page.
TEST(MemoryPool, PageHoldsItsBlocksPastTheHeaderAndANewPageFollows)
{
    struct Row {
        CBucketBase* pool;
        uint32_t blocksPerPage;
        ptrdiff_t firstOffset; // of the lowest block from the page start
    };
    static CBucket<8, 131072, true> pool8(false);
    static CBucket<16, 262144, true> pool16(false);
    static CBucket<56, 524288, true> pool56(false); // not a power of two: blocks aligned to 8
    // Each count is the page size over the block size, rounded down, less one: 131072 / 8 - 1 =
    // 16383, and 524288 / 56 gives 9362, so 9361.
    const Row rows[] = {{&pool8, 16383, 24}, {&pool16, 16383, 32}, {&pool56, 9361, 24}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pool->GetBlockSize());
        // Without draining, leftovers of an older page would mix with the new blocks and the span
        // check below would fail.
        std::vector<char*> held = Drain(*row.pool);
        std::vector<char*> blocks;
        for (uint32_t i = 0; i < row.blocksPerPage; ++i) blocks.push_back(static_cast<char*>(row.pool->Alloc(false)));
        // Reaching zero after exactly this many blocks proves the count: with fewer in the page a
        // second page would have been opened, with more some would be left.
        EXPECT_EQ(row.pool->FreeCount(), 0u);
        const auto [lo, hi] = std::minmax_element(blocks.begin(), blocks.end());
        // n blocks of equal size whose lowest and highest starts are n - 1 steps apart leave no
        // gaps. For the 8-byte pool that is 16382 * 8 = 131056 bytes.
        EXPECT_EQ(*hi - *lo, static_cast<ptrdiff_t>(row.blocksPerPage - 1) * row.pool->GetBlockSize());
        // The page starts just below, its header naming the pool.
        CBucketBase* owner = nullptr;
        // Stepping back from the lowest block reaches the page start, and the owning pool's
        // pointer is the second pointer-sized field there.
        std::memcpy(&owner, *lo - row.firstOffset + sizeof(void*), sizeof owner);
        EXPECT_EQ(owner, row.pool);
        // The old page is used up, so this call has to add one. The new page's blocks, less this
        // one, then make up the whole free list.
        char* next = static_cast<char*>(row.pool->Alloc(false));
        EXPECT_EQ(row.pool->FreeCount(), row.blocksPerPage - 1);
        EXPECT_FALSE(next >= *lo && next <= *hi);
        // lo and hi are iterators into this vector, and adding an element may move its storage, so
        // they must not be used after this line.
        blocks.push_back(next);
        for (char* b : blocks) row.pool->Free(b);
        for (char* b : held) row.pool->Free(b);
        EXPECT_EQ(row.pool->UsedCount(), 0u);
    }
}

TEST(MemoryPool, UntrustingPoolRefusesForeignBlocksAndTheCheckFlagsStrayOnes)
{
    // The array has to outlive the test: the static pool below takes it onto its free list and
    // still holds it after the function returns.
    alignas(16) static unsigned char foreign[64];
    static MemberCellBucket cells(false);
    void* cell = cells.Alloc(true);
    EXPECT_FALSE(cells.Free(foreign));
    // A refused release must leave the count alone; the real cell is still out.
    EXPECT_EQ(cells.UsedCount(), 1u);
    EXPECT_TRUE(cells.Free(cell));

    static CBucket<64, 524288, true> trusting(false);
    trusting.Alloc(false);
    EXPECT_TRUE(trusting.CheckFreeList());
    trusting.Free(foreign); // a trusting pool takes the caller's word
    // The check walks the free list and finds a block that lies in none of the pool's pages. It
    // also raises the process-wide corruption flag read next, which nothing in these tests clears
    // again.
    EXPECT_FALSE(trusting.CheckFreeList());
    EXPECT_EQ(MemoryManager_PoolCorruptionFlag(), 1);
}

// Covers moves between two pools, between pool and heap in both directions, and within the heap.
// What was not carried over must read as zero up to the new size.
TEST_F(MemoryTest, ReAllocAcrossClassesKeepsTheOldBytesAndZeroesTheRest)
{
    struct Row {
        uint64_t from, to;
        uint64_t kept; // bytes carried over: min(old block or size, new size)
    };
    // Row one traced: 10 bytes sit in a 16-byte block, 20 need the 32-byte pool, so 16 bytes are
    // copied and bytes 16 to 19 must be zero.
    const Row rows[] = {
        {10, 20, 16},       // 16-byte block to the 32-byte pool: the whole old block
        {100, 1000, 128},   // pool to heap
        {1000, 100, 100},   // heap to pool
        {1000, 5000, 1000}, // heap to heap
        {600, 16384, 600},  // heap to the 16384 pool
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.from);
        auto* p = static_cast<unsigned char*>(MemoryManager::Alloc(row.from, __FILE__, __LINE__, true));
        const uint32_t oldBlock = PoolBlockSize(p);
        // For a pool block the whole block is filled, since ReAlloc carries over the block's size
        // and not the smaller size first asked for.
        const uint64_t oldBytes = oldBlock != 0 ? oldBlock : row.from;
        // The value depends on the position, so a copy that is shifted or cut short shows up as a
        // wrong byte.
        for (uint64_t i = 0; i < oldBytes; ++i) p[i] = static_cast<unsigned char>(i * 7 + 1);
        auto* q = static_cast<unsigned char*>(MemoryManager::ReAlloc(p, row.to, __FILE__, __LINE__));
        ASSERT_NE(q, nullptr);
        for (uint64_t i = 0; i < row.kept; ++i) ASSERT_EQ(q[i], static_cast<unsigned char>(i * 7 + 1)) << i;
        EXPECT_TRUE(AllZero(q + row.kept, row.to - row.kept));
        MemoryManager::Free(q);
    }
}

TEST_F(MemoryTest, ReAllocSameSizeZeroAndNull)
{
    void* pooled = MemoryManager::Alloc(10, __FILE__, __LINE__, true);
    // For a pool block "same size" means its block size: the request for 10 got 16 bytes, so
    // resizing to 16 hands back the same pointer.
    EXPECT_EQ(MemoryManager::ReAlloc(pooled, 16, __FILE__, __LINE__), pooled); // its block size
    void* heap = MemoryManager::Alloc(1000, __FILE__, __LINE__, true);
    // A heap block remembers the exact size asked for, so the same size again leaves it where it
    // is.
    EXPECT_EQ(MemoryManager::ReAlloc(heap, 1000, __FILE__, __LINE__), heap);

    // Taken after both blocks exist, so the drop of one live block comes from the resize to zero
    // alone.
    const MemoryManager::HeapTotals before = MemoryManager::GetHeapTotals();
    EXPECT_EQ(MemoryManager::ReAlloc(heap, 0, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(MemoryManager::GetHeapTotals().liveBlocks, before.liveBlocks - 1);
    EXPECT_EQ(MemoryManager::ReAlloc(pooled, 0, __FILE__, __LINE__), nullptr);

    void* fresh = MemoryManager::ReAlloc(nullptr, 2000, __FILE__, __LINE__);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(AllZero(fresh, 2000));
    void* var = fresh;
    // SetLength resizes through the pointer variable: it stores the new address there and also
    // returns it. From here on the old pointer must be taken as stale, so the release goes through
    // var.
    void* grown = MemoryManager::SetLength(&var, 3000, __FILE__, __LINE__);
    EXPECT_EQ(var, grown);
    MemoryManager::Free(var);
}

// The raw resize keeps the old bytes up to the new size and the heap totals
// right whether the C library resizes the block where it lies or moves it;
// heap blocks stay heap blocks (also when small), pool blocks move.
TEST_F(MemoryTest, ReAllocRawKeepsTheBytesAndTheHeapTotals)
{
    struct Row {
        uint64_t from, to;
        uint64_t kept;      // bytes carried over
        bool heapAfterward; // the result is a heap block
    };
    const Row rows[] = {
        {1000, 5000, 1000, true},           // heap grows
        {5000, 1000, 1000, true},           // heap shrinks
        {1000, 100, 100, true},             // heap shrinks below the pools' sizes
        {100, 1000, 128, true},             // pool to heap: the whole old block
        {10, 20, 16, false},                // pool to pool
        {1 << 20, 9 << 20, 1 << 20, true},  // a large block grows
        {9 << 20, 100000, 100000, true},    // and gives most of itself back
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.from) + " to " + std::to_string(row.to));
        // Allocated without clearing, as the raw resize is only held to the bytes it carries over.
        // Unlike in the ReAlloc test, nothing past them is checked for zero.
        auto* p = static_cast<unsigned char*>(MemoryManager::Alloc(row.from, __FILE__, __LINE__, false));
        const uint64_t oldBytes = PoolBlockSize(p) != 0 ? PoolBlockSize(p) : row.from;
        for (uint64_t i = 0; i < oldBytes; ++i) p[i] = static_cast<unsigned char>(i * 13 + 5);
        // The snapshot already includes p if it is a heap block, so its size has to be taken off
        // again when working out the expected changes.
        const MemoryManager::HeapTotals before = MemoryManager::GetHeapTotals();
        const bool wasHeap = PoolBlockSize(p) == 0;
        auto* q = static_cast<unsigned char*>(MemoryManager::ReAllocRaw(p, row.to, __FILE__, __LINE__));
        ASSERT_NE(q, nullptr);
        for (uint64_t i = 0; i < row.kept; ++i) ASSERT_EQ(q[i], static_cast<unsigned char>(i * 13 + 5)) << i;
        // Must come after the pattern check, which it overwrites. It writes up to the last byte of
        // the new size.
        std::memset(q, 0x5A, row.to); // all of it is the caller's
        EXPECT_EQ(PoolBlockSize(q) == 0, row.heapAfterward);
        EXPECT_TRUE(MemoryManager::IsAllocated(q));
        const MemoryManager::HeapTotals after = MemoryManager::GetHeapTotals();
        const int64_t heapBefore = wasHeap ? static_cast<int64_t>(row.from) : 0;
        const int64_t heapAfter = row.heapAfterward ? static_cast<int64_t>(row.to) : 0;
        // For 1000 to 5000 the heap grows by 4000 bytes and no block; for 100 to 1000 it grows by
        // the full 1000 and one block, because the old block was a pool's.
        EXPECT_EQ(after.bytesInUse - before.bytesInUse, heapAfter - heapBefore);
        EXPECT_EQ(after.liveBlocks - before.liveBlocks, (row.heapAfterward ? 1 : 0) - (wasHeap ? 1 : 0));
        MemoryManager::Free(q);
        // With the result released too, the totals must be back where they stood before p was
        // allocated.
        EXPECT_EQ(MemoryManager::GetHeapTotals().bytesInUse, before.bytesInUse - heapBefore);
    }

    // An aligned block moves with its own bytes; null allocates; 0 frees.
    auto* aligned = static_cast<unsigned char*>(MemoryManager::AllocAligned(100, 4096, __FILE__, __LINE__));
    std::memset(aligned, 0x3C, 100);
    auto* moved = static_cast<unsigned char*>(MemoryManager::ReAllocRaw(aligned, 3000, __FILE__, __LINE__));
    ASSERT_NE(moved, nullptr);
    EXPECT_TRUE(std::all_of(moved, moved + 100, [](unsigned char c) { return c == 0x3C; }));
    const MemoryManager::HeapTotals before = MemoryManager::GetHeapTotals();
    EXPECT_EQ(MemoryManager::ReAllocRaw(moved, 0, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(MemoryManager::GetHeapTotals().liveBlocks, before.liveBlocks - 1);
    void* fresh = MemoryManager::ReAllocRaw(nullptr, 2000, __FILE__, __LINE__);
    ASSERT_NE(fresh, nullptr);
    // The same size again must return the same pointer, as with ReAlloc.
    EXPECT_EQ(MemoryManager::ReAllocRaw(fresh, 2000, __FILE__, __LINE__), fresh);
    MemoryManager::Free(fresh);
}

TEST_F(MemoryTest, ReAllocOfABlockNotOursStopsTheProcess)
{
    // In this style the child process runs the test again from a fresh start of the program
    // instead of continuing from a fork, which suits a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto* heap = static_cast<unsigned char*>(MemoryManager::Alloc(1000, __FILE__, __LINE__, true));
    // The address lies inside a live heap block but is not its start. The empty pattern accepts
    // any output, so only the death itself is tested. It happens in the child, so the parent's
    // block is still valid and is released below.
    EXPECT_DEATH(MemoryManager::ReAlloc(heap + 256, 64, __FILE__, __LINE__), "");
    MemoryManager::Free(heap);
}

// Checks the two shapes an aligned pointer can take, then that Free, given only that pointer,
// brings the heap totals back to where they were.
TEST_F(MemoryTest, AlignedBlocksCarryTheirMarkAndFreeTheUnderlyingBlock)
{
    const uint64_t alignments[] = {8, 16, 64, 256, 4096};
    const uint64_t sizes[] = {1, 100, 5000};
    for (uint64_t alignment : alignments) {
        for (uint64_t size : sizes) {
            SCOPED_TRACE(std::to_string(alignment) + "/" + std::to_string(size));
            const MemoryManager::HeapTotals before = MemoryManager::GetHeapTotals();
            auto* p = static_cast<unsigned char*>(MemoryManager::AllocAligned(size, alignment, __FILE__, __LINE__));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
            std::memset(p, 0x5A, size);
            EXPECT_TRUE(MemoryManager::IsAllocated(p));
            // If the underlying block already fits the alignment, p is its start and the ordinary
            // header lies in front of it. Otherwise p was moved forward, and other words are
            // written just before it.
            const bool moved = Word(p, -20) != 0xDEADC0DEu || Word(p, -16) != 0xBAADB00Bu;
            if (moved) {
                EXPECT_EQ(Word(p, -8), 0x1234ABCDu);
                const uint32_t distance = Word(p, -4);
                // The top bit is a flag and the low 31 bits are the way back to the underlying
                // block: 0x80000040 would mean 64 bytes. The way is shorter than the alignment, as
                // a longer one would have passed an earlier aligned address.
                EXPECT_NE(distance & 0x80000000u, 0u);
                EXPECT_LT(distance & 0x7FFFFFFFu, alignment);
                EXPECT_TRUE(MemoryManager::IsAllocated(p - (distance & 0x7FFFFFFFu)));
            }
            MemoryManager::Free(p);
            const MemoryManager::HeapTotals after = MemoryManager::GetHeapTotals();
            EXPECT_EQ(after.liveBlocks, before.liveBlocks);
            EXPECT_EQ(after.bytesInUse, before.bytesInUse);
        }
    }
    EXPECT_EQ(MemoryManager::AllocAligned(100, 48, __FILE__, __LINE__), nullptr); // not a power of two
}

// Bytes 0 and 99 are the two ends of the filled part. A copy that began at the underlying block's
// start rather than at p could get them wrong.
TEST_F(MemoryTest, AlignedBlockResizesThroughItsOwnBytesOnly)
{
    auto* p = static_cast<unsigned char*>(MemoryManager::AllocAligned(100, 4096, __FILE__, __LINE__));
    std::memset(p, 0x3C, 100);
    auto* q = static_cast<unsigned char*>(MemoryManager::ReAlloc(p, 200, __FILE__, __LINE__));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q[0], 0x3C);
    EXPECT_EQ(q[99], 0x3C);
    MemoryManager::Free(q);
}

// Class-level new of a plain script object's size takes a block of exactly
// that size; other sizes keep their classes.
TEST_F(MemoryTest, ObjectSizedBlocksComeFromTheirOwnPool)
{
    void* object = MemoryManager::AllocObject(MemoryManager::kObjectBlockSize, __FILE__, __LINE__);
    // Eight bytes less must fall into the 64-byte class, which holds sizes 33 to 64, so the
    // constant has to stay between 41 and 72 for this test to hold.
    void* other = MemoryManager::AllocObject(MemoryManager::kObjectBlockSize - 8, __FILE__, __LINE__);
    EXPECT_EQ(PoolBlockSize(object), MemoryManager::kObjectBlockSize);
    EXPECT_EQ(PoolBlockSize(other), 64u);
    EXPECT_TRUE(MemoryManager::IsAllocated(object));
    // An address inside the block belongs to the pool's page but is not a block start, so it must
    // be refused.
    EXPECT_FALSE(MemoryManager::IsAllocated(static_cast<char*>(object) + 8));
    MemoryManager::Free(object);
    MemoryManager::Free(other);
}

TEST_F(MemoryTest, IsAllocatedKnowsBlockStartsOnly)
{
    // Cleared memory matters here: the bytes in front of heap + 100 are zero and so cannot pass
    // for the header's guard words.
    auto* heap = static_cast<unsigned char*>(MemoryManager::Alloc(1000, __FILE__, __LINE__, true));
    auto* pooled = static_cast<unsigned char*>(MemoryManager::Alloc(100, __FILE__, __LINE__, true));
    struct Row {
        void* p;
        bool expected;
    };
    const Row rows[] = {
        {heap, true}, {heap + 100, false}, {pooled, true}, {pooled + 8, false}, {nullptr, false},
    };
    for (const Row& row : rows) EXPECT_EQ(MemoryManager::IsAllocated(row.p), row.expected) << row.p;
    MemoryManager::Free(heap);
    MemoryManager::Free(pooled);
}

struct Reported {
    std::vector<std::string> names;
    std::vector<int64_t> values;
};
// Copies each name into a string, so the report need not keep its text alive. The result grows by
// ten with each call, so after three calls only the last one's 30 matches the expected answer, not
// the first one's 10 or the sum of 60.
int Collect(void* user, const char* what, int64_t value)
{
    auto* r = static_cast<Reported*>(user);
    r->names.emplace_back(what);
    r->values.push_back(value);
    return static_cast<int>(r->names.size()) * 10;
}

TEST_F(MemoryTest, UsageReportNamesNonZeroValuesAndQuietPrintsNothing)
{
    // 8 MiB, enough to make the used total non-zero and to give it a known lower bound.
    const size_t big = 8u << 20;
    void* block = MemoryManager::Alloc(big, __FILE__, __LINE__, true);
    Reported r;
    ::testing::internal::CaptureStdout();
    const int answer = MemoryManager::ReportUsage(Collect, &r, true);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // Used and peak must be named, since the live block keeps both above zero. The free figure is
    // left out when it is zero, hence the test for three names further down.
    ASSERT_GE(r.names.size(), 2u);
    EXPECT_EQ(r.names.front(), "totalUsed");
    EXPECT_EQ(r.names.back(), "peakUsage");
    EXPECT_EQ(answer, static_cast<int>(r.names.size()) * 10); // the last callback's result
    EXPECT_GE(r.values.front(), static_cast<int64_t>(big));
    EXPECT_GE(r.values.back(), r.values.front());
    for (int64_t v : r.values) EXPECT_NE(v, 0);
    if (r.names.size() == 3) {
        EXPECT_EQ(r.names[1], "free");
    }

    ::testing::internal::CaptureStdout();
    // Without a callback there is no result to pass on, so the answer is 0, and the printed lines
    // are the only output.
    EXPECT_EQ(MemoryManager::ReportUsage(nullptr, nullptr, false), 0);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Total memory used = "), std::string::npos);
    EXPECT_NE(printed.find("Peak memory used = "), std::string::npos);
    MemoryManager::Free(block);

    // The lines go to the output console: the -output log, not -debugoutput's.
    const std::string log = ::testing::TempDir() + "memory_report_output.txt";
    // Clears away a file left by an earlier run, whose text could satisfy the search even if
    // nothing were written now.
    std::remove(log.c_str());
    // The console settings are global, so they are copied here and put back right after the one
    // report, before any check can fail.
    const ConsoleSettings saved = g_ConsoleSettings;
    g_ConsoleSettings.stdoutOff = true;
    g_ConsoleSettings.outputFile = log;
    g_ConsoleSettings.outputFileSet = true;
    MemoryManager::ReportUsage(nullptr, nullptr, false);
    g_ConsoleSettings = saved;
    std::string written;
    if (FILE* f = std::fopen(log.c_str(), "rb")) {
        char chunk[512];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) written.append(chunk, n);
        std::fclose(f);
    }
    std::remove(log.c_str());
    EXPECT_NE(written.find("Total memory used = "), std::string::npos) << written;
}

TEST_F(MemoryTest, FailedAllocationReportsAScriptErrorAndAnswersNull)
{
    const bool suppressed = g_bSuppressErrors;
    // Both flags are global and are restored at the end. The pending flag is cleared first, so
    // that finding it set can only come from the allocation below.
    g_bSuppressErrors = true; // the report only marks the error pending
    g_bErrorPending = false;
    ::testing::internal::CaptureStdout();
    // No such block can exist, and adding even the 24 header bytes wraps: the sum comes out as 15,
    // so a size computed without care would look tiny.
    void* p = MemoryManager::Alloc(UINT64_MAX - 8, __FILE__, __LINE__, false);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(p, nullptr);
    EXPECT_TRUE(g_bErrorPending);
    // A failed allocation also prints the usage report, which is why the output is captured.
    EXPECT_NE(printed.find("Total memory used = "), std::string::npos);
    // Class-level new never hands a null block to a constructor.
    ::testing::internal::CaptureStdout();
    EXPECT_THROW(MemoryManager::AllocObject(SIZE_MAX - 8, __FILE__, __LINE__), std::bad_alloc);
    ::testing::internal::GetCapturedStdout();
    // The pending error is dropped before suppression is restored, so that later tests do not meet
    // it.
    g_bErrorPending = false;
    g_bSuppressErrors = suppressed;
}

TEST_F(MemoryTest, CStyleEntryPoints)
{
    // 300 bytes get a block from the 512-byte pool, which sets the limit for the checks after the
    // resize.
    auto* m = static_cast<unsigned char*>(MemoryManager_Malloc(300));
    ASSERT_NE(m, nullptr);
    std::memset(m, 1, 300);
    auto* c = static_cast<unsigned char*>(MemoryManager_Calloc(25, 40));
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(AllZero(c, 1000));
    EXPECT_EQ(MemoryManager_Calloc(SIZE_MAX / 2, 4), nullptr); // count * size overflows
    m = static_cast<unsigned char*>(MemoryManager_Realloc(m, 2000));
    EXPECT_EQ(m[299], 1);
    // Bytes 300 to 511 come from the old block and may hold anything, so the first byte certain to
    // be zeroed is 512.
    EXPECT_EQ(m[512], 0); // past the old 512-byte block
    // The copy is a block of the memory manager like the others and goes back through
    // MemoryManager_Free.
    char* s = MemoryManager_Strdup("dup me");
    EXPECT_STREQ(s, "dup me");
    MemoryManager_Free(s);
    MemoryManager_Free(c);
    MemoryManager_Free(m);
    MemoryManager_Free(nullptr);
}

// The members have no initialisers, so any zeros found in a new object must come from the
// class-level new that the macro supplies.
struct Managed {
    HV_MEMORY_MANAGED;
    int64_t a;
    double b;
    void* c;
};

TEST_F(MemoryTest, ManagedObjectsStartZeroFilledEvenOnAReusedBlock)
{
    auto* first = new Managed;
    first->a = 42;
    first->b = 1.5;
    first->c = first;
    delete first;
    // Pools hand out the last released block first, so this object can land on the one just
    // dirtied. The values written above must not show through.
    auto* second = new Managed;
    EXPECT_EQ(second->a, 0);
    EXPECT_EQ(second->b, 0.0);
    EXPECT_EQ(second->c, nullptr);
    delete second;
    // The array form of new must clear its memory as well.
    auto* several = new Managed[3];
    for (int i = 0; i < 3; ++i) EXPECT_EQ(several[i].c, nullptr);
    delete[] several;
}

TEST_F(MemoryTest, MemoryManagerMutexIsOneReentrantLock)
{
    MemoryManager::CreateMutex();
    Mutex& m = MemoryManager::GetMutex();
    EXPECT_EQ(&m, &MemoryManager::GetMutex());
    m.Lock();
    // A lock that is not reentrant would block forever here, since the same thread already holds
    // it. Each Lock needs its own Unlock.
    m.Lock();
    m.Unlock();
    m.Unlock();
}

// Four threads allocate, fill, check and release blocks of every class, and
// release blocks the next thread made; any overlap shows up as a wrong byte.
TEST_F(MemoryTest, FourThreadsShareThePoolsAndTheHeap)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 40;
    constexpr int kBlocks = 256;
    const uint64_t sizes[] = {1, 8, 12, 24, 48, 100, 200, 400, 512, 700, 3000, 16384};
    const MemoryManager::HeapTotals before = MemoryManager::GetHeapTotals();
    std::vector<std::vector<unsigned char*>> handoff(kThreads);
    // One slot per thread, each written only by its own thread and read after the joins, so no
    // lock is needed.
    std::vector<int> failures(kThreads, 0);

    auto worker = [&](int t) {
        std::vector<std::pair<unsigned char*, uint64_t>> live;
        for (int round = 0; round < kRounds; ++round) {
            for (int i = 0; i < kBlocks; ++i) {
                // Adding the round and the thread number shifts the sequence, so at the same step
                // the threads ask for different sizes and the classes get mixed.
                const uint64_t size = sizes[(i + round + t) % std::size(sizes)];
                auto* p = static_cast<unsigned char*>(MemoryManager::Alloc(size, __FILE__, __LINE__, false));
                // The upper four bits name the thread and the lower four the block: thread 2 and
                // block 18 give 2 * 16 + 2 = 34. A byte from another thread therefore never
                // matches.
                std::memset(p, t * 16 + (i & 15), size);
                live.emplace_back(p, size);
            }
            for (size_t i = 0; i < live.size(); ++i) {
                auto [p, size] = live[i];
                // The list is emptied after each round, so the index here equals the one used when
                // filling, and the expected byte can be worked out again.
                const unsigned char want = static_cast<unsigned char>(t * 16 + (i & 15));
                // The first and last byte are where a neighbouring block would intrude.
                if (p[0] != want || p[size - 1] != want) ++failures[t];
                if (i % 3 == 0) {
                    // Each third block is doubled before its release, which sends many of them to
                    // another class: 16384 becomes 32768 and leaves its pool for the heap.
                    p = static_cast<unsigned char*>(MemoryManager::ReAlloc(p, size * 2, __FILE__, __LINE__));
                    if (p[0] != want) ++failures[t];
                }
                MemoryManager::Free(p);
            }
            live.clear();
        }
        // These blocks outlive the thread that made them and are left for another thread to
        // release.
        for (int i = 0; i < kBlocks; ++i)
            handoff[t].push_back(static_cast<unsigned char*>(MemoryManager::Alloc(sizes[i % std::size(sizes)],
                                                                                 __FILE__, __LINE__, true)));
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker, t);
    // The joins also order the memory accesses: the handoff lists are complete and visible before
    // the second group of threads reads them.
    for (auto& th : threads) th.join();
    threads.clear();
    // Release another thread's blocks, all at once.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread takes the next one's list, and thread 3 takes thread 0's, so each list
            // is released exactly once.
            for (unsigned char* p : handoff[(t + 1) % kThreads]) MemoryManager::Free(p);
        });
    for (auto& th : threads) th.join();

    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
    // Pool pages made meanwhile are heap blocks that stay; every other heap block is gone.
    const MemoryManager::HeapTotals after = MemoryManager::GetHeapTotals();
    EXPECT_GE(after.liveBlocks, before.liveBlocks);
    // The handed-over lists alone hold 42 heap blocks per thread (sizes 700 and 3000), 168 in all,
    // so losing them would break this bound, while a few new pool pages stay within it.
    EXPECT_LT(after.liveBlocks - before.liveBlocks, 64);
}

// Page lookups take no lock: readers look up blocks of every class, a heap
// block and the newest block of a pool that keeps adding pages (15 blocks a
// page, so the table grows several times) while the pages are added. Each
// lookup must name the block's own pool.
TEST_F(MemoryTest, PageLookupsRaceTheTablesGrowth)
{
    constexpr int kNewPages = 100;
    constexpr int kReaders = 3;
    // All are at most 512, so each has a pool; the check in the loop makes sure of it before the
    // race starts.
    const uint64_t sizes[] = {1, 16, 32, 64, 128, 256, 512};
    std::vector<std::pair<void*, uint32_t>> known;
    for (uint64_t size : sizes) {
        void* p = MemoryManager::Alloc(size, __FILE__, __LINE__, false);
        known.emplace_back(p, PoolBlockSize(p));
        ASSERT_NE(known.back().second, 0u);
    }
    void* heap = MemoryManager::Alloc(1000, __FILE__, __LINE__, false);
    ASSERT_EQ(PoolPageTable_Find(heap), nullptr);

    std::atomic<void*> newest{nullptr};
    std::atomic<bool> done{false};
    std::vector<void*> grown;
    std::thread writer([&] {
        for (int i = 0; i < kNewPages * 15; ++i) {
            // No block is released while the loop runs, as the pool would then hand it out again
            // instead of adding pages. 1500 blocks at 15 a page make 100 pages.
            void* p = MemoryManager::Alloc(16384, __FILE__, __LINE__, false);
            grown.push_back(p);
            // The release store pairs with the readers' acquire load: a reader that sees this
            // pointer also sees what the writer did before it, including the page's entry in the
            // table.
            newest.store(p, std::memory_order_release);
        }
        done.store(true);
    });
    std::vector<int> failures(kReaders, 0);
    std::vector<int64_t> lookups(kReaders, 0);
    std::vector<std::thread> readers;
    for (int t = 0; t < kReaders; ++t)
        readers.emplace_back([&, t] {
            // The body runs before the flag is tested, so each reader makes at least one round
            // even if the writer has already finished.
            do {
                for (auto [p, blockSize] : known)
                    if (PoolBlockSize(p) != blockSize) ++failures[t];
                if (PoolPageTable_Find(heap) != nullptr) ++failures[t];
                // The pointer is null until the writer's first store, and such a round skips this
                // lookup.
                if (void* p = newest.load(std::memory_order_acquire); p != nullptr && PoolBlockSize(p) != 16384)
                    ++failures[t];
                // Seven known sizes, the heap block and the newest block.
                lookups[t] += 9;
            } while (!done.load());
        });
    // The writer must end first, since the readers loop until it sets done. Afterwards grown can
    // be read here without a lock.
    writer.join();
    for (auto& th : readers) th.join();
    for (int t = 0; t < kReaders; ++t) {
        EXPECT_EQ(failures[t], 0) << "reader " << t;
        EXPECT_GT(lookups[t], 0) << "reader " << t;
    }
    // Looks all the blocks up once more in the fully grown table, to show that entries made early
    // survived its growth.
    for (void* p : grown) EXPECT_EQ(PoolBlockSize(p), 16384u);
    for (void* p : grown) MemoryManager::Free(p);
    for (auto [p, blockSize] : known) MemoryManager::Free(p);
    MemoryManager::Free(heap);
}

} // namespace

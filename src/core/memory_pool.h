// CBucket: the fixed-size block pools under MemoryManager, and the table of
// pool pages through which a released address finds its pool.
//
// Invariants:
// - A page is carved from the manager's page arena (counted as a heap
//   block in the totals): a 16-byte header {previous page,
//   owning pool} and a block area of page size + block size bytes, filled
//   with 0x78 when made. Its blocks are aligned to the largest power of two
//   dividing the block size, page size / block size - 1 of them, the first at
//   the first multiple of that alignment strictly beyond the header; all lie within 16 .. 16 + page size bytes.
// - Free blocks form a last-in first-out list through their first 8 bytes.
// - Every operation takes the pool's own lock; pages are never returned.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/mutex.h"

class CBucketBase {
public:
    // Tests that every free block lies in one of the pool's pages; a stray
    // block sets the pool-corruption flag. Answers whether the list is sound.
    virtual bool CheckFreeList() = 0;
    virtual uint32_t GetBlockSize() const = 0;
    // Puts the block back. A pool that does not trust its callers first checks
    // that the block lies in one of its pages and answers false when not.
    virtual bool Free(void* block) = 0;

    // A block, or null when no page could be made. clear zero-fills the block.
    void* Alloc(bool clear);
    // True when p lies in the block area of one of this pool's pages.
    bool Owns(const void* p);
    uint32_t UsedCount();
    uint32_t FreeCount();
    // Blocks handed out since the program started.
    uint64_t AllocCount();

protected:
    constexpr CBucketBase(uint32_t blockSize, uint32_t pageSize, bool registerPages)
        : m_blockSize(blockSize), m_pageSize(pageSize), m_registerPages(registerPages)
    {
    }
    ~CBucketBase() = default;

    bool OwnsLocked(const void* p) const;
    bool CheckFreeListImpl();
    void PushFree(void* block);

    SlimLock m_lock;

private:
    bool NewPage();

    void* m_pages = nullptr;    // the most recent page; each links to the one before
    void* m_freeList = nullptr; // first free block
    uint32_t m_used = 0;        // blocks handed out
    uint32_t m_free = 0;        // blocks on the free list
    uint64_t m_allocs = 0;      // blocks handed out, ever
    const uint32_t m_blockSize;
    const uint32_t m_pageSize;
    const bool m_registerPages; // pages go into the page table (general pools)
};

template <uint32_t BlockSize, uint32_t PageSize, bool TrustCaller>
class CBucket final : public CBucketBase {
    static_assert(BlockSize % 8 == 0 && BlockSize >= 8, "block size: a multiple of 8");
    static_assert(PageSize / BlockSize >= 2, "a page holds at least one block");

public:
    explicit constexpr CBucket(bool registerPages) : CBucketBase(BlockSize, PageSize, registerPages) {}

    bool CheckFreeList() override { return CheckFreeListImpl(); }
    uint32_t GetBlockSize() const override { return BlockSize; }
    bool Free(void* block) override
    {
        SlimInlineGuard hold(m_lock);
        if (!TrustCaller && !OwnsLocked(block)) return false;
        PushFree(block);
        return true;
    }
};

// The pool whose page holds p (general pools only), or null.
CBucketBase* PoolPageTable_Find(const void* p);

// Set to 1 by a failed CheckFreeList.
int MemoryManager_PoolCorruptionFlag();

// The two pools outside the page table: member cells of script objects
// (16-byte blocks) and interpreter stacks (32768-byte blocks). Neither trusts
// its caller on release.
using MemberCellBucket = CBucket<16, 1048576, false>;
using InterpreterStackBucket = CBucket<32768, 1048576, false>;
MemberCellBucket& MemoryManager_MemberCellPool();
InterpreterStackBucket& MemoryManager_InterpreterStackPool();

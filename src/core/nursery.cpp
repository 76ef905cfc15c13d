/*
 * Bump allocator with one mutex around its shared state. A request that fits advances pos through
 * the current block; one that does not starts a fresh heap chunk, linked into overflow, and
 * abandons the old block's tail. The reset frees that chain and resizes the main block to the last
 * target, so a later frame with similar needs can stay in it.
 */
#include "core/nursery.h"

#include <cstring>

#include "core/memory.h"
#include "core/value.h"
#include "platform/mutex.h"

namespace {

struct Nursery {
    char* main = nullptr;
    uint32_t mainSize = 0;
    uint32_t target = 0;
    char* pos = nullptr;
    uint32_t remaining = 0;
    char* last = nullptr;
    char* overflow = nullptr; // first 8 bytes of each chunk link to the previous one
};

Nursery s_nursery;

Mutex& NurseryMutex()
{
    static Mutex m("NurseryMutex");
    return m;
}

} // namespace

void* Nursery_Alloc(uint32_t n)
{
    MutexGuard guard(NurseryMutex());
    Nursery& s = s_nursery;
    char* p;
    if (s.remaining < n) {
        // Grows by half from the last target, or from the request when that is larger: a target of
        // 1000 gives 1500 for 100 bytes, 6000 for 4000.
        uint64_t target = uint64_t(s.target) * 3 / 2;
        if (target < n) target = uint64_t(n) * 3 / 2;
        if (target < n || target == 0) target = n ? n : 1;
        s.target = static_cast<uint32_t>(target);
        char* chunk = static_cast<char*>(MEM_ALLOC(target + 8));
        std::memcpy(chunk, &s.overflow, sizeof(char*));
        s.overflow = chunk;
        p = chunk + 8;
        s.remaining = static_cast<uint32_t>(target - n);
    } else {
        p = s.pos;
        s.remaining -= n;
    }
    s.last = p;
    s.pos = p + n;
    return p;
}

RValue* Nursery_AllocValue()
{
    // The arena hands out bytes at any address: the slot is aligned by hand.
    const auto raw = reinterpret_cast<uintptr_t>(Nursery_Alloc(sizeof(RValue) + alignof(RValue) - 1));
    auto* v = reinterpret_cast<RValue*>((raw + alignof(RValue) - 1) & ~uintptr_t{alignof(RValue) - 1});
    v->v64 = 0;
    v->flags = 0;
    v->kind = RV_UNDEFINED;
    return v;
}

void Nursery_Release(void* p)
{
    MutexGuard guard(NurseryMutex());
    Nursery& s = s_nursery;
    if (!p || p != s.last) return;
    // pos minus last is the size of that allocation. Clearing last allows one step back: the
    // allocation before it cannot be released.
    s.remaining += static_cast<uint32_t>(s.pos - s.last);
    s.pos = s.last;
    s.last = nullptr;
}

void Nursery_Reset()
{
    MutexGuard guard(NurseryMutex());
    Nursery& s = s_nursery;
    while (s.overflow) {
        char* prev;
        std::memcpy(&prev, s.overflow, sizeof(char*));
        MEM_FREE(s.overflow);
        s.overflow = prev;
    }
    if (s.target != s.mainSize) {
        s.main = static_cast<char*>(MEM_REALLOC(s.main, s.target));
        s.mainSize = s.target;
    }
    s.pos = s.main;
    s.remaining = s.mainSize;
    s.last = nullptr;
}

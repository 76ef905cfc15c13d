// A std::vector whose storage comes from the MemoryManager, for the loader's
// growing tables (room order, texture pages, scratch lists) and the world's lists.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

#include "core/memory.h"

template <typename T>
struct ManagedAllocator {
    using value_type = T;
    ManagedAllocator() = default;
    template <typename U>
    ManagedAllocator(const ManagedAllocator<U>&) {}

    T* allocate(size_t n)
    {
        void* p = MEM_ALLOC_RAW(n * sizeof(T));
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { MEM_FREE(p); }

    template <typename U>
    bool operator==(const ManagedAllocator<U>&) const { return true; }
};

template <typename T>
using ManagedVector = std::vector<T, ManagedAllocator<T>>;

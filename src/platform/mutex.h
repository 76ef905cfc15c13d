// Named locks: a re-entrant `Mutex` and the exclusive-only slim lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include <sys/single_threaded.h>

// A named, re-entrant lock. The name only labels the call site; it is not kept.
// One pointer wide: an unset Mutex (default-constructed, not yet Init) holds no
// lock, so statics can be made lazily with Init().
class Mutex {
public:
    Mutex() = default;
    explicit Mutex(const char* name) { Init(name); }
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    ~Mutex() = default;

    // Makes the lock in place (used for locks created on first use).
    void Init(const char* name);
    bool IsInitialised() const { return m_cs != nullptr; }
    bool Lock();
    void Unlock();

private:
    std::unique_ptr<std::recursive_mutex> m_cs;
};

// Scoped hold of a Mutex.
class MutexGuard {
public:
    explicit MutexGuard(Mutex& m) : m_m(m) { m_m.Lock(); }
    ~MutexGuard() { m_m.Unlock(); }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;

private:
    Mutex& m_m;
};

// The slim lock: exclusive only and never re-entered by one thread. Free, it
// is taken with one compare-exchange and given back with one exchange;
// taken, a caller spins briefly and then sleeps in the kernel until the holder
// wakes it, so a holder may keep it across a system call or a long fill.
// State: 0 free, 1 held, 2 held and someone may be asleep on it.
struct SlimLock {
    std::atomic<uint32_t> state{0};
};
// The contended paths (mutex.cpp).
void SlimLock_Wait(SlimLock* lock);
void SlimLock_Wake(SlimLock* lock);

// The uncontended paths, inline. While the process has a single thread nobody
// else can hold or want the lock, and plain stores serve (as the C library's
// own locks do); a thread made while the lock is held finds it held, and the
// release after that is the atomic one.
inline void SlimLock_LockInline(SlimLock* lock)
{
    if (__libc_single_threaded && lock->state.load(std::memory_order_relaxed) == 0) {
        lock->state.store(1, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_acquire);
        return;
    }
    uint32_t expected = 0;
    if (!lock->state.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
        SlimLock_Wait(lock);
}
inline void SlimLock_UnlockInline(SlimLock* lock)
{
    if (__libc_single_threaded) {
        lock->state.store(0, std::memory_order_release);
        return;
    }
    if (lock->state.exchange(0, std::memory_order_release) == 2) SlimLock_Wake(lock);
}
// The same, as calls: for locks taken now and then, whose callers stay small.
void SlimLock_Lock(SlimLock* lock);
void SlimLock_Unlock(SlimLock* lock);

// Scoped hold; Inline = true for the paths taken per call of the memory manager.
template <bool Inline>
class BasicSlimGuard {
public:
    explicit BasicSlimGuard(SlimLock& l) : m_l(l)
    {
        if constexpr (Inline) SlimLock_LockInline(&m_l);
        else SlimLock_Lock(&m_l);
    }
    ~BasicSlimGuard()
    {
        if constexpr (Inline) SlimLock_UnlockInline(&m_l);
        else SlimLock_Unlock(&m_l);
    }
    BasicSlimGuard(const BasicSlimGuard&) = delete;
    BasicSlimGuard& operator=(const BasicSlimGuard&) = delete;

private:
    SlimLock& m_l;
};
using SlimGuard = BasicSlimGuard<false>;
using SlimInlineGuard = BasicSlimGuard<true>;

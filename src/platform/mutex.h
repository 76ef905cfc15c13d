// Named locks: a re-entrant `Mutex` and the exclusive-only slim lock.
#pragma once

#include <memory>
#include <mutex>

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

// The slim lock: exclusive only and never re-entered by one thread.
struct SlimLock {
    std::mutex m;
};
inline void SlimLock_Lock(SlimLock* lock) { lock->m.lock(); }
inline void SlimLock_Unlock(SlimLock* lock) { lock->m.unlock(); }

class SlimGuard {
public:
    explicit SlimGuard(SlimLock& l) : m_l(l) { SlimLock_Lock(&m_l); }
    ~SlimGuard() { SlimLock_Unlock(&m_l); }
    SlimGuard(const SlimGuard&) = delete;
    SlimGuard& operator=(const SlimGuard&) = delete;

private:
    SlimLock& m_l;
};

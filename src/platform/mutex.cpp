#include "platform/mutex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

void Mutex::Init(const char* /*name*/)
{
    // The lock lives on the C++ heap, not in the runtime's memory manager,
    // whose own lock is one of these.
    m_cs = std::make_unique<std::recursive_mutex>();
}

namespace {

// A named lock tries this many times before it sleeps.
constexpr int kMutexSpins = 1024;

// Spins before sleeping: most holds last a few dozen instructions.
constexpr int kSpins = 100;

void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

} // namespace

bool Mutex::Lock()
{
    for (int i = 0; i < kMutexSpins; ++i) {
        if (m_cs->try_lock()) return true;
        CpuRelax();
    }
    m_cs->lock();
    return true;
}

void Mutex::Unlock() { m_cs->unlock(); }

namespace {

static_assert(sizeof(SlimLock) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "the kernel waits on the lock word itself");

} // namespace

void SlimLock_Wait(SlimLock* lock)
{
    for (int i = 0; i < kSpins; ++i) {
        CpuRelax();
        uint32_t expected = lock->state.load(std::memory_order_relaxed);
        if (expected == 0 &&
            lock->state.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
            return;
    }
    // Marked as waited on: whoever holds it now wakes a sleeper on release.
    // Taking it this way leaves the mark, so the next release wakes the
    // sleeper after this one too (at worst one wake-up too many).
    while (lock->state.exchange(2, std::memory_order_acquire) != 0)
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&lock->state), FUTEX_WAIT_PRIVATE, 2, nullptr, nullptr, 0);
}

void SlimLock_Lock(SlimLock* lock) { SlimLock_LockInline(lock); }
void SlimLock_Unlock(SlimLock* lock) { SlimLock_UnlockInline(lock); }

void SlimLock_Wake(SlimLock* lock)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&lock->state), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

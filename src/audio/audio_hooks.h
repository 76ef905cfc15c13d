// The audio library's hooks: allocation, locks, threads, sleep, log and the
// clock. The runtime may install its own; every hook has a default built on
// the platform layer. Install hooks only while the library is not running.
//
// Invariants:
// - A VvalMutex and a VvalBlock are destroyed and freed through the hooks of
//   the set that made them, whatever set is installed since.
// - Every hook of the installed set is non-null: an entry left null keeps its
//   default.
#pragma once

#include <cstddef>
#include <cstdint>

struct VVAL_Hooks {
    void* (*alloc)(size_t bytes); // zero-filled; null on failure
    void (*free)(void* block);
    void* (*mutexCreate)();       // a re-entrant lock
    void (*mutexDestroy)(void* mutex);
    void (*mutexLock)(void* mutex);
    void (*mutexUnlock)(void* mutex);
    void* (*threadCreate)(int64_t (*function)(void*), void* argument); // handle or null
    void (*threadDestroy)(void* handle); // ask to stop, join, free
    bool (*threadShouldStop)(void* handle);
    void (*threadSleep)(int milliseconds);
    void (*log)(int level, const char* text);
    int64_t (*clockNs)(); // monotonic nanoseconds
};

// Null restores the defaults; a table with a null entry keeps that default.
void VVAL_SetHooks(const VVAL_Hooks* hooks);
const VVAL_Hooks& VVAL_GetHooks();

void* VVAL_Alloc(size_t bytes);
void VVAL_Free(void* block);
// Levels: 1 unsupported query, 2 error, 3 warning, 4 note, 5 state line.
void VVAL_Log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void* VVAL_MutexCreate();
void VVAL_MutexDestroy(void* mutex);
void VVAL_MutexLock(void* mutex);
void VVAL_MutexUnlock(void* mutex);
void* VVAL_ThreadCreate(int64_t (*function)(void*), void* argument);
void VVAL_ThreadDestroy(void* handle); // a null handle is ignored
bool VVAL_ThreadShouldStop(void* handle); // false for a null handle
void VVAL_ThreadSleep(int milliseconds);
int64_t VVAL_ClockNs();

// A library mutex owned by its holder. It keeps the hooks that made it, so a
// lock made before the host installs its own (a record filed at load, a
// tracker made at first use) is still locked and destroyed by its maker.
class VvalMutex {
public:
    VvalMutex()
        : destroy_(VVAL_GetHooks().mutexDestroy), lock_(VVAL_GetHooks().mutexLock),
          unlock_(VVAL_GetHooks().mutexUnlock), m_(VVAL_MutexCreate())
    {
    }
    ~VvalMutex()
    {
        if (m_) destroy_(m_);
    }
    VvalMutex(const VvalMutex&) = delete;
    VvalMutex& operator=(const VvalMutex&) = delete;
    void Lock() { lock_(m_); }
    void Unlock() { unlock_(m_); }

private:
    void (*destroy_)(void*);
    void (*lock_)(void*);
    void (*unlock_)(void*);
    void* m_;
};

class VvalLock {
public:
    explicit VvalLock(VvalMutex& m) : m_(m) { m_.Lock(); }
    ~VvalLock() { m_.Unlock(); }
    VvalLock(const VvalLock&) = delete;
    VvalLock& operator=(const VvalLock&) = delete;

private:
    VvalMutex& m_;
};

// A block from the allocator hook, returned through the free hook of the set
// that made it (hooks installed in between never receive it).
template <typename T>
class VvalBlock {
public:
    VvalBlock() = default;
    explicit VvalBlock(size_t count) { Reset(count); }
    ~VvalBlock() { Give(); }
    VvalBlock(const VvalBlock&) = delete;
    VvalBlock& operator=(const VvalBlock&) = delete;
    VvalBlock(VvalBlock&& o) noexcept : p_(o.p_), n_(o.n_), free_(o.free_) { o.p_ = nullptr, o.n_ = 0; }
    VvalBlock& operator=(VvalBlock&& o) noexcept
    {
        if (this != &o) {
            Give();
            p_ = o.p_, n_ = o.n_, free_ = o.free_;
            o.p_ = nullptr, o.n_ = 0;
        }
        return *this;
    }
    // Replaces the block with a zero-filled one of count elements (none for 0).
    bool Reset(size_t count)
    {
        Give();
        free_ = VVAL_GetHooks().free;
        p_ = count ? static_cast<T*>(VVAL_Alloc(count * sizeof(T))) : nullptr;
        n_ = p_ ? count : 0;
        return p_ != nullptr || count == 0;
    }
    T* get() const { return p_; }
    size_t size() const { return n_; }
    // Hands the block to a new owner, which frees it through VVAL_Free.
    T* release()
    {
        T* p = p_;
        p_ = nullptr, n_ = 0;
        return p;
    }
    T& operator[](size_t i) const { return p_[i]; }

private:
    void Give()
    {
        if (p_) free_(p_);
        p_ = nullptr;
    }
    T* p_ = nullptr;
    size_t n_ = 0;
    void (*free_)(void*) = nullptr;
};

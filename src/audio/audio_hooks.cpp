/*
 * Routes the library's memory, locks, threads, log and clock through one table of function
 * pointers, s_hooks. The table starts as kDefaults, whose entries are built on the C library and
 * the platform layer, and VVAL_SetHooks replaces it entry by entry. The VVAL_ functions forward to
 * whatever is installed at the time of the call. The table has no lock of its own, so it must not
 * change while other threads use it.
 */
#include "audio/audio_hooks.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>

#include <pthread.h>

#include "platform/clock.h"
#include "platform/mutex.h"
#include "platform/thread.h"

namespace {

// A request for 0 bytes gets 1, so a null result means failure and not an empty block.
void* DefaultAlloc(size_t bytes) { return std::calloc(1, bytes ? bytes : 1); }
void DefaultFree(void* block) { std::free(block); }

void* DefaultMutexCreate()
{
    auto m = std::make_unique<Mutex>("VVAL");
    // The caller gets the bare pointer as its handle and owns it until DefaultMutexDestroy wraps
    // it again and deletes it.
    return m.release();
}
void DefaultMutexDestroy(void* m) { std::unique_ptr<Mutex>(static_cast<Mutex*>(m)); }
void DefaultMutexLock(void* m) { static_cast<Mutex*>(m)->Lock(); }
void DefaultMutexUnlock(void* m) { static_cast<Mutex*>(m)->Unlock(); }

void* DefaultThreadCreate(int64_t (*function)(void*), void* argument)
{
    auto t = std::make_unique<Thread>();
    // When the thread does not start, its record is freed on return and the caller gets null.
    if (!t->Start(function, argument, "VVAL", 2)) return nullptr;
    return t.release();
}
void DefaultThreadDestroy(void* handle)
{
    auto* t = static_cast<Thread*>(handle);
    // Asked before the join, so a thread that polls DefaultThreadShouldStop can leave its loop;
    // otherwise the join could wait forever.
    t->RequestStop();
    // A thread cannot join itself, and its record must outlive it.
    if (t->hasHandle && pthread_equal(t->handle, pthread_self()))
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    // Ownership is taken only after the self-join test, so the throw above leaves the record
    // alive.
    std::unique_ptr<Thread> owned(t);
    owned->Join();
}
bool DefaultThreadShouldStop(void* handle) { return static_cast<Thread*>(handle)->stop.load() != 0; }
void DefaultThreadSleep(int milliseconds) { Thread::Sleep(milliseconds); }
// Plain standard output: the library knows no console of the host's.
void DefaultLog(int, const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}
// The runtime clock, so a manual clock under test moves the audio clock too.
int64_t DefaultClockNs() { return Timing_Microseconds() * 1000; }

// The entries are matched by position, so they must keep the order of the fields in VVAL_Hooks.
constexpr VVAL_Hooks kDefaults = {DefaultAlloc,        DefaultFree,         DefaultMutexCreate, DefaultMutexDestroy,
                                  DefaultMutexLock,    DefaultMutexUnlock,  DefaultThreadCreate, DefaultThreadDestroy,
                                  DefaultThreadShouldStop, DefaultThreadSleep, DefaultLog,      DefaultClockNs};
VVAL_Hooks s_hooks = kDefaults;

template <typename F>
void Take(F& into, F given, F fallback)
{
    into = given ? given : fallback;
}

} // namespace

void VVAL_SetHooks(const VVAL_Hooks* h)
{
    if (!h) {
        s_hooks = kDefaults;
        return;
    }
    // A null entry falls back to the default, not to the hook installed before it.
    Take(s_hooks.alloc, h->alloc, kDefaults.alloc);
    Take(s_hooks.free, h->free, kDefaults.free);
    Take(s_hooks.mutexCreate, h->mutexCreate, kDefaults.mutexCreate);
    Take(s_hooks.mutexDestroy, h->mutexDestroy, kDefaults.mutexDestroy);
    Take(s_hooks.mutexLock, h->mutexLock, kDefaults.mutexLock);
    Take(s_hooks.mutexUnlock, h->mutexUnlock, kDefaults.mutexUnlock);
    Take(s_hooks.threadCreate, h->threadCreate, kDefaults.threadCreate);
    Take(s_hooks.threadDestroy, h->threadDestroy, kDefaults.threadDestroy);
    Take(s_hooks.threadShouldStop, h->threadShouldStop, kDefaults.threadShouldStop);
    Take(s_hooks.threadSleep, h->threadSleep, kDefaults.threadSleep);
    Take(s_hooks.log, h->log, kDefaults.log);
    Take(s_hooks.clockNs, h->clockNs, kDefaults.clockNs);
}

// This is the live table, not a copy: a holder that needs the hooks of its own making must copy
// the pointers, as VvalMutex does.
const VVAL_Hooks& VVAL_GetHooks() { return s_hooks; }

void* VVAL_Alloc(size_t bytes) { return s_hooks.alloc(bytes); }
void VVAL_Free(void* block)
{
    if (block) s_hooks.free(block);
}

void VVAL_Log(int level, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    // A longer message is cut to 1023 characters and still ends in a zero.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    s_hooks.log(level, text);
}

void* VVAL_MutexCreate() { return s_hooks.mutexCreate(); }
void VVAL_MutexDestroy(void* m)
{
    if (m) s_hooks.mutexDestroy(m);
}
void VVAL_MutexLock(void* m) { s_hooks.mutexLock(m); }
void VVAL_MutexUnlock(void* m) { s_hooks.mutexUnlock(m); }
void* VVAL_ThreadCreate(int64_t (*function)(void*), void* argument) { return s_hooks.threadCreate(function, argument); }
void VVAL_ThreadDestroy(void* handle)
{
    if (handle) s_hooks.threadDestroy(handle);
}
bool VVAL_ThreadShouldStop(void* handle) { return handle && s_hooks.threadShouldStop(handle); }
void VVAL_ThreadSleep(int milliseconds) { s_hooks.threadSleep(milliseconds); }
int64_t VVAL_ClockNs() { return s_hooks.clockNs(); }

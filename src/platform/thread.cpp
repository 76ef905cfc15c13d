/*
 * Runs a function on a pthread and lets other threads wake, stop and join it. Start creates the
 * wait record and then the thread, whose Entry sets the priority, calls the function and clears
 * running. Wait and Wake meet on the record's recursive lock, while the stop flag has its own
 * optional mutex.
 */
#include "platform/thread.h"

#include <chrono>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/mutex.h"

Thread::~Thread()
{
    if (hasHandle) pthread_detach(handle);
}

bool Thread::Start(Function fn, void* data, const char* /*name*/, int priorityKind)
{
    userData = data;
    function = fn;
    priorityKind_ = priorityKind;
    // Set before the thread exists, so a function that ends at once cannot have its 0 overwritten
    // by this 1.
    running.store(1);
    waitRecord = std::make_unique<ThreadWaitRecord>();
    const int err = pthread_create(&handle, nullptr, &Thread::Entry, this);
    if (err != 0) {
        errorCode = uint32_t(err);
        running.store(0);
        waitRecord.reset();
        return false;
    }
    hasHandle = true;
    return true;
}

void* Thread::Entry(void* self)
{
    Thread* t = static_cast<Thread*>(self);
    // Per-thread nice values; raising priority needs rights we may lack, so a
    // refusal leaves the default.
    const pid_t tid = pid_t(syscall(SYS_gettid));
    if (t->priorityKind_ == 0)
        setpriority(PRIO_PROCESS, id_t(tid), getpriority(PRIO_PROCESS, id_t(tid)) + 1);
    else if (t->priorityKind_ == 2)
        setpriority(PRIO_PROCESS, id_t(tid), -15);
    const int64_t result = t->function(t->passSelf ? static_cast<void*>(t) : t->userData);
    t->running.store(0);
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

void Thread::Lock()
{
    waitRecord->cs.lock();
    waitRecord->depth.fetch_add(1);
}

void Thread::Unlock()
{
    waitRecord->depth.fetch_sub(1);
    waitRecord->cs.unlock();
}

int32_t Thread::Wait(int64_t timeoutMicroseconds)
{
    if (!waitRecord) return -1;
    ThreadWaitRecord& w = *waitRecord;
    // The condition wait needs a single level of the recursive lock, so outer levels go first: a
    // caller holding it twice has depth 3 here and unlocks twice.
    Lock();
    while (w.depth.load() > 1) Unlock();
    waiting.store(1);
    int32_t result = 0;
    if (timeoutMicroseconds < 0) {
        w.cv.wait(w.cs);
    } else {
        // Whole milliseconds only: 1500 becomes 1 ms, and 0 to 999 become 0.
        const auto ms = std::chrono::milliseconds(timeoutMicroseconds / 1000);
        if (w.cv.wait_for(w.cs, ms) == std::cv_status::timeout) result = 1;
    }
    waiting.store(0);
    Unlock();
    return result;
}

void Thread::Wake()
{
    if (!waitRecord) return;
    Lock();
    // Clearing the flag here means a second wake before the sleeper runs notifies nobody.
    if (waiting.exchange(0) != 0) waitRecord->cv.notify_one();
    Unlock();
}

void Thread::RequestStop()
{
    Wake();
    if (termMutex) termMutex->Lock();
    stop.store(1);
    if (termMutex) termMutex->Unlock();
}

bool Thread::StopRequested()
{
    if (!termMutex) return stop.load() != 0;
    MutexGuard guard(*termMutex);
    return stop.load() != 0;
}

void Thread::Join()
{
    if (!hasHandle) return;
    pthread_join(handle, nullptr);
    hasHandle = false;
}

void Thread::Sleep(int milliseconds)
{
    if (milliseconds <= 0) return;
    timespec ts{time_t(milliseconds / 1000), long((milliseconds % 1000) * 1000000)};
    // An interrupted sleep writes the remaining time back to ts, and the loop sleeps that.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

int Thread::HardwareConcurrency()
{
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? int(n) : 1;
}

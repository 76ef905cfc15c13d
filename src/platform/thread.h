// The runtime's thread wrapper: a system thread with a wake-up lock, a
// condition variable and a stop flag. Owners' protocol for stopping: Wake;
// set the stop flag under the stop lock (RequestStop does both); Join; destroy.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <pthread.h>

class Mutex;

// The lock and condition variable a thread sleeps on. depth counts how many
// times the current holder has entered the lock.
struct ThreadWaitRecord {
    std::recursive_mutex cs;
    std::condition_variable_any cv;
    std::atomic<int32_t> depth{0};
};

class Thread {
public:
    using Function = int64_t (*)(void* arg);

    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // Releases the system thread (detached when it was never joined) and the
    // wait record. The owner frees the stop lock.
    ~Thread();

    // Starts the thread at once. The wait record exists before the thread
    // runs, so a thread that locks or waits at once always finds it.
    // Priority kind: 0 below normal, 1 normal, 2 time critical, other: default.
    // On failure: false, errorCode set, no wait record.
    bool Start(Function function, void* userData, const char* name, int priorityKind);
    void Lock();
    void Unlock();
    // Microseconds, negative: no limit. Always returns with the wait lock fully
    // released, however often the caller held it. 0 woken, 1 timed out, -1 error.
    int32_t Wait(int64_t timeoutMicroseconds);
    // Wakes the thread when it is waiting; a wake with no sleeper is lost.
    void Wake();
    // Wake, then set the stop flag under the stop lock.
    void RequestStop();
    // Reads the stop flag under the stop lock (when there is one).
    bool StopRequested();
    // Waits without limit for the thread to end. At once when none was started.
    void Join();

    static void Sleep(int milliseconds);
    static int HardwareConcurrency();

    // Fields (owners set passSelf and termMutex before Start).
    pthread_t handle{};
    bool hasHandle = false;
    uint32_t errorCode = 0;
    std::atomic<uint8_t> stop{0};
    std::atomic<uint8_t> running{0};
    uint8_t passSelf = 0;
    void* userData = nullptr;
    Function function = nullptr;
    Mutex* termMutex = nullptr;
    std::atomic<uint8_t> waiting{0};
    std::unique_ptr<ThreadWaitRecord> waitRecord;

private:
    static void* Entry(void* self);
    int priorityKind_ = 1;
};

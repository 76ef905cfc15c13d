#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/main_thread.h"
#include "platform/mutex.h"
#include "platform/thread.h"

namespace {

// A thread owned the way the runtime's owners do it: stop lock made before
// the start, the stop protocol at the end.
struct Owned {
    Mutex term{"TermMutex"};
    Thread thread;
    Owned(uint8_t passSelf = 1)
    {
        thread.passSelf = passSelf;
        thread.termMutex = &term;
    }
    void Stop()
    {
        thread.RequestStop();
        thread.Join();
    }
};

// Waits at once, without any delay after the start; counts wakes until told to stop.
struct Sleeper {
    std::atomic<int> wakes{0};
    std::atomic<int> timeouts{0};
    static int64_t Run(void* arg)
    {
        auto* t = static_cast<Thread*>(arg);
        auto* self = static_cast<Sleeper*>(t->userData);
        while (!t->StopRequested()) {
            t->Lock();
            if (t->StopRequested()) {
                t->Unlock();
                break;
            }
            const int r = t->Wait(-1);
            (r == 0 ? self->wakes : self->timeouts)++;
        }
        return 7;
    }
};

void WaitUntilWaiting(Thread& t)
{
    while (t.waiting.load() == 0) Thread::Sleep(1);
}

TEST(Thread, WaitsAtOnceWakesAndStopsByTheOwnersProtocol)
{
    Sleeper s;
    Owned o;
    ASSERT_TRUE(o.thread.Start(&Sleeper::Run, &s, "Test", 1));
    for (int i = 1; i <= 3; ++i) {
        WaitUntilWaiting(o.thread);
        o.thread.Wake();
        while (s.wakes.load() < i) Thread::Sleep(1);
    }
    WaitUntilWaiting(o.thread);
    // The stop flag is set under the stop lock after the wake: the sleeper may
    // miss one wake, so keep asking until it has gone (as owners of idle
    // threads must).
    while (o.thread.running.load() != 0) {
        o.thread.RequestStop();
        Thread::Sleep(1);
    }
    o.thread.Join();
    EXPECT_GE(s.wakes.load(), 3);
    EXPECT_EQ(s.timeouts.load(), 0);
    EXPECT_EQ(o.thread.running.load(), 0);
    o.thread.Join(); // a second join returns at once
}

TEST(Thread, WaitTimeOutsAndUnwindingOfTheCallersLock)
{
    Owned o;
    struct Probe {
        int32_t zeroWait = -9, shortWait = -9;
        int32_t depthAfter = -9;
        bool relockable = false;
    } p;
    auto fn = [](void* arg) -> int64_t {
        auto* t = static_cast<Thread*>(arg);
        auto* p = static_cast<Probe*>(t->userData);
        p->zeroWait = t->Wait(999); // under a millisecond: returns timed out at once
        t->Lock();
        t->Lock();
        p->shortWait = t->Wait(2000); // held twice: comes back fully released
        p->depthAfter = t->waitRecord->depth.load();
        p->relockable = t->waitRecord->cs.try_lock();
        if (p->relockable) t->waitRecord->cs.unlock();
        return 0;
    };
    ASSERT_TRUE(o.thread.Start(fn, &p, "", 3)); // priority kind 3: system default, no error
    o.thread.Join();
    EXPECT_EQ(p.zeroWait, 1);
    EXPECT_EQ(p.shortWait, 1);
    EXPECT_EQ(p.depthAfter, 0);
    EXPECT_TRUE(p.relockable);
}

TEST(Thread, WakeWithoutSleeperIsNotRemembered)
{
    Owned o;
    std::atomic<int> phase{0};
    std::atomic<int32_t> result{-9};
    auto fn = [](void* arg) -> int64_t {
        auto* t = static_cast<Thread*>(arg);
        auto* ph = static_cast<std::atomic<int>*>(t->userData);
        while (ph->load() == 0) Thread::Sleep(1);
        // The wake came before this wait; it must time out, not return woken.
        return t->Wait(20000);
    };
    ASSERT_TRUE(o.thread.Start(fn, &phase, "", 1));
    o.thread.Wake();
    phase.store(1);
    void* exitCode = nullptr;
    pthread_join(o.thread.handle, &exitCode);
    o.thread.hasHandle = false;
    result.store(int32_t(reinterpret_cast<intptr_t>(exitCode)));
    EXPECT_EQ(result.load(), 1);
}

TEST(Thread, PassSelfZeroHandsOverTheUserDataAndTheExitCode)
{
    Owned o(0);
    int value = 41;
    auto fn = [](void* arg) -> int64_t { return ++*static_cast<int*>(arg); };
    ASSERT_TRUE(o.thread.Start(fn, &value, "", 0));
    void* exitCode = nullptr;
    pthread_join(o.thread.handle, &exitCode);
    o.thread.hasHandle = false;
    EXPECT_EQ(reinterpret_cast<intptr_t>(exitCode), 42);
    EXPECT_EQ(o.thread.running.load(), 0);
}

TEST(Thread, HardwareConcurrencyIsPositive) { EXPECT_GE(Thread::HardwareConcurrency(), 1); }

TEST(MutexLock, IsReentrantForItsHolder)
{
    Mutex m("DsMutex");
    ASSERT_TRUE(m.Lock());
    ASSERT_TRUE(m.Lock());
    m.Unlock();
    m.Unlock();
    Mutex lazy;
    EXPECT_FALSE(lazy.IsInitialised());
    lazy.Init("SocketMutex");
    MutexGuard g(lazy);
    EXPECT_TRUE(lazy.IsInitialised());
}

// A waiter that spins out while the holder keeps the lock goes to sleep and
// takes the lock once it is released, never while it is held.
TEST(MutexLock, AWaiterPastItsSpinsTakesTheLockOnRelease)
{
    Mutex m("DsMutex");
    std::atomic<bool> held{true};
    std::atomic<bool> sawHeld{false};
    ASSERT_TRUE(m.Lock());
    std::thread waiter([&] {
        m.Lock();
        sawHeld = held.load();
        m.Unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    held = false;
    m.Unlock();
    waiter.join();
    EXPECT_FALSE(sawHeld.load());
}

// Four threads add to one count under a slim lock; some holds sleep, so the
// others give up spinning and wait in the kernel. Every addition counts and no
// two holders overlap.
TEST(SlimLockTest, ExcludesHoldersAndWakesSleepingWaiters)
{
    SlimLock lock;
    int64_t count = 0;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                SlimGuard hold(lock);
                if (inside.fetch_add(1, std::memory_order_relaxed) != 0) overlaps.fetch_add(1);
                ++count;
                if ((i + t) % 2000 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
                inside.fetch_sub(1, std::memory_order_relaxed);
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(count, int64_t{kThreads} * kRounds);
    EXPECT_EQ(overlaps.load(), 0);
    // Free again, and taken at once.
    EXPECT_EQ(lock.state.load(), 0u);
    SlimLock_Lock(&lock);
    EXPECT_EQ(lock.state.load(), 1u);
    SlimLock_Unlock(&lock);
}

} // namespace

namespace {
std::string s_consoleText;
} // namespace

// Code that may run only on the main thread reports a call from another
// thread on the debug console, with the caller's text, and lets the caller
// go on; on the marked main thread it says nothing.
TEST(MainThreadMark, ACallFromAnotherThreadIsReportedAndTheCallerGoesOn)
{
    s_consoleText.clear();
    g_ConsoleSettings.outputCallback = [](const char* text) { s_consoleText += text; };
    Thread_MarkMainThread();
    CheckMainThread("copying on the main thread");
    EXPECT_EQ(s_consoleText, "");
    bool wentOn = false;
    std::thread worker([&] {
        CheckMainThread("copying on a worker");
        wentOn = true;
    });
    worker.join();
    g_ConsoleSettings.outputCallback = nullptr;
    Thread_ClearMainThreadMark();
    EXPECT_TRUE(wentOn);
    EXPECT_EQ(s_consoleText, "THREAD SAFETY ERROR, this code can only be executed on the main thread:\ncopying on a worker\n");
}

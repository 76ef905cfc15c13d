// The render threads: a small pool of platform threads that take row bands
// from a shared counter while the calling thread takes its share too.
//
// Invariant: a run returns only after every band has been drawn; a worker
// touches the run's data only between its wake-up and its done count.
#include <algorithm>
#include <atomic>
#include <memory>
#include <sched.h>
#include <vector>

#include "gpu/pipeline.h"
#include "platform/thread.h"

namespace gpu {
namespace {

// Each worker sleeps until its wanted count differs from its seen count. Run stores the job in
// plain fields first and raises wanted afterwards; that order makes the fields visible to the
// worker. Runs must not overlap, since they share one job, one band counter and one done count.
class Pool {
public:
    ~Pool()
    {
        for (auto& w : workers_) {
            // Setting stop under the lock keeps a worker from missing the wake between its test
            // and its wait.
            w->thread.Lock();
            w->stop.store(true);
            w->thread.Wake();
            w->thread.Unlock();
            w->thread.Join();
        }
    }

    void Run(int threads, int count, void (*fn)(void*, int, int), void* user)
    {
        Grow(std::min(threads - 1, kMaxWorkers));
        // Counts the workers that really started: with 4 threads wanted and only 2 workers
        // running, the run goes on with 2 helpers.
        const int helpers = std::min(threads - 1, int(workers_.size()));
        fn_ = fn;
        user_ = user;
        count_ = count;
        // Both counters can be reset here because the previous run waited for all its helpers.
        next_.store(0);
        done_.store(0);
        for (int i = 0; i < helpers; ++i) {
            Worker& w = *workers_[size_t(i)];
            w.thread.Lock();
            w.wanted.fetch_add(1);
            w.thread.Wake();
            w.thread.Unlock();
        }
        // The caller draws as thread 0; workers are numbered from 1.
        Work(0);
        while (done_.load(std::memory_order_acquire) < helpers) sched_yield();
    }

private:
    static constexpr int kMaxWorkers = 15;
    struct Worker {
        Pool* pool = nullptr;
        int index = 0;
        Thread thread;
        std::atomic<uint64_t> wanted{0};
        // Read and written by the worker's own thread only, so it needs no atomic.
        uint64_t seen = 0;
        std::atomic<bool> stop{false};
    };

    void Grow(int helpers)
    {
        while (int(workers_.size()) < helpers) {
            auto w = std::make_unique<Worker>();
            w->pool = this;
            w->index = int(workers_.size()) + 1;
            // The thread keeps this pointer; the unique_ptr lets the vector grow without moving
            // the Worker. A failed start drops the new worker and keeps the earlier ones.
            if (!w->thread.Start(&Pool::Main, w.get(), "Render", 1)) return;
            workers_.push_back(std::move(w));
        }
    }

    void Work(int thread)
    {
        // The atomic step gives each band to one thread. Each thread overshoots once: 5 bands on 3
        // threads leave next_ at 8.
        for (int band = next_.fetch_add(1); band < count_; band = next_.fetch_add(1)) fn_(user_, band, thread);
    }

    static int64_t Main(void* arg)
    {
        Worker& w = *static_cast<Worker*>(arg);
        for (;;) {
            w.thread.Lock();
            while (!w.stop.load() && w.wanted.load() == w.seen) {
                w.thread.Wait(-1); // returns with the lock released
                w.thread.Lock();
            }
            w.thread.Unlock();
            if (w.stop.load()) return 0;
            w.seen = w.wanted.load();
            w.pool->Work(w.index);
            // The release pairs with the acquire in Run, so the caller sees the finished bands.
            w.pool->done_.fetch_add(1, std::memory_order_release);
        }
    }

    std::vector<std::unique_ptr<Worker>> workers_;
    void (*fn_)(void*, int, int) = nullptr;
    void* user_ = nullptr;
    int count_ = 0;
    std::atomic<int> next_{0};
    std::atomic<int> done_{0};
};

Pool& ThePool()
{
    static Pool pool;
    return pool;
}

} // namespace

void Workers_Run(int threads, int count, void (*fn)(void* user, int band, int thread), void* user)
{
    // A single thread or band runs in place without waking anyone; a count of 0 or less draws
    // nothing.
    if (threads <= 1 || count <= 1) {
        for (int b = 0; b < count; ++b) fn(user, b, 0);
        return;
    }
    ThePool().Run(threads, count, fn, user);
}

int Workers_DefaultCount() { return std::max(1, std::min(Thread::HardwareConcurrency(), 4)); }

} // namespace gpu

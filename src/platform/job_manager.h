// The job manager: worker queues whose threads start with their first job and
// end after ten idle seconds, plus one queue that only the main thread drains
// within the frame's spare time. Jobs may carry a task token and wait for
// tokens: a token lives while work of its group is queued or running.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/mutex.h"

class JobManager;
class Thread;

using JobFunction = void (*)(void* arg);

struct Job {
    int64_t id = 0;
    JobFunction function = nullptr;
    void* argument = nullptr;
    int32_t taskToken = -1;
    std::vector<int32_t> dependencies;
};

// Worker queue states.
enum : int32_t {
    kJobWorkerNoThread = 0,
    kJobWorkerBusy = 1,
    kJobWorkerIdle = 2,
    kJobWorkerStopping = 3,
    kJobWorkerEnded = 4,
};

constexpr int64_t kJobWorkerIdleLimit = 10000000; // µs idle before a worker ends

class JobWorker {
public:
    JobWorker(JobManager& manager, int32_t index, bool ownsThread);
    ~JobWorker();
    JobWorker(const JobWorker&) = delete;
    JobWorker& operator=(const JobWorker&) = delete;

    // Queues one job; its id, or -1 for a null function.
    int64_t Push(JobFunction function, void* argument, int32_t taskToken, const int32_t* dependencies,
                 int32_t dependencyCount);
    // One turn of the queue.
    void Step();
    // Takes at most one runnable job; false only when every queued job is blocked.
    bool RunNext();
    // Joins and forgets an ended thread (state 4 -> 0).
    void Reap();
    // Wakes the worker's thread when it sleeps (lets it notice its idle time).
    void Wake();

    int32_t Queued() const { return queued_.load(); }
    int32_t State() const { return state_.load(); }
    int32_t Capacity() const { return capacity_; }
    int32_t Index() const { return index_; }
    int64_t CurrentJob() const { return currentJob_.load(); }
    bool HasThread();

private:
    struct OwnedThread;
    static int64_t ThreadMain(void* threadArg);
    std::shared_ptr<OwnedThread> CurrentThread();
    void DropThread(); // stops (when running), joins and forgets the thread

    JobManager& manager_;
    bool ownsThread_;
    // The thread and its stop lock. Shared so that a submitter that has taken
    // the thread's lock keeps it alive while another thread reaps it.
    std::shared_ptr<OwnedThread> thread_;
    std::mutex threadSlot_; // guards the thread_ pointer itself
    std::vector<std::unique_ptr<Job>> ring_;
    int32_t head_ = 0;
    int32_t tail_ = 0;
    std::atomic<int32_t> queued_{0};
    int32_t capacity_ = 8;
    int32_t index_;
    std::atomic<int32_t> state_{kJobWorkerNoThread};
    std::atomic<int64_t> currentJob_{-1};
    Mutex lock_{"JobWorker"};
    int64_t idleSince_ = -1;
};

class JobManager {
public:
    JobManager() = default;
    // Stops and joins every worker thread and drops jobs still queued.
    ~JobManager();
    JobManager(const JobManager&) = delete;
    JobManager& operator=(const JobManager&) = delete;

    // Creates the queues; workerCount <= 0 takes WorkerCountFor(hardware threads).
    // No thread starts here.
    void Init(int workerCount = 0);
    static int WorkerCountFor(int hardwareThreads);

    // The job id, or -1 when no queue could be chosen or the function is null.
    int64_t Submit(JobFunction function, void* argument, int32_t taskToken = -1,
                   const int32_t* dependencies = nullptr, int32_t dependencyCount = 0, bool mainThread = false);
    int32_t CreateTaskToken();
    void AcquireTaskToken(int32_t token);
    void ReleaseTaskToken(int32_t token);
    bool TokenExists(int32_t token);
    // Runs main-thread jobs until the budget (µs) is spent (at least one when
    // any is queued), reaps the worker chosen by tickCounter, answers the time
    // left (never negative).
    int64_t RunMainThreadJobs(int64_t budgetMicroseconds, uint64_t tickCounter = 0);

    int WorkerCount() const { return int(workers_.size()); }
    JobWorker& Worker(int index) { return *workers_[size_t(index)]; }
    JobWorker& MainQueue() { return *mainQueue_; }

private:
    std::vector<std::unique_ptr<JobWorker>> workers_;
    std::unique_ptr<JobWorker> mainQueue_;
    std::atomic<int32_t> nextToken_{0};
    std::unordered_map<int32_t, int32_t> tokens_; // token id -> reference count
    Mutex tokenLock_{"JobManager"};
};

// The process's job manager, made by start-up; null before.
extern JobManager* g_pJobManager;

// Where token errors are reported: the debug console, which any thread may
// write (tokens are released on worker threads); tests catch them here.
void JobManager_SetErrorReporter(void (*report)(const char* text));

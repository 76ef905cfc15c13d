/*
 * Distributes jobs over worker queues and tracks the tokens that order them. Submit picks a queue,
 * Push stores the job in its ring and starts or wakes the thread, and ThreadMain repeats Step,
 * which has RunNext take the first job whose dependencies are gone. The main queue has no thread
 * and advances only through RunMainThreadJobs, which also reaps one ended worker per call. Locks
 * nest in one order: thread lock, then the queue's lock_, then tokenLock_, which RunNext takes
 * through TokenExists.
 */
#include "platform/job_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/thread.h"

JobManager* g_pJobManager = nullptr;

namespace {
std::atomic<int64_t> s_nextJobId{0};

void ReportToDebugConsole(const char* text) { g_DebugConsole.Output("%s", text); }
std::atomic<void (*)(const char*)> s_report{&ReportToDebugConsole};

void ReportTokenError(const char* format, int32_t token, int64_t count = 0)
{
    char text[256];
    // Formats with a single %d leave count unused, which printf permits. Callers hold tokenLock_
    // here, so a reporter should not call back into the token methods.
    std::snprintf(text, sizeof text, format, token, int(count));
    s_report.load()(text);
}
} // namespace

void JobManager_SetErrorReporter(void (*report)(const char* text))
{
    s_report.store(report ? report : &ReportToDebugConsole);
}

// A worker's thread with the stop lock that belongs to it.
struct JobWorker::OwnedThread {
    Mutex termMutex{"TermMutex"};
    Thread thread;
};

JobWorker::JobWorker(JobManager& manager, int32_t index, bool ownsThread)
    : manager_(manager), ownsThread_(ownsThread), index_(index)
{
    ring_.resize(size_t(capacity_));
}

JobWorker::~JobWorker() { DropThread(); }

std::shared_ptr<JobWorker::OwnedThread> JobWorker::CurrentThread()
{
    std::lock_guard<std::mutex> slot(threadSlot_);
    return thread_;
}

bool JobWorker::HasThread() { return CurrentThread() != nullptr; }

// The worker looks at its stop flag only between turns of Step, so this waits for a running job to
// finish. Called from the worker's own thread it would never return. Jobs still queued are not
// run.
void JobWorker::DropThread()
{
    std::shared_ptr<OwnedThread> t = CurrentThread();
    if (!t) return;
    // A wake can fall between the worker's stop check and its sleep; asking
    // again until the thread function has returned closes that gap.
    while (t->thread.running.load() != 0) {
        t->thread.RequestStop();
        Thread::Sleep(1);
    }
    t->thread.Join();
    std::lock_guard<std::mutex> slot(threadSlot_);
    thread_.reset();
}

void JobWorker::Wake()
{
    if (std::shared_ptr<OwnedThread> t = CurrentThread()) t->thread.Wake();
}

int64_t JobWorker::Push(JobFunction function, void* argument, int32_t taskToken, const int32_t* dependencies,
                        int32_t dependencyCount)
{
    if (function == nullptr) return -1;
    auto job = std::make_unique<Job>();
    job->id = s_nextJobId.fetch_add(1);
    job->function = function;
    job->argument = argument;
    if (taskToken >= 0) {
        job->taskToken = taskToken;
        // Taken at submission, not at the start of the job, so the token exists while the job
        // waits. A job that lists its own live token as a dependency would therefore block itself
        // for good.
        manager_.AcquireTaskToken(taskToken);
    }
    if (dependencies != nullptr && dependencyCount > 0)
        job->dependencies.assign(dependencies, dependencies + dependencyCount);
    const int64_t id = job->id;

    // Held across the push and the wake so a wake cannot fall between the
    // worker's empty-queue check and its sleep.
    std::shared_ptr<OwnedThread> locked;
    if (ownsThread_) {
        while (state_.load() == kJobWorkerStopping) std::this_thread::yield();
        // This reference also keeps the lock alive for the Unlock at the end, even if thread_ is
        // reset below.
        locked = CurrentThread();
        if (locked && locked->thread.waitRecord) locked->thread.Lock();
        else locked.reset();
    }

    lock_.Lock();
    // One slot stays free, so head_ == tail_ can only mean empty. Growing must unwrap the ring:
    // with capacity 8, head 5 and tail 4, the jobs in slots 0..3 move to 8..11 and tail becomes
    // 12.
    if (queued_.load() >= capacity_ - 1) {
        const int32_t old = capacity_;
        const int32_t grown = old > 0 ? old * 2 : 2;
        ring_.resize(size_t(grown));
        if (tail_ < head_) {
            for (int32_t k = 0; k < tail_; ++k) ring_[size_t(old + k)] = std::move(ring_[size_t(k)]);
            tail_ += old;
        }
        capacity_ = grown;
    }
    ring_[size_t(tail_)] = std::move(job);
    tail_ = (tail_ + 1) % capacity_;
    queued_.fetch_add(1);

    // The old thread has left its loop and would not see this job; joining it and going back to
    // kJobWorkerNoThread lets the next block start a fresh one.
    if (state_.load() == kJobWorkerEnded) {
        if (std::shared_ptr<OwnedThread> t = CurrentThread()) t->thread.Join();
        std::lock_guard<std::mutex> slot(threadSlot_);
        thread_.reset();
        state_.store(kJobWorkerNoThread);
    }
    if (state_.load() == kJobWorkerNoThread && ownsThread_) {
        if (CurrentThread()) {
            g_DebugConsole.Output("Job worker thread %d being restarted incorrectly\n", index_);
            DropThread();
        }
        auto t = std::make_shared<OwnedThread>();
        t->thread.passSelf = 1;
        t->thread.termMutex = &t->termMutex;
        {
            std::lock_guard<std::mutex> slot(threadSlot_);
            thread_ = t;
        }
        // The new thread finds the job queued and blocks on lock_ in RunNext, so it cannot go idle
        // before Busy is stored. If the start fails, the job stays queued.
        if (t->thread.Start(&JobWorker::ThreadMain, this, "Job Worker Thread", 1)) state_.store(kJobWorkerBusy);
    }
    const bool wake = state_.load() == kJobWorkerIdle;
    lock_.Unlock();
    // Woken outside the queue lock: the lock order is thread lock first, and a
    // thread started by another submitter meanwhile is not the one we hold.
    if (wake) Wake();
    if (locked) locked->thread.Unlock();
    return id;
}

// Scans from head_ for a job with no living dependency. The head job fills the gap left by the one
// taken, so order is not strictly kept: with A and B blocked, A B C D gives C and leaves B A D.
bool JobWorker::RunNext()
{
    if (queued_.load() == 0) return true;
    lock_.Lock();
    if (queued_.load() == 0) {
        lock_.Unlock();
        return true;
    }
    int32_t i = head_;
    for (;;) {
        const Job& job = *ring_[size_t(i)];
        bool blocked = false;
        for (int32_t dep : job.dependencies) {
            if (manager_.TokenExists(dep)) {
                blocked = true;
                break;
            }
        }
        if (!blocked) break;
        i = (i + 1) % capacity_;
        if (i == tail_) {
            lock_.Unlock();
            return false;
        }
    }
    std::unique_ptr<Job> taken = std::move(ring_[size_t(i)]);
    if (i != head_) ring_[size_t(i)] = std::move(ring_[size_t(head_)]);
    head_ = (head_ + 1) % capacity_;
    queued_.fetch_sub(1);
    // The job runs without the queue lock, so it can submit further jobs, even to this queue.
    lock_.Unlock();

    currentJob_.store(taken->id);
    taken->function(taken->argument);
    // Released only after the function returns, so dependents wait for the work to finish, not
    // merely to be taken.
    if (taken->taskToken >= 0) manager_.ReleaseTaskToken(taken->taskToken);
    currentJob_.store(-1);
    return true;
}

void JobWorker::Step()
{
    if (queued_.load() > 0) {
        state_.store(kJobWorkerBusy);
        // Every queued job is blocked: a worker pauses before it scans again, while the main queue
        // returns at once so as not to stall its caller.
        if (!RunNext() && ownsThread_) Timing_Sleep(250, 0);
        return;
    }
    std::shared_ptr<OwnedThread> t = ownsThread_ ? CurrentThread() : nullptr;
    if (t) t->thread.Lock();
    lock_.Lock();
    // Checked again under the locks, because a job may have arrived since the first look.
    if (queued_.load() == 0) {
        const int64_t now = Timing_Microseconds();
        if (state_.load() != kJobWorkerIdle) {
            idleSince_ = now;
            state_.store(kJobWorkerIdle);
        } else if (t && now - idleSince_ >= kJobWorkerIdleLimit) {
            state_.store(kJobWorkerStopping);
            t->thread.RequestStop();
            lock_.Unlock();
            t->thread.Unlock();
            return;
        }
    }
    lock_.Unlock();
    if (!t) return;
    if (queued_.load() == 0 && state_.load() == kJobWorkerIdle)
        t->thread.Wait(kJobWorkerIdleLimit);
    else
        t->thread.Unlock();
}

int64_t JobWorker::ThreadMain(void* threadArg)
{
    Thread* thread = static_cast<Thread*>(threadArg);
    JobWorker* worker = static_cast<JobWorker*>(thread->userData);
    while (!thread->StopRequested()) worker->Step();
    // The thread's last touch of the worker. A submitter yielding on kJobWorkerStopping continues
    // from here and joins the thread.
    worker->state_.store(kJobWorkerEnded);
    return 0;
}

void JobWorker::Reap()
{
    std::shared_ptr<OwnedThread> t = CurrentThread();
    if (!t || !t->thread.waitRecord) return;
    t->thread.Lock();
    lock_.Lock();
    // Tested under lock_, since a Push may already have joined this thread and started another.
    if (state_.load() == kJobWorkerEnded) {
        t->thread.Join();
        {
            std::lock_guard<std::mutex> slot(threadSlot_);
            thread_.reset();
        }
        state_.store(kJobWorkerNoThread);
    }
    lock_.Unlock();
    t->thread.Unlock();
}

// Members are destroyed in reverse order, so without the explicit clear tokens_ and tokenLock_
// would go while workers still used them.
JobManager::~JobManager()
{
    // Workers refer to the token table: stop them before it goes.
    workers_.clear();
    mainQueue_.reset();
}

// Eight hardware threads give 6 workers; three or fewer give 1.
int JobManager::WorkerCountFor(int hardwareThreads) { return std::max(hardwareThreads - 2, 1); }

void JobManager::Init(int workerCount)
{
    const int count = workerCount > 0 ? workerCount : WorkerCountFor(Thread::HardwareConcurrency());
    workers_.clear();
    for (int i = 0; i < count; ++i) workers_.push_back(std::make_unique<JobWorker>(*this, i, true));
    mainQueue_ = std::make_unique<JobWorker>(*this, -1, false);
}

int64_t JobManager::Submit(JobFunction function, void* argument, int32_t taskToken, const int32_t* dependencies,
                           int32_t dependencyCount, bool mainThread)
{
    if (function == nullptr || !mainQueue_) return -1;
    JobWorker* target = nullptr;
    const int count = WorkerCount();
    if (count == 0 || mainThread) {
        target = mainQueue_.get();
    } else {
        // Up to eight workers are each looked at; with more, eight random draws are made, possibly
        // with repeats. An empty idle worker wins at once, which favours a sleeping thread over
        // starting a new one; otherwise the shortest queue wins, the earlier on a tie.
        const int n = std::min(count, 8);
        for (int i = 0; i < n; ++i) {
            JobWorker* c = workers_[size_t(count <= 8 ? i : std::rand() % count)].get();
            if (c->Queued() == 0 && c->State() == kJobWorkerIdle) {
                target = c;
                break;
            }
            if (target == nullptr || c->Queued() < target->Queued()) target = c;
        }
    }
    return target->Push(function, argument, taskToken, dependencies, dependencyCount);
}

int32_t JobManager::CreateTaskToken()
{
    MutexGuard guard(tokenLock_);
    const int32_t id = nextToken_.fetch_add(1);
    // Past the largest int32_t the counter turns negative, and negative values mean no token, so
    // numbering restarts at 0.
    if (nextToken_.load() < 0) nextToken_.store(0);
    // The first reference belongs to the creator. With two jobs submitted the count is 3, and the
    // token goes only after both have run and the creator has released its own.
    tokens_[id] = 1;
    return id;
}

void JobManager::AcquireTaskToken(int32_t token)
{
    MutexGuard guard(tokenLock_);
    auto it = tokens_.find(token);
    if (it == tokens_.end())
        ReportTokenError("JobManager::AcquireTaskToken() - token %d doesn't exist\n", token);
    else
        ++it->second;
}

void JobManager::ReleaseTaskToken(int32_t token)
{
    MutexGuard guard(tokenLock_);
    auto it = tokens_.find(token);
    if (it == tokens_.end()) {
        ReportTokenError("JobManager::ReleaseTaskToken() - token %d doesn't exist\n", token);
    } else if (it->second == 1) {
        // The last reference erases the entry rather than storing 0, so TokenExists need only test
        // for presence.
        tokens_.erase(it);
    } else if (it->second <= 0) {
        ReportTokenError("JobManager::ReleaseTaskToken() - token %d has invalid refcount %d - have you missed an "
                         "acquire?\n",
                         token, int64_t(it->second) - 1);
    } else {
        --it->second;
    }
}

bool JobManager::TokenExists(int32_t token)
{
    MutexGuard guard(tokenLock_);
    return tokens_.count(token) != 0;
}

int64_t JobManager::RunMainThreadJobs(int64_t budgetMicroseconds, uint64_t tickCounter)
{
    const int64_t deadline = Timing_Microseconds() + budgetMicroseconds;
    if (mainQueue_) {
        while (mainQueue_->Queued() > 0) {
            mainQueue_->Step();
            // Tested after the step, so even a zero budget gets one turn. Blocked jobs still count
            // as queued and are scanned again until the deadline.
            if (Timing_Microseconds() >= deadline) break;
        }
    }
    // One worker per call keeps the cost small: tick 7 with 3 workers picks index 1, and rising
    // ticks visit them in turn.
    if (!workers_.empty()) workers_[size_t(tickCounter % workers_.size())]->Reap();
    return std::max<int64_t>(deadline - Timing_Microseconds(), 0);
}

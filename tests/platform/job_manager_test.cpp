#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/backend_headless.h"
#include "platform/clock.h"
#include "platform/job_manager.h"
#include "platform/thread.h"

namespace {

void SpinUntil(const std::function<bool()>& done)
{
    while (!done()) Thread::Sleep(1);
}

// Records the order jobs ran in.
struct Log {
    std::mutex m;
    std::vector<int> order;
    void Add(int v)
    {
        std::lock_guard<std::mutex> g(m);
        order.push_back(v);
    }
    size_t Size()
    {
        std::lock_guard<std::mutex> g(m);
        return order.size();
    }
};

struct Entry {
    Log* log;
    int value;
    std::atomic<bool>* gate = nullptr; // held closed: the job waits
};

void Record(void* arg)
{
    auto* e = static_cast<Entry*>(arg);
    if (e->gate) SpinUntil([e] { return e->gate->load(); });
    e->log->Add(e->value);
}

std::vector<std::string> g_reports;
void CollectReport(const char* text) { g_reports.push_back(text); }

class Jobs : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_reports.clear();
        JobManager_SetErrorReporter(&CollectReport);
    }
    void TearDown() override { JobManager_SetErrorReporter(nullptr); }
};

TEST_F(Jobs, WorkerCountLeavesTwoThreadsButKeepsOne)
{
    const int rows[][2] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {16, 14}};
    for (const auto& r : rows) EXPECT_EQ(JobManager::WorkerCountFor(r[0]), r[1]) << r[0];
    JobManager m;
    m.Init(3);
    EXPECT_EQ(m.WorkerCount(), 3);
    EXPECT_EQ(m.Submit(nullptr, nullptr), -1);
    EXPECT_EQ(m.Worker(0).State(), kJobWorkerNoThread); // no thread before the first job
}

TEST_F(Jobs, RunsManyJobsOnWorkers)
{
    Log log;
    std::vector<Entry> entries(200);
    JobManager m;
    m.Init(3);
    for (int i = 0; i < 200; ++i) {
        entries[size_t(i)] = Entry{&log, i};
        EXPECT_GE(m.Submit(&Record, &entries[size_t(i)]), 0);
    }
    SpinUntil([&] { return log.Size() == 200; });
    std::vector<int> seen = log.order;
    std::sort(seen.begin(), seen.end());
    for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[size_t(i)], i);
}

TEST_F(Jobs, ChoosesIdleWorkersThenTheShortestQueue)
{
    Log log;
    std::atomic<bool> gate{false};
    Entry e[5] = {{&log, 0, &gate}, {&log, 1, &gate}, {&log, 2, &gate}, {&log, 3, &gate}, {&log, 4, &gate}};
    JobManager m;
    m.Init(2);
    JobWorker& w0 = m.Worker(0);
    JobWorker& w1 = m.Worker(1);
    // All in state 0: the first job starts worker 0.
    m.Submit(&Record, &e[0]);
    EXPECT_EQ(w0.State(), kJobWorkerBusy);
    EXPECT_EQ(w1.State(), kJobWorkerNoThread);
    SpinUntil([&] { return w0.CurrentJob() >= 0; });
    // Both queues empty, neither idle: the tie goes to the first examined.
    m.Submit(&Record, &e[1]);
    EXPECT_EQ(w0.Queued(), 1);
    // Worker 0 has a job queued: worker 1 with its empty queue wins and starts.
    m.Submit(&Record, &e[2]);
    EXPECT_EQ(w1.State(), kJobWorkerBusy);
    SpinUntil([&] { return w1.CurrentJob() >= 0; });
    // A busy worker with an empty queue beats one with a queued job.
    m.Submit(&Record, &e[3]);
    EXPECT_EQ(w1.Queued(), 1);
    EXPECT_EQ(w0.Queued(), 1);
    gate.store(true);
    SpinUntil([&] { return log.Size() == 4; });
    SpinUntil([&] { return w0.State() == kJobWorkerIdle && w1.State() == kJobWorkerIdle; });
    // Both idle with empty queues: the first idle one examined takes it.
    gate.store(false);
    m.Submit(&Record, &e[4]);
    SpinUntil([&] { return w0.CurrentJob() >= 0; });
    EXPECT_EQ(w1.CurrentJob(), -1);
    EXPECT_EQ(w1.Queued(), 0);
    gate.store(true);
    SpinUntil([&] { return log.Size() == 5; });
}

TEST_F(Jobs, FollowUpWaitsForItsWholeBatchWhileOthersPass)
{
    JobManager m;
    m.Init(1); // one queue, so the blocked follow-up sits in front of the others
    Log log;
    std::atomic<bool> gate{false};
    const int32_t token = m.CreateTaskToken();
    Entry batch[3] = {{&log, 1, &gate}, {&log, 2}, {&log, 3}};
    Entry followUp{&log, 100};
    Entry other{&log, 50};
    m.Submit(&Record, &batch[0], token);
    SpinUntil([&] { return m.Worker(0).CurrentJob() >= 0; }); // the first decode job holds the worker
    m.Submit(&Record, &followUp, -1, &token, 1);
    m.Submit(&Record, &batch[1], token);
    m.Submit(&Record, &other);
    m.Submit(&Record, &batch[2], token);
    m.ReleaseTaskToken(token); // the creator's own reference
    gate.store(true);
    SpinUntil([&] { return log.Size() == 5; });
    ASSERT_EQ(log.order.size(), 5u);
    EXPECT_EQ(log.order.back(), 100);
    EXPECT_FALSE(m.TokenExists(token));
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(Jobs, MainThreadQueueRunsWithinItsBudget)
{
    HeadlessBackend backend(true);
    JobManager m;
    m.Init(1);
    Log log;
    Entry a{&log, 1}, b{&log, 2};
    m.Submit(&Record, &a, -1, nullptr, 0, true);
    m.Submit(&Record, &b, -1, nullptr, 0, true);
    // Budget 0: one job still runs, nothing is left over.
    EXPECT_EQ(m.RunMainThreadJobs(0), 0);
    EXPECT_EQ(log.order, std::vector<int>({1}));
    EXPECT_EQ(m.MainQueue().State(), kJobWorkerBusy);
    // A budget the jobs do not use up comes back whole on the manual clock.
    EXPECT_EQ(m.RunMainThreadJobs(5000), 5000);
    EXPECT_EQ(log.order, std::vector<int>({1, 2}));
    EXPECT_FALSE(m.MainQueue().HasThread());
}

TEST_F(Jobs, RingGrowsKeepingOrderWhenWrapped)
{
    JobManager m;
    m.Init(1);
    Log log;
    std::vector<Entry> e(40);
    for (int i = 0; i < 40; ++i) e[size_t(i)] = Entry{&log, i};
    JobWorker& q = m.MainQueue();
    // Wrap the ring of 8: five in, five out, then fill to 7 and push one more.
    for (int i = 0; i < 5; ++i) q.Push(&Record, &e[size_t(i)], -1, nullptr, 0);
    for (int i = 0; i < 5; ++i) q.RunNext();
    for (int i = 5; i < 12; ++i) q.Push(&Record, &e[size_t(i)], -1, nullptr, 0);
    EXPECT_EQ(q.Capacity(), 8);
    q.Push(&Record, &e[12], -1, nullptr, 0);
    EXPECT_EQ(q.Capacity(), 16);
    EXPECT_EQ(q.Queued(), 8);
    while (q.Queued() > 0) q.RunNext();
    std::vector<int> expected;
    for (int i = 0; i < 13; ++i) expected.push_back(i);
    EXPECT_EQ(log.order, expected);
}

TEST_F(Jobs, TokenMisuseIsReportedAndTheJobStillRuns)
{
    JobManager m;
    m.Init(1);
    Log log;
    Entry e{&log, 1};
    m.Submit(&Record, &e, 77, nullptr, 0, true); // a token nobody made
    m.RunMainThreadJobs(0);
    EXPECT_EQ(log.order, std::vector<int>({1}));
    const int32_t t = m.CreateTaskToken();
    m.ReleaseTaskToken(t);
    m.ReleaseTaskToken(t); // once more than made
    ASSERT_EQ(g_reports.size(), 3u);
    EXPECT_EQ(g_reports[0], "JobManager::AcquireTaskToken() - token 77 doesn't exist\n");
    EXPECT_EQ(g_reports[1], "JobManager::ReleaseTaskToken() - token 77 doesn't exist\n");
    EXPECT_EQ(g_reports[2], "JobManager::ReleaseTaskToken() - token " + std::to_string(t) + " doesn't exist\n");
    EXPECT_GT(m.CreateTaskToken(), t);
}

TEST_F(Jobs, IdleWorkerEndsAfterTenSecondsAndIsReapedAndRestarted)
{
    HeadlessBackend backend(true);
    JobManager m;
    m.Init(1);
    Log log;
    Entry a{&log, 1}, b{&log, 2}, c{&log, 3};
    m.Submit(&Record, &a);
    SpinUntil([&] { return log.Size() == 1 && m.Worker(0).State() == kJobWorkerIdle; });
    backend.AdvanceClock(kJobWorkerIdleLimit - 1);
    for (int i = 0; i < 20; ++i) { // woken short of ten idle seconds, it sleeps again
        m.Worker(0).Wake();
        Thread::Sleep(1);
        EXPECT_EQ(m.Worker(0).State(), kJobWorkerIdle);
    }
    backend.AdvanceClock(1);
    SpinUntil([&] {
        m.Worker(0).Wake();
        return m.Worker(0).State() == kJobWorkerEnded;
    });
    // The frame tick's call reaps the worker its tick counter names.
    m.RunMainThreadJobs(0, 0);
    EXPECT_EQ(m.Worker(0).State(), kJobWorkerNoThread);
    EXPECT_FALSE(m.Worker(0).HasThread());
    m.Submit(&Record, &b);
    SpinUntil([&] { return log.Size() == 2; });
    // Ended again; this time the next submission reaps it itself.
    SpinUntil([&] { return m.Worker(0).State() == kJobWorkerIdle; });
    backend.AdvanceClock(kJobWorkerIdleLimit);
    SpinUntil([&] {
        m.Worker(0).Wake();
        return m.Worker(0).State() == kJobWorkerEnded;
    });
    m.Submit(&Record, &c);
    SpinUntil([&] { return log.Size() == 3; });
    EXPECT_EQ(log.order, std::vector<int>({1, 2, 3}));
}

} // namespace

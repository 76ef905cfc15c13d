// Job workers installed as the program's for the life of the object; the
// ones before are put back when it goes, also when a failed assertion ends
// the test early (a pointer left to a gone manager would reach later tests).
#pragma once

#include "platform/job_manager.h"

namespace testsupport {

class ScopedJobWorkers {
public:
    explicit ScopedJobWorkers(int workers) : m_saved(g_pJobManager)
    {
        m_jobs.Init(workers);
        g_pJobManager = &m_jobs;
    }
    ~ScopedJobWorkers() { g_pJobManager = m_saved; }
    ScopedJobWorkers(const ScopedJobWorkers&) = delete;
    ScopedJobWorkers& operator=(const ScopedJobWorkers&) = delete;

private:
    JobManager m_jobs;
    JobManager* m_saved;
};

} // namespace testsupport

/*
 * Holds the state both executors share: thread naming, the job queue, and the context that carries
 * each job to its owner's executeJob.
 */
#include "kestr/concurrent/ExecutorBase.h"

#include "kestr/concurrent/JobQueueImpl.h"

namespace kestr::concurrent::impl {

void ExecutorBase::setThreadNamePrefix(const char* prefix) {
    std::lock_guard lock(m_mutex);
    // A null prefix still turns naming on, with an empty prefix.
    m_threadNamePrefix = std::string(prefix ? prefix : "");
}

unsigned long ExecutorBase::queuedJobsNow() {
    std::lock_guard lock(m_mutex);
    return m_queued.size();
}

void ExecutorBase::markQueuedAsCancelled() {
    for (auto& context : m_queued) {
        context->markAsCancelled();
    }
}

std::optional<std::string> ExecutorBase::threadName(const std::string& suffix) const {
    if (!m_threadNamePrefix) {
        return std::nullopt;
    }
    return *m_threadNamePrefix + "-" + suffix;
}

// m_jobId and m_jobTag are copied from the job before execute moves it away; this relies on m_job
// being declared before them.
JobContext::JobContext(JobQueueImpl& owner, std::unique_ptr<Job> job)
    : m_owner(owner), m_job(std::move(job)), m_jobId(m_job->id), m_jobTag(m_job->tag) {}

void JobContext::execute() {
    // The cancelled flag is read only now, at run time, and the job is handed over, which leaves
    // m_job empty.
    m_owner.executeJob(std::move(m_job), m_cancelled.load());
}

} // namespace kestr::concurrent::impl

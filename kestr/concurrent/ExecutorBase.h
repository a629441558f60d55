#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kestr/concurrent/Job.h"

namespace kestr::concurrent::impl {

class JobQueueImpl;
class JobContext;

// Owns the jobs a queue has accepted and decides on which thread and when each runs; every job is
// run through the owner's executeJob with no executor lock held.
class ExecutorBase {
public:
    explicit ExecutorBase(JobQueueImpl& owner) : m_owner(owner) {}
    virtual ~ExecutorBase() = default;
    ExecutorBase(const ExecutorBase&) = delete;
    ExecutorBase& operator=(const ExecutorBase&) = delete;

    virtual void activate() = 0;
    virtual void start() = 0;
    // Runs every queued job (marked cancelled first when cancel is set) and waits until none runs.
    virtual void flush(bool cancel) = 0;
    virtual void stop() = 0;
    virtual void deactivate() = 0;
    virtual void enqueueJob(std::unique_ptr<Job> job) = 0;
    unsigned long queuedJobsNow();
    unsigned long executingJobsNow() { return m_executing; }
    virtual void setMaxConcurrent(unsigned long maxConcurrent) = 0;

    // Threads that start afterwards name themselves from the prefix.
    void setThreadNamePrefix(const char* prefix);

protected:
    // Marks every queued job cancelled (m_mutex held).
    void markQueuedAsCancelled();
    // The thread name for the given suffix, when a prefix is set (m_mutex held).
    std::optional<std::string> threadName(const std::string& suffix) const;

    JobQueueImpl& m_owner;
    mutable std::mutex m_mutex; // guards all executor state, in the derived classes too
    std::optional<std::string> m_threadNamePrefix;
    std::deque<std::shared_ptr<JobContext>> m_queued;
    // Jobs taken from the queue and not finished; also read without the mutex.
    std::atomic<unsigned long> m_executing{0};
};

// One queued job with the flag it is to run with.
class JobContext {
public:
    JobContext(JobQueueImpl& owner, std::unique_ptr<Job> job);
    virtual ~JobContext() = default;

    void markAsCancelled() { m_cancelled = true; }
    void execute();

    std::uint64_t jobId() const { return m_jobId; }
    const std::string& jobTag() const { return m_jobTag; }

private:
    JobQueueImpl& m_owner;
    std::unique_ptr<Job> m_job;
    std::uint64_t m_jobId;
    std::string m_jobTag;
    std::atomic<bool> m_cancelled{false};
};

using PoolJobContext = JobContext;
using AsyncJobContext = JobContext;

} // namespace kestr::concurrent::impl

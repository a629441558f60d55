#pragma once

#include <atomic>
#include <deque>
#include <mutex>

#include "kestr/concurrent/ExecutorBase.h"
#include "kestr/concurrent/JobQueue.h"

namespace kestr::concurrent::impl {

class JobQueueImpl {
public:
    JobQueueImpl(JobQueue& owner, JobQueue::StartupState startupState,
                 JobQueue::ExecutorBackend executorBackend);
    virtual ~JobQueueImpl();

    static void setDefaultExecutorBackend(JobQueue::ExecutorBackend executorBackend);
    JobQueue::ExecutorBackend executorBackend() const { return m_backend; }
    void setThreadNamePrefix(const char* prefix);

    void activate();
    void start();
    void flush();
    void stop();
    void deactivate();

    void enqueueJobOrThrow(std::unique_ptr<Job> job);
    bool enqueueJob(std::unique_ptr<Job> job);

    static JobQueue& thisQueue();

    void onExceptions(const JobQueue::ExceptionHandler& handler);
    void reportExceptions();

    JobQueue::Statistics snapStatistics(bool reset);

    unsigned long limit(JobQueue::LimitType type) const;
    void setLimit(JobQueue::LimitType type, unsigned long value);

    // Runs one job on the calling thread; called by the executors outside their locks.
    void executeJob(std::unique_ptr<Job> job, bool cancelled);

private:
    void storeCrash(std::unique_ptr<Job> job, std::uint64_t id, std::string tag);
    void runAtOnceCancelled(std::deque<std::unique_ptr<Job>> jobs);

    // Serialises lifecycle changes that wait for jobs (activate, start, stop, deactivate) without
    // holding the state mutex, which running jobs take to enqueue. Taken before the state mutex.
    std::mutex m_lifecycleMutex;
    std::atomic<bool> m_activated{false};
    std::atomic<bool> m_started{false};
    // Guards the flags, the held jobs, the executor calls made while enqueuing and the handler.
    std::mutex m_stateMutex;
    std::atomic<bool> m_flushing{false};
    std::deque<std::unique_ptr<Job>> m_heldJobs;
    JobQueue::ExecutorBackend m_backend = JobQueue::Pool;
    std::unique_ptr<ExecutorBase> m_executor;
    std::mutex m_crashMutex; // guards m_crashRecords
    std::deque<std::unique_ptr<CrashInfo>> m_crashRecords;
    JobQueue::ExceptionHandler m_exceptionHandler;
    JobQueue& m_owner;
    std::atomic<std::uint64_t> m_executing{0};
    std::atomic<std::uint64_t> m_enqueuedTotal{0};
    std::atomic<std::uint64_t> m_startedTotal{0};
    std::atomic<std::uint64_t> m_cancelledTotal{0};
    std::atomic<std::uint64_t> m_crashedTotal{0};
    std::atomic<std::uint64_t> m_maxQueuedJobs{100000};
    std::atomic<std::uint64_t> m_maxCrashRecords{100};
    std::atomic<std::uint64_t> m_maxConcurrentJobs{10};

    static inline std::atomic<JobQueue::ExecutorBackend> s_executorBackend{JobQueue::Pool};
    static inline thread_local JobQueueImpl* s_threadLocalThis = nullptr;
};

} // namespace kestr::concurrent::impl

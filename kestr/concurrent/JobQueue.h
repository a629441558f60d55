#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "kestr/concurrent/ConcurrentException.h"
#include "kestr/concurrent/Job.h"

namespace kestr::concurrent {

namespace impl {
class JobQueueImpl;
}

// A queue of jobs run by an executor back end, with an explicit lifecycle (activated, started,
// flushing), limits, statistics and the capture of exceptions that escape jobs. Calls in the wrong
// state or over a limit throw ConcurrentException; flush, stop, deactivate and destruction wait for
// running jobs and must not be called from a job of the same queue.
class JobQueue {
public:
    enum StartupState : std::uint8_t { NotActivated = 0, Activated = 1, Started = 2 };
    enum ExecutorBackend : std::uint8_t { Default = 0, Pool = 1, Async = 2 };
    enum LimitType : std::uint8_t { MaxQueuedJobs = 1, MaxCrashRecords = 2, MaxConcurrentJobs = 3 };

    struct Statistics {
        std::uint64_t queuedJobs = 0;
        std::uint64_t executingJobs = 0;
        std::uint64_t storedCrashRecords = 0;
        std::uint64_t enqueuedTotal = 0;
        std::uint64_t startedTotal = 0;
        std::uint64_t cancelledTotal = 0;
        std::uint64_t crashedTotal = 0;
    };

    using ExceptionHandler = std::function<void(const CrashInfo&, const std::exception&)>;

    JobQueue(StartupState startupState, ExecutorBackend executorBackend);
    virtual ~JobQueue();
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    static void setDefaultExecutorBackend(ExecutorBackend executorBackend);
    ExecutorBackend executorBackend() const;
    void setThreadNamePrefix(const char* prefix);

    void activate();
    void start();
    void flush();
    void stop();
    void deactivate();

    void enqueueJobOrThrow(std::unique_ptr<Job> job);
    bool enqueueJob(std::unique_ptr<Job> job);
    void enqueueOrThrow(const std::function<void(bool)>& fn, const char* tag);
    bool enqueue(const std::function<void(bool)>& fn, const char* tag);

    // The queue whose job the calling thread is running.
    static JobQueue& thisQueue();

    void onExceptions(const ExceptionHandler& handler);
    void reportExceptions();

    Statistics snapStatistics();
    Statistics resetAndSnapStatistics();

    unsigned long limit(LimitType type) const;
    void setLimit(LimitType type, unsigned long value);

private:
    std::unique_ptr<impl::JobQueueImpl> m_impl;
};

} // namespace kestr::concurrent

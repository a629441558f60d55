/*
 * Implements the JobQueue state machine. The constructor picks an executor backend, then the
 * activated, started and flushing flags decide which calls are allowed. Enqueuing is also limited
 * by the queued-jobs limit, and every job runs through executeJob, which updates the counters and
 * turns escaping exceptions into crash records. Lifecycle calls are serialised by the lifecycle
 * mutex and release the state mutex before waiting on the executor, so running jobs can still
 * enqueue. While a flush runs, new jobs wait in m_heldJobs and go to the executor afterwards.
 * Crash records pile up under their own mutex until reportExceptions hands them to the handler,
 * and deactivate does this as its last step.
 */
#include "kestr/concurrent/JobQueueImpl.h"

#include <stdexcept>

#include "kestr/concurrent/ExecutorAsync.h"
#include "kestr/concurrent/ExecutorPool.h"
#include "kestr/concurrent/Logger.h"

namespace kestr::concurrent::impl {

namespace job_queue_impl_detail {

constexpr const char* kAlreadyActivated = "Not allowed to `activate()` a JobQueue that is already activated.";
constexpr const char* kStartNotActivated = "Not allowed to 'start()' a JobQueue that is not activated.";
constexpr const char* kAlreadyStarted = "Not allowed to 'start()' a JobQueue that is already started.";
constexpr const char* kFlushNotActivated = "Not allowed to 'flush()' a JobQueue that is not activated.";
constexpr const char* kBeingFlushed = "Not allowed to 'flush()' a JobQueue that is being flushed.";
constexpr const char* kStopNotActivated = "Not allowed to 'stop()' a JobQueue that is not activated.";
constexpr const char* kStopNotStarted = "Not allowed to 'stop()' a JobQueue that is not started.";
constexpr const char* kEnqueueNotActivated =
    "Not allowed to `enqueue()` on a JobQueue that is not activated.";
constexpr const char* kQueueFull = "Failed to enqueue job, as enqueuedJobs list exceeded its limit.";
constexpr const char* kOutsideJob = "Not allowed to retrieve `thisQueue()` outside of a job.";
constexpr const char* kUnknownLimit = "Invoked 'limit()' with unknown limit type!";
constexpr const char* kBadLimit = "Invoked 'setLimit()' with unknown limit type or limit out of range!";
constexpr const char* kBadBackend = "JobQueue constructor: Invalid `executorBackend` argument!";
constexpr const char* kBadStartupState = "JobQueue constructor: Invalid `startupState` argument!";
constexpr const char* kBadDefaultBackend = "Invalid Executor Backend argument!";

// Inclusive bounds that setLimit accepts for one limit type.
struct LimitRange {
    JobQueue::LimitType type;
    std::uint64_t minimum;
    std::uint64_t maximum;
};

// Example: MaxConcurrentJobs accepts 1 through 100, so 0 and 101 are rejected. MaxCrashRecords may
// be 0, in which case storeCrash keeps no records but crashedTotal still counts.
constexpr LimitRange kLimitRanges[] = {
    {JobQueue::MaxQueuedJobs, 1, 4294967295ULL},
    {JobQueue::MaxCrashRecords, 0, 4294967295ULL},
    {JobQueue::MaxConcurrentJobs, 1, 100},
};

// Linear search of the table. A type missing from it gives nullptr, which setLimit treats as
// invalid.
const LimitRange* range_of(JobQueue::LimitType type) {
    for (const auto& range : kLimitRanges) {
        if (range.type == type) {
            return &range;
        }
    }
    return nullptr;
}

} // namespace job_queue_impl_detail

JobQueueImpl::JobQueueImpl(JobQueue& owner, JobQueue::StartupState startupState,
                           JobQueue::ExecutorBackend executorBackend)
    : m_owner(owner) {
    // Default is resolved once, here. A later setDefaultExecutorBackend does not change queues
    // that already exist.
    auto backend = executorBackend == JobQueue::Default ? s_executorBackend.load() : executorBackend;
    if (backend == JobQueue::Async) {
        m_executor = std::make_unique<ExecutorAsync>(*this);
        m_backend = JobQueue::Async;
    } else if (backend > JobQueue::Async) {
        throw std::invalid_argument(job_queue_impl_detail::kBadBackend);
    } else {
        m_executor = std::make_unique<ExecutorPool>(*this);
        m_backend = JobQueue::Pool;
    }
    // At construction this is always the initial concurrency limit, and it is passed on before
    // activate or start can run any job.
    m_executor->setMaxConcurrent(m_maxConcurrentJobs);
    // Started means activate followed by start, the same order a caller would have to use.
    switch (startupState) {
    case JobQueue::NotActivated:
        break;
    case JobQueue::Activated:
        activate();
        break;
    case JobQueue::Started:
        activate();
        start();
        break;
    default:
        throw std::invalid_argument(job_queue_impl_detail::kBadStartupState);
    }
}

// deactivate catches and logs its own errors, so destruction does not throw from here. It also
// runs on a queue that was never activated.
JobQueueImpl::~JobQueueImpl() {
    deactivate();
}

void JobQueueImpl::setDefaultExecutorBackend(JobQueue::ExecutorBackend executorBackend) {
    if (executorBackend > JobQueue::Async) {
        throw std::invalid_argument(job_queue_impl_detail::kBadDefaultBackend);
    }
    // Affects only queues constructed after this call.
    s_executorBackend = executorBackend;
}

void JobQueueImpl::setThreadNamePrefix(const char* prefix) {
    m_executor->setThreadNamePrefix(prefix);
}

void JobQueueImpl::activate() {
    // The lifecycle mutex stays held across the executor call, while the state mutex is taken only
    // briefly, so jobs enqueuing from other threads are not blocked.
    std::lock_guard lifecycle(m_lifecycleMutex);
    {
        std::lock_guard lock(m_stateMutex);
        if (m_activated) {
            throw ConcurrentException(job_queue_impl_detail::kAlreadyActivated);
        }
    }
    // The flag is set only after the executor has activated, so if the executor throws, the queue
    // stays not activated and enqueues keep failing.
    m_executor->activate();
    std::lock_guard lock(m_stateMutex);
    m_activated = true;
}

void JobQueueImpl::start() {
    std::lock_guard lifecycle(m_lifecycleMutex);
    {
        std::lock_guard lock(m_stateMutex);
        if (!m_activated) {
            throw ConcurrentException(job_queue_impl_detail::kStartNotActivated);
        }
        if (m_started) {
            throw ConcurrentException(job_queue_impl_detail::kAlreadyStarted);
        }
    }
    // As in activate, m_started becomes true only once the executor start has returned.
    m_executor->start();
    std::lock_guard lock(m_stateMutex);
    m_started = true;
}

void JobQueueImpl::stop() {
    std::lock_guard lifecycle(m_lifecycleMutex);
    {
        std::lock_guard lock(m_stateMutex);
        if (!m_activated) {
            throw ConcurrentException(job_queue_impl_detail::kStopNotActivated);
        }
        if (!m_started) {
            throw ConcurrentException(job_queue_impl_detail::kStopNotStarted);
        }
        // The flag is cleared before waiting. If the executor stop throws, the queue is still
        // reported as not started.
        m_started = false;
    }
    // Outside the state mutex: running jobs may enqueue while stop waits for them.
    m_executor->stop();
}

// flush does not take the lifecycle mutex, so deactivate can run while it waits. m_flushing alone
// rejects a second, concurrent flush.
void JobQueueImpl::flush() {
    {
        std::lock_guard lock(m_stateMutex);
        if (!m_activated) {
            throw ConcurrentException(job_queue_impl_detail::kFlushNotActivated);
        }
        if (m_flushing) {
            throw ConcurrentException(job_queue_impl_detail::kBeingFlushed);
        }
        m_flushing = true;
    }
    // The error is kept until the held jobs are dealt with. Otherwise they would stay in
    // m_heldJobs and keep counting against the queued-jobs limit.
    std::exception_ptr failure;
    try {
        m_executor->flush(false);
    } catch (...) {
        failure = std::current_exception();
    }
    std::deque<std::unique_ptr<Job>> orphans;
    {
        std::lock_guard lock(m_stateMutex);
        m_flushing = false;
        // While the queue is still activated, held jobs go to the executor in the order they were
        // enqueued.
        if (m_activated) {
            for (auto& job : m_heldJobs) {
                m_executor->enqueueJob(std::move(job));
            }
            m_heldJobs.clear();
        } else {
            // Deactivated while this flush waited: the executor has been emptied already and
            // nothing would ever run them.
            orphans.swap(m_heldJobs);
        }
    }
    // This runs outside the state mutex because the jobs' own code may enqueue, and enqueuing
    // takes that mutex.
    runAtOnceCancelled(std::move(orphans));
    // Rethrown only after m_flushing was reset, so a later flush is still allowed.
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Runs each job on the calling thread, one after another, with cancelled set. Each one adds to
// startedTotal and cancelledTotal.
void JobQueueImpl::runAtOnceCancelled(std::deque<std::unique_ptr<Job>> jobs) {
    for (auto& job : jobs) {
        executeJob(std::move(job), true);
    }
}

// There is no state check, so repeated deactivation is allowed. Clearing the flags first makes new
// enqueues fail before the executor is drained.
void JobQueueImpl::deactivate() {
    std::lock_guard lifecycle(m_lifecycleMutex);
    {
        std::lock_guard lock(m_stateMutex);
        m_activated = false;
        m_started = false;
    }
    try {
        // Reporting comes last, so crashes from jobs run during flush(true) are included.
        m_executor->stop();
        m_executor->flush(true);
        m_executor->deactivate();
        reportExceptions();
    } catch (const std::exception& error) {
        Logger::logMessage(LogLevel::Error, "JobQueue deactivation: %s\n", error.what());
    } catch (...) {
        Logger::logMessage(LogLevel::Error, "JobQueue deactivation: unknown exception\n");
    }
}

void JobQueueImpl::enqueueJobOrThrow(std::unique_ptr<Job> job) {
    std::lock_guard lock(m_stateMutex);
    // Checked under the state mutex, so deactivate and flush cannot change the flags between the
    // check and the hand-off.
    if (!m_activated) {
        throw ConcurrentException(job_queue_impl_detail::kEnqueueNotActivated);
    }
    // Counts the executor's queue plus held jobs. Example: with a limit of 2, one job queued in
    // the executor and one held, 2 <= 2 holds and the job is refused.
    if (m_maxQueuedJobs <= m_executor->queuedJobsNow() + m_heldJobs.size()) {
        throw ConcurrentException(job_queue_impl_detail::kQueueFull);
    }
    if (m_flushing) {
        m_heldJobs.push_back(std::move(job));
    } else {
        m_executor->enqueueJob(std::move(job));
    }
    // Only accepted jobs are counted.
    ++m_enqueuedTotal;
}

// Only ConcurrentException becomes false; other exceptions propagate. On failure the moved-in job
// is destroyed without running.
bool JobQueueImpl::enqueueJob(std::unique_ptr<Job> job) {
    try {
        enqueueJobOrThrow(std::move(job));
        return true;
    } catch (const ConcurrentException&) {
        return false;
    }
}

JobQueue& JobQueueImpl::thisQueue() {
    // The pointer is non-null only while executeJob is running a job on this thread.
    if (!s_threadLocalThis) {
        throw ConcurrentException(job_queue_impl_detail::kOutsideJob);
    }
    return s_threadLocalThis->m_owner;
}

void JobQueueImpl::onExceptions(const JobQueue::ExceptionHandler& handler) {
    std::lock_guard lock(m_stateMutex);
    m_exceptionHandler = handler;
}

// Records are swapped out under the crash mutex. New crashes can then be stored while the handler
// runs, and the handler never runs under that mutex.
void JobQueueImpl::reportExceptions() {
    std::deque<std::unique_ptr<CrashInfo>> records;
    {
        std::lock_guard lock(m_crashMutex);
        records.swap(m_crashRecords);
    }
    for (auto& record : records) {
        try {
            // Rethrowing recovers the std::exception that the handler's signature needs.
            std::rethrow_exception(record->exceptionPtr());
        } catch (const std::exception& error) {
            // Holding the state mutex keeps onExceptions from replacing the handler mid-call. The
            // handler must therefore not enqueue on or reconfigure this queue.
            std::lock_guard lock(m_stateMutex);
            if (m_exceptionHandler) {
                m_exceptionHandler(*record, error);
            }
        } catch (...) {
            // The handler takes only a std::exception; this one was counted in crashedTotal and is
            // dropped with its record.
        }
        // Each record, together with the job it holds, is freed as soon as it has been handled.
        record.reset();
    }
}

// The stored-record count is read under its own mutex before the rest, so the snapshot is not
// taken at one instant. reset zeroes only the four totals; queued, executing and stored counts are
// current values.
JobQueue::Statistics JobQueueImpl::snapStatistics(bool reset) {
    JobQueue::Statistics statistics;
    {
        std::lock_guard lock(m_crashMutex);
        statistics.storedCrashRecords = m_crashRecords.size();
    }
    std::lock_guard lock(m_stateMutex);
    statistics.queuedJobs = m_executor->queuedJobsNow() + m_heldJobs.size();
    statistics.executingJobs = m_executing;
    auto take = [reset](std::atomic<std::uint64_t>& total) {
        return reset ? total.exchange(0) : total.load();
    };
    statistics.enqueuedTotal = take(m_enqueuedTotal);
    statistics.startedTotal = take(m_startedTotal);
    statistics.cancelledTotal = take(m_cancelledTotal);
    statistics.crashedTotal = take(m_crashedTotal);
    return statistics;
}

// Any value outside the three enumerators throws.
unsigned long JobQueueImpl::limit(JobQueue::LimitType type) const {
    switch (type) {
    case JobQueue::MaxQueuedJobs:
        return m_maxQueuedJobs;
    case JobQueue::MaxCrashRecords:
        return m_maxCrashRecords;
    case JobQueue::MaxConcurrentJobs:
        return m_maxConcurrentJobs;
    }
    throw ConcurrentException(job_queue_impl_detail::kUnknownLimit);
}

void JobQueueImpl::setLimit(JobQueue::LimitType type, unsigned long value) {
    const job_queue_impl_detail::LimitRange* range = job_queue_impl_detail::range_of(type);
    // Bounds are inclusive and checked before anything changes, so a rejected call leaves every
    // limit as it was.
    if (!range || value < range->minimum || value > range->maximum) {
        throw ConcurrentException(job_queue_impl_detail::kBadLimit);
    }
    switch (type) {
    case JobQueue::MaxQueuedJobs:
        m_maxQueuedJobs = value;
        break;
    case JobQueue::MaxCrashRecords:
        m_maxCrashRecords = value;
        break;
    case JobQueue::MaxConcurrentJobs:
        m_maxConcurrentJobs = value;
        // Only the concurrency limit is pushed to the executor. The other two are read at each
        // enqueue and each stored crash.
        m_executor->setMaxConcurrent(value);
        break;
    }
}

void JobQueueImpl::executeJob(std::unique_ptr<Job> job, bool cancelled) {
    // Copied before the job runs, and passed to the crash record next to the job itself.
    const std::uint64_t id = job->id;
    std::string tag = job->tag;
    ++m_startedTotal;
    if (cancelled) {
        ++m_cancelledTotal;
    }
    ++m_executing;
    // Lets thisQueue find this queue from inside the job. It is cleared afterwards even on a
    // crash, because the catch swallows every exception.
    s_threadLocalThis = this;
    try {
        job->execute(cancelled);
        job.reset();
    } catch (...) {
        // Called inside the catch, so std::current_exception in storeCrash is the job's exception.
        storeCrash(std::move(job), id, std::move(tag));
    }
    s_threadLocalThis = nullptr;
    --m_executing;
}

void JobQueueImpl::storeCrash(std::unique_ptr<Job> job, std::uint64_t id, std::string tag) {
    ++m_crashedTotal;
    auto record = std::make_unique<CrashInfo>(std::move(job), id, std::move(tag), std::current_exception());
    std::lock_guard lock(m_crashMutex);
    // A crash beyond the limit is dropped but still counted. Example: with the default limit of
    // 100 and 100 stored records, the 101st only raises crashedTotal.
    if (m_crashRecords.size() < m_maxCrashRecords) {
        m_crashRecords.push_back(std::move(record));
    }
}

} // namespace kestr::concurrent::impl

/*
 * Runs jobs on a set of long-lived worker threads whose number follows m_targetThreads. Activation
 * sets the target to the limit and starts one worker. Each worker starts the next until the target
 * is reached, and a worker leaves when the count is above the target. Workers take queued jobs
 * only while the pool is started or a flush is in progress, and jobs queued while no worker exists
 * run on the flushing thread. Every state change is announced on m_changed, which each wait here
 * watches.
 */
#include "kestr/concurrent/ExecutorPool.h"

#include "kestr/concurrent/ThreadWatcher.h"
#include "kestr/concurrent/utils.h"
#include "platform/utilkit/ThreadStart.h"

namespace kestr::concurrent::impl {

ExecutorPool::ExecutorPool(JobQueueImpl& owner) : ExecutorBase(owner) {}

ExecutorPool::~ExecutorPool() {
    stop();
    deactivate();
    // Every worker ever started stays in m_threads until here, including the ones that left after
    // a lowered limit.
    for (auto& thread : m_threads) {
        platform::join_in_destructor(thread, "A job queue's worker");
    }
}

void ExecutorPool::activate() {
    std::unique_lock lock(m_mutex);
    // Example: with a limit of 3, grow starts worker one, which starts worker two, which starts
    // worker three, and this wait ends at a count of 3.
    m_targetThreads = m_maxConcurrent;
    grow(lock);
    // Workers come up one after another, each starting the next.
    m_changed.wait(lock, [this] { return m_threadCount == m_targetThreads || m_growFailure; });
    if (auto failure = std::exchange(m_growFailure, nullptr)) {
        std::rethrow_exception(failure);
    }
}

void ExecutorPool::grow(std::unique_lock<std::mutex>&) {
    if (m_threadCount >= m_targetThreads) {
        return;
    }
    // The count rises before the thread exists, so the new worker and anyone waiting already see
    // it.
    ++m_threadCount;
    m_changed.notify_all();
    try {
        m_threads.emplace_back([this] { work(); });
    } catch (...) {
        // A worker that does not exist must not be counted, or deactivation would wait for it.
        --m_threadCount;
        m_growFailure = std::current_exception();
        m_changed.notify_all();
    }
}

void ExecutorPool::work() {
    ThreadWatcher::enterThread();
    {
        std::unique_lock lock(m_mutex);
        if (auto name = threadName(std::to_string(m_workerSequence++))) {
            utils::setThreadName(name->c_str());
        }
        while (m_threadCount <= m_targetThreads) {
            grow(lock);
            m_changed.wait(lock, [this] {
                return m_threadCount > m_targetThreads || m_threadCount < m_targetThreads ||
                       (takingJobs() && !m_queued.empty());
            });
            // A surplus worker leaves rather than run a job, so a lowered limit holds at once.
            if (m_threadCount > m_targetThreads) {
                // Example: with the target lowered from 4 to 2, the first woken worker sees 4
                // above 2 and leaves, dropping the count to 3 under the same lock. The second
                // leaves at 3, and the rest stay.
                break;
            }
            if (takingJobs() && !m_queued.empty()) {
                auto context = std::move(m_queued.front());
                m_queued.pop_front();
                ++m_executing;
                // The lock is released while the job runs and while its context is destroyed, so
                // the job can use the executor.
                lock.unlock();
                context->execute();
                context.reset();
                lock.lock();
                --m_executing;
                // Wakes a flush that is waiting for m_executing to reach zero.
                m_changed.notify_all();
            }
        }
        --m_threadCount;
        m_changed.notify_all();
    }
    ThreadWatcher::exitThread();
}

void ExecutorPool::start() {
    std::lock_guard lock(m_mutex);
    m_started = true;
    m_changed.notify_all();
}

void ExecutorPool::stop() {
    std::lock_guard lock(m_mutex);
    m_started = false;
}

void ExecutorPool::flush(bool cancel) {
    std::unique_lock lock(m_mutex);
    if (cancel) {
        markQueuedAsCancelled();
    }
    if (m_threadCount == 0) {
        // No worker would ever take them.
        runQueuedOnThisThread(lock);
        return;
    }
    // A flush is counted in m_flushes, which lets workers take jobs even while the pool is
    // stopped.
    ++m_flushes;
    m_changed.notify_all();
    // Done once the workers have drained the queue, or all of them have left, and no job is still
    // running. Anything left over then runs here.
    m_changed.wait(lock, [this] { return (m_queued.empty() || m_threadCount == 0) && m_executing == 0; });
    --m_flushes;
    runQueuedOnThisThread(lock);
    m_changed.notify_all();
}

void ExecutorPool::runQueuedOnThisThread(std::unique_lock<std::mutex>& lock) {
    // The queue is checked again after each job, so jobs enqueued while one runs here are run as
    // well.
    while (!m_queued.empty()) {
        auto context = std::move(m_queued.front());
        m_queued.pop_front();
        lock.unlock();
        context->execute();
        context.reset();
        lock.lock();
    }
}

void ExecutorPool::deactivate() {
    std::unique_lock lock(m_mutex);
    // A target of 0 makes every worker surplus, so each one leaves; queued jobs stay in the queue.
    m_targetThreads = 0;
    m_started = false;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_threadCount == 0; });
}

void ExecutorPool::enqueueJob(std::unique_ptr<Job> job) {
    std::lock_guard lock(m_mutex);
    m_queued.push_back(std::make_shared<PoolJobContext>(m_owner, std::move(job)));
    m_changed.notify_all();
}

void ExecutorPool::setMaxConcurrent(unsigned long maxConcurrent) {
    std::unique_lock lock(m_mutex);
    m_maxConcurrent = maxConcurrent;
    // While the pool is inactive only the limit is stored, for the next activate. A limit of 0
    // here sets the target to 0, so every worker leaves and the pool counts as inactive
    // afterwards.
    if (m_targetThreads != 0) {
        m_targetThreads = maxConcurrent;
        m_changed.notify_all();
        // Only one worker is started here and it starts the rest, so only a failure to start this
        // first one is rethrown.
        grow(lock);
        if (auto failure = std::exchange(m_growFailure, nullptr)) {
            std::rethrow_exception(failure);
        }
    }
}

} // namespace kestr::concurrent::impl

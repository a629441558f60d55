#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <thread>

#include "kestr/concurrent/ExecutorBase.h"

namespace kestr::concurrent::impl {

// A pool of long-lived worker threads; as many workers as jobs may run at once.
class ExecutorPool : public ExecutorBase {
public:
    explicit ExecutorPool(JobQueueImpl& owner);
    ~ExecutorPool() override;

    void activate() override;
    void start() override;
    void flush(bool cancel) override;
    void stop() override;
    void deactivate() override;
    void enqueueJob(std::unique_ptr<Job> job) override;
    void setMaxConcurrent(unsigned long maxConcurrent) override;

private:
    void grow(std::unique_lock<std::mutex>& lock);
    void work();
    // Whether workers may take jobs now (m_mutex held).
    bool takingJobs() const { return m_started || m_flushes > 0; }
    void runQueuedOnThisThread(std::unique_lock<std::mutex>& lock);

    // All guarded by m_mutex; the atomics are also read without it.
    bool m_started = false;
    // Flushes in progress: they let workers take jobs without touching m_started, so a stop issued
    // during a flush stays in force.
    unsigned m_flushes = 0;
    unsigned long m_maxConcurrent = 1;
    unsigned long m_targetThreads = 0;
    std::atomic<unsigned long> m_threadCount{0};
    std::condition_variable m_changed;
    std::deque<std::thread> m_threads;
    std::atomic<unsigned long> m_workerSequence{0};
    std::exception_ptr m_growFailure;
};

} // namespace kestr::concurrent::impl

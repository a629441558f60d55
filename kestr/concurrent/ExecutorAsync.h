#pragma once

#include <condition_variable>
#include <deque>
#include <future>
#include <thread>
#include <unordered_map>

#include "kestr/concurrent/ExecutorBase.h"

namespace kestr::concurrent::impl {

// One new thread per job, launched by a pump thread while the executor is started.
class ExecutorAsync : public ExecutorBase {
public:
    explicit ExecutorAsync(JobQueueImpl& owner);
    ~ExecutorAsync() override;

    void activate() override {}
    void start() override;
    void flush(bool cancel) override;
    void stop() override;
    void deactivate() override {}
    void enqueueJob(std::unique_ptr<Job> job) override;
    void setMaxConcurrent(unsigned long maxConcurrent) override;

private:
    void pump();
    // Each of these expects m_mutex held.
    bool tryLaunch();
    void reap();
    void runJob(AsyncJobContext& context);

    // All guarded by m_mutex; m_executing is also read without it.
    unsigned long m_maxConcurrent = 1;
    std::unordered_map<std::uint64_t, std::future<void>> m_running;
    std::deque<std::uint64_t> m_finished;
    std::thread m_pump;
    std::atomic<bool> m_runningPump{false};
    std::atomic<bool> m_launchingAllowed{false};
    std::condition_variable m_changed;
};

} // namespace kestr::concurrent::impl

/*
 * Runs each accepted job on a thread of its own, with at most m_maxConcurrent running at a time.
 * Once started, a pump thread loops: it reaps finished jobs, launches the head of the queue when
 * under the limit, and otherwise sleeps on m_changed until an enqueue, a limit change or a finish
 * wakes it. Each job thread reports its id through m_finished, and the reaper waits on that job's
 * future before freeing its slot. Flush and stop do the same launch and reap steps on the calling
 * thread while the pump is held back.
 */
#include "kestr/concurrent/ExecutorAsync.h"

#include "kestr/concurrent/Logger.h"
#include "kestr/concurrent/ThreadWatcher.h"
#include "kestr/concurrent/utils.h"

namespace kestr::concurrent::impl {

ExecutorAsync::ExecutorAsync(JobQueueImpl& owner) : ExecutorBase(owner) {}

ExecutorAsync::~ExecutorAsync() {
    stop();
    std::lock_guard lock(m_mutex);
}

void ExecutorAsync::start() {
    std::lock_guard lock(m_mutex);
    // A second start while the pump thread exists does nothing.
    if (m_pump.joinable()) {
        return;
    }
    // Both flags are set before the thread exists, so the pump's first pass already sees them;
    // they are cleared again if the thread cannot be made.
    m_runningPump = true;
    m_launchingAllowed = true;
    try {
        m_pump = std::thread([this] { pump(); });
    } catch (...) {
        m_runningPump = false;
        m_launchingAllowed = false;
        throw;
    }
}

void ExecutorAsync::pump() {
    ThreadWatcher::enterThread();
    {
        std::unique_lock lock(m_mutex);
        if (auto name = threadName("pump")) {
            utils::setThreadName(name->c_str());
        }
        while (m_runningPump) {
            reap();
            bool launched = false;
            if (m_launchingAllowed) {
                try {
                    launched = tryLaunch();
                } catch (const std::exception& error) {
                    // No thread for the job now; it stays queued for the next pass.
                    Logger::logMessage(LogLevel::Error, "Failed to launch a job: %s\n", error.what());
                }
            }
            // After a launch the loop goes round again without waiting, so several queued jobs can
            // start in one wake-up while the limit allows.
            if (!launched) {
                m_changed.wait(lock);
            }
        }
    }
    ThreadWatcher::exitThread();
}

bool ExecutorAsync::tryLaunch() {
    // Example: with m_maxConcurrent 2 and three jobs queued, two launches succeed and the third
    // waits until a reap brings m_executing below 2.
    if (m_queued.empty() || m_executing >= m_maxConcurrent) {
        return false;
    }
    std::shared_ptr<AsyncJobContext> context = m_queued.front();
    m_queued.pop_front();
    ++m_executing;
    try {
        // The future is stored while m_mutex is held, and the new thread takes the same lock
        // before it runs the job, so reap always finds the future.
        m_running[context->jobId()] = std::async(std::launch::async, [this, context] { runJob(*context); });
    } catch (...) {
        // No thread: the job goes back to the head of the queue.
        --m_executing;
        m_queued.push_front(std::move(context));
        throw;
    }
    m_changed.notify_all();
    return true;
}

void ExecutorAsync::runJob(AsyncJobContext& context) {
    ThreadWatcher::enterThread();
    {
        // Waits until the launcher has stored this thread's future.
        std::lock_guard lock(m_mutex);
        if (auto name = threadName(std::to_string(context.jobId()) + "-" + context.jobTag())) {
            utils::setThreadName(name->c_str());
        }
    }
    // The job runs with no executor lock held, so it can call back into the executor without
    // blocking on m_mutex.
    context.execute();
    {
        std::lock_guard lock(m_mutex);
        m_finished.push_back(context.jobId());
        m_changed.notify_all();
    }
    ThreadWatcher::exitThread();
}

void ExecutorAsync::reap() {
    while (!m_finished.empty()) {
        auto id = m_finished.front();
        m_finished.pop_front();
        auto found = m_running.find(id);
        if (found != m_running.end()) {
            // Waiting on the future lets the job thread leave runJob before its slot is freed. The
            // count drops even when no future was found for the id.
            found->second.wait();
            m_running.erase(found);
        }
        --m_executing;
    }
}

void ExecutorAsync::flush(bool cancel) {
    std::unique_lock lock(m_mutex);
    if (cancel) {
        markQueuedAsCancelled();
    }
    // The pump stops launching while this thread drains the queue. At the end launching is allowed
    // again only if the pump is still running.
    if (m_runningPump) {
        m_launchingAllowed = false;
        m_changed.notify_all();
    }
    while (!m_queued.empty()) {
        if (!tryLaunch()) {
            reap();
            // Waits until a job finishes or there is room under the limit, then tries to launch
            // again.
            m_changed.wait(lock, [this] { return !m_finished.empty() || m_executing < m_maxConcurrent; });
        }
    }
    reap();
    // Reaping inside the predicate frees each finished job's slot whenever the wait wakes, and the
    // wait ends only when no job thread is left.
    m_changed.wait(lock, [this] {
        reap();
        return m_running.empty();
    });
    if (m_runningPump) {
        m_launchingAllowed = true;
        m_changed.notify_all();
    }
}

void ExecutorAsync::stop() {
    std::thread pump;
    {
        std::unique_lock lock(m_mutex);
        m_runningPump = false;
        m_launchingAllowed = false;
        m_changed.notify_all();
        // The pump is joined after the lock is released, because its last pass needs m_mutex to
        // see the cleared flag and leave.
        pump = std::move(m_pump);
        m_changed.wait(lock, [this] {
            reap();
            return m_running.empty();
        });
    }
    if (pump.joinable()) {
        pump.join();
    }
}

void ExecutorAsync::enqueueJob(std::unique_ptr<Job> job) {
    std::lock_guard lock(m_mutex);
    m_queued.push_back(std::make_shared<AsyncJobContext>(m_owner, std::move(job)));
    // While launching is held back no wake-up is sent, and the job waits in the queue for a later
    // pass.
    if (m_launchingAllowed) {
        m_changed.notify_all();
    }
}

void ExecutorAsync::setMaxConcurrent(unsigned long maxConcurrent) {
    std::lock_guard lock(m_mutex);
    m_maxConcurrent = maxConcurrent;
    if (m_launchingAllowed) {
        m_changed.notify_all();
    }
}

} // namespace kestr::concurrent::impl

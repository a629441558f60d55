#include "devio/Source/JobQueue.h"

#include "devio/Source/Logging/NoDestructor.h"
#include "devio/Source/Logging/xLog.h"

#include <chrono>

namespace devio {

namespace job_queue_detail {

constexpr const char* kTag = "Untagged";
constexpr const char* kThreadPoolName = "devio threadpool";
// A nonblocking queue's job that runs this long or longer is a warning.
constexpr long long kSlowJobNanoseconds = 1'000'000;

// Stops a queue that is never destroyed at process exit: its workers are joined, later jobs fail.
class StopAtExit {
public:
    explicit StopAtExit(job_queue& queue) : m_queue(queue) {}
    ~StopAtExit() { m_queue.stop(); }
    StopAtExit(const StopAtExit&) = delete;
    StopAtExit& operator=(const StopAtExit&) = delete;

private:
    job_queue& m_queue;
};

} // namespace job_queue_detail

job_queue::job_queue(std::string name, job_queue_type type, unsigned int maxThreads)
    : executor(std::make_shared<job_queue_impl>(std::move(name), type, maxThreads)) {
    DEVIO_TRACE(job_queue_detail::kTag, 4, "job queue wrapper %p.%p constructor", static_cast<void*>(this),
                static_cast<void*>(impl().get()));
}

job_queue::~job_queue() {
    DEVIO_TRACE(job_queue_detail::kTag, 4, "job queue wrapper %p.%p destructor enter",
                static_cast<void*>(this), static_cast<void*>(impl().get()));
    stop();
    DEVIO_TRACE(job_queue_detail::kTag, 4, "job queue wrapper %p.%p destructor exit",
                static_cast<void*>(this), static_cast<void*>(impl().get()));
}

void job_queue::stop() {
    auto queue = impl();
    DEVIO_TRACE(job_queue_detail::kTag, 4, "job queue wrapper %p.%p stop enter", static_cast<void*>(this),
                static_cast<void*>(queue.get()));
    if (queue) {
        queue->stop();
    }
    DEVIO_TRACE(job_queue_detail::kTag, 4, "job queue wrapper %p.%p stop exit", static_cast<void*>(this),
                static_cast<void*>(queue.get()));
}

void job_queue::swap(job_queue& other) {
    DEVIO_TRACE(job_queue_detail::kTag, 4, "job queue wrapper %p.%p swap before", static_cast<void*>(this),
                static_cast<void*>(impl().get()));
    std::swap(static_cast<executor&>(*this), static_cast<executor&>(other));
    DEVIO_TRACE(job_queue_detail::kTag, 4, "job queue wrapper %p.%p swap after", static_cast<void*>(this),
                static_cast<void*>(impl().get()));
}

std::shared_ptr<job_queue_impl> job_queue::impl() const {
    return std::static_pointer_cast<job_queue_impl>(get_executor_impl());
}

job_queue_impl::job_queue_impl(std::string name, job_queue_type type, unsigned int maxThreads)
    : m_name(std::move(name)), m_type(type), m_maxThreads(maxThreads) {
    DEVIO_TRACE(job_queue_detail::kTag, 4, "job queue (%s) %p constructor", m_name.c_str(),
                static_cast<void*>(this));
}

job_queue_impl::~job_queue_impl() {
    DEVIO_TRACE(job_queue_detail::kTag, 4, "job queue (%s) %p destructor", m_name.c_str(),
                static_cast<void*>(this));
}

void job_queue_impl::run_job(job j) {
    DEVIO_TRACE(job_queue_detail::kTag, 4, "job queue (%s) %p adding job (%s)", m_name.c_str(),
                static_cast<void*>(this), j.name().c_str());
    // Once the lock is released the job may already have run and released the queue's last owner
    // (a job that destroys its own queue): this keeps the queue alive until the wake-up is done.
    const auto self = shared_from_this();
    std::unique_lock lock(m_lock);
    if (m_stopped) {
        lock.unlock();
        j.fail(std::make_exception_ptr(executor_error(executor_errc::job_queue_stopped)));
        return;
    }
    m_jobs.push_back(std::move(j));
    if (m_jobs.size() > static_cast<std::size_t>(m_idle) && m_threads.size() < m_maxThreads) {
        DEVIO_TRACE(job_queue_detail::kTag, 4, "job queue (%s) %p creating thread", m_name.c_str(),
                    static_cast<void*>(this));
        // Started under the lock so that stop() sees every worker it has to join.
        m_threads.emplace_back([self] { self->thread_proc(); });
    }
    lock.unlock();
    m_wake.notify_one();
}

void job_queue_impl::close() {
    std::unique_lock lock(m_lock);
    m_stopped = true;
    auto pending = std::move(m_jobs);
    m_jobs.clear();
    lock.unlock();
    m_wake.notify_all();
    // A running job may be waiting for one of these, and only its failure releases that job.
    for (auto& j : pending) {
        j.fail(std::make_exception_ptr(executor_error(executor_errc::job_queue_stopped)));
    }
}

void job_queue_impl::stop() {
    DEVIO_TRACE(job_queue_detail::kTag, 4, "job queue (%s) %p stop enter", m_name.c_str(),
                static_cast<void*>(this));
    std::unique_lock lock(m_lock);
    if (m_stopped && m_threads.empty()) {
        lock.unlock();
        DEVIO_TRACE(job_queue_detail::kTag, 4, "job queue (%s) %p stop exit (already stopped)",
                    m_name.c_str(), static_cast<void*>(this));
        return;
    }
    lock.unlock();
    // Before the join, for the job that waits on one of the pending ones.
    close();
    lock.lock();
    auto threads = std::move(m_threads);
    m_threads.clear();
    lock.unlock();
    for (auto& thread : threads) {
        if (thread.get_id() == std::this_thread::get_id()) {
            // Called from one of our own jobs: that worker ends by itself after the job.
            thread.detach();
            destroy_detached_thread(thread);
        } else {
            thread.join();
            destroy_joined_thread(thread);
        }
    }
    DEVIO_TRACE(job_queue_detail::kTag, 4, "job queue (%s) %p stop exit", m_name.c_str(),
                static_cast<void*>(this));
}

void job_queue_impl::thread_proc() {
    DEVIO_TRACE(job_queue_detail::kTag, 4, "job queue (%s) %p thread enter", m_name.c_str(),
                static_cast<void*>(this));
    tl_must_not_block = m_type == job_queue_type::nonblocking;
    if (m_maxThreads == 1) {
        tl_single_threaded_executor.insert(executor(shared_from_this()));
    }
    for (;;) {
        job current;
        bool stopped = false;
        {
            std::unique_lock lock(m_lock);
            if (!m_jobs.empty()) {
                current = std::move(m_jobs.front());
                m_jobs.pop_front();
            } else {
                ++m_idle;
                m_wake.wait(lock, [this] { return m_stopped || !m_jobs.empty(); });
                --m_idle;
            }
            stopped = m_stopped;
        }
        if (stopped) {
            break;
        }
        if (!current) {
            continue;
        }
        const auto name = current.name();
        try {
            DEVIO_TRACE(job_queue_detail::kTag, 4, "job queue (%s) %p starting job (%s)", m_name.c_str(),
                        static_cast<void*>(this), name.c_str());
            const auto start = std::chrono::steady_clock::now();
            current.execute();
            const auto elapsed = std::chrono::steady_clock::now() - start;
            if (m_type == job_queue_type::nonblocking) {
                trace_job_duration(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count(),
                                   name);
            }
            DEVIO_TRACE(job_queue_detail::kTag, 4, "job queue (%s) %p finished job (%s)", m_name.c_str(),
                        static_cast<void*>(this), name.c_str());
        } catch (...) {
            DEVIO_TRACE(job_queue_detail::kTag, 0, "job queue (%s) %p exception in job (%s)", m_name.c_str(),
                        static_cast<void*>(this), name.c_str());
        }
    }
    DEVIO_TRACE(job_queue_detail::kTag, 4, "job queue (%s) %p thread exit", m_name.c_str(),
                static_cast<void*>(this));
}

void job_queue_impl::trace_job_duration(long long nanoseconds, const std::string& jobName) const {
    const auto microseconds = static_cast<std::int32_t>(nanoseconds / 1000);
    if (nanoseconds >= job_queue_detail::kSlowJobNanoseconds) {
        DEVIO_TRACE(job_queue_detail::kTag, 1,
                    "nonblocking job queue (%s) %p took %d microseconds to finish job (%s) (job_delay)",
                    m_name.c_str(), static_cast<const void*>(this), microseconds, jobName.c_str());
    }
    DEVIO_TRACE(job_queue_detail::kTag, 2,
                "nonblocking job queue (%s) %p took %d microseconds to finish job (%s) (job_delay)",
                m_name.c_str(), static_cast<const void*>(this), microseconds, jobName.c_str());
}

void job_queue_impl::destroy_non_joinable_thread(std::thread& thread) {
    std::thread released(std::move(thread));
}
void job_queue_impl::destroy_detached_thread(std::thread& thread) {
    destroy_non_joinable_thread(thread);
}
void job_queue_impl::destroy_joined_thread(std::thread& thread) {
    destroy_non_joinable_thread(thread);
}
void job_queue_impl::destroy_joinable_thread(std::thread& thread) {
    destroy_non_joinable_thread(thread);
}

job_queue& thread_pool() {
    // Never freed: a continuation made during static teardown, or by a thread still running then,
    // copies the pool after its stop, and must find a stopped queue that fails its job.
    static xlog_support::NoDestructor<job_queue> pool(
        job_queue_detail::kThreadPoolName, job_queue_type::blocking, kThreadPoolMaxThreads);
    // Made right after the pool, so the stop runs where the pool's destruction used to.
    static const job_queue_detail::StopAtExit stopAtExit(pool.get());
    return pool.get();
}

void SetThreadName(const char*) {}

} // namespace devio

/*
 * Runs jobs on a host's event loop. run_job stores each job in m_messages under an increasing
 * number and hands only the number to the host's poster. The host then calls call_from_runloop on
 * its loop thread, which takes the entry out, records when the job was handed over in
 * s_job_creation, and runs it. A job given before start(), or after stop() has begun, fails at
 * once. stop() takes every pending entry, waits for poster calls still in flight in refcount mode,
 * then fails each job. reuse() reopens the executor for a new start().
 */
#include "devio/Source/RunloopExecutor.h"

#include <exception>

#include "devio/Source/Logging/xLog.h"

namespace devio {

namespace runloop_executor_detail {

// Every trace in this file uses this tag.
constexpr const char* kTag = "Untagged";

std::exception_ptr stopped_error() {
    return std::make_exception_ptr(executor_error(executor_errc::job_queue_stopped));
}

} // namespace runloop_executor_detail

thread_local std::chrono::steady_clock::time_point runloop_executor::s_job_creation;

// The default handle creates its own impl and passes it to the private constructor below.
runloop_executor::runloop_executor() : runloop_executor(std::make_shared<runloop_executor_impl>()) {}

// The impl is given to safe_executor as the job target and also kept in m_impl, so the handle can
// forward start, stop and the mode calls.
runloop_executor::runloop_executor(std::shared_ptr<runloop_executor_impl> impl)
    : safe_executor(impl), m_impl(std::move(impl)) {
    DEVIO_TRACE(runloop_executor_detail::kTag, 2, "runloop_executor %p constructing",
                static_cast<void*>(m_impl.get()));
}

// Other holders of the impl can keep it alive, but it refuses new jobs from here on because
// m_stopping stays set until reuse().
runloop_executor::~runloop_executor() {
    m_impl->stop();
}

runloop_executor_impl::~runloop_executor_impl() {
    DEVIO_TRACE(runloop_executor_detail::kTag, 2, "runloop_executor %p destructing, %d in-flight",
                static_cast<void*>(this), static_cast<int>(m_messages.size()));
}

void runloop_executor_impl::start(poster_type poster) {
    DEVIO_TRACE(runloop_executor_detail::kTag, 2, "runloop_executor %p start", static_cast<void*>(this));
    std::lock_guard lock(m_lock);
    // An empty poster leaves the executor unstarted, so every later run_job fails its job
    // immediately.
    if (m_started || !poster) {
        return;
    }
    m_poster = std::move(poster);
    m_started = true;
}

void runloop_executor_impl::run_job(job j) {
    DEVIO_TRACE(runloop_executor_detail::kTag, 2, "runloop_executor %p run_job", static_cast<void*>(this));
    // The time is taken before m_lock is acquired, so the delay the job later measures includes
    // any time spent waiting for the lock.
    const auto handed_over = std::chrono::steady_clock::now();
    auto stored = std::make_shared<job>(std::move(j));

    unsigned int message;
    poster_type poster;
    bool weakref_mode;
    std::weak_ptr<void> weakref;
    bool refcount_mode;
    {
        std::unique_lock lock(m_lock);
        if (!m_started || m_stopping) {
            // The lock is released before fail(), because failure handlers that call run_job again
            // would otherwise block on the same non-recursive mutex.
            lock.unlock();
            DEVIO_TRACE(runloop_executor_detail::kTag, 2, "runloop_executor %p failing job",
                        static_cast<void*>(this));
            stored->fail(runloop_executor_detail::stopped_error());
            return;
        }
        message = m_next_message++;
        m_messages.emplace(message, pending_job{stored, handed_over});
        // The poster and both modes are copied under the lock so the poster can be called without
        // holding m_lock. That matters because a host that calls call_from_runloop from inside the
        // poster would otherwise deadlock on it.
        poster = m_poster;
        weakref_mode = m_weakref_mode;
        weakref = m_weakref;
        refcount_mode = m_refcount_mode;
    }
    DEVIO_TRACE(runloop_executor_detail::kTag, 2, "runloop_executor %p sending message %d",
                static_cast<void*>(this), message);
    if (weakref_mode) {
        // Posting only while the host object lives; otherwise the job waits for stop().
        if (const auto host = weakref.lock()) {
            poster(message);
        }
    } else if (refcount_mode) {
        // Refcount mode applies only when weakref mode is off, since weakref mode takes precedence
        // in this if/else.
        post_counted(message, poster);
    } else {
        poster(message);
    }
    DEVIO_TRACE(runloop_executor_detail::kTag, 2, "runloop_executor %p run_job exit",
                static_cast<void*>(this));
}

// Counts the poster call so that stop() can wait for it; the count is taken back even when it throws.
void runloop_executor_impl::post_counted(unsigned int message, const poster_type& poster) {
    {
        std::lock_guard lock(m_post_counter.lock);
        // A closed counter means stop() has already swapped this entry out of m_messages and will
        // fail the job, so nothing is posted.
        if (m_post_counter.closed) {
            return;
        }
        ++m_post_counter.in_flight;
    }
    // The destructor gives the count back and wakes stop(), even when the poster throws.
    struct Release {
        reference_counter& counter;
        ~Release() {
            std::lock_guard lock(counter.lock);
            if (--counter.in_flight == 0) {
                counter.done.notify_all();
            }
        }
    } release{m_post_counter};
    poster(message);
}

void runloop_executor_impl::call_from_runloop(unsigned int message) {
    DEVIO_TRACE(runloop_executor_detail::kTag, 2, "runloop_executor %p call_from_runloop message %d",
                static_cast<void*>(this), message);
    pending_job pending;
    {
        std::unique_lock lock(m_lock);
        // Once stopping, late deliveries are dropped, because stop() has already taken their jobs
        // and fails them.
        if (m_stopping) {
            return;
        }
        const auto it = m_messages.find(message);
        // A number that is no longer in the map, for example one that was delivered twice, is
        // logged at level 0 and ignored.
        if (it == m_messages.end()) {
            lock.unlock();
            DEVIO_TRACE(runloop_executor_detail::kTag, 0, "runloop_executor %p job not found for message %d",
                        static_cast<void*>(this), message);
            return;
        }
        // The entry is moved out and erased under the lock, and the job runs after the lock is
        // released, so it can hand new jobs to run_job.
        pending = std::move(it->second);
        m_messages.erase(it);
    }
    // This is set before execute() so the job can read its own handover time on this thread.
    runloop_executor::s_job_creation = pending.second;
    DEVIO_TRACE(runloop_executor_detail::kTag, 2,
                "runloop_executor %p call_from_runloop message %d running job", static_cast<void*>(this),
                message);
    pending.first->execute();
    DEVIO_TRACE(runloop_executor_detail::kTag, 2, "runloop_executor %p call_from_runloop message %d exit",
                static_cast<void*>(this), message);
}

void runloop_executor_impl::stop() {
    std::map<unsigned int, pending_job> pending;
    bool refcount_mode;
    {
        std::lock_guard lock(m_lock);
        DEVIO_TRACE(runloop_executor_detail::kTag, 2,
                    "runloop_executor %p stopping with %d messages inflight", static_cast<void*>(this),
                    static_cast<int>(m_messages.size()));
        m_stopping = true;
        // The swap empties m_messages under the lock, so no call_from_runloop can also run one of
        // these jobs.
        pending.swap(m_messages);
        refcount_mode = m_refcount_mode;
    }
    if (refcount_mode) {
        DEVIO_TRACE(runloop_executor_detail::kTag, 4, "runloop executor %p refcount waiting",
                    static_cast<void*>(this));
        std::unique_lock lock(m_post_counter.lock);
        // This blocks until every counted poster call has returned. Closing the counter afterwards
        // makes post_counted skip any call that starts later.
        m_post_counter.done.wait(lock, [this] { return m_post_counter.in_flight == 0; });
        m_post_counter.closed = true;
        DEVIO_TRACE(runloop_executor_detail::kTag, 4, "runloop executor %p refcount done",
                    static_cast<void*>(this));
    }
    // The map is ordered by message number, so the jobs fail in the order they were handed over.
    for (auto& [message, entry] : pending) {
        entry.first->fail(runloop_executor_detail::stopped_error());
    }
}

// m_next_message is not reset, so a number from before reuse() cannot match a job given
// afterwards.
void runloop_executor_impl::reuse() {
    {
        std::lock_guard lock(m_lock);
        m_started = false;
        m_stopping = false;
        m_weakref_mode = false;
        m_refcount_mode = false;
        m_poster = nullptr;
        m_weakref.reset();
    }
    // A reused executor is a new one: its posts are no longer refused.
    std::lock_guard lock(m_post_counter.lock);
    // Reopens the counter that the last refcount-mode stop() closed.
    m_post_counter.closed = false;
}

void runloop_executor_impl::use_weakref(std::weak_ptr<void> reference) {
    std::lock_guard lock(m_lock);
    // Weakref mode stays on until reuse(); nothing else turns it off.
    m_weakref_mode = true;
    m_weakref = std::move(reference);
}

void runloop_executor_impl::use_refcount() {
    std::lock_guard lock(m_lock);
    m_refcount_mode = true;
}

} // namespace devio

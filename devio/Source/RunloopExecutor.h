#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "devio/Source/Job.h"

namespace devio {

// Poster calls in progress, counted so that stop() can wait for them in reference-count mode.
struct reference_counter {
    std::mutex lock;
    std::condition_variable done;
    std::int32_t in_flight = 0; // guarded by lock
    bool closed = false;        // guarded by lock; no poster call starts once set
};

// Runs device-library jobs on a host's event loop. The executor owns no thread: it stores each job
// under a new message number and hands the number to the host's poster; the host later calls
// call_from_runloop(number) on its loop thread, which runs the job there.
class runloop_executor_impl : public IExecutor, public std::enable_shared_from_this<runloop_executor_impl> {
public:
    using poster_type = std::function<void(unsigned int)>;

    runloop_executor_impl() = default;
    ~runloop_executor_impl() override;

    void run_job(job j) override;

    // Ignored when already started (until reuse()) or when the poster is empty.
    void start(poster_type poster);
    void call_from_runloop(unsigned int message);
    // Fails every pending job with job_queue_stopped, in message order, on the calling thread.
    void stop();
    // Back to a new executor waiting for start(); message numbers go on where they were.
    void reuse();
    void use_weakref(std::weak_ptr<void> reference);
    void use_refcount();

private:
    using pending_job = std::pair<std::shared_ptr<job>, std::chrono::steady_clock::time_point>;

    void post_counted(unsigned int message, const poster_type& poster);

    bool m_started = false;        // guarded by m_lock
    bool m_stopping = false;       // guarded by m_lock
    poster_type m_poster;          // guarded by m_lock
    bool m_weakref_mode = false;   // guarded by m_lock
    std::weak_ptr<void> m_weakref; // guarded by m_lock
    bool m_refcount_mode = false;  // guarded by m_lock
    reference_counter m_post_counter;
    std::mutex m_lock;
    std::map<unsigned int, pending_job> m_messages; // guarded by m_lock
    unsigned int m_next_message = 0;                // guarded by m_lock; never reset
};

// The owning handle. Destroying it stops the executor; copies taken as executor or safe_executor
// share it without that effect.
class runloop_executor : public safe_executor {
public:
    runloop_executor();
    ~runloop_executor() override;
    runloop_executor(const runloop_executor&) = delete;
    runloop_executor& operator=(const runloop_executor&) = delete;

    void start(std::function<void(unsigned int)> poster) { m_impl->start(std::move(poster)); }
    void call_from_runloop(unsigned int message) { m_impl->call_from_runloop(message); }
    void stop() { m_impl->stop(); }
    void reuse() { m_impl->reuse(); }
    void use_weakref(std::weak_ptr<void> reference) { m_impl->use_weakref(std::move(reference)); }
    // The same as use_weakref; hides executor::weakref.
    void weakref(std::weak_ptr<void> reference) { m_impl->use_weakref(std::move(reference)); }
    void use_refcount() { m_impl->use_refcount(); }

    // On the loop thread: when the job being run was handed to run_job, so that it can measure its delay.
    static thread_local std::chrono::steady_clock::time_point s_job_creation;

private:
    explicit runloop_executor(std::shared_ptr<runloop_executor_impl> impl);

    std::shared_ptr<runloop_executor_impl> m_impl;
};

} // namespace devio

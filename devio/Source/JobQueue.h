#pragma once

#include "devio/Source/Job.h"

#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace devio {

class job_queue_impl;

enum class job_queue_type : std::int32_t {
    blocking = 0,    // jobs may wait
    nonblocking = 1, // jobs must not wait; every job's duration is traced
};

// A named FIFO of jobs served by worker threads that start on demand, up to maxThreads, and stay
// until the queue stops. Destroying this handle stops the queue; copies taken as executor do not.
class job_queue : public executor {
public:
    job_queue(std::string name, job_queue_type type, unsigned int maxThreads);
    ~job_queue() override;
    job_queue(const job_queue&) = delete;
    job_queue& operator=(const job_queue&) = delete;

    // Pending jobs are failed with job_queue_stopped, oldest first, on the calling thread, before
    // the workers are joined, so a running job that waits for one of them is released; workers end
    // after their current job. Final.
    void stop();
    void swap(job_queue& other);

private:
    std::shared_ptr<job_queue_impl> impl() const;
};

class job_queue_impl : public IExecutor, public std::enable_shared_from_this<job_queue_impl> {
public:
    job_queue_impl(std::string name, job_queue_type type, unsigned int maxThreads);
    ~job_queue_impl() override;

    void run_job(job j) override;
    // Takes no more jobs: the pending ones fail with job_queue_stopped on the calling thread, later
    // ones at once; the job running goes on and its worker ends after it. stop() joins the workers.
    void close();
    void stop();

    static void destroy_detached_thread(std::thread& thread);
    static void destroy_joined_thread(std::thread& thread);
    static void destroy_joinable_thread(std::thread& thread);
    static void destroy_non_joinable_thread(std::thread& thread);

private:
    void thread_proc();
    void trace_job_duration(long long nanoseconds, const std::string& jobName) const;

    const std::string m_name;
    std::vector<std::thread> m_threads; // guarded by m_lock
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopped = false; // guarded by m_lock
    std::list<job> m_jobs;  // guarded by m_lock; oldest first
    const job_queue_type m_type;
    const unsigned int m_maxThreads;
    std::int32_t m_idle = 0; // guarded by m_lock
};

// The most workers the process-wide pool runs at once.
inline constexpr unsigned int kThreadPoolMaxThreads = 100;

// The process-wide "devio threadpool" (blocking, at most kThreadPoolMaxThreads threads): where
// continuations run when no executor is given. Stopped at process exit and never freed, so work
// posted after the stop fails with job_queue_stopped like on any stopped queue.
job_queue& thread_pool();

// Worker threads carry no name.
void SetThreadName(const char* name);

} // namespace devio

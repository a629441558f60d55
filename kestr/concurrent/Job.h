#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace kestr::concurrent {

// A named unit of work. A job a queue has accepted runs exactly once: normally, or with cancelled
// set when its queue is deactivated before it started.
class Job {
public:
    explicit Job(const char* tag) : id(s_jobId.fetch_add(1)), tag(tag ? tag : "?") {}
    virtual ~Job() = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    virtual void execute(bool cancelled) = 0;

    // Unique in the process, never reused: the first job has id 0.
    const std::uint64_t id;
    const std::string tag;

private:
    static inline std::atomic<std::uint64_t> s_jobId{0};
};

// A job made of a function; an empty function throws std::bad_function_call when run.
class LambdaJob : public Job {
public:
    LambdaJob(const char* tag, std::function<void(bool)> function)
        : Job(tag), m_function(std::move(function)) {}
    void execute(bool cancelled) override { m_function(cancelled); }

private:
    std::function<void(bool)> m_function;
};

template <typename JobType, typename... Args>
std::unique_ptr<JobType> createJob(Args&&... args) {
    return std::make_unique<JobType>(std::forward<Args>(args)...);
}

// One job that threw, kept with its exception until the queue reports it.
class CrashInfo {
public:
    CrashInfo(std::unique_ptr<Job> job, unsigned long long jobId, std::string jobTag,
              std::exception_ptr exception)
        : m_job(std::move(job)), m_jobId(jobId), m_jobTag(std::move(jobTag)),
          m_exception(std::move(exception)) {}
    virtual ~CrashInfo() = default;

    const std::unique_ptr<Job>& job() const { return m_job; }
    unsigned long long jobId() const { return m_jobId; }
    std::string jobTag() const { return m_jobTag; }
    std::exception_ptr exceptionPtr() const { return m_exception; }

private:
    std::unique_ptr<Job> m_job;
    unsigned long long m_jobId;
    std::string m_jobTag;
    std::exception_ptr m_exception;
};

} // namespace kestr::concurrent

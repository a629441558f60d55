/*
 * Implements jobs, the wrapper chains their invokers carry, and the executor handles that post
 * them. An executor hands each job to its implementation, or fails it with invalid_executor when
 * the handle is empty. Weak and child executors each wrap the invoker's current chain in a check
 * and then forward the job, so the check runs only when the body calls run(), not when the job is
 * posted. job::fail replaces the chain with one that rethrows an error and runs the body at once
 * on the calling thread, while immediate() runs every job inline.
 */
#include "devio/Source/Job.h"

#include "devio/Source/Logging/NoDestructor.h"
#include "devio/Source/Logging/xLog.h"

#include <array>

namespace devio {

thread_local bool tl_must_not_block = false;
thread_local std::set<executor> tl_single_threaded_executor;

bool on_queue_thread(const executor& queue) {
    // The set orders executors by implementation pointer, so any copy of a queue's handle matches
    // its entry; an empty handle returns false before the lookup.
    return queue && tl_single_threaded_executor.count(queue) != 0;
}

namespace job_detail {

constexpr const char* kTag = "Untagged";

// The order must follow executor_errc, whose values start at 1.
constexpr std::array<const char*, 3> kExecutorErrcNames = {
    "capture_expired",
    "invalid_executor",
    "job_queue_stopped",
};

// Adds the wrapper built by `guard` around the job's chain and forwards the job to `next`. A job
// without invoker is forwarded unchecked.
template <typename Guard>
void wrap_and_forward(job j, const executor& next, Guard guard) {
    if (auto inv = j.get_invoker()) {
        guard(*inv);
    }
    next.run_job(std::move(j));
}

class weak_executor_impl : public IExecutor {
public:
    weak_executor_impl(executor target, std::weak_ptr<void> capture)
        : m_target(std::move(target)), m_capture(std::move(capture)) {}

    void run_job(job j) override {
        wrap_and_forward(std::move(j), m_target,
                         [this](job::invoker& inv) { inv.guard_with_capture(m_capture, "weak_executor"); });
    }

private:
    executor m_target;
    std::weak_ptr<void> m_capture;
};

class child_executor_impl : public IExecutor {
public:
    child_executor_impl(safe_executor parent, std::shared_ptr<std::atomic<bool>> stopped)
        : m_parent(std::move(parent)), m_stopped(std::move(stopped)) {}

    void run_job(job j) override {
        wrap_and_forward(std::move(j), m_parent, [this](job::invoker& inv) {
            // The new wrapper holds the old chain and calls it only after the check, so checks
            // nest with the one added last running first. For a weak executor posting to a child
            // executor, the stopped flag is tested before the capture.
            inv.inject(
                [inner = inv.extract(), stopped = m_stopped](std::function<void()> work) {
                    // The flag is read when the job runs, so a stop() after posting still fails a
                    // job that is already queued on the parent.
                    if (stopped->load()) {
                        throw executor_error(executor_errc::job_queue_stopped);
                    }
                    inner->run(std::move(work));
                },
                "child_executor");
        });
    }

private:
    safe_executor m_parent;
    std::shared_ptr<std::atomic<bool>> m_stopped;
};

class immediate_impl : public IExecutor {
public:
    void run_job(job j) override {
        auto name = j.name();
        DEVIO_TRACE(kTag, 4, "starting job (%s)", name.c_str());
        j.execute();
        DEVIO_TRACE(kTag, 4, "finished job (%s)", name.c_str());
    }
};

} // namespace job_detail

std::shared_ptr<job::invoker> job::invoker::create() {
    return std::make_shared<invoker>();
}

void job::invoker::inject(wrapper_type wrapper, std::string name) {
    m_wrapper = std::move(wrapper);
    m_name = std::move(name);
}

// The chain moves into the new invoker and this one is left empty; run() here would call the work
// directly until inject() sets a new wrapper.
std::shared_ptr<job::invoker> job::invoker::extract() {
    auto inner = create();
    inner->m_wrapper = std::move(m_wrapper);
    inner->m_name = std::move(m_name);
    m_wrapper = nullptr;
    m_name.clear();
    return inner;
}

void job::invoker::guard_with_capture(std::weak_ptr<void> capture, std::string name) {
    inject(
        [inner = extract(), capture = std::move(capture)](std::function<void()> work) {
            // The strong reference keeps the object alive while the work runs.
            auto owner = capture.lock();
            // An expired capture makes the exception leave through run() inside the body, and the
            // rest of the chain never runs.
            if (!owner) {
                throw executor_error(executor_errc::capture_expired);
            }
            inner->run(std::move(work));
        },
        std::move(name));
}

job::job(std::function<void()> body, std::shared_ptr<invoker> invoker, std::string name)
    : m_body(std::move(body)), m_name(std::move(name)), m_invoker(std::move(invoker)) {}

void job::execute() const {
    m_body();
}

void job::fail(std::exception_ptr error) {
    if (!m_invoker) {
        DEVIO_TRACE(job_detail::kTag, 1, "job (%s) failing silently (no invoker)", m_name.c_str());
        return;
    }
    DEVIO_TRACE(job_detail::kTag, 2, "job (%s) failing", m_name.c_str());
    // The previous chain is destroyed without being called, so no earlier check can stop the error
    // from reaching the body, which receives it as soon as it calls run().
    m_invoker->inject([error](std::function<void()>) { std::rethrow_exception(error); }, "job_fail");
    execute();
}

const char* executor_errc_name(const executor_errc& code) {
    // capture_expired (1) maps to index 0 and job_queue_stopped (3) to index 2; 0 or any value
    // above 3 falls outside the table and yields "undefined".
    return detail::name_at(job_detail::kExecutorErrcNames, static_cast<std::int64_t>(code) - 1, "undefined");
}

executor_error::executor_error(executor_errc code)
    : std::runtime_error(std::string("executor_error, ") + executor_errc_name(code)), m_code(code) {}

executor::executor(std::shared_ptr<IExecutor> impl) : m_impl(std::move(impl)) {}

void executor::run_job(job j) const {
    if (!m_impl) {
        j.fail(std::make_exception_ptr(executor_error(executor_errc::invalid_executor)));
        return;
    }
    m_impl->run_job(std::move(j));
}

safe_executor executor::weakref(std::weak_ptr<void> capture) const {
    return weak_executor(*this, std::move(capture));
}

weak_executor::weak_executor(const executor& target, std::weak_ptr<void> capture)
    : safe_executor(std::make_shared<job_detail::weak_executor_impl>(target, std::move(capture))) {}

child_executor::child_executor(const safe_executor& parent)
    : child_executor(parent, std::make_shared<std::atomic<bool>>(false)) {}

child_executor::child_executor(const safe_executor& parent, std::shared_ptr<std::atomic<bool>> stopped)
    : safe_executor(std::make_shared<job_detail::child_executor_impl>(parent, stopped)),
      m_stopped(std::move(stopped)) {}

child_executor::~child_executor() {
    stop();
}

void child_executor::stop() {
    // m_stopped is null only in a moved-from object, whose destructor then does nothing. The flag
    // is shared with the implementation, so every copy taken as executor stops too.
    if (m_stopped) {
        m_stopped->exchange(true);
    }
}

executor& immediate() {
    // Never destroyed: jobs failed while other statics are torn down at exit may still run through it.
    static xlog_support::NoDestructor<executor> instance(std::make_shared<job_detail::immediate_impl>());
    return instance.get();
}

} // namespace devio

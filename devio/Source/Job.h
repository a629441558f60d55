#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace devio {

namespace detail {
// A name from a table indexed from zero; `fallback` for every index outside it.
template <std::size_t N>
constexpr const char* name_at(const std::array<const char*, N>& names, std::int64_t index,
                              const char* fallback) {
    return index >= 0 && index < static_cast<std::int64_t>(N) ? names[static_cast<std::size_t>(index)]
                                                              : fallback;
}
} // namespace detail

// One named unit of work. Executors attach their checks to the job's invoker, so that they run when
// the job runs, not when it is posted; a body with an invoker does its work only through run().
class job {
public:
    class invoker {
    public:
        using wrapper_type = std::function<void(std::function<void()>)>;

        static std::shared_ptr<invoker> create();

        // Replaces the wrapper chain (the previous one is destroyed unless extract() took it).
        void inject(wrapper_type wrapper, std::string name);
        // A new invoker that takes over the current wrapper chain.
        std::shared_ptr<invoker> extract();
        // Replaces the chain by a check that runs the rest only while `capture` lives, holding it
        // for the duration; otherwise throws executor_error(capture_expired).
        void guard_with_capture(std::weak_ptr<void> capture, std::string name);

        template <typename Work>
        void run(Work work) const {
            if (!m_wrapper) {
                work();
                return;
            }
            m_wrapper(std::function<void()>(std::move(work)));
        }

        bool has_wrapper() const { return static_cast<bool>(m_wrapper); }
        const std::string& name() const { return m_name; }

    private:
        wrapper_type m_wrapper;
        std::string m_name; // outermost wrapper, informative only
    };

    job() = default;
    job(std::function<void()> body, std::shared_ptr<invoker> invoker, std::string name);

    void execute() const; // an empty body throws std::bad_function_call
    explicit operator bool() const { return static_cast<bool>(m_body); }
    std::string name() const { return m_name; }
    std::shared_ptr<invoker> get_invoker() const { return m_invoker; }

    // Delivers `error` into the job's body on the calling thread, past every check the executors
    // attached; a job without invoker is dropped.
    void fail(std::exception_ptr error);

private:
    std::function<void()> m_body;
    std::string m_name;
    std::shared_ptr<invoker> m_invoker;
};

enum class executor_errc : std::int32_t {
    capture_expired = 1,
    invalid_executor = 2,
    job_queue_stopped = 3,
};

const char* executor_errc_name(const executor_errc& code);

class executor_error : public std::runtime_error {
public:
    explicit executor_error(executor_errc code);
    executor_errc code() const { return m_code; }

private:
    executor_errc m_code;
};

template <typename T>
class future;

// What `run_impl` returns for a function F taking nothing: future<void> for void and future<void>,
// future<R> for R and future<R>.
template <typename F>
struct _RunTypeTraits;

class IExecutor {
public:
    virtual void run_job(job j) = 0;
    virtual ~IExecutor() = default;
};

// Everything that can run jobs: executor handles and the weak_executor_from_this mixin.
class continuable {
public:
    virtual ~continuable() = default;
    virtual void run_job(job j) const = 0;
    virtual std::shared_ptr<IExecutor> get_executor_impl() const = 0;

    // Posts `f` as a job named `name` and returns its result as a future (Continuation.h).
    template <typename F>
    typename _RunTypeTraits<F>::type run_impl(F f, const char* name = "") const;
    template <typename F, bool Returns, bool ReturnsFuture, bool ReturnsVoidFuture>
    typename _RunTypeTraits<F>::type run_impl(F f, const char* name, std::integral_constant<bool, Returns>,
                                              std::integral_constant<bool, ReturnsFuture>,
                                              std::integral_constant<bool, ReturnsVoidFuture>) const;
};

class safe_executor;

// A copyable handle on an executor implementation; copies share it.
class executor : public continuable {
public:
    executor() = default;
    executor(std::shared_ptr<IExecutor> impl);

    explicit operator bool() const { return static_cast<bool>(m_impl); }
    bool operator<(const executor& other) const { return m_impl.get() < other.m_impl.get(); }

    void run_job(job j) const override;
    std::shared_ptr<IExecutor> get_executor_impl() const override { return m_impl; }

    safe_executor weakref(std::weak_ptr<void> capture) const;

    // Diagnostics for a host that links the library; the library never sets them.
    static inline std::atomic<bool> g_future_logging{false};
    static inline std::atomic<bool> g_abort_on_logic_error{false};
    static inline std::atomic<bool> g_deadlock_detection{false};

private:
    std::shared_ptr<IExecutor> m_impl;
};

// The handle type subscriptions and long-lived callbacks require.
class safe_executor : public executor {
public:
    using executor::executor;
};

// Runs a job on `target` only while `capture` lives when the job runs.
class weak_executor : public safe_executor {
public:
    weak_executor(const executor& target, std::weak_ptr<void> capture);
};

// Forwards to its parent until stopped; destroying this object stops it, copies taken as
// executor or safe_executor do not.
class child_executor : public safe_executor {
public:
    explicit child_executor(const safe_executor& parent);
    child_executor(const child_executor&) = delete;
    child_executor& operator=(const child_executor&) = delete;
    child_executor(child_executor&&) = default;
    ~child_executor() override;

    void stop();

private:
    child_executor(const safe_executor& parent, std::shared_ptr<std::atomic<bool>> stopped);

    std::shared_ptr<std::atomic<bool>> m_stopped;
};

// The process-wide inline executor: runs each job at once on the posting thread.
executor& immediate();

// Mixed into classes T (derived from std::enable_shared_from_this) so that work posted through the
// object runs only while the object lives.
template <typename T>
class weak_executor_from_this : public continuable {
public:
    weak_executor_from_this() = default;
    weak_executor_from_this(executor ex, T* owner) : m_executor(std::move(ex)), m_owner(owner) {}

    void run_job(job j) const override {
        auto self = lock_owner();
        weak_executor(m_executor, self).run_job(std::move(j));
    }
    std::shared_ptr<IExecutor> get_executor_impl() const override { return m_executor.get_executor_impl(); }

    operator safe_executor() const { return weak_executor(m_executor, lock_owner()); }
    operator executor() const { return weak_executor(m_executor, lock_owner()); }

private:
    std::shared_ptr<void> lock_owner() const {
        auto self = m_owner->weak_from_this().lock();
        if (!self) {
            throw std::bad_weak_ptr();
        }
        return self;
    }

    executor m_executor;
    T* m_owner = nullptr;
};

// Gives every device-library object its internal job queue.
class IJobQueueAccess {
public:
    virtual executor internal_job_queue() { return m_internal_queue; }
    virtual ~IJobQueueAccess() = default;
    void share_internal_job_queue(executor queue) { m_internal_queue = std::move(queue); }

private:
    executor m_internal_queue; // set once in the owner's constructor
};

// Set by queue threads, read by the futures' deadlock check.
extern thread_local bool tl_must_not_block;
extern thread_local std::set<executor> tl_single_threaded_executor;

// True when the calling thread is the thread of `queue` (never for an empty executor): a job there
// that waits for another job of the same queue waits forever.
bool on_queue_thread(const executor& queue);

} // namespace devio

#pragma once

#include "devio/Source/Job.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace devio {

enum class future_errc : std::int32_t {
    broken_promise = 1,
    future_already_retrieved = 2, // never raised: a promise hands out any number of futures
    promise_already_satisfied = 3,
    no_state = 4,
    will_deadlock = 5,
    unobserved_result = 6,
    must_not_wait = 7,
};

const char* future_errc_name(const future_errc& code);

class future_error : public std::logic_error {
public:
    explicit future_error(future_errc code);
    future_error(future_errc code, const char* text);
    future_errc code() const { return m_code; }

private:
    future_errc m_code;
};

// Traces the error, then throws it, or aborts the process when the host asked for that.
[[noreturn]] void throw_future_err(future_errc code, const char* text);
[[noreturn]] void throw_future_err_no_state(const char* text);
[[noreturn]] void throw_future_err_will_deadlock(const char* text);
[[noreturn]] void throw_future_err_must_not_wait(const char* text);
[[noreturn]] void throw_future_err_unobserved_result(const char* text);

// The state behind one asynchronous result, shared by its promise, its futures and the
// continuations attached to it. Completion never runs user code under the lock: callbacks only
// post jobs, after the lock is released.
class future_shared_state_void {
public:
    future_shared_state_void();
    virtual ~future_shared_state_void();
    future_shared_state_void(const future_shared_state_void&) = delete;
    future_shared_state_void& operator=(const future_shared_state_void&) = delete;

    void make_ready();
    void set_value();
    void set_exception(std::exception_ptr error);
    // Posts `fn` as a job named `name` on `ex` (the thread pool when empty) once the state is ready;
    // at once from this thread when it already is. With `weakref`, the work runs only while
    // `capture` lives.
    void add_callback(std::function<void()> fn, std::shared_ptr<job::invoker> invoker, std::string name,
                      executor ex, bool weakref, std::weak_ptr<void> capture);
    void wait();
    void get();
    void ignore();
    bool is_ready();

    void future_added();
    void future_removed();
    void set_parent(std::shared_ptr<future_shared_state_void> parent);

    void detect_memory_overwrite() const;
    void future_log(const std::string& text);
    // Builds no text unless the diagnostic log is on.
    void future_log(const char* text) {
        if (executor::g_future_logging) {
            future_log(std::string(text));
        }
    }
    void deadlock_check();
    void add_blocked_executor(const std::set<executor>& executors);
    void add_required_executor(executor ex);
    void add_required_executor(const std::set<executor>& executors);
    std::set<executor> get_required();
    void showgraph(const char* label);

protected:
    // Completes the state with `store` run just before it turns ready, so that whoever sees it
    // ready also sees what was stored; a second completion throws promise_already_satisfied and
    // stores nothing.
    template <typename Store>
    void complete(Store&& store) {
        auto lock = lock_for_completion();
        store();
        finish_completion(std::move(lock));
    }

private:
    using callback = std::pair<std::function<void()>, std::string>;

    std::unique_lock<std::mutex> lock_for_completion();
    void finish_completion(std::unique_lock<std::mutex> lock);
    void run_poster(const std::function<void()>& poster);

    static constexpr std::uint32_t kFrontGuard = 0x12344321;
    static constexpr std::uint32_t kBackGuard = 0xABCDDCBA;
    static constexpr std::uint32_t kDeadMark = 0xDEADBEEF;

    const std::uint32_t m_expected_front_guard = kFrontGuard;
    const std::uint32_t m_expected_back_guard = kBackGuard;
    const std::uint32_t m_dead_mark = kDeadMark;
    std::uint32_t m_front_guard = kFrontGuard;
    std::mutex m_lock;
    // Everything below is guarded by m_lock, except where said.
    bool m_ready = false;
    std::exception_ptr m_exception;
    std::string m_exception_text;
    std::vector<callback> m_callbacks;
    std::condition_variable m_ready_signal;
    std::atomic<bool> m_observed{false}; // set by readers without the lock
    std::shared_ptr<future_shared_state_void> m_parent;
    std::atomic<std::int32_t> m_future_count{0};
    std::list<std::string> m_log;
    std::set<executor> m_required_executors;
    std::set<executor> m_blocked_executors;
    std::uint32_t m_back_guard = kBackGuard;
};

namespace detail {
// The typed promise's set_value(T) parameter; for void it is a type nobody can make.
struct no_value {
private:
    no_value() = default;
};
template <typename T>
using value_arg = std::conditional_t<std::is_void_v<T>, no_value, T>;
} // namespace detail

template <typename T>
class future_shared_state : public future_shared_state_void {
public:
    T value{}; // written by the completer before the state turns ready

    void set_value(T v) {
        complete([&] { value = std::move(v); });
    }
};

template <typename T>
using state_of = std::conditional_t<std::is_void_v<T>, future_shared_state_void, future_shared_state<T>>;

template <typename T>
class future;
template <typename T>
class shared_future;
template <typename T>
class promise;

template <typename T>
struct future_traits : std::false_type {
    using value_type = T;
};
template <typename R>
struct future_traits<future<R>> : std::true_type {
    using value_type = R;
};

// How a continuation's result becomes the result future: the three kind flags and that future's type.
template <typename Ret>
struct result_kind {
    static constexpr bool returns_value = !std::is_void_v<Ret>;
    static constexpr bool returns_future = future_traits<Ret>::value;
    static constexpr bool returns_void_future = std::is_same_v<Ret, future<void>>;

    // R of a returned future<R>, else what is returned.
    using value_type = typename future_traits<Ret>::value_type;
    using future_type = future<value_type>;
};

template <typename F, typename T>
struct _ContinuationTypeTraits {
    using _RetType = std::invoke_result_t<F&, future<T>>;
    using _ThenRetType = typename result_kind<_RetType>::future_type;
};

template <typename F>
struct _RunTypeTraits {
    using type = typename result_kind<std::invoke_result_t<F&>>::future_type;
};

// The handle on one asynchronous result. A future<T> is consumed by get(), ignore(), share() and
// then(); every future object counts in its state from construction to destruction, so that a
// result nobody read is reported when its last future goes.
template <typename T>
class future_base {
public:
    using state_type = state_of<T>;
    using value_type = T;

    future_base() = default;
    future_base(std::shared_ptr<state_type> state, bool readyAtConstruction, bool counted)
        : m_state(std::move(state)), m_ready_at_construction(readyAtConstruction), m_valid(true) {
        if (counted) {
            log("already counted future, ", " construct from state");
        } else {
            log("added future, ", " construct from state");
            m_state->future_added();
        }
    }

    future_base(const future_base& other) requires std::is_void_v<T>
        : m_state(other.m_state),
          m_ready_at_construction(other.m_ready_at_construction),
          m_valid(other.m_valid) {
        if (m_state) {
            m_state->future_log("added future, void construct from future");
            m_state->future_added();
        }
    }

    // A move leaves the source as it was: both objects count and both are removed when destroyed.
    future_base(future_base&& other)
        : m_state(other.m_state), m_ready_at_construction(other.m_ready_at_construction),
          m_valid(other.m_valid) {
        if (m_state) {
            log("added future, ", " move");
            m_state->future_added();
        }
    }

    future_base& operator=(const future_base& other) requires std::is_void_v<T> {
        assign(other, "removing future, ", " assignment", "added future, ", " assignment");
        return *this;
    }

    future_base& operator=(future_base&& other) {
        assign(other, "removing future, ", " move assignment", "added future, ", " move assignment");
        return *this;
    }

    virtual void use() {
        if (!m_valid || !m_state) {
            throw_future_err_no_state("devio future not valid");
        }
    }

    virtual ~future_base() {
        if (m_state) {
            log("removing future, ", " destructor");
            m_state->future_removed();
        }
    }

    bool valid() const { return m_valid; }

    // Where the next then() on this object runs; copies do not carry it.
    future_base& on(executor ex) {
        m_continuation_executor = std::move(ex);
        return *this;
    }
    // The next then() on this object runs only while `capture` lives; copies do not carry it.
    future_base& weakref(std::weak_ptr<void> capture) {
        m_weak = true;
        m_weak_capture = std::move(capture);
        return *this;
    }

    void wait() {
        if (!m_state) {
            throw_future_err_no_state("devio future not valid");
        }
        check_deadlock();
        m_state->wait();
    }

    T get() {
        check_deadlock();
        use();
        m_state->future_log("get");
        m_state->get();
        if constexpr (!std::is_void_v<T>) {
            return std::move(m_state->value);
        }
    }

    void ignore() {
        use();
        m_state->future_log("ignore");
        m_state->ignore();
    }

    std::shared_ptr<state_type> get_shared_state() const { return m_state; }

    template <typename F>
    typename _ContinuationTypeTraits<F, T>::_ThenRetType then(F f, const char* name = "");

    template <typename F, bool Returns, bool ReturnsFuture, bool ReturnsVoidFuture>
    typename _ContinuationTypeTraits<F, T>::_ThenRetType
    then_impl(F f, const char* name, std::integral_constant<bool, Returns>,
              std::integral_constant<bool, ReturnsFuture>, std::integral_constant<bool, ReturnsVoidFuture>);

    // Without deadlock detection this does nothing.
    void check_deadlock() {
        if (executor::g_deadlock_detection && !m_ready_at_construction && m_state) {
            m_state->deadlock_check();
        }
    }

protected:
    std::shared_ptr<state_type> m_state;
    bool m_ready_at_construction = false;
    bool m_valid = false;
    executor m_continuation_executor;
    bool m_weak = false;
    std::weak_ptr<void> m_weak_capture;

private:
    // The entry names the kind between its two halves. The switch is read first: with logging off,
    // moving, assigning and destroying futures allocate nothing.
    void log(const char* before, const char* after) const {
        if (executor::g_future_logging) {
            m_state->future_log(std::string(before) + (std::is_void_v<T> ? "void" : "nonvoid") + after);
        }
    }

    void assign(const future_base& other, const char* removingBefore, const char* removingAfter,
                const char* addingBefore, const char* addingAfter) {
        if (this == &other) {
            return;
        }
        if (m_state) {
            log(removingBefore, removingAfter);
            m_state->future_removed();
        }
        m_state = other.m_state;
        m_ready_at_construction = other.m_ready_at_construction;
        m_valid = other.m_valid;
        if (m_state) {
            log(addingBefore, addingAfter);
            m_state->future_added();
        }
    }
};

template <typename T>
class future : public future_base<T> {
public:
    using future_base<T>::future_base;

    future() = default;
    explicit future(std::shared_ptr<state_of<T>> state) : future_base<T>(std::move(state), false, false) {}
    future(const future&) requires std::is_void_v<T>
    = default;
    future(future&&) = default;
    future& operator=(const future&) requires std::is_void_v<T>
    = default;
    future& operator=(future&&) = default;

    // Consumes the future: any later get(), ignore(), share() or then() throws no_state.
    void use() override {
        future_base<T>::use();
        this->m_valid = false;
    }

    shared_future<void> share() requires std::is_void_v<T>;
};

// A completion signal that can be waited on, read and continued any number of times.
template <>
class shared_future<void> : public future_base<void> {
public:
    using future_base<void>::future_base;

    shared_future() = default;
    explicit shared_future(std::shared_ptr<future_shared_state_void> state)
        : future_base<void>(std::move(state), false, false) {}
};

template <typename T>
shared_future<void> future<T>::share() requires std::is_void_v<T> {
    use();
    return shared_future<void>(this->m_state);
}

// The completing side of a result. Destroying a promise that is neither satisfied nor delegated
// fails its futures with broken_promise.
template <typename T>
class promise {
public:
    using state_type = state_of<T>;

    promise() : m_state(std::make_shared<state_type>()) { m_state->future_log("promise ctor"); }

    ~promise() {
        if (!m_delegated && !m_state->is_ready()) {
            m_state->future_log("promise dtor break promise");
            m_state->set_exception(std::make_exception_ptr(future_error(future_errc::broken_promise)));
        }
        m_state->future_log("promise dtor exit");
    }

    promise(const promise&) = delete;
    promise& operator=(const promise&) = delete;

    future<T> get_future() {
        m_state->future_log("promise get_future");
        return future<T>(m_state, m_state->is_ready(), false);
    }

    void set_value() requires std::is_void_v<T> { m_state->set_value(); }
    void set_value(detail::value_arg<T> value) requires(!std::is_void_v<T>) {
        m_state->set_value(std::move(value));
    }
    // Completes this promise with whatever `other` delivers (Continuation.h).
    void set_value(future<T> other);

    void set_exception(std::exception_ptr error) { m_state->set_exception(std::move(error)); }
    void set_parent(std::shared_ptr<future_shared_state_void> parent) {
        m_state->set_parent(std::move(parent));
    }

    // Only a promise can make this tag: a second promise over an existing state is the
    // delegation's own business.
    class adopt_state {
        adopt_state() = default;
        friend class promise;
    };
    promise(adopt_state, std::shared_ptr<state_type> state) : m_state(std::move(state)) {}

private:
    std::shared_ptr<state_type> m_state;
    bool m_delegated = false;
};

namespace detail {
// Traces, at level 0, a failure that came after its result was complete and so had nowhere to go.
void report_failure_after_completion(const std::exception_ptr& error) noexcept;
} // namespace detail

// Points, while a continuation or run_impl job runs its work, to that job's result state.
extern thread_local future_shared_state_void* tl_continuation_promise_shared_state;

} // namespace devio

#include "devio/Source/Continuation.h"

/*
 * Implements the untyped shared state behind futures and promises: one-time completion under a
 * lock, callbacks posted to executors, waiting, tracking whether a result was observed, and
 * deadlock detection across single-threaded executors. make_ready and set_exception go through
 * complete, which takes the lock from lock_for_completion and hands it to finish_completion. A
 * callback added before completion is queued and posted after the lock is released; one added
 * after completion is posted at once. Guard words around the state are checked on entry to most
 * methods and overwritten by the destructor. Executors blocked by a waiter travel up the parent
 * chain, and any overlap with required executors throws will_deadlock.
 */
#include "devio/Source/Future.h"

#include "devio/Source/JobQueue.h"
#include "devio/Source/Logging/xLog.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <typeinfo>

namespace devio {

// Read by deadlock_check: when set, the executors that a waited-on state requires also become
// requirements of this state.
thread_local future_shared_state_void* tl_continuation_promise_shared_state = nullptr;

namespace future_detail {

constexpr const char* kTag = "Untagged";
// A wait this long or longer is traced.
constexpr long long kSlowWaitNanoseconds = 20'000'000;
// Turns a measured wait into whole milliseconds for the trace: 25,000,000 ns reads as 25.
constexpr long long kNanosecondsPerMillisecond = 1'000'000;

// The name of code value 1 sits at index 0, since future_errc_name subtracts one before looking it
// up.
constexpr std::array<const char*, 7> kFutureErrcNames = {
    "broken_promise",
    "future_already_retrieved",
    "promise_already_satisfied",
    "no_state",
    "will_deadlock",
    "unobserved_result",
    "must_not_wait",
};

// Gives a plain pointer for the %p trace format; nothing is written through it.
void* address(const future_shared_state_void* state) {
    return const_cast<future_shared_state_void*>(state);
}

// The readable description of a stored exception, for trace lines only.
std::string describe(const std::exception_ptr& error, bool& isStdException) {
    // Rethrowing is the only way to learn the stored exception's type: a std::exception yields its
    // type name plus what(), and anything else yields a fixed text.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        isStdException = true;
        std::string text = typeid(e).name();
        if (const char* what = e.what()) {
            text += ", ";
            text += what;
        }
        return text;
    } catch (...) {
        isStdException = false;
        return "not std::exception";
    }
}

} // namespace future_detail

// Everything is caught inside, so a failed trace never escapes the noexcept.
void detail::report_failure_after_completion(const std::exception_ptr& error) noexcept {
    try {
        bool isStdException = false;
        const auto text = future_detail::describe(error, isStdException);
        DEVIO_TRACE(future_detail::kTag, 0, "continuation failed after its result was complete: %s",
                    text.c_str());
    } catch (...) {
        // Only a failure to build the text: there is nothing more to tell.
    }
}

const char* future_errc_name(const future_errc& code) {
    // Code value 3 looks up index 2, which is "promise_already_satisfied".
    return detail::name_at(future_detail::kFutureErrcNames, static_cast<std::int64_t>(code) - 1, "undefined");
}

future_error::future_error(future_errc code)
    : std::logic_error(std::string("future_error, ") + future_errc_name(code)), m_code(code) {}

future_error::future_error(future_errc code, const char* text)
    : std::logic_error(std::string(future_errc_name(code)) + ", " + (text ? text : "")), m_code(code) {}

void throw_future_err(future_errc code, const char* text) {
    DEVIO_TRACE(future_detail::kTag, 0, "throw_future_err: %d, %s", static_cast<int>(code), text ? text : "");
    // With this global flag set, the process logs out and aborts instead of throwing, so the
    // helpers below end in abort as well.
    if (executor::g_abort_on_logic_error) {
        XLogShutdown();
        std::abort();
    }
    throw future_error(code, text);
}

void throw_future_err_no_state(const char* text) {
    throw_future_err(future_errc::no_state, text);
}
void throw_future_err_will_deadlock(const char* text) {
    throw_future_err(future_errc::will_deadlock, text);
}
void throw_future_err_must_not_wait(const char* text) {
    throw_future_err(future_errc::must_not_wait, text);
}
void throw_future_err_unobserved_result(const char* text) {
    throw_future_err(future_errc::unobserved_result, text);
}

future_shared_state_void::future_shared_state_void() = default;

future_shared_state_void::~future_shared_state_void() {
    // A damaged guard aborts here, before the state is torn down.
    detect_memory_overwrite();
    // Any later use of the freed state fails the guard check.
    m_front_guard = m_dead_mark;
    m_back_guard = m_dead_mark;
}

void future_shared_state_void::detect_memory_overwrite() const {
    // Both guards must still hold their construction values; any other value means memory around
    // the state was written over.
    if (m_front_guard == m_expected_front_guard && m_back_guard == m_expected_back_guard) {
        return;
    }
    DEVIO_TRACE(future_detail::kTag, 0, "Detected heap corruption");
    XLogShutdown();
    std::abort();
}

// The lock is returned still held, so the caller stores its result and finish_completion marks the
// state ready without another thread slipping in between. A second completion throws here, and
// unique_lock releases the lock as it unwinds.
std::unique_lock<std::mutex> future_shared_state_void::lock_for_completion() {
    future_log("make_ready");
    detect_memory_overwrite();
    std::unique_lock lock(m_lock);
    if (m_ready) {
        throw future_error(future_errc::promise_already_satisfied);
    }
    return lock;
}

void future_shared_state_void::finish_completion(std::unique_lock<std::mutex> lock) {
    m_ready = true;
    // Released after the lock: destroying them may complete other states.
    auto parent = std::move(m_parent);
    auto callbacks = std::move(m_callbacks);
    m_parent = nullptr;
    m_callbacks.clear();
    lock.unlock();
    // Waiters are woken before the callbacks run, and the callbacks run in the order they were
    // added.
    m_ready_signal.notify_all();

    for (const auto& [poster, name] : callbacks) {
        DEVIO_TRACE(future_detail::kTag, 2, "future %p make_ready, enter callback (%s)",
                    future_detail::address(this), name.c_str());
        run_poster(poster);
        DEVIO_TRACE(future_detail::kTag, 2, "future %p make_ready, exit callback (%s)",
                    future_detail::address(this), name.c_str());
    }
}

// An exception from one poster is traced and dropped, so the callbacks after it still run.
void future_shared_state_void::run_poster(const std::function<void()>& poster) {
    try {
        poster();
    } catch (...) {
        DEVIO_TRACE(future_detail::kTag, 0, "packaged continuation threw exception");
    }
}

void future_shared_state_void::make_ready() {
    // Completes with no stored result, which get later reads as success.
    complete([] {});
}

void future_shared_state_void::set_value() {
    future_log("set_value");
    make_ready();
}

void future_shared_state_void::set_exception(std::exception_ptr error) {
    future_log("set_exception");
    bool isStdException = false;
    auto text = future_detail::describe(error, isStdException);
    if (isStdException) {
        DEVIO_TRACE(future_detail::kTag, 2, "future %p set_exception %s", future_detail::address(this),
                    text.c_str());
    } else {
        DEVIO_TRACE(future_detail::kTag, 2, "future %p set_exception", future_detail::address(this));
    }
    // Stored only once the state is known not to be ready, so a second completion keeps the first result.
    complete([&] {
        m_exception = std::move(error);
        m_exception_text = std::move(text);
    });
}

void future_shared_state_void::add_callback(std::function<void()> fn, std::shared_ptr<job::invoker> invoker,
                                            std::string name, executor ex, bool weakref,
                                            std::weak_ptr<void> capture) {
    if (executor::g_future_logging) {
        future_log("add_callback enter, " + name);
    }
    // With weakref set, the invoker is guarded by the weak capture.
    if (weakref) {
        invoker->guard_with_capture(std::move(capture), "future_weakref");
    }
    if (!ex) {
        ex = thread_pool();
    }
    auto poster = [fn = std::move(fn), invoker = std::move(invoker), name, ex = std::move(ex)]() {
        ex.run_job(job(fn, invoker, name));
    };
    detect_memory_overwrite();
    std::unique_lock lock(m_lock);
    // m_ready is read under the same lock that finish_completion holds when it sets the flag and
    // takes the callbacks. A callback is therefore either queued before completion or run here,
    // never lost between the two.
    if (m_ready) {
        lock.unlock();
        DEVIO_TRACE(future_detail::kTag, 2, "future %p add_callback, already ready so executing it (%s)",
                    future_detail::address(this), name.c_str());
        run_poster(poster);
        DEVIO_TRACE(future_detail::kTag, 2, "future %p add_callback, done executing callback (%s)",
                    future_detail::address(this), name.c_str());
    } else {
        m_callbacks.emplace_back(std::move(poster), name);
        lock.unlock();
    }
    if (executor::g_future_logging) {
        future_log("add_callback exit, " + name);
    }
}

void future_shared_state_void::wait() {
    future_log("wait");
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock lock(m_lock);
    // The predicate covers spurious wakeups: the wait ends only once m_ready is true.
    m_ready_signal.wait(lock, [this] { return m_ready; });
    const auto waited =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
            .count();
    // For example, a 25,000,000 ns wait is at least the threshold and is traced as 25
    // milliseconds.
    if (waited >= future_detail::kSlowWaitNanoseconds) {
        DEVIO_TRACE(future_detail::kTag, 2, "future %p waited %d milliseconds for completion (delay)",
                    future_detail::address(this),
                    static_cast<int>(waited / future_detail::kNanosecondsPerMillisecond));
    }
}

void future_shared_state_void::get() {
    future_log("get");
    wait();
    // Set once the wait is over, so a get that throws still counts as observing the result.
    m_observed = true;
    // Written before the state turned ready and never changed afterwards.
    if (m_exception) {
        std::rethrow_exception(m_exception);
    }
}

void future_shared_state_void::ignore() {
    future_log("ignore");
    m_observed = true;
}

bool future_shared_state_void::is_ready() {
    std::lock_guard lock(m_lock);
    return m_ready;
}

void future_shared_state_void::future_added() {
    detect_memory_overwrite();
    std::lock_guard lock(m_lock);
    ++m_future_count;
}

void future_shared_state_void::future_removed() {
    detect_memory_overwrite();
    std::lock_guard lock(m_lock);
    --m_future_count;
    // A future destroyed during stack unwinding counts as observed, so an exception never leads to
    // a second failure.
    if (std::uncaught_exceptions() > 0) {
        DEVIO_TRACE(future_detail::kTag, 2, "future %p considered observed due to destruction by exception",
                    future_detail::address(this));
        m_observed = true;
    }
    // When the last future goes without get or ignore, the result is traced as unobserved. Under
    // the abort flag the throw helper aborts the process; otherwise the state is marked observed
    // so the report appears only once.
    if (m_future_count == 0 && !m_observed) {
        DEVIO_TRACE(future_detail::kTag, 0, "future %p unobserved", future_detail::address(this));
        if (executor::g_abort_on_logic_error) {
            throw_future_err_unobserved_result(
                "Future being destructed without prior get() or ignore() call");
        }
        m_observed = true;
    }
}

void future_shared_state_void::set_parent(std::shared_ptr<future_shared_state_void> parent) {
    std::unique_lock lock(m_lock);
    // Once the state is ready the parent is not stored again, since finish_completion has already
    // released it.
    if (!m_ready) {
        std::swap(m_parent, parent);
    }
    lock.unlock();
    // `parent` now holds what is released, after the lock.
}

void future_shared_state_void::future_log(const std::string& text) {
    if (!executor::g_future_logging) {
        return;
    }
    detect_memory_overwrite();
    std::lock_guard lock(m_lock);
    auto entry = text + ", count=" + std::to_string(m_future_count.load());
    if (std::uncaught_exceptions() > 0) {
        entry += "exception";
    }
    m_log.push_back(std::move(entry));
}

// A thread that must not block fails at once. On a single-threaded executor, that executor is
// marked blocked on this state and on every state up its parent chain. If a continuation is
// running on this thread, this state's required executors also become requirements of the
// continuation's promise.
void future_shared_state_void::deadlock_check() {
    if (tl_must_not_block) {
        throw_future_err_must_not_wait("devio waiting in context which must not block");
    }
    if (!tl_single_threaded_executor.empty()) {
        add_blocked_executor(tl_single_threaded_executor);
        if (tl_continuation_promise_shared_state) {
            tl_continuation_promise_shared_state->add_required_executor(get_required());
        }
    }
}

void future_shared_state_void::add_blocked_executor(const std::set<executor>& executors) {
    if (executors.empty()) {
        return;
    }
    detect_memory_overwrite();
    std::shared_ptr<future_shared_state_void> parent;
    {
        std::lock_guard lock(m_lock);
        m_blocked_executors.insert(executors.begin(), executors.end());
        // The whole blocked set is checked against the required set after each insert, so an
        // overlap throws whichever side arrived first.
        for (const auto& ex : m_blocked_executors) {
            if (m_required_executors.count(ex) != 0) {
                throw_future_err_will_deadlock(
                    "blocking the executor required to complete continuation, will deadlock");
            }
        }
        parent = m_parent;
    }
    // One state at a time up the chain: no two state locks are ever held together.
    if (parent) {
        parent->add_blocked_executor(executors);
    }
}

void future_shared_state_void::add_required_executor(executor ex) {
    // A null executor adds no requirement.
    if (!ex) {
        return;
    }
    detect_memory_overwrite();
    std::lock_guard lock(m_lock);
    // The requirement is recorded before the check, so it stays even when the check throws.
    m_required_executors.insert(ex);
    if (m_blocked_executors.count(ex) != 0) {
        throw_future_err_will_deadlock(
            "executor required to complete continuation is blocked, will deadlock");
    }
}

void future_shared_state_void::add_required_executor(const std::set<executor>& executors) {
    for (const auto& ex : executors) {
        add_required_executor(ex);
    }
}

std::set<executor> future_shared_state_void::get_required() {
    detect_memory_overwrite();
    std::lock_guard lock(m_lock);
    return m_required_executors;
}

void future_shared_state_void::showgraph(const char*) {
    detect_memory_overwrite();
    std::shared_ptr<future_shared_state_void> state;
    {
        std::lock_guard lock(m_lock);
        state = m_parent;
    }
    while (state) {
        detect_memory_overwrite();
        std::shared_ptr<future_shared_state_void> next;
        {
            std::lock_guard lock(state->m_lock);
            next = state->m_parent;
        }
        state = std::move(next);
    }
}

} // namespace devio

#pragma once

#include "devio/Source/DelegationTrampoline.h"
#include "devio/Source/DevioException.h"
#include "devio/Source/Future.h"
#include "devio/Source/Job.h"

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace devio {

namespace detail {

// Restores the thread's continuation mark however the job body leaves.
class continuation_mark {
public:
    explicit continuation_mark(future_shared_state_void* result)
        : m_saved(tl_continuation_promise_shared_state) {
        tl_continuation_promise_shared_state = result;
    }
    ~continuation_mark() { tl_continuation_promise_shared_state = m_saved; }
    continuation_mark(const continuation_mark&) = delete;
    continuation_mark& operator=(const continuation_mark&) = delete;

private:
    future_shared_state_void* m_saved;
};

// Something threw after the result was already complete: the result keeps its first outcome, and
// nothing is thrown at whoever runs the job (an executor never throws at the poster).
template <typename R>
void fail_unless_complete(promise<R>& result, std::exception_ptr error) noexcept {
    try {
        result.set_exception(error);
    } catch (...) {
        report_failure_after_completion(error);
    }
}

// Completes `result` with what the completed future `source` holds, value or exception.
template <typename T>
void complete_from(promise<T>& result, future<T>& source) noexcept {
    try {
        if constexpr (std::is_void_v<T>) {
            source.get();
            result.set_value();
        } else {
            result.set_value(source.get());
        }
    } catch (...) {
        fail_unless_complete(result, std::current_exception());
    }
}

// The body of a continuation or run_impl job: the work runs through the invoker, so that the
// executors' checks decide whether it runs, and anything thrown fails the result promise.
template <typename R, typename Work>
std::function<void()> continuation_body(std::shared_ptr<promise<R>> result,
                                        future_shared_state_void* result_state,
                                        std::shared_ptr<job::invoker> invoker, Work work) {
    return
        [result = std::move(result), invoker = std::move(invoker), result_state, work = std::move(work)]() {
            continuation_mark mark(result_state);
            try {
                invoker->run(work);
            } catch (...) {
                fail_unless_complete(*result, std::current_exception());
            }
        };
}

// Completes the result promise from what the continuation returns, by its kind.
template <typename R, bool Returns, bool ReturnsFuture, typename Call>
void complete_by_kind(promise<R>& result, Call&& call) {
    if constexpr (!Returns) {
        call();
        result.set_value();
    } else {
        // A value is stored; a future (third and fourth kinds) is delegated to.
        result.set_value(call());
    }
}

} // namespace detail

template <typename T>
template <typename F>
typename _ContinuationTypeTraits<F, T>::_ThenRetType future_base<T>::then(F f, const char* name) {
    use();
    // Counts in advance the future the continuation will receive, so that the result is not
    // reported unobserved while the continuation waits to run.
    m_state->future_added();
    m_state->future_log("added future, nonvoid then");
    using kind = result_kind<typename _ContinuationTypeTraits<F, T>::_RetType>;
    return then_impl(std::move(f), name, std::bool_constant<kind::returns_value>{},
                     std::bool_constant<kind::returns_future>{},
                     std::bool_constant<kind::returns_void_future>{});
}

template <typename T>
template <typename F, bool Returns, bool ReturnsFuture, bool ReturnsVoidFuture>
typename _ContinuationTypeTraits<F, T>::_ThenRetType
future_base<T>::then_impl(F f, const char* name, std::integral_constant<bool, Returns>,
                          std::integral_constant<bool, ReturnsFuture>,
                          std::integral_constant<bool, ReturnsVoidFuture>) {
    using result_future = typename _ContinuationTypeTraits<F, T>::_ThenRetType;
    using R = typename result_future::value_type;

    auto result_promise = std::make_shared<promise<R>>();
    result_promise->set_parent(m_state);
    auto result = result_promise->get_future();
    auto invoker = job::invoker::create();
    auto fn = std::make_shared<F>(std::move(f));
    if (executor::g_deadlock_detection) {
        result.get_shared_state()->add_required_executor(m_continuation_executor);
    }
    auto body = detail::continuation_body(
        result_promise, result.get_shared_state().get(), invoker, [result_promise, fn, source = m_state]() {
            // Already counted by then(); destroyed only after the result is complete.
            future<T> completed(source, true, true);
            detail::complete_by_kind<R, Returns, ReturnsFuture>(*result_promise,
                                                                [&] { return (*fn)(std::move(completed)); });
        });
    m_state->add_callback(std::move(body), std::move(invoker), name, m_continuation_executor, m_weak,
                          m_weak_capture);
    return result;
}

template <typename F>
typename _RunTypeTraits<F>::type continuable::run_impl(F f, const char* name) const {
    using kind = result_kind<std::invoke_result_t<F&>>;
    return run_impl(std::move(f), name, std::bool_constant<kind::returns_value>{},
                    std::bool_constant<kind::returns_future>{},
                    std::bool_constant<kind::returns_void_future>{});
}

template <typename F, bool Returns, bool ReturnsFuture, bool ReturnsVoidFuture>
typename _RunTypeTraits<F>::type
continuable::run_impl(F f, const char* name, std::integral_constant<bool, Returns>,
                      std::integral_constant<bool, ReturnsFuture>,
                      std::integral_constant<bool, ReturnsVoidFuture>) const {
    using R = typename _RunTypeTraits<F>::type::value_type;

    auto result_promise = std::make_shared<promise<R>>();
    auto result = result_promise->get_future();
    auto invoker = job::invoker::create();
    auto fn = std::make_shared<F>(std::move(f));
    if (executor::g_deadlock_detection) {
        result.get_shared_state()->add_required_executor(executor(get_executor_impl()));
    }
    auto body = detail::continuation_body(
        result_promise, result.get_shared_state().get(), invoker, [result_promise, fn]() {
            detail::complete_by_kind<R, Returns, ReturnsFuture>(*result_promise, [&] { return (*fn)(); });
        });
    // The job now holds the only other reference to the promise: dropped unrun, it breaks the result.
    result_promise.reset();
    run_job(job(std::move(body), std::move(invoker), name));
    return result;
}

template <typename T>
void promise<T>::set_value(future<T> other) {
    // Refused before anything changes: a promise given an empty future is neither delegated nor
    // completed, so its owner can still fail it with this error.
    if (!other.valid() || !other.get_shared_state()) {
        throw_future_err_no_state("devio future not valid");
    }
    m_state->future_log("promise delegating");
    auto forward = std::make_shared<promise<T>>(adopt_state{}, m_state);
    m_delegated = true;
    // The unwrap runs inline on the thread that completes `other`, inside its completion; deep in a
    // chain of delegations, right after the outermost one instead (delegation_trampoline).
    other.on(immediate());
    auto unwrapped = other.then(
        [forward](future<T> completed) {
            delegation_trampoline::complete([forward, completed = std::move(completed)]() mutable {
                detail::complete_from(*forward, completed);
            });
        },
        "unwrap future");
    m_state->set_parent(unwrapped.get_shared_state());
    if (executor::g_deadlock_detection) {
        m_state->add_required_executor(unwrapped.get_shared_state()->get_required());
    }
    unwrapped.ignore();
}

template <typename T>
future<T> make_ready_future(T value) {
    promise<T> ready;
    ready.set_value(std::move(value));
    return ready.get_future();
}

inline future<void> make_ready_future() {
    promise<void> ready;
    ready.set_value();
    return ready.get_future();
}

template <typename T>
future<T> make_exceptional_future(std::exception_ptr error) {
    promise<T> failed;
    failed.set_exception(std::move(error));
    return failed.get_future();
}

// Fails with a copy of `error` thrown as E: a caller catches it as E (and its bases), not as a
// more derived type.
template <typename T, typename E>
requires(!std::is_same_v<E, std::exception_ptr>) future<T> make_exceptional_future(E error) {
    std::exception_ptr thrown;
    try {
        throw E(error);
    } catch (...) {
        thrown = std::current_exception();
    }
    return make_exceptional_future<T>(thrown);
}

namespace detail {
inline void reset_last_error() {
    ErrorStatus().extract();
}
} // namespace detail

// The synchronous bridge: waits for `x`, turns device-library failures into the calling thread's
// last-error record and returns false. Any other exception passes to the caller.
inline bool get_and_catch(future_base<void> x) {
    detail::reset_last_error();
    try {
        x.get();
        return true;
    } catch (executor_error& e) {
        DevioException::extract(e);
    } catch (const DevioException& e) {
        e.extract();
    }
    return false;
}

// As above for a value: a copy of it on success (the state keeps its value), else a
// value-initialised T.
template <typename T>
T get_and_catch(future_base<T> x) {
    detail::reset_last_error();
    try {
        x.check_deadlock();
        x.use();
        auto state = x.get_shared_state();
        state->get();
        return state->value;
    } catch (executor_error& e) {
        DevioException::extract(e);
    } catch (const DevioException& e) {
        e.extract();
    }
    return T{};
}

} // namespace devio

#pragma once

#include <utility>

#include "devio/Source/Future.h"
#include "devio/Source/Job.h"

namespace devio {

namespace detail {
// True, with Failure in the last-error record and a level-0 trace, when the calling thread is the
// thread of `internal_queue` and the result is not ready: the job it waits for could never run.
bool refuse_wait_on_queue_thread(future_shared_state_void* result, const executor& internal_queue);
} // namespace detail

// The one way a synchronous twin waits for its asynchronous operation: false (or the empty value)
// with the error in the thread's last-error record on failure. On the internal job queue's own
// thread it refuses to wait for a result that is not ready rather than hang.
inline bool wait_synchronously(future<void> result, const executor& internal_queue) {
    if (detail::refuse_wait_on_queue_thread(result.get_shared_state().get(), internal_queue)) {
        result.ignore(); // the refusal is the report; the dropped result is not a forgotten one
        return false;
    }
    return get_and_catch(std::move(result));
}

template <typename T>
T wait_synchronously(future<T> result, const executor& internal_queue) {
    if (detail::refuse_wait_on_queue_thread(result.get_shared_state().get(), internal_queue)) {
        result.ignore();
        return T{};
    }
    return get_and_catch<T>(std::move(result));
}

} // namespace devio

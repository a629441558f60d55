#pragma once

#include "devio/Source/Continuation.h"
#include "devio/Source/DevioException.h"
#include "devio/Source/ErrorCode.h"

namespace devio {

// An asynchronous operation that fails before it starts: a future already failed with `status`.
template <typename T = void>
future<T> failed_future(const ErrorStatus& status) {
    return make_exceptional_future<T>(DevioExceptionFactory::create(status));
}

// ... whose failure the caller also finds in its thread's last-error record, as after a
// synchronous call.
template <typename T = void>
future<T> record_and_fail(const ErrorStatus& status) {
    status.extract();
    return failed_future<T>(status);
}

} // namespace devio

/*
 * A synchronous wait is refused only on the internal queue's thread, and only when the result is
 * missing or not yet ready. The failure goes into the last-error fields.
 */
#include "devio/Source/SyncWait.h"

#include "devio/Source/ErrorCode.h"
#include "devio/Source/Logging/xLog.h"

namespace devio::detail {

bool refuse_wait_on_queue_thread(future_shared_state_void* result, const executor& internal_queue) {
    if (!on_queue_thread(internal_queue)) {
        return false;
    }
    // A ready result needs no job to run, so it can be taken even on the queue thread.
    if (result && result->is_ready()) {
        return false;
    }
    errcode = ErrorCode::Failure;
    errcode_str = "synchronous call on the internal job thread would deadlock";
    errcode_sys = 0;
    DEVIO_TRACE("Untagged", 0, "synchronous call on the internal job thread would deadlock");
    return true;
}

} // namespace devio::detail

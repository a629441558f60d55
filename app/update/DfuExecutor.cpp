#include "app/update/DfuExecutor.h"

// A function-local static, so there is one executor, built on first call.
devio::runloop_executor& dfu_runloop_executor() {
    static devio::runloop_executor executor;
    return executor;
}

devio::safe_executor dfu_thread_executor() {
    return dfu_runloop_executor();
}

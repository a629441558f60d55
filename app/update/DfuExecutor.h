#pragma once

#include "devio/Source/RunloopExecutor.h"

// The one executor of the update core: its jobs run on the DFU event-loop thread. Made on first use
// by either accessor, ended at process exit.
devio::runloop_executor& dfu_runloop_executor();
// A handle on the same executor, for subscriptions and child executors.
devio::safe_executor dfu_thread_executor();

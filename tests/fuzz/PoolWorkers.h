#pragma once

#include <latch>
#include <vector>

#include "devio/Source/Continuation.h"
#include "devio/Source/JobQueue.h"

namespace fuzzsupport {

// The library's shared pool starts a worker whenever a job finds none idle (a continuation given no
// executor runs there, the thumbwheel reads its status back there) and keeps each until the process
// ends. Started all at once before the first input, the pool can start none later, so a thread that
// outlives an input is that input's own, and every worker runs under an id no earlier thread had.
inline void start_every_pool_worker() {
    std::latch running(devio::kThreadPoolMaxThreads);
    std::vector<devio::future<void>> jobs;
    for (unsigned int i = 0; i < devio::kThreadPoolMaxThreads; ++i) {
        // None ends before all run, so each needs a worker of its own.
        jobs.push_back(devio::thread_pool().run_impl([&running] { running.arrive_and_wait(); }, "start worker"));
    }
    for (auto& job : jobs) {
        job.get();
    }
}

} // namespace fuzzsupport

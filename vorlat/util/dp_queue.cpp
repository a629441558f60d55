/*
 * Wraps a JobQueue as a named queue that is started with a concurrency limit and fed plain
 * functions. async wraps each function in a dp_queue_job, and flush waits for the queue to drain.
 * Failures to start, enqueue or flush are logged and never thrown to the caller.
 */
#include "vorlat/util/dp_queue.h"

#include <exception>

#include "vorlat/vorlat_logging.h"

namespace kestr::vorlat::util {

using kestr::concurrent::JobQueue;

dp_queue::dp_queue(const std::string& name, std::uint64_t concurrency)
    : queue(JobQueue::Activated, JobQueue::Default), name(name) {
    queue.setThreadNamePrefix(name.c_str());
    // A failure to start is only logged; the object is still constructed.
    try {
        queue.setLimit(JobQueue::MaxConcurrentJobs, concurrency);
        queue.start();
    } catch (const std::exception&) {
        vorlat_logging::error("Dispatch queue, \"%s\", failed to start.\n", name.c_str());
    }
}

void dp_queue::async(const std::function<void()>& job) {
    // If enqueueing fails, the function is logged and dropped without running.
    if (!queue.enqueueJob(std::make_unique<dp_queue_job>(job))) {
        vorlat_logging::error("Failed to enqueue a job to dispatch queue, \"%s\".\n", name.c_str());
    }
}

void dp_queue::flush() {
    try {
        queue.flush();
    } catch (const std::exception&) {
        vorlat_logging::error("Dispatch queue, \"%s\", failed to flush.\n", name.c_str());
    }
}

void dp_queue_job::execute(bool cancelled) {
    // A cancelled job skips its function entirely.
    if (!cancelled) {
        function();
    }
}

// The queue pointer must not be null; the call just forwards to async.
void dp_async(const std::shared_ptr<dp_queue>& queue, const std::function<void()>& job) {
    queue->async(job);
}

} // namespace kestr::vorlat::util

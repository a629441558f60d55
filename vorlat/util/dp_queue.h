#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kestr/concurrent/Job.h"
#include "kestr/concurrent/JobQueue.h"
#include "vorlat/util/base_object.h"

namespace kestr::vorlat::util {

// A named queue whose jobs run on their own worker, at most `concurrency` at a time and in order.
// Jobs still queued when the queue is destroyed are dropped unrun.
class dp_queue : public shared_object<dp_queue> {
public:
    dp_queue(const std::string& name, std::uint64_t concurrency);

    void async(const std::function<void()>& job);
    // Waits until the jobs queued so far have run; a job must not flush its own queue.
    void flush();

private:
    kestr::concurrent::JobQueue queue;
    std::string name;
};

class dp_queue_job : public kestr::concurrent::Job {
public:
    explicit dp_queue_job(std::function<void()> function) : Job(nullptr), function(std::move(function)) {}
    void execute(bool cancelled) override;

private:
    std::function<void()> function;
};

void dp_async(const std::shared_ptr<dp_queue>& queue, const std::function<void()>& job);

} // namespace kestr::vorlat::util

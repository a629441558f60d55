/*
 * Tests the dispatch queue. With a count of 1, jobs must run one at a time in submission order,
 * `flush` waits for queued jobs, a throwing job does not stop later ones, and jobs still queued
 * when the queue is destroyed never run.
 */
#include "vorlat/util/dp_queue.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "support/Eventually.h"
#include "support/VorlatFixture.h"

namespace dp_queue_test {

using kestr::vorlat::util::dp_async;
using kestr::vorlat::util::dp_queue;

TEST(DpQueue, RunsOneJobAtATimeInOrderAndFlushWaitsForThem) {
    auto queue = std::make_shared<dp_queue>("test_queue", 1);
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    for (int i = 0; i < 50; ++i) {
        dp_async(queue, [&, i] {
            // `fetch_add` returning nonzero means another job was still running, which marks an
            // overlap for the whole run.
            overlapped = overlapped || running.fetch_add(1) != 0;
            {
                std::lock_guard guard(mutex);
                order.push_back(i);
            }
            running.fetch_sub(1);
        });
    }
    queue->flush();
    std::lock_guard guard(mutex);
    // Holding the mutex while checking keeps any straggling job from changing `order` during the
    // comparison.
    ASSERT_EQ(order.size(), 50u) << "flush returned before the queued jobs ran";
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(order[i], i);
    }
    EXPECT_FALSE(overlapped);
}

TEST(DpQueue, AThrowingJobDoesNotStopTheNext) {
    auto queue = std::make_shared<dp_queue>("test_queue", 1);
    std::atomic<bool> ran{false};
    // The exception must stay inside the queue so that the next job still runs.
    queue->async([] { throw std::runtime_error("job failed"); });
    queue->async([&] { ran = true; });
    queue->flush();
    EXPECT_TRUE(ran);
}

TEST(DpQueue, QueuedJobsDoNotRunAfterDestruction) {
    auto late = std::make_shared<std::atomic<bool>>(false);
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto refused = std::make_shared<std::atomic<bool>>(false);
    auto queue = std::make_shared<dp_queue>("test_queue", 1);
    // The first job runs on until its queue refuses new jobs, which it does once destruction began.
    queue->async([started, refused] {
        *started = true;
        *refused = testsupport::eventually(
            [] { return !kestr::concurrent::JobQueue::thisQueue().enqueue([](bool) {}, "probe"); });
    });
    queue->async([late] { *late = true; });
    ASSERT_TRUE(testsupport::eventually([&] { return started->load(); }));
    // Dropping the last owner starts destruction, which waits for the running job. That job sees
    // enqueue refused and ends, and the second job, still queued, is discarded.
    queue.reset();
    EXPECT_TRUE(*refused);
    EXPECT_FALSE(*late);
}

} // namespace dp_queue_test

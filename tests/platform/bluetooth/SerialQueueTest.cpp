// The serial queue: blocks run one at a time in the order queued, a synchronous call from the
// queue's own thread runs inline, drain and discard, and destruction from another thread and from
// one of the queue's own blocks.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/bluetooth/SerialQueue.h"
#include "support/Eventually.h"

namespace {

using platform::bluetooth::SerialQueue;
using testsupport::eventually;

// Holds the queue's thread in a block until opened, so that what is queued behind it waits.
class Gate {
public:
    void hold(SerialQueue& queue) {
        queue.async([this] {
            m_entered.set_value();
            m_open.wait();
        });
        m_entered.get_future().wait();
    }
    void open() { m_opener.set_value(); }

private:
    std::promise<void> m_entered;
    std::promise<void> m_opener;
    std::shared_future<void> m_open = m_opener.get_future().share();
};

// Whether an async call is refused at once, as it is once the queue is ending: a refused block is
// released inside the call, an accepted one is kept until it runs or is dropped.
bool refusesBlocks(SerialQueue& queue) {
    auto token = std::make_shared<int>();
    const std::weak_ptr<int> watched = token;
    queue.async([token = std::move(token)] {});
    return watched.expired();
}

TEST(SerialQueueTest, RunsBlocksInOrderOnItsOwnThread) {
    SerialQueue queue("test.order");
    constexpr int kBlocksEach = 200;
    std::vector<int> ran; // touched only on the queue
    std::vector<std::thread::id> threads;
    std::thread other([&] {
        for (int i = 0; i < kBlocksEach; ++i) {
            queue.async([&, i] {
                ran.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
        }
    });
    other.join();
    queue.sync([&] { ran.push_back(kBlocksEach); });
    queue.drain();

    ASSERT_EQ(ran.size(), static_cast<std::size_t>(kBlocksEach + 1));
    for (int i = 0; i <= kBlocksEach; ++i) {
        EXPECT_EQ(ran[i], i);
    }
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    EXPECT_EQ(std::count(threads.begin(), threads.end(), threads.front()), kBlocksEach);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueueTest, SyncOnTheQueueRunsInlineAndDrainReturnsAtOnce) {
    SerialQueue queue("test.inline");
    std::vector<std::string> steps;
    queue.sync([&] {
        steps.push_back("outer");
        EXPECT_TRUE(queue.isCurrent());
        queue.async([&] { steps.push_back("queued"); });
        queue.sync([&] { steps.push_back("inner"); }); // would wait for itself if it were queued
        queue.drain();
        steps.push_back("outer end");
    });
    queue.drain();
    EXPECT_EQ(steps, (std::vector<std::string>{"outer", "inner", "outer end", "queued"}));
}

TEST(SerialQueueTest, SyncPassesTheBlocksExceptionAndTheQueueGoesOn) {
    SerialQueue queue("test.throw");
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("from the block"); }), std::runtime_error);
    bool ran = false;
    queue.sync([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(SerialQueueTest, DrainWaitsForEveryBlockQueuedBefore) {
    SerialQueue queue("test.drain");
    Gate gate;
    gate.hold(queue);
    std::atomic<int> ran{0};
    constexpr int kBlocks = 50;
    for (int i = 0; i < kBlocks; ++i) {
        queue.async([&] { ++ran; });
    }
    std::thread opener([&] { gate.open(); });
    queue.drain();
    EXPECT_EQ(ran.load(), kBlocks);
    opener.join();
}

// Discarded blocks never run, what they hold is released, and a caller waiting in sync for one of
// them is let go.
TEST(SerialQueueTest, DiscardedBlocksAreReleasedUnrunAndTheirSyncCallerReturns) {
    SerialQueue queue("test.discard");
    Gate gate;
    gate.hold(queue);
    auto token = std::make_shared<int>();
    const std::weak_ptr<int> held = token;
    bool asyncRan = false;
    queue.async([&asyncRan, token = std::move(token)] { asyncRan = true; });
    std::atomic<bool> syncRan{false};
    std::atomic<bool> syncReturned{false};
    std::thread waiter([&] {
        queue.sync([&] { syncRan = true; });
        syncReturned = true;
    });
    // The waiter's block arrives at a moment of its own: discard until the waiter is let go.
    ASSERT_TRUE(eventually([&] { return syncReturned.load(); }, [&] { queue.discardPending(); }));
    waiter.join();
    gate.open();
    queue.drain();
    EXPECT_FALSE(asyncRan);
    EXPECT_FALSE(syncRan);
    EXPECT_TRUE(held.expired());
}

// Destroyed from another thread while a block runs: that block ends normally, a block it queues
// then is refused, and the blocks still queued never run and are released.
TEST(SerialQueueTest, DestroyedElsewhereFinishesTheRunningBlockAndDropsTheRest) {
    auto queue = std::make_unique<SerialQueue>("test.elsewhere");
    std::promise<void> entered;
    std::atomic<bool> sawEnding{false};
    std::atomic<bool> finished{false};
    SerialQueue& same = *queue;
    same.async([&] {
        entered.set_value();
        // Ends only once the destruction has begun, so the blocks behind this one are still queued.
        sawEnding = eventually([&] { return refusesBlocks(same); });
        finished = true;
    });
    entered.get_future().wait();
    auto token = std::make_shared<int>();
    const std::weak_ptr<int> held = token;
    std::atomic<bool> laterRan{false};
    queue->async([&laterRan, token = std::move(token)] { laterRan = true; });

    queue.reset();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(sawEnding);
    EXPECT_FALSE(laterRan);
    EXPECT_TRUE(held.expired());
}

// Destroyed by one of its own blocks: the block goes on to its end, the queue's thread ends alone
// afterwards, and the blocks behind are dropped there and then.
TEST(SerialQueueTest, DestroyedOnItsOwnThreadLetsTheBlockFinish) {
    auto queue = std::make_unique<SerialQueue>("test.own");
    Gate gate;
    gate.hold(*queue);
    std::promise<bool> afterwards; // the block's view once the queue is gone
    auto token = std::make_shared<int>();
    const std::weak_ptr<int> held = token;
    std::atomic<bool> laterRan{false};
    queue->async([&] {
        const bool wasCurrent = queue->isCurrent();
        queue.reset();
        afterwards.set_value(wasCurrent && held.expired());
    });
    queue->async([&laterRan, token = std::move(token)] { laterRan = true; });
    gate.open();
    EXPECT_TRUE(afterwards.get_future().get()) << "ran on the queue and dropped the block behind it";
    EXPECT_FALSE(laterRan);
}

// Such a thread is joined as the process ends, once it has ended; one still held in the block that
// ended its queue is let go after a short wait, so the process still ends.
TEST(SerialQueueDeathTest, ExitLetsGoOfAThreadThatDoesNotEnd) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // the child starts threads
    EXPECT_EXIT(
        {
            auto queue = std::make_unique<SerialQueue>("test.exit");
            Gate gate;
            gate.hold(*queue);
            std::promise<void> gone;
            std::promise<void> never;
            queue->async([&] {
                queue.reset();
                gone.set_value();
                never.get_future().wait();
            });
            gate.open();
            gone.get_future().wait();
            std::fputs("exiting\n", stderr);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "exiting");
}

} // namespace

/*
 * Tests the neosmart event functions. An automatic-reset event wakes one waiter per set and the
 * set is consumed, while a manual-reset event wakes every waiter and stays set.
 * WaitForMultipleEvents without wait-all reports the first set event and resets only that one.
 * Timed waits run against an installed fake clock, and a default-constructed event fails with
 * WAIT_INVALID.
 */
#include "platform/pevents/pevents.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/Eventually.h"
#include "support/FakeDeviceClock.h"

namespace pevents_test {

using namespace neosmart;

// Two threads wait without limit on one event; answers how many have woken once `set` ran.
struct TwoWaiters {
    // Starts both threads at once. Each waits with no timeout, so the destructor's joins only
    // return after the event has woken both threads.
    explicit TwoWaiters(neosmart_event_t event) : event(std::move(event)) {
        for (int i = 0; i < 2; ++i) {
            threads.emplace_back([this] {
                ++waiting;
                WaitForEvent(this->event);
                ++woken;
            });
        }
    }
    ~TwoWaiters() {
        for (auto& thread : threads) {
            thread.join();
        }
    }
    neosmart_event_t event;
    std::atomic<int> waiting{0};
    std::atomic<int> woken{0};
    std::vector<std::thread> threads;
};

TEST(Pevents, AutomaticEventWakesOneOfTwoWaitersAndManualWakesBoth) {
    {
        // Automatic reset, initially unset.
        TwoWaiters waiters(CreateEvent(false, false));
        ASSERT_TRUE(testsupport::eventually([&] { return waiters.waiting == 2; }));
        SetEvent(waiters.event);
        ASSERT_TRUE(testsupport::eventually([&] { return waiters.woken == 1; }));
        // The wake-up was consumed: the second waiter stays until the event is set again.
        EXPECT_EQ(WAIT_TIMEOUT, WaitForEvent(waiters.event, 0));
        EXPECT_EQ(1, waiters.woken);
        SetEvent(waiters.event);
        ASSERT_TRUE(testsupport::eventually([&] { return waiters.woken == 2; }));
    }
    {
        // Manual reset, initially unset.
        TwoWaiters waiters(CreateEvent(true, false));
        ASSERT_TRUE(testsupport::eventually([&] { return waiters.waiting == 2; }));
        SetEvent(waiters.event);
        ASSERT_TRUE(testsupport::eventually([&] { return waiters.woken == 2; }));
        // 0 is the success result; the event is still set after both waiters have passed.
        EXPECT_EQ(0, WaitForEvent(waiters.event, 0)) << "a manual event stays set";
    }
}

TEST(Pevents, WaitForAnyNamesTheEventAndConsumesOnlyIt) {
    const neosmart_event_t events[] = {CreateEvent(), CreateEvent(), CreateEvent()};
    SetEvent(events[1]);
    SetEvent(events[2]);
    int index = -1;
    // Not wait-all, with a zero timeout: returns at once with index 1, the first of the two set
    // events, and resets only that one.
    EXPECT_EQ(0, WaitForMultipleEvents(events, 3, false, 0, index));
    EXPECT_EQ(1, index);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForEvent(events[1], 0));
    EXPECT_EQ(0, WaitForEvent(events[2], 0)) << "the other set event was not consumed";
    EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleEvents(events, 3, false, 0, index));
}

// The fake clock makes every timed wait on "event" expire at once and records the requested
// milliseconds. A 30000 ms wait therefore costs no real time, and both waits end with 60.
TEST(Pevents, TimedWaitEndsWithSixtyOnTheClock) {
    const auto clock = testsupport::FakeDeviceClock::install();
    clock->expireAtOnce("event");
    const auto event = CreateEvent();
    int index = -1;
    EXPECT_EQ(60, WaitForEvent(event, 30000));
    EXPECT_EQ(60, WaitForMultipleEvents(&event, 1, false, 500, index));
    EXPECT_EQ((std::vector<std::int64_t>{30000, 500}), clock->waits("event"));
    // EXPECT does not return early, so this line is still reached after a failed expectation
    // above.
    testsupport::FakeDeviceClock::uninstall();
}

TEST(Pevents, MissingEventFailsAtOnce) {
    // A default-constructed handle names no event.
    neosmart_event_t none;
    int index = 0;
    EXPECT_EQ(WAIT_INVALID, WaitForEvent(none, WAIT_INFINITE));
    EXPECT_EQ(WAIT_INVALID, SetEvent(none));
    EXPECT_EQ(WAIT_INVALID, WaitForMultipleEvents(nullptr, 1, false, 0, index));
}

} // namespace pevents_test

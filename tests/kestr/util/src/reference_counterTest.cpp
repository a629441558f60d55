/*
 * Tests the reference counter: decrementing at zero throws out_of_range and leaves the count at
 * zero, and a timed wait with a zero or negative timeout answers at once. A holder from
 * reference_holder keeps the count up until every copy of it is released, and that release wakes a
 * thread blocked in wait_for_zero.
 */
#include "kestr/util/src/reference_counter.h"

#include <future>
#include <gtest/gtest.h>

namespace reference_counter_test {

using kestr::util::reference_counter;
using namespace std::chrono_literals;

TEST(ReferenceCounter, RefusesToGoBelowZero) {
    reference_counter counter;
    try {
        counter.decrement();
        FAIL() << "no exception";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "Attempt to decrement past zero.");
    }
    EXPECT_TRUE(counter.wait_for_zero(0ms));
}

TEST(ReferenceCounter, TimedWaitAnswersAtOnceForZeroTimeout) {
    reference_counter counter;
    counter.increment();
    EXPECT_FALSE(counter.wait_for_zero(0ms));
    EXPECT_FALSE(counter.wait_for_zero(-5ms));
    counter.decrement();
    EXPECT_TRUE(counter.wait_for_zero(0ms));
}

TEST(ReferenceCounter, ReleasingTheLastHolderWakesTheWaiter) {
    reference_counter counter;
    auto holder = counter.reference_holder();
    auto copy = holder;
    EXPECT_FALSE(counter.wait_for_zero(0ms));
    auto waiter = std::async(std::launch::async, [&] { counter.wait_for_zero(); });
    holder.reset();
    // 50ms with no wake-up shows the copy still holds one count.
    EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout) << "a copy still holds the reference";
    copy.reset();
    EXPECT_EQ(waiter.wait_for(10s), std::future_status::ready);
}

} // namespace reference_counter_test
